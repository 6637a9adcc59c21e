#include "imageutils.h"

#include "app/images/gifreader.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imagerowstore.h"
#include "app/images/magickcompat.h"
#include "app/images/magickmemorypool.h"
#include "app/images/pngdecoder.h"
#include "app/images/svgraster.h"
#include "app/images/svgutils.h"
#include "app/images/turbojpegdecoder.h"
#include "app/images/webpdecoder.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/savefile.h"

#include <Magick++.h>

#include <QBuffer>
#include <QByteArrayView>
#include <QtEndian>
#include <QColorSpace>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

namespace {

const Error::Code imgdataloaderr = Error::_registerErrorMessage(
    "imgdataloaderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed loading image from %0.")));
const Error::Code imgloadunsupportederr = Error::_registerErrorMessage(
    "imgloadunsupportederr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Unrecognized image format. (%0)")));
const Error::Code imgdataemptyerr = Error::_registerErrorMessage(
    "imgdataemptyerr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed loading image from data: Empty image data.")));
const Error::Code imgdataemptyimgerr = Error::_registerErrorMessage(
    "imgdataemptyimgerr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed loading image from data: Empty image loaded.")));
// Carries a library's own text, shown unchanged.
const Error::Code imgdataerr =
    Error::_registerErrorMessage("imgdataerr", TrString(QString(), QStringLiteral("%0")));
const Error::Code imgsaveerr = Error::_registerErrorMessage(
    "imgsaveerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed writing %0 to disk.")));
const Error::Code imgwriteerr = Error::_registerErrorMessage(
    "imgwriteerr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed writing image data to format %0.")));

QColorSpace const& srgbColorSpace()
{
    static QColorSpace const space(QColorSpace::SRgb);
    return space;
}

QByteArray const& srgbColorSpaceData()
{
    static QByteArray const data = srgbColorSpace().iccProfile();
    return data;
}

bool containsFormat(QStringList const& list, QString const& format)
{
    return !format.isEmpty() && list.contains(format, Qt::CaseInsensitive);
}

// Runs one ImageMagick step; its exception becomes the returned error.
template<typename Step>
Error magickStep(Step&& step)
{
    try {
        step();
    } catch (Magick::Exception const& exception) {
        Error error = gatherErrorsRecursive(exception);
        if (error.isError())
            qDebug().noquote() << error.errorString();
        return error;
    } catch (std::exception const& exception) {
        Error error(imgdataerr, {QString::fromLocal8Bit(exception.what())});
        qDebug().noquote() << error.errorString();
        return error;
    }
    return {};
}

struct ExceptionInfoDeleter
{
    void operator()(MagickCore::ExceptionInfo* info) const { MagickCore::DestroyExceptionInfo(info); }
};
using ExceptionInfoPtr = std::unique_ptr<MagickCore::ExceptionInfo, ExceptionInfoDeleter>;

struct ImageInfoDeleter
{
    void operator()(MagickCore::ImageInfo* info) const { MagickCore::DestroyImageInfo(info); }
};
using ImageInfoPtr = std::unique_ptr<MagickCore::ImageInfo, ImageInfoDeleter>;

// The number of OpenMP threads a pixel loop may use: a cache view holds one
// slot per ImageMagick thread, so never more than that.
int pixelLoopThreads()
{
    qint64 const magickThreads =
        qint64(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource));
    return int(std::max<qint64>(1, std::min<qint64>(omp_get_max_threads(), magickThreads)));
}

// The format ImageMagick detects for `data` (from a hint when it has one,
// else from the content), without decoding it.
QString detectMagickFormat(MagickCore::ImageInfo const* baseInfo, QByteArray const& data)
{
    ImageInfoPtr info(MagickCore::CloneImageInfo(baseInfo));
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::SetImageInfoBlob(info.get(), data.constData(), size_t(data.size()));
    MagickCore::SetImageInfo(info.get(), 0, exception.get());
    return QString::fromLatin1(info->magick);
}

// Thrown inside a read step when the data is of a refused format; not an
// std::exception, so that only magickReadStep catches it.
struct RefusedFormat
{
    QString format;
};

std::atomic<quint64> pings{0};

// With `ping`, only the headers are read (no pixels are allocated).
void magickReadImages(QList<Magick::Image>& frames, QByteArray const& data, QString& format, bool ping = false)
{
    ImageInfoPtr info(MagickCore::AcquireImageInfo());
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    info->number_scenes = format.compare(QLatin1String("ICO"), Qt::CaseInsensitive) == 0 ? 0 : 1;
    info->scene = 0;

    if (!format.isEmpty()) {
        QByteArray const hint = format.toLatin1().left(1024) + ':';
        qstrncpy(info->filename, hint.constData(), sizeof(info->filename));
        MagickCore::SetImageInfo(info.get(), 0, exception.get());
        MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(info->magick, exception.get());
        if (!coder) {
            QByteArray const description = format.toLatin1();
            Magick::throwExceptionExplicit(MagickCore::OptionError, "Unrecognized image format",
                                           description.constData());
        }
        format = QString::fromLatin1(info->magick);
    }

    // Whatever the hint said, the content must not be a refused format: the
    // coders of documents and scripts interpret what they read.
    QString const detected = detectMagickFormat(info.get(), data);
    if (containsFormat(excludedImageFormats(), detected))
        throw RefusedFormat{detected};

    if (!ping && info->number_scenes == 0) {
        // Every picture of an icon is decoded so that the largest can be
        // chosen, and its directory costs 16 bytes per picture: refuse a
        // total beyond what one picture may have before decoding any.
        ExceptionInfoPtr headersException(MagickCore::AcquireExceptionInfo());
        MagickCore::Image* headers =
            MagickCore::PingBlob(info.get(), data.constData(), size_t(data.size()), headersException.get());
        qint64 pixels = 0;
        for (MagickCore::Image* header = headers; header && pixels <= imagemagicksetup::MaxPixels;
             header = MagickCore::GetNextImageInList(header))
            pixels += qint64(std::min<size_t>(header->columns, 1u << 30))
                      * qint64(std::min<size_t>(header->rows, 1u << 30));
        if (headers)
            MagickCore::DestroyImageList(headers);
        if (pixels > imagemagicksetup::MaxPixels)
            Magick::throwExceptionExplicit(MagickCore::ResourceLimitError, "image is too large");
    }

    if (ping)
        ++pings;
    MagickCore::Image* images =
        ping ? MagickCore::PingBlob(info.get(), data.constData(), size_t(data.size()), exception.get())
             : MagickCore::BlobToImage(info.get(), data.constData(), size_t(data.size()), exception.get());
    while (images) {
        MagickCore::Image* frame = MagickCore::RemoveFirstImageFromList(&images);
        QString const frameFormat = QString::fromLatin1(frame->magick);
        if (format.isEmpty() && !frameFormat.isEmpty())
            format = frameFormat;
        frames.append(Magick::Image(frame));
        if (containsFormat(excludedImageFormats(), frameFormat)) {
            frames.clear();
            MagickCore::DestroyImageList(images);
            throw RefusedFormat{frameFormat};
        }
    }
    magickcompat::throwException(exception.get());
}

// Like magickStep, but a refused format becomes its own error.
template<typename Step>
Error magickReadStep(Step&& step)
{
    try {
        return magickStep(std::forward<Step>(step));
    } catch (RefusedFormat const& refused) {
        return Error(imgloadunsupportederr, {refused.format});
    }
}

QImage magickToQImage(Magick::Image& frame, Error& error)
{
    size_t const width = frame.columns();
    size_t const height = frame.rows();
    // Written straight into the picture's own memory, mapped so that its
    // first touch is cheap.
    QImage image = MagickMemoryPool::newPicture(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    bool const alpha = magickcompat::hasAlpha(frame);
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::CacheView* view = MagickCore::AcquireVirtualCacheView(frame.constImage(), exception.get());
    std::atomic<bool> status{true};
    uchar* const bits = image.bits();
    qsizetype const stride = image.bytesPerLine();

#pragma omp parallel for schedule(static) num_threads(pixelLoopThreads())
    for (long y = 0; y < long(height); ++y) {
        if (!status.load(std::memory_order_relaxed))
            continue;
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        if (!magickcompat::readRowPremultiplied(view, y, width, alpha, row, exception.get()))
            status = false;
    }
    MagickCore::DestroyCacheView(view);
    if (!status) {
        // Rows after a failed fetch would hold garbage: fail the decode.
        error = Error(imgdataerr, {QStringLiteral("Failed reading image pixels")});
        return QImage();
    }
    return image;
}


Result<QImage> finish(QImage image, QSize& size, QSize& originalSize)
{
    if (image.isNull())
        return Error(imgdataemptyimgerr, QList<QString>{});
    originalSize = image.size();
    if (size.width() > 0 && size.height() > 0 && size != image.size()) {
        if (image.width() > size.width() && image.width() >= image.height())
            image = image.scaledToWidth(size.width(), Qt::SmoothTransformation);
        else if (image.height() > size.height())
            image = image.scaledToHeight(size.height(), Qt::SmoothTransformation);
        size = image.size();
    }
    return image;
}

// The decoder that ImageMagick would run for a format name.
MagickCore::DecodeImageHandler* magickDecoder(char const* name)
{
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(name, exception.get());
    return coder ? MagickCore::GetImageDecoder(coder) : nullptr;
}

// Whether the short way may decode a JPEG: ImageMagick, reading the header
// the way it would read the file, would do nothing but decode (its JPEG coder
// chosen, sRGB or grey without a profile other than sRGB, any orientation).
// Gives the codec's header, the EXIF orientation and the format name
// ImageMagick resolves for the hint `format`.
struct DirectJpeg
{
    TurboJpegDecoder::Header header;
    int orientation = 0;
    QString format;
};

std::optional<DirectJpeg> directJpeg(QByteArray const& data, QString const& format)
{
    if (!TurboJpegDecoder::isEnabled())
        return std::nullopt;
    std::optional<TurboJpegDecoder::Header> const header = TurboJpegDecoder::readHeader(data);
    if (!header || qint64(header->size.width()) * header->size.height() > imagemagicksetup::MaxPixels)
        return std::nullopt;

    // ImageMagick's reading of the header, with the hint exactly as the
    // ImageMagick way takes it first: the format name it resolves, the colour
    // space, the profile and the orientation it would act on. Anything it
    // says, even a warning, leaves the file to the ImageMagick way.
    QString resolved = containsFormat(magickHintFormats(), format) ? format : QString();
    QList<Magick::Image> frames;
    try {
        magickReadImages(frames, data, resolved, true);
    } catch (...) {
        return std::nullopt;
    }
    if (frames.size() != 1)
        return std::nullopt;
    MagickCore::Image const* frame = frames.first().constImage();
    // Looked up afresh each time: ImageMagick may unload a coder module and
    // load it again elsewhere, and a remembered address would then send every
    // JPEG the slow way.
    MagickCore::DecodeImageHandler* const jpegDecoder = magickDecoder("JPEG");
    if (!jpegDecoder || magickDecoder(frame->magick) != jpegDecoder)
        return std::nullopt;
    if (QSize(int(frame->columns), int(frame->rows)) != header->size || frame->offset != 0)
        return std::nullopt;
    int const orientation = int(frame->orientation);
    if (orientation < 0 || orientation > 8)
        return std::nullopt;
    MagickCore::ColorspaceType const expected = header->grey ? MagickCore::GRAYColorspace : MagickCore::sRGBColorspace;
    if (frame->colorspace != expected)
        return std::nullopt;
    if (MagickCore::StringInfo const* profile = MagickCore::GetImageProfile(frame, "icc")) {
        // Kept only when ImageMagick would keep the pixels as they are.
        QColorSpace const space = QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<char const*>(MagickCore::GetStringInfoDatum(profile)),
                       qsizetype(MagickCore::GetStringInfoLength(profile))));
        if (header->grey || !space.isValid() || space != srgbColorSpace())
            return std::nullopt;
    }
    return DirectJpeg{*header, orientation, resolved};
}

// The short way for JPEG. Returns false when the bytes must take the
// ImageMagick way; `format`, `size` and `originalSize` are then untouched.
bool decodeJpegDirectly(QByteArray const& data, QString& format, QSize& size, QSize& originalSize,
                        Result<QImage>& result)
{
    const std::optional<DirectJpeg> jpeg = directJpeg(data, format);
    if (!jpeg)
        return false;
    // The codec could also scale by 1/2, 1/4 or 1/8 while decoding, but its
    // reduced transform is not the smooth scaling a bound asks for: on
    // photographs it differs by up to 17 levels at edges, so every picture is
    // decoded whole and scaled as the ImageMagick way scales it.
    QImage const image = TurboJpegDecoder::decode(data, jpeg->orientation);
    if (image.isNull())
        return false;
    format = jpeg->format;
    result = finish(image, size, originalSize);
    return true;
}

// A still GIF through our own reader, where it gives the very pixels
// ImageMagick would: ImageMagick holds 8 bytes a pixel in its pixel cache
// besides the picture and decodes no faster. Null when the bytes must take
// the ImageMagick way (any other hint, an animation, a frame that is not the
// whole screen, damaged data).
QImage decodeStillGif(QByteArray const& data, QString const& format)
{
    if (!format.isEmpty() && format.compare(QLatin1String("GIF"), Qt::CaseInsensitive) != 0)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly) || !GifReader::canRead(&buffer))
        return QImage();
    QImage still = GifReader(&buffer).stillPicture();
    still.convertTo(QImage::Format_ARGB32_Premultiplied);
    return still;
}

} // namespace

QSize boundedSize(QSize own, QSize size)
{
    if (!own.isValid() || own.isEmpty() || size.width() <= 0 || size.height() <= 0 || size == own)
        return own;
    if (own.width() > size.width() && own.width() >= own.height()) {
        qreal const factor = qreal(size.width()) / own.width();
        return QSize(qRound(factor * own.width()), qRound(factor * own.height()));
    }
    if (own.height() > size.height()) {
        qreal const factor = qreal(size.height()) / own.height();
        return QSize(qRound(factor * own.width()), qRound(factor * own.height()));
    }
    return own;
}

QImage decodeJpegReduced(QByteArray const& data, QString const& format, QSize atLeast)
{
    if (atLeast.width() < 1 || atLeast.height() < 1)
        return {};
    const std::optional<DirectJpeg> jpeg = directJpeg(data, format);
    if (!jpeg)
        return {};
    const QSize unturned = jpeg->orientation >= 5 ? atLeast.transposed() : atLeast;
    const int reduction = TurboJpegDecoder::reductionFor(jpeg->header.size, unturned);
    if (reduction == 1)
        return {};
    return TurboJpegDecoder::decode(data, jpeg->orientation, reduction);
}

QStringList const& qtImageFormats()
{
    static QStringList const formats = {QStringLiteral("SVG"), QStringLiteral("SVGZ"), QStringLiteral("PNG")};
    return formats;
}

QStringList const& excludedImageFormats()
{
    static QStringList const formats = {
        QStringLiteral("EPI"),  QStringLiteral("EPS"),  QStringLiteral("EPSF"), QStringLiteral("EPSI"),
        QStringLiteral("PS"),   QStringLiteral("AI"),   QStringLiteral("EPDF"), QStringLiteral("PDF"),
        QStringLiteral("PDFA"), QStringLiteral("WMV"),  QStringLiteral("WEBM"), QStringLiteral("MOV"),
        QStringLiteral("M4V"),  QStringLiteral("M2V"),  QStringLiteral("MP4"),  QStringLiteral("MPG"),
        QStringLiteral("MPEG"), QStringLiteral("MKV"),  QStringLiteral("AVI"),  QStringLiteral("APNG"),
        QStringLiteral("3G2"),  QStringLiteral("3GP"),  QStringLiteral("XPS"),  QStringLiteral("PCL"),
        QStringLiteral("SVGZ"), QStringLiteral("SVG"),  QStringLiteral("RSVG"), QStringLiteral("MSVG"),
    };
    return formats;
}

QStringList const& magickHintFormats()
{
    // Raster coders only, with the names their files are usually given.
    static QStringList const formats = QStringLiteral(
        "JPG JPEG JPE JFIF PJPEG PNG PNG8 PNG24 PNG32 PNG48 PNG64 GIF GIF87 BMP BMP2 BMP3 DIB ICO ICON CUR "
        "TIF TIFF TIFF64 PTIF WEBP HEIC HEIF AVIF JXL QOI PSD PSB TGA ICB VDA VST PCX DCX PPM PGM PBM PNM "
        "PAM PFM XBM XPM DDS DXT1 DXT5 EXR HDR JP2 J2K J2C JPC JPM JPX JNG MNG DCM DICOM SGI SUN RAS WBMP "
        "PICT PCT PCD PCDS FITS FTS MIFF XCF PALM VIFF OTB CIN DPX "
        "CR2 CR3 CRW NEF NRW DNG ARW ORF RW2 RAF PEF SR2 SRF 3FR ERF KDC MRW X3F MEF MOS DCR")
                                            .split(QLatin1Char(' '));
    return formats;
}

namespace {

// PNG, MNG and JNG data is a list of chunks, each announcing its length.
// Decoders allocate a chunk's announced length before they read it: an
// 86-byte PNG whose chunk claimed 2^31 - 1 bytes took 2 GB before it failed.
// So every length is checked against the bytes behind it first. PNG image
// data alone is read piece by piece, never allocated whole, and a PNG cut
// short in it still decodes as far as it goes.
bool chunkLengthsFit(QByteArray const& data)
{
    static QByteArray const png = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    static QByteArray const mng = QByteArrayLiteral("\x8aMNG\r\n\x1a\n");
    static QByteArray const jng = QByteArrayLiteral("\x8bJNG\r\n\x1a\n");
    bool const isPng = data.startsWith(png);
    if (!isPng && !data.startsWith(mng) && !data.startsWith(jng))
        return true;
    qsizetype at = png.size();
    while (data.size() - at >= 8) {
        quint32 const length = qFromBigEndian<quint32>(data.constData() + at);
        QByteArrayView const type(data.constData() + at + 4, 4);
        qint64 const left = qint64(data.size()) - (at + 8);
        if (qint64(length) > left)
            return isPng && type == "IDAT" && length <= 0x7FFFFFFFu;
        if (type == "IEND" || type == "MEND")
            return true;
        at += 12 + qsizetype(length);
    }
    return true;
}

Error claimedLengthError()
{
    return Error(imgdataerr, {QStringLiteral("A chunk claims more bytes than the image has.")});
}

// Whether ImageMagick recognises the bytes: the suffix as a hint first
// (formats such as TGA or ICO have no signature to be recognised by), then
// the content alone, as the decoder tries them.
Error pingImageBytes(QByteArray const& bytes, QString const& format)
{
    if (!chunkLengthsFit(bytes))
        return claimedLengthError();
    Error error;
    QList<Magick::Image> frames;
    QString hint = containsFormat(magickHintFormats(), format) ? format : QString();
    if (!hint.isEmpty()) {
        error = magickReadStep([&] { magickReadImages(frames, bytes, hint, true); });
        if (error.isSuccess() && frames.isEmpty())
            error = Error(imgdataemptyimgerr, QList<QString>{});
    }
    if (hint.isEmpty() || (error.isError() && error.code() != imgloadunsupportederr)) {
        hint.clear();
        frames.clear();
        error = magickReadStep([&] { magickReadImages(frames, bytes, hint, true); });
    }
    return error;
}

Result<EmptyResultType> loadableResult(Error const& error, QString const& path)
{
    if (!error.isError())
        return {};
    qDebug().noquote() << error.errorString();
    return Error(error).specify(imgdataloaderr, {path});
}

} // namespace

Result<EmptyResultType> canLoadImage(QString const& path, QString const& format)
{
    if (containsFormat(qtImageFormats(), format))
        return {};

    if (format.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && GifReader::canRead(&file))
            return {};
    }

    Error error;
    if (containsFormat(excludedImageFormats(), format)) {
        error = Error(imgloadunsupportederr, {format});
    } else {
        // The file is handed to ImageMagick as bytes, never by name: names can
        // carry format prefixes, frame ranges and "@" file lists.
        QFile file(path);
        QFileInfo const info(path);
        if (info.exists() && !info.isFile())
            error = Error(imgdataerr, {QStringLiteral("Not a regular file")});
        else if (!file.open(QIODevice::ReadOnly))
            error = fileErrorToError(file);
        else
            error = pingImageBytes(file.readAll(), format);
    }
    return loadableResult(error, path);
}

Result<EmptyResultType> canLoadImageData(QByteArray const& bytes, QString const& path, QString const& format)
{
    if (containsFormat(qtImageFormats(), format))
        return {};
    if (format.compare(QLatin1String("GIF"), Qt::CaseInsensitive) == 0) {
        QBuffer buffer;
        buffer.setData(bytes);
        if (buffer.open(QIODevice::ReadOnly) && GifReader::canRead(&buffer))
            return {};
    }
    if (containsFormat(excludedImageFormats(), format))
        return loadableResult(Error(imgloadunsupportederr, {format}), path);
    return loadableResult(pingImageBytes(bytes, format), path);
}

bool decodeAnswersLoadCheck(QByteArray const& bytes)
{
    // The short way decodes exactly what ImageMagick's WebP coder reads, with
    // the same library; and when it fails, the decoder tries ImageMagick's
    // full read, whose success implies its ping's.
    return WebpDecoder::canDecode(bytes);
}

quint64 imageMagickPingCount()
{
    return pings.load();
}

Result<EmptyResultType> loadImageDataFromFolders(ImageData& data, QString const& lastLoadPath,
                                                 QString const& lastSavePath)
{
    if (!data.data.isNull())
        return {};
    return data.loadData(QFileInfo(lastLoadPath).path(), lastSavePath);
}

Result<EmptyResultType> loadImageData(ImageRowStore& store, ImageData& data)
{
    if (!data.data.isNull())
        return {};
    Result<QString> const loadPath = store.getLastLoadPath();
    if (loadPath.isError())
        return loadPath.error();
    Result<QString> const savePath = store.getLastSavePath();
    if (savePath.isError())
        return savePath.error();
    return loadImageDataFromFolders(data, loadPath.value(), savePath.value());
}

Result<QImage> loadImageFromLoadedImageData(ImageData& data)
{
    Result<QImage> result = loadImageFromData(data.data, data.format, data.size, data.originalSize);
    if (result.isError())
        result.error().specify(imgdataloaderr, {data.source.isEmpty() ? QStringLiteral("data") : data.source});
    return result;
}

Result<QImage> loadImageFromImageData(ImageRowStore& store, ImageData& data)
{
    Result<EmptyResultType> const loaded = loadImageData(store, data);
    if (loaded.isError())
        return loaded.error();
    return loadImageFromLoadedImageData(data);
}

namespace {

// The reader's picture of a rewritten SVG drawn by SvgRaster, on several
// threads when it is large; nothing where the reader has to say why it
// cannot draw it.
std::optional<Result<QImage>> rasterizeSvg(QByteArray const& svg, QSize& size, QSize& originalSize)
{
    SvgRaster const raster(svg);
    QSize const own = raster.size();
    if (!raster.isValid() || own.isEmpty())
        return std::nullopt;
    QSize const bounded = boundedSize(own, size);
    QImage const image = raster.render(bounded);
    if (image.isNull())
        return std::nullopt;
    // Rasterised at the bound already: scaled no further.
    if (bounded != own)
        size = image.size();
    Result<QImage> result = finish(image, size, originalSize);
    if (bounded != own)
        originalSize = own;
    return result;
}

} // namespace

Result<QImage> loadImageFromData(QByteArray const& data, QString& format, QSize& size, QSize& originalSize)
{
    if (data.isNull())
        return Error(imgdataemptyerr, QList<QString>{});
    if (!chunkLengthsFit(data))
        return claimedLengthError();

    Error qtError;
    if (containsFormat(qtImageFormats(), format)) {
        QBuffer buffer;
        QByteArray readerFormat = format.toLatin1();
        if (format.startsWith(QLatin1String("SVG"), Qt::CaseInsensitive)) {
            // Qt's SVG reader would load the files an SVG names.
            Result<QByteArray> const clean = removeSvgExternalReferences(data);
            if (clean.isError())
                return clean.error();
            buffer.setData(clean.value());
            readerFormat = "svg";
        } else {
            buffer.setData(data);
        }
        // A drawing is rasterised at the size it is kept at, never at its
        // own larger size only to be scaled down.
        if (readerFormat == "svg") {
            if (std::optional<Result<QImage>> drawn = rasterizeSvg(buffer.data(), size, originalSize))
                return *drawn;
        }
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, readerFormat);
        reader.setAutoTransform(true);
        QSize drawingSize;
        if (readerFormat == "svg") {
            drawingSize = reader.size();
            QSize const bounded = boundedSize(drawingSize, size);
            if (bounded != drawingSize)
                reader.setScaledSize(bounded);
            else
                drawingSize = QSize();
        }
        // The common PNGs take the short way, to the very picture the
        // reader would give.
        QImage image = qstricmp(readerFormat.constData(), "png") == 0 ? PngDecoder::decode(data) : QImage();
        if (!image.isNull() || reader.read(&image)) {
            QColorSpace const space = image.colorSpace();
            if (space.isValid() && space != srgbColorSpace())
                image.convertToColorSpace(srgbColorSpace());
            MagickMemoryPool::convertPicture(image, QImage::Format_ARGB32_Premultiplied);
            // Rasterised at the bound already: scaled no further.
            if (drawingSize.isValid())
                size = image.size();
            Result<QImage> result = finish(image, size, originalSize);
            if (drawingSize.isValid())
                originalSize = drawingSize;
            return result;
        }
        qtError = Error(imgdataerr, {reader.errorString()});
    }

    if (containsFormat(excludedImageFormats(), format))
        return qtError.isError() ? qtError : Error(imgloadunsupportederr, {format});

    if (QImage still = decodeStillGif(data, format); !still.isNull()) {
        // ImageMagick names the format the same.
        format = QStringLiteral("GIF");
        return finish(still, size, originalSize);
    }
    if (Result<QImage> direct; decodeJpegDirectly(data, format, size, originalSize, direct))
        return direct;
    if (WebpDecoder::canDecode(data)) {
        // ImageMagick names the format the same whatever the hint said.
        QImage const image = WebpDecoder::decode(data);
        if (!image.isNull()) {
            format = QStringLiteral("WEBP");
            return finish(image, size, originalSize);
        }
    }

    QList<Magick::Image> frames;
    Error readError;
    bool hinted = containsFormat(magickHintFormats(), format);
    if (hinted) {
        readError = magickReadStep([&] { magickReadImages(frames, data, format); });
        if (readError.code() == imgloadunsupportederr)
            return readError;
        // Some coders only warn about data that is not theirs and return
        // nothing; the content may still be another format.
        bool const anyPixels = std::any_of(frames.cbegin(), frames.cend(), [](Magick::Image const& frame) {
            return frame.columns() > 0 && frame.rows() > 0;
        });
        if (readError.isSuccess() && !anyPixels)
            readError = Error(imgdataemptyimgerr, QList<QString>{});
    }
    if (!hinted || readError.isError()) {
        format.clear();
        Error const plain = magickReadStep([&] { magickReadImages(frames, data, format); });
        if (plain.isError()) {
            if (plain.code() == imgloadunsupportederr)
                return plain;
            if (qtError.isError())
                return qtError;
            return readError.isError() ? readError : plain;
        }
    }

    if (frames.isEmpty())
        return Error(imgdataemptyimgerr, QList<QString>{});

    // Several frames (icons, pages): the largest one, the earliest on a tie.
    Magick::Image frame;
    size_t mostPixels = 0;
    for (Magick::Image& candidate : frames) {
        size_t const pixels = candidate.columns() * candidate.rows();
        if (pixels > mostPixels) {
            mostPixels = pixels;
            frame = candidate;
        }
    }
    frames.clear();

    Error error = magickStep([&] {
        Magick::Blob const profile = frame.iccColorProfile();
        if (profile.length() == 0)
            return;
        QColorSpace const space = QColorSpace::fromIccProfile(
            QByteArray(static_cast<char const*>(profile.data()), qsizetype(profile.length())));
        if (frame.colorSpace() == MagickCore::sRGBColorspace && space.isValid() && space == srgbColorSpace())
            return;
        // Assigning the target profile converts the pixels from the embedded one.
        frame.iccColorProfile(Magick::Blob(srgbColorSpaceData().constData(), size_t(srgbColorSpaceData().size())));
    });
    if (error.isError())
        return error;
    error = magickStep([&] {
        if (frame.colorSpace() != MagickCore::sRGBColorspace)
            frame.colorSpace(MagickCore::sRGBColorspace);
    });
    if (error.isError())
        return error;
    error = magickStep([&] {
        frame.autoOrient();
        // DICOM: pixel data that does not start at 0 needs its levels stretched.
        if (frame.constImage()->offset != 0)
            frame.autoLevel();
    });
    if (error.isError())
        return error;

    Error copyError;
    QImage image;
    if (frame.columns() > 0 && frame.rows() > 0)
        image = magickToQImage(frame, copyError);
    if (copyError.isError())
        return copyError;
    return finish(image, size, originalSize);
}

Error gatherErrorsRecursive(Magick::Exception const& exception)
{
    if (dynamic_cast<Magick::Warning const*>(&exception)) {
        OV_LOG_FAILURE_WARNING(QString::fromLocal8Bit(exception.what()));
        return {};
    }

    QString message = QString::fromLocal8Bit(exception.what());
    int const location = message.indexOf(QLatin1String(" @ error/"));
    if (location >= 0)
        message.truncate(location);
    QStringList parts = message.split(QLatin1String(": "));
    if (parts.size() >= 2) {
        parts.removeFirst(); // the client name ImageMagick puts first
        message = parts.join(QLatin1String(": "));
    }
    message.remove(QLatin1Char('\r'));
    message.remove(QLatin1Char('\n'));

    // The security policy refused the coder. Depending on the library's
    // message catalogue the text is the bare tag or a sentence; the
    // exception's class says it either way.
    if (message.startsWith(QLatin1String("NotAuthorized"))
        || dynamic_cast<Magick::ErrorPolicy const*>(&exception)) {
        message = QStringLiteral("Unrecognized image format.");
    } else {
        static QRegularExpression const pattern(QStringLiteral("(.+?)(?: '| `'| `|$)(.*?)(?:': |'|$)(.*)$"));
        static QRegularExpression const wordBreak(
            QStringLiteral("[\\s]|(?<![0-9]|[A-Z])(?=[0-9]|[A-Z])|(?<=[0-9]|[A-Z])(?=[0-9]|[A-Z][a-z])"));
        QRegularExpressionMatch const match = pattern.match(message);
        if (match.hasMatch()) {
            QStringList words = match.captured(1).split(wordBreak, Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < words.size(); ++i) {
                QString& word = words[i];
                word[0] = i == 0 ? word[0].toUpper() : word[0].toLower();
            }
            QString built = words.join(QLatin1Char(' '));
            if (!match.captured(2).isEmpty())
                built += QLatin1String(": ") + match.captured(2);
            if (!match.captured(3).isEmpty())
                built += QLatin1Char(' ') + match.captured(3);
            message = built;
        }
    }

    bool const fileLevel = dynamic_cast<Magick::ErrorFileOpen const*>(&exception)
                           || dynamic_cast<Magick::ErrorBlob const*>(&exception);
    Error error = fileLevel ? Error(Error::InvalidCache, imgdataerr, {message}) : Error(imgdataerr, {message});
    if (Magick::Exception const* nested = exception.nested()) {
        Error const sub = gatherErrorsRecursive(*nested);
        if (sub.isError())
            error.appendSubError(sub);
    }
    return error;
}

void grayscale(QImage const& source, QImage& target, QRect const& rect)
{
    auto grey = [](QRgb c) {
        int const g = (11 * qRed(c) + 16 * qGreen(c) + 5 * qBlue(c)) / 32;
        return (c & 0xff000000u) | (QRgb(g) << 16) | (QRgb(g) << 8) | QRgb(g);
    };
    QRect const area = rect.isNull() ? target.rect() : rect;
    bool const inPlace = &source == &target;

    if (target.size() == source.size() && area == source.rect()) {
        qsizetype const count = qsizetype(source.width()) * source.height();
        if (source.bytesPerLine() == source.width() * 4 && target.bytesPerLine() == target.width() * 4) {
            auto const* src = reinterpret_cast<QRgb const*>(source.constBits());
            auto* dst = reinterpret_cast<QRgb*>(target.bits());
            if (inPlace)
                src = dst; // bits() may have detached the shared buffer
            qsizetype i = 0;
            for (; i + 4 <= count; i += 4) {
                QRgb const a = grey(src[i]), b = grey(src[i + 1]), c = grey(src[i + 2]), d = grey(src[i + 3]);
                dst[i] = a;
                dst[i + 1] = b;
                dst[i + 2] = c;
                dst[i + 3] = d;
            }
            for (; i < count; ++i)
                dst[i] = grey(src[i]);
            return;
        }
    }

    int const top = std::max(0, area.top());
    int const bottom = std::min(area.bottom(), source.height() - 1);
    int const left = std::max(0, area.left());
    int const right = std::min(area.right(), source.width() - 1);
    if (right < left)
        return;
    for (int y = top; y <= bottom; ++y) {
        int const targetY = inPlace ? y : y - top;
        if (targetY >= target.height())
            break;
        auto* dst = reinterpret_cast<QRgb*>(target.scanLine(targetY));
        auto const* src = inPlace ? dst : reinterpret_cast<QRgb const*>(source.constScanLine(y));
        for (int x = left; x <= right; ++x) {
            int const targetX = inPlace ? x : x - left;
            if (targetX >= target.width())
                break;
            dst[targetX] = grey(src[x]);
        }
    }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

struct MagickProgressMonitorData
{
    std::function<bool(int, int)> callback;
    int progressOffset = 0;
    float progressScale = 2.0f;
    std::atomic<bool> cancelled{false};
};

MagickCore::MagickBooleanType MagickProgressMonitor(char const*, MagickCore::MagickOffsetType position,
                                                   MagickCore::MagickSizeType extent, void* clientData)
{
    auto* data = static_cast<MagickProgressMonitorData*>(clientData);
    if (!data || !data->callback)
        return MagickCore::MagickTrue;
    int const done = int(float(position) * data->progressScale + float(data->progressOffset));
    int const total = int(float(extent) * data->progressScale + float(data->progressOffset));
    bool const goOn = data->callback(done, total);
    data->cancelled = !goOn;
    return goOn ? MagickCore::MagickTrue : MagickCore::MagickFalse;
}

struct MagickImageResult
{
    Magick::Image image;
    Error error;
};

MagickImageResult qImageToMagickImage(QImage const& source, MagickProgressMonitorData& progress, int quality)
{
    MagickImageResult result;
    // Straight (not premultiplied) alpha is what encoders store; premultiplied
    // pictures are converted so that translucent pixels keep their colour.
    QImage const image = source.format() == QImage::Format_ARGB32 ? source
                                                                  : source.convertToFormat(QImage::Format_ARGB32);
    int const width = image.width();
    int const height = image.height();
    bool const alpha = source.hasAlphaChannel();

    Magick::Image magick(Magick::Geometry(size_t(width), size_t(height), 0, 0), Magick::ColorRGB());
    MagickCore::SetImageProgressMonitor(magick.image(), MagickProgressMonitor, &progress);
    magick.modifyImage();
    magickcompat::setAlpha(magick, alpha);

    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::CacheView* view = MagickCore::AcquireAuthenticCacheView(magick.image(), exception.get());
    std::atomic<bool> status{true};
    int rowsStarted = 0;
    omp_lock_t lock;
    omp_init_lock(&lock);

#pragma omp parallel for schedule(static) num_threads(pixelLoopThreads())
    for (int y = 0; y < height; ++y) {
        if (!status.load())
            continue;
        omp_set_lock(&lock);
        ++rowsStarted;
        bool skip = false;
        if (status.load() && progress.callback && !progress.callback(rowsStarted, 3 * height)) {
            result.error = Error(Error::Cancelled, imgdataerr, QList<QString>{});
            status = false;
            skip = true;
        }
        omp_unset_lock(&lock);
        if (skip)
            continue;
        auto const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        if (!magickcompat::writeRowStraight(view, y, size_t(width), alpha, row, exception.get())
            || !magickcompat::syncView(view, exception.get()))
            status = false;
    }
    omp_destroy_lock(&lock);
    MagickCore::DestroyCacheView(view);

    if (!status) {
        result.image = Magick::Image();
        return result;
    }
    if (quality >= 0)
        magick.quality(size_t(quality));
    magick.strip();
    result.image = magick;
    return result;
}

// Encodes into memory with an explicit format, so that nothing in a path
// (such as a "FORMAT:" prefix) can choose the coder.
Result<QByteArray> encode(QImage const& image, QString const& format, std::function<bool(int, int)> const& progress,
                          int quality, MagickProgressMonitorData& monitor)
{
    monitor.callback = progress;
    monitor.progressOffset = image.height();
    monitor.progressScale = 2.0f;
    monitor.cancelled = false;
    // ImageMagick would make a 1 x 1 picture of nothing and report success.
    if (image.isNull())
        return Error(imgdataerr, {QStringLiteral("Empty image")});

    MagickImageResult converted;
    QByteArray bytes;
    Error error = magickStep([&] {
        converted = qImageToMagickImage(image, monitor, quality);
        if (converted.error.isError())
            return;
        // ImageMagick 6 only warns about a format it cannot write.
        QByteArray const name = format.toLatin1();
        ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
        MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(name.constData(), exception.get());
        if (!coder || !MagickCore::GetImageEncoder(coder)) {
            // Worded as ImageMagick words it, for the same cleaned message.
            QByteArray const reason = "no encode delegate for this image format `" + name + '\'';
            Magick::throwExceptionExplicit(MagickCore::MissingDelegateError, reason.constData());
        }
        Magick::Blob blob;
        converted.image.write(&blob, format.toStdString());
        bytes = QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
    });
    if (converted.error.isError())
        return converted.error;
    // A coder stopped by the progress hook may report its own error; the
    // cancellation is what happened.
    if (monitor.cancelled)
        return Result<QByteArray>(bytes, Error(Error::Cancelled, imgdataerr, QList<QString>{}));
    if (error.isError())
        return Result<QByteArray>(bytes, error);
    return bytes;
}

} // namespace

Result<EmptyResultType> saveImage(QImage const& image, QString const& path, std::function<bool(int, int)> progress,
                                  int quality)
{
    MagickProgressMonitorData monitor;
    QString const format = QFileInfo(path).suffix().toUpper();
    Result<QByteArray> encoded;
    if (format.isEmpty())
        encoded = Error(imgdataerr, {QStringLiteral("No image format given")});
    else
        encoded = encode(image, format, progress, quality, monitor);
    if (encoded.isError()) {
        Error error = encoded.error();
        if (error.type() == Error::Cancelled)
            return error;
        error.specify(imgsaveerr, {path});
        qDebug().noquote() << error.errorString();
        return error;
    }

    SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(encoded.value()) != encoded.value().size() || !file.commit()) {
        Error error = fileErrorToError(file);
        if (!error.isError())
            error = Error(imgdataerr, {file.errorString()});
        error.specify(imgsaveerr, {path});
        qDebug().noquote() << error.errorString();
        return error;
    }
    return {};
}

Result<QByteArray> writeImage(QImage const& image, QString const& format, std::function<bool(int, int)> progress,
                              int quality)
{
    MagickProgressMonitorData monitor;
    Result<QByteArray> encoded = encode(image, format, progress, quality, monitor);
    if (encoded.isError() && encoded.error().type() != Error::Cancelled) {
        encoded.error().specify(imgwriteerr, {format});
        qDebug().noquote() << encoded.error().errorString();
    }
    return encoded;
}

QString getImageName(QString path)
{
    QString name = QUrl::fromPercentEncoding(path.toUtf8());
    int const slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('&')))
        return {};
    return name;
}
