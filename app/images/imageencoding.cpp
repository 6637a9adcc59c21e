#include "imageencoding.h"

#include "app/images/magickcompat.h"
#include "app/images/magickutils.h"
#include "app/images/rowencoder.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QLocale>

#include <omp.h>

#include <atomic>
#include <vector>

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
    // pictures are converted so that translucent pixels keep their colour. A
    // row at a time: a copy of the whole picture would be as large again.
    QImage const& image = source;
    int const width = image.width();
    int const height = image.height();
    bool const alpha = source.hasAlphaChannel();

    Magick::Image magick(Magick::Geometry(size_t(width), size_t(height), 0, 0), Magick::ColorRGB());
    MagickCore::SetImageProgressMonitor(magick.image(), MagickProgressMonitor, &progress);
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
        if (status.load() && progress.callback && !progress.callback(rowsStarted, 3 * height)) {
            result.error = Error(Error::Cancelled, imgdataerr, QList<QString>{});
            status = false;
            skip = true;
        }
        omp_unset_lock(&lock);
        if (skip)
            continue;
        auto const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        if (!straight.empty()) {
            RowEncoder::straightRow(image, y, straight.data());
            row = straight.data();
        }
        if (!magickcompat::writeRowStraight(view, y, size_t(width), alpha, row, exception.get())
            || !magickcompat::syncView(view, exception.get()))
            status = false;
    }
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
// What ran out, in words, over ImageMagick's own text: ImageMagick copies
// the picture into a pixel cache of its own, 4 samples of 16 bits a pixel,
// before it encodes.
Error outOfMemoryError(QImage const& image, QString const& format, Error const& cause)
{
    qint64 const bytes = qint64(image.width()) * image.height() * 4 * (MAGICKCORE_QUANTUM_DEPTH / 8);
    Error error(imgdataerr, {QStringLiteral("Not enough memory to encode the %1 x %2 image as %3: ImageMagick "
                                            "needs %4 for its copy of the pixels.")
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(format)
                                 .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat))});
    error.appendSubError(cause);
    return error;
}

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
    bool outOfMemory = false;
    Error error = magickStep([&] {
        try {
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
        } catch (Magick::ErrorResourceLimit const&) {
            outOfMemory = true;
            throw;
        } catch (Magick::ErrorCache const&) {
            outOfMemory = true;
            throw;
        }
    });
    if (converted.error.isError())
        return converted.error;
    // A coder stopped by the progress hook may report its own error; the
    // cancellation is what happened.
    if (monitor.cancelled)
        return Result<QByteArray>(bytes, Error(Error::Cancelled, imgdataerr, QList<QString>{}));
    if (error.isError() && outOfMemory)
        error = outOfMemoryError(image, format, error);
    if (error.isError())
        return Result<QByteArray>(bytes, error);
    return bytes;
}

// Encodes with RowEncoder into `device`; the file's own error where the
// device is a file that failed.
Error encodeRows(QImage const& image, QString const& format, QIODevice& device, int quality,
                 std::function<bool(int, int)> const& progress)
{
    Error error = RowEncoder::encode(image, format, device, quality, progress);
    if (error.isError() && error.type() != Error::Cancelled) {
        if (auto* file = qobject_cast<SaveFile*>(&device); file && file->error() != QFileDevice::NoError)
            return fileErrorToError(*file);
    }
    return error;
}

} // namespace

Result<EmptyResultType> saveImage(QImage const& image, QString const& path, std::function<bool(int, int)> progress,
                                  int quality)
{
    MagickProgressMonitorData monitor;
    QString const format = QFileInfo(path).suffix().toUpper();
    auto failed = [&path](Error error) {
        if (error.type() == Error::Cancelled)
            return error;
        error.specify(imgsaveerr, {path});
        qDebug().noquote() << error.errorString();
        return error;
    };

    if (RowEncoder::handles(format) && !image.isNull()) {
        // Straight into the file: nothing but the picture is held whole.
        SaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failed(fileErrorToError(file));
        Error error = encodeRows(image, format, file, quality, progress);
        if (error.isSuccess() && !file.commit()) {
            error = fileErrorToError(file);
            if (!error.isError())
                error = Error(imgdataerr, {file.errorString()});
        }
        if (error.isError())
            return failed(error);
        return {};
    }

    Result<QByteArray> encoded;
    if (format.isEmpty())
        encoded = Error(imgdataerr, {QStringLiteral("No image format given")});
    else
        encoded = encode(image, format, progress, quality, monitor);
    if (encoded.isError())
        return failed(encoded.error());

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
    Result<QByteArray> encoded;
    if (RowEncoder::handles(format) && !image.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Error const error = encodeRows(image, format, buffer, quality, progress);
        encoded = error.isError() ? Result<QByteArray>(bytes, error) : Result<QByteArray>(bytes);
    } else {
        encoded = encode(image, format, progress, quality, monitor);
    }
    if (encoded.isError() && encoded.error().type() != Error::Cancelled) {
        encoded.error().specify(imgwriteerr, {format});
        qDebug().noquote() << encoded.error().errorString();
    }
    return encoded;
}
