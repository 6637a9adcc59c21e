#include "magickutils.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/imageformats.h"
#include "app/images/magickcompat.h"
#include "app/images/magickmemorypool.h"
#include "app/images/magickmodule/magickexceptions.h"
#include "framework/core/ovassert.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

using namespace ImageErrors;

namespace {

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

std::atomic<quint64> pings{0};

} // namespace

// The number of OpenMP threads a pixel loop may use: a cache view holds one
// slot per ImageMagick thread, so never more than that.
int pixelLoopThreads()
{
    qint64 const magickThreads =
        qint64(MagickCore::GetMagickResourceLimit(MagickCore::ThreadResource));
    return int(std::max<qint64>(1, std::min<qint64>(omp_get_max_threads(), magickThreads)));
}

void magickReadImages(QList<Magick::Image>& frames, QByteArray const& data, QString& format, bool ping)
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

// The decoder that ImageMagick would run for a format name.
MagickCore::DecodeImageHandler* magickDecoder(char const* name)
{
    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(name, exception.get());
    return coder ? MagickCore::GetImageDecoder(coder) : nullptr;
}

quint64 imageMagickPingCount()
{
    return pings.load();
}

Error gatherErrorsRecursive(Magick::Exception const& exception)
{
    return errorFromMagick(magickmodule::describeException(exception));
}
