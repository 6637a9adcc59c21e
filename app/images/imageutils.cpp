#include "imageutils.h"

#include "app/images/bmpheader.h"
#include "app/images/gifreader.h"
#include "app/images/headerbytes.h"
#include "app/images/imageerrors.h"
#include "app/images/imageheader.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imagerowstore.h"
#include "app/images/magickmemorypool.h"
#include "app/images/magickutils.h"
#include "app/images/pngdecoder.h"
#include "app/images/pngtraits.h"
#include "app/images/svgraster.h"
#include "app/images/svgutils.h"
#include "app/images/tgagreyalphadecoder.h"
#include "app/images/webpdecoder.h"
#include "framework/core/fileutils.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace ImageErrors {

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
const Error::Code imgdatatoolargeerr = Error::_registerErrorMessage(
    "imgdatatoolargeerr",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("The image is %0 x %1 pixels; images of up to %2 million pixels (%3 x %3) can be opened.")));
const Error::Code imgsaveerr = Error::_registerErrorMessage(
    "imgsaveerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed writing %0 to disk.")));
const Error::Code imgwriteerr = Error::_registerErrorMessage(
    "imgwriteerr",
    TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed writing image data to format %0.")));

} // namespace ImageErrors

using namespace ImageErrors;

namespace {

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

// `picture` turned as an EXIF orientation says (2 to 8; anything else
// leaves it as it is): mirrored first, then turned a quarter clockwise.
QImage orient(QImage picture, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return picture;
    bool const horizontal = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    bool const vertical = orientation == 3 || orientation == 4 || orientation == 5 || orientation == 8;
    if (horizontal || vertical)
        picture = std::move(picture).mirrored(horizontal, vertical);
    if (orientation >= 5)
        picture = picture.transformed(QTransform().rotate(90));
    return picture;
}

// A still GIF through our own reader, where it gives the very pixels
// ImageMagick would: ImageMagick holds 8 bytes a pixel in its pixel cache
// besides the picture and decodes no faster. Null when the bytes must take
// the ImageMagick way (any other hint, an animation, damaged data).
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

// What decodeStillGif tells of a picture too large to be held whole, found
// without it: the size of its picture, or an invalid size where the picture
// has to be decoded whole (and where `decodes` refuses the size).
QSize checkStillGif(QByteArray const& data, QString const& format, std::function<bool(QSize)> const& decodes)
{
    if (!format.isEmpty() && format.compare(QLatin1String("GIF"), Qt::CaseInsensitive) != 0)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly) || !GifReader::canRead(&buffer))
        return {};
    GifReader const reader(&buffer);
    if (!decodes(reader.size()) || !reader.checkStillPicture())
        return {};
    return reader.size();
}

// What the PNG short way of decodeBytes tells of a picture too large to be
// held whole, found without it: its size, or an invalid size where the
// picture has to be decoded whole (and where `decodes` refuses the size).
// Qt's reader takes the PNGs the short way does not, with a picture of its
// own.
QSize checkPng(QByteArray const& data, QString const& format, std::function<bool(QSize)> const& decodes)
{
    if (format.compare(QLatin1String("PNG"), Qt::CaseInsensitive) != 0)
        return {};
    PngTraits const png = pngTraits(data);
    // The orientation of an eXIf chunk turns the picture after its decode;
    // the short way takes no file that has one.
    if (png.keyedDeepRgb || png.orientation != 1 || !decodes(QSize(int(png.width), int(png.height))))
        return {};
    return PngDecoder::check(data);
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

namespace {

// Whether ImageMagick recognises the bytes: the suffix as a hint first
// (formats such as TGA or ICO have no signature to be recognised by), then
// the content alone, as the decoder tries them.
Error pingImageBytes(QByteArray const& bytes, QString const& format)
{
    Error error = checkImageHeader(bytes);
    if (error.isError())
        return error;
    MagickFrames frames;
    QString hint = containsFormat(magickHintFormats(), format) ? format : QString();
    if (!hint.isEmpty()) {
        error = frames.read(bytes, hint, true);
        if (error.isSuccess() && frames.info().isEmpty())
            error = Error(imgdataemptyimgerr, QList<QString>{});
    }
    if (hint.isEmpty() || (error.isError() && error.code() != imgloadunsupportederr)) {
        hint.clear();
        error = frames.read(bytes, hint, true);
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

std::optional<QSize> checkLoadedImageDataInBands(ImageData& data)
{
    // The steps of the decode that come before the short way, where they
    // could decide otherwise, are left to the decode itself.
    if (data.data.isNull() || checkImageHeader(data.data).isError())
        return std::nullopt;
    bool const qtFormat = containsFormat(qtImageFormats(), data.format);
    if (!qtFormat && containsFormat(excludedImageFormats(), data.format))
        return std::nullopt;
    QSize const bound = data.size;
    bool const bounded = bound.width() > 0 && bound.height() > 0;
    // Only a picture kept as it is decodes so: a smaller one is scaled from
    // the whole picture.
    auto const keptWhole = [&](QSize picture) {
        return !bounded || picture == bound
               || !((picture.width() > bound.width() && picture.width() >= picture.height())
                    || picture.height() > bound.height());
    };
    QString format = data.format;
    QSize size;
    if (qtFormat) {
        // Qt's reader keeps the format as it was named.
        size = checkPng(data.data, format, keptWhole);
    } else {
        size = checkStillGif(data.data, format, keptWhole);
        if (size.isValid())
            format = QStringLiteral("GIF");
        else
            size = checkJpegDirectly(data.data, format, keptWhole);
    }
    if (!size.isValid())
        return std::nullopt;
    data.format = format;
    data.originalSize = size;
    if (bounded)
        data.size = size;
    return size;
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

namespace {

// A GIF's image on its logical screen, as the animation's first frame shows
// it: ImageMagick gives the image alone, at its own size, and keeps the
// screen in its page geometry.
QImage onLogicalScreen(QImage image, QByteArray const& data, QRect const& page)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    GifReader const reader(&buffer);
    QSize const screen = reader.isValid() ? reader.size() : page.size();
    QPoint const offset = page.topLeft();
    if (screen.isEmpty() || (screen == image.size() && offset.isNull())
        || qint64(screen.width()) * screen.height() > imagemagicksetup::MaxPixels)
        return image;
    QImage canvas = MagickMemoryPool::newPicture(screen.width(), screen.height(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return QImage();
    canvas.fill(reader.isValid() ? qPremultiply(reader.screenFill()) : 0);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offset, image);
    painter.end();
    return canvas;
}

// Whether `data` is a DDS of uncompressed 32-bit pixels whose bytes are red,
// green, blue (and alpha or nothing), as its masks say: ImageMagick 6's
// coder reads every 32-bit DDS as blue, green, red, whatever the masks.
bool redFirstDds(QByteArray const& data)
{
    if (data.size() < 128 || !data.startsWith("DDS "))
        return false;
    auto const* header = reinterpret_cast<uchar const*>(data.constData());
    quint32 const flags = qFromLittleEndian<quint32>(header + 80);
    quint32 const bits = qFromLittleEndian<quint32>(header + 88);
    quint32 const red = qFromLittleEndian<quint32>(header + 92);
    quint32 const blue = qFromLittleEndian<quint32>(header + 100);
    bool const uncompressedRgb = (flags & 0x40) != 0 && (flags & 0x4) == 0;
    return uncompressedRgb && bits == 32 && red == 0xffu && blue == 0xff0000u;
}

// The BMPs that ImageMagick 6 misreads and Qt's reader reads right
// (bmpheader.h), through Qt's reader; null for any other.
QImage decodeBmpWithQt(QByteArray const& data)
{
    if (!bmpNeedsQtReader(HeaderBytes(data)))
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "bmp");
    QImage image;
    if (!reader.read(&image))
        return {};
    MagickMemoryPool::convertPicture(image, QImage::Format_ARGB32_Premultiplied);
    return image;
}

Result<QImage> decodeBytes(QByteArray const& data, QString& format, QSize& size, QSize& originalSize,
                           PngTraits const& png)
{
    Error qtError;
    // Qt's reader scrambles the one kind of PNG it misreads: ImageMagick's.
    if (containsFormat(qtImageFormats(), format) && !png.keyedDeepRgb) {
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
            image = orient(std::move(image), png.orientation);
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
    if (QImage direct = decodeJpegDirectly(data, format); !direct.isNull())
        return finish(direct, size, originalSize);
    if (WebpDecoder::canDecode(data)) {
        // ImageMagick names the format the same whatever the hint said.
        QImage const image = WebpDecoder::decode(data);
        if (!image.isNull()) {
            format = QStringLiteral("WEBP");
            return finish(image, size, originalSize);
        }
    }

    if (TgaGreyAlphaDecoder::canDecode(data, format)) {
        QImage const image = TgaGreyAlphaDecoder::decode(data);
        if (!image.isNull()) {
            // The name ImageMagick would resolve the hint to.
            format = format.toUpper();
            return finish(image, size, originalSize);
        }
    }
    if (QImage bitmap = decodeBmpWithQt(data); !bitmap.isNull()) {
        format = QStringLiteral("BMP");
        return finish(bitmap, size, originalSize);
    }

    MagickFrames frames;
    Error readError;
    bool hinted = containsFormat(magickHintFormats(), format);
    if (hinted) {
        readError = frames.read(data, format);
        if (readError.code() == imgloadunsupportederr)
            return readError;
        // Some coders only warn about data that is not theirs and return
        // nothing; the content may still be another format.
        QList<MagickModuleFrameInfo> const read = frames.info();
        bool const anyPixels = std::any_of(read.cbegin(), read.cend(), [](MagickModuleFrameInfo const& frame) {
            return frame.columns > 0 && frame.rows > 0;
        });
        if (readError.isSuccess() && !anyPixels)
            readError = Error(imgdataemptyimgerr, QList<QString>{});
    }
    if (!hinted || readError.isError()) {
        format.clear();
        Error const plain = frames.read(data, format);
        if (plain.isError()) {
            if (plain.code() == imgloadunsupportederr)
                return plain;
            if (qtError.isError())
                return qtError;
            return readError.isError() ? readError : plain;
        }
    }

    if (frames.info().isEmpty())
        return Error(imgdataemptyimgerr, QList<QString>{});

    // ImageMagick 6 reads no orientation from a PNG's eXIf chunk; where it
    // knows none, the chunk's is applied below.
    bool magickOrients = false;
    QRect page;
    Error error;
    QImage image = frames.takeLargest(magickOrients, page, error);
    if (error.isError())
        return error;
    if (!magickOrients)
        image = orient(std::move(image), png.orientation);
    if (!image.isNull() && format.startsWith(QLatin1String("GIF"), Qt::CaseInsensitive))
        image = onLogicalScreen(std::move(image), data, page);
    if (!image.isNull() && format.compare(QLatin1String("DDS"), Qt::CaseInsensitive) == 0 && redFirstDds(data))
        image = std::move(image).rgbSwapped();
    return finish(image, size, originalSize);
}

// The size the header of `data` claims, where Qt's reader or an ImageMagick
// ping tells it without decoding the pixels; invalid where neither can.
QSize claimedSize(QByteArray const& data, QString format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt's SVG reader would load the files a drawing names; drawings have
    // no size limit of their own anyway.
    if (!reader.format().startsWith("svg")) {
        QSize const size = reader.size();
        if (size.isValid())
            return size;
    }
    MagickFrames frames;
    if (!containsFormat(magickHintFormats(), format))
        format.clear();
    if (frames.read(data, format, true).isError())
        return {};
    QSize largest;
    for (MagickModuleFrameInfo const& frame : frames.info()) {
        QSize const each(int(std::min<qint64>(frame.columns, INT_MAX)), int(std::min<qint64>(frame.rows, INT_MAX)));
        if (qint64(each.width()) * each.height() > qint64(largest.width()) * largest.height())
            largest = each;
    }
    return largest;
}

Error tooLargeError(qint64 width, qint64 height)
{
    return Error(imgdatatoolargeerr, {QString::number(width), QString::number(height),
                                      QString::number(imagemagicksetup::MaxPixels / 1000000),
                                      QString::number(qint64(std::sqrt(double(imagemagicksetup::MaxPixels))))});
}

} // namespace

Result<QImage> loadImageFromData(QByteArray const& data, QString& format, QSize& size, QSize& originalSize)
{
    if (data.isNull())
        return Error(imgdataemptyerr, QList<QString>{});
    // Before any decoder allocates what the header claims.
    if (Error const refused = checkImageHeader(data); refused.isError())
        return refused;
    // Qt's reader takes a PNG up to its allocation limit in the PNG's own
    // depth, which lets a 1-bit picture far beyond the limit through.
    PngTraits const png = pngTraits(data);
    if (qint64(png.width) * qint64(png.height) > imagemagicksetup::MaxPixels)
        return tooLargeError(qint64(png.width), qint64(png.height));
    QString const hint = format;
    Result<QImage> result = decodeBytes(data, format, size, originalSize, png);
    // A refused format is never looked into.
    if (result.isError() && result.error().type() != Error::Cancelled
        && result.error().code() != imgloadunsupportederr) {
        // The decoders refuse a picture beyond the size limit in words of
        // their own (an empty picture, at best a line in the log).
        QSize const claimed = claimedSize(data, hint);
        if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > imagemagicksetup::MaxPixels)
            return tooLargeError(claimed.width(), claimed.height());
    }
    return result;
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
