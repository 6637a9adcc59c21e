// Reading pictures through ImageMagick, for the formats the program does not
// decode itself.

#include "app/images/magickmodule/magickcompat.h"
#include "app/images/magickmodule/magickmoduleutils.h"

#include <QColorSpace>

#include <algorithm>
#include <atomic>

struct MagickModuleFrames
{
    QList<Magick::Image> frames;
};

namespace magickmodule {

namespace {

struct ImageInfoDeleter
{
    void operator()(MagickCore::ImageInfo* info) const { MagickCore::DestroyImageInfo(info); }
};
using ImageInfoPtr = std::unique_ptr<MagickCore::ImageInfo, ImageInfoDeleter>;

// Thrown inside a read when the data is of a refused format; not an
// std::exception, so that only readFrames catches it.
struct RefusedFormat
{
    QString format;
};

bool refused(QString const& format)
{
    return setup().excludedFormats.contains(format, Qt::CaseInsensitive);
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

void readImages(QList<Magick::Image>& frames, QByteArray const& data, QString& format, bool ping)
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
    if (refused(detected))
        throw RefusedFormat{detected};

    qint64 const maxPixels = setup().maxPixels;
    if (!ping && info->number_scenes == 0) {
        // Every picture of an icon is decoded so that the largest can be
        // chosen, and its directory costs 16 bytes per picture: refuse a
        // total beyond what one picture may have before decoding any.
        ExceptionInfoPtr headersException(MagickCore::AcquireExceptionInfo());
        MagickCore::Image* headers =
            MagickCore::PingBlob(info.get(), data.constData(), size_t(data.size()), headersException.get());
        qint64 pixels = 0;
        for (MagickCore::Image* header = headers; header && pixels <= maxPixels;
             header = MagickCore::GetNextImageInList(header))
            pixels += qint64(std::min<size_t>(header->columns, 1u << 30))
                      * qint64(std::min<size_t>(header->rows, 1u << 30));
        if (headers)
            MagickCore::DestroyImageList(headers);
        if (pixels > maxPixels)
            Magick::throwExceptionExplicit(MagickCore::ResourceLimitError, "image is too large");
    }

    MagickCore::Image* images =
        ping ? MagickCore::PingBlob(info.get(), data.constData(), size_t(data.size()), exception.get())
             : MagickCore::BlobToImage(info.get(), data.constData(), size_t(data.size()), exception.get());
    while (images) {
        MagickCore::Image* frame = MagickCore::RemoveFirstImageFromList(&images);
        QString const frameFormat = QString::fromLatin1(frame->magick);
        if (format.isEmpty() && !frameFormat.isEmpty())
            format = frameFormat;
        frames.append(Magick::Image(frame));
        if (refused(frameFormat)) {
            frames.clear();
            MagickCore::DestroyImageList(images);
            throw RefusedFormat{frameFormat};
        }
    }
    magickcompat::throwException(exception.get());
}

// The decoder that ImageMagick would run for a format name.
MagickCore::DecodeImageHandler* magickDecoder(char const* name)
{
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(name, exception.get());
    return coder ? MagickCore::GetImageDecoder(coder) : nullptr;
}

// The frame's pixels as premultiplied ARGB32; null, with `failure` set when
// ImageMagick could not give every row.
QImage toQImage(Magick::Image& frame, MagickModuleFailure& failure)
{
    size_t const width = frame.columns();
    size_t const height = frame.rows();
    // Written straight into the picture's own memory, mapped so that its
    // first touch is cheap.
    QImage image = setup().newPicture ? setup().newPicture(int(width), int(height), QImage::Format_ARGB32_Premultiplied)
                                      : QImage(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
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
        failure.message = QStringLiteral("Failed reading image pixels");
        return QImage();
    }
    return image;
}

} // namespace

MagickModuleFrames* readFrames(QByteArray const& data, QString& format, bool ping, MagickModuleFailure& failure)
{
    auto* read = new MagickModuleFrames;
    try {
        runStep(failure, [&] { readImages(read->frames, data, format, ping); });
    } catch (RefusedFormat const& refusedFormat) {
        failure.refusedFormat = refusedFormat.format;
    }
    return read;
}

void releaseFrames(MagickModuleFrames* frames)
{
    delete frames;
}

QList<MagickModuleFrameInfo> frameInfo(MagickModuleFrames const* frames)
{
    QList<MagickModuleFrameInfo> infos;
    // Looked up afresh each time: ImageMagick may unload a coder module and
    // load it again elsewhere, and a remembered address would then send every
    // JPEG the slow way.
    MagickCore::DecodeImageHandler* const jpegDecoder = magickDecoder("JPEG");
    for (Magick::Image const& image : frames->frames) {
        MagickCore::Image const* frame = image.constImage();
        MagickModuleFrameInfo info;
        info.columns = qint64(frame->columns);
        info.rows = qint64(frame->rows);
        info.magick = QByteArray(frame->magick);
        info.jpegCoder = jpegDecoder && magickDecoder(frame->magick) == jpegDecoder;
        info.offset = qint64(frame->offset);
        info.orientation = int(frame->orientation);
        info.colorSpace = frame->colorspace == MagickCore::sRGBColorspace ? MagickModuleFrameInfo::SrgbSpace
                          : frame->colorspace == MagickCore::GRAYColorspace ? MagickModuleFrameInfo::GraySpace
                                                                              : MagickModuleFrameInfo::OtherSpace;
        if (MagickCore::StringInfo const* profile = MagickCore::GetImageProfile(frame, "icc")) {
            info.hasIccProfile = true;
            info.iccProfile = QByteArray(reinterpret_cast<char const*>(MagickCore::GetStringInfoDatum(profile)),
                                         qsizetype(MagickCore::GetStringInfoLength(profile)));
        }
        infos.append(info);
    }
    return infos;
}

QImage largestFrame(MagickModuleFrames* frames, bool& oriented, QRect& page, MagickModuleFailure& failure)
{
    // Several frames (icons, pages): the largest one, the earliest on a tie.
    Magick::Image frame;
    size_t mostPixels = 0;
    for (Magick::Image& candidate : frames->frames) {
        size_t const pixels = candidate.columns() * candidate.rows();
        if (pixels > mostPixels) {
            mostPixels = pixels;
            frame = candidate;
        }
    }
    frames->frames.clear();

    static QColorSpace const srgb(QColorSpace::SRgb);
    // A profile is optional: one that cannot be used (damaged, or for
    // another colour space than the pixels') is logged, and the pixels are
    // kept as decoded rather than losing a readable picture to it.
    MagickModuleFailure profileFailure;
    runStep(profileFailure, [&] {
        Magick::Blob const profile = frame.iccColorProfile();
        if (profile.length() == 0)
            return;
        QColorSpace const space = QColorSpace::fromIccProfile(
            QByteArray(static_cast<char const*>(profile.data()), qsizetype(profile.length())));
        if (frame.colorSpace() == MagickCore::sRGBColorspace && space.isValid() && space == srgb)
            return;
        // Assigning the target profile converts the pixels from the embedded one.
        QByteArray const target = srgb.iccProfile();
        frame.iccColorProfile(Magick::Blob(target.constData(), size_t(target.size())));
    });
    failure.warnings += profileFailure.warnings;
    for (MagickModuleException const& exception : std::as_const(profileFailure.exceptions))
        failure.warnings.append(QStringLiteral("Colour profile not applied: ") + exception.text);
    if (!profileFailure.message.isEmpty())
        failure.warnings.append(QStringLiteral("Colour profile not applied: ") + profileFailure.message);
    runStep(failure, [&] {
        // An old-style JPEG TIFF is read through libtiff's RGBA interface,
        // which hands over RGB, yet the frame keeps the file's YCbCr label:
        // converted once more, it came out in false colour.
        if (frame.colorSpace() == MagickCore::YCbCrColorspace && frame.compressType() == MagickCore::JPEGCompression
            && qstrncmp(frame.constImage()->magick, "TIF", 3) == 0)
            magickcompat::labelColorSpace(frame, MagickCore::sRGBColorspace);
        if (frame.colorSpace() != MagickCore::sRGBColorspace)
            frame.colorSpace(MagickCore::sRGBColorspace);
    });
    if (failure.failed())
        return {};
    oriented = frame.orientation() != Magick::UndefinedOrientation;
    runStep(failure, [&] {
        frame.autoOrient();
        // DICOM: pixel data that does not start at 0 needs its levels stretched.
        if (frame.constImage()->offset != 0)
            frame.autoLevel();
    });
    if (failure.failed())
        return {};

    QImage image;
    if (frame.columns() > 0 && frame.rows() > 0)
        image = toQImage(frame, failure);
    Magick::Geometry const geometry = frame.page();
    page = QRect(int(geometry.xOff()), int(geometry.yOff()), int(geometry.width()), int(geometry.height()));
    return image;
}

} // namespace magickmodule
