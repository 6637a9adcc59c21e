// Encoding through ImageMagick, for the formats the program does not write
// itself (RowEncoder).

#include "app/images/magickmodule/magickcompat.h"
#include "app/images/magickmodule/magickmoduleutils.h"

#include <atomic>
#include <vector>

namespace magickmodule {

namespace {

struct ProgressMonitor
{
    std::function<bool(int, int)> const* callback = nullptr;
    int progressOffset = 0;
    float progressScale = 2.0f;
    std::atomic<bool> cancelled{false};
};

MagickCore::MagickBooleanType monitorProgress(char const*, MagickCore::MagickOffsetType position,
                                              MagickCore::MagickSizeType extent, void* clientData)
{
    auto* monitor = static_cast<ProgressMonitor*>(clientData);
    if (!monitor || !monitor->callback || !*monitor->callback)
        return MagickCore::MagickTrue;
    int const done = int(float(position) * monitor->progressScale + float(monitor->progressOffset));
    int const total = int(float(extent) * monitor->progressScale + float(monitor->progressOffset));
    bool const goOn = (*monitor->callback)(done, total);
    monitor->cancelled = !goOn;
    return goOn ? MagickCore::MagickTrue : MagickCore::MagickFalse;
}

// The picture in ImageMagick's pixel cache; an invalid image when a row
// failed or the progress hook cancelled (`cancelled` then set).
Magick::Image toMagickImage(QImage const& image, ProgressMonitor& progress, int quality, bool& cancelled)
{
    // Straight (not premultiplied) alpha is what encoders store; premultiplied
    // pictures are converted so that translucent pixels keep their colour. A
    // row at a time: a copy of the whole picture would be as large again.
    int const width = image.width();
    int const height = image.height();
    bool const alpha = image.hasAlphaChannel();
    std::function<bool(int, int)> const& callback = *progress.callback;

    Magick::Image magick(Magick::Geometry(size_t(width), size_t(height), 0, 0), Magick::ColorRGB());
    MagickCore::SetImageProgressMonitor(magick.image(), monitorProgress, &progress);
    magick.modifyImage();
    magickcompat::setAlpha(magick, alpha);
    // The picture has 8 bits a sample: the encoders need write no more.
    magick.depth(8);

    ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
    MagickCore::CacheView* view = MagickCore::AcquireAuthenticCacheView(magick.image(), exception.get());
    std::atomic<bool> status{true};
    int rowsStarted = 0;
    omp_lock_t lock;
    omp_init_lock(&lock);

#pragma omp parallel num_threads(pixelLoopThreads())
    {
    std::vector<QRgb> straight(image.format() == QImage::Format_ARGB32 ? 0 : std::size_t(width));
#pragma omp for schedule(static)
    for (int y = 0; y < height; ++y) {
        if (!status.load())
            continue;
        omp_set_lock(&lock);
        ++rowsStarted;
        bool skip = false;
        if (status.load() && callback && !callback(rowsStarted, 3 * height)) {
            cancelled = true;
            status = false;
            skip = true;
        }
        omp_unset_lock(&lock);
        if (skip)
            continue;
        auto const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        if (!straight.empty()) {
            setup().straightRow(image, y, straight.data());
            row = straight.data();
        }
        if (!magickcompat::writeRowStraight(view, y, size_t(width), alpha, row, exception.get())
            || !magickcompat::syncView(view, exception.get()))
            status = false;
    }
    }
    omp_destroy_lock(&lock);
    MagickCore::DestroyCacheView(view);

    if (!status)
        return Magick::Image();
    if (quality >= 0)
        magick.quality(size_t(quality));
    magick.strip();
    return magick;
}

} // namespace

QByteArray encode(QImage const& image, QByteArray const& format, int quality,
                  std::function<bool(int, int)> const& progress, MagickModuleFailure& failure)
{
    ProgressMonitor monitor;
    monitor.callback = &progress;
    monitor.progressOffset = image.height();
    monitor.progressScale = 2.0f;

    QByteArray bytes;
    bool cancelled = false;
    runStep(failure, [&] {
        try {
            Magick::Image converted = toMagickImage(image, monitor, quality, cancelled);
            if (cancelled)
                return;
            // ImageMagick 6 only warns about a format it cannot write.
            ExceptionInfoPtr exception(MagickCore::AcquireExceptionInfo());
            MagickCore::MagickInfo const* coder = MagickCore::GetMagickInfo(format.constData(), exception.get());
            if (!coder || !MagickCore::GetImageEncoder(coder)) {
                // Worded as ImageMagick words it, for the same cleaned message.
                QByteArray const reason = "no encode delegate for this image format `" + format + '\'';
                Magick::throwExceptionExplicit(MagickCore::MissingDelegateError, reason.constData());
            }
            // Into memory with an explicit format, so that nothing in a path
            // (such as a "FORMAT:" prefix) can choose the coder.
            Magick::Blob blob;
            converted.write(&blob, format.toStdString());
            bytes = QByteArray(static_cast<char const*>(blob.data()), qsizetype(blob.length()));
        } catch (Magick::ErrorResourceLimit const&) {
            failure.outOfMemory = true;
            throw;
        } catch (Magick::ErrorCache const&) {
            failure.outOfMemory = true;
            throw;
        }
    });
    // A coder stopped by the progress hook may report its own error; the
    // cancellation is what happened.
    failure.cancelled = cancelled || monitor.cancelled;
    return bytes;
}

} // namespace magickmodule
