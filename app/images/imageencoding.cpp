#include "imageencoding.h"

#include "app/images/magickcompat.h"
#include "app/images/magickutils.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"

#include <QFileInfo>

#include <omp.h>

#include <atomic>

using namespace ImageErrors;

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
