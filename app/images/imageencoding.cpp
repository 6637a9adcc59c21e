/*
 * Turns a QImage into encoded bytes, either in a file (`saveImage`) or in memory (`writeImage`).
 * Both ask RowEncoder first whether it handles the format, and its output goes straight to the
 * target device; other formats, and null images, go through the ImageMagick module, which returns
 * the whole encoding as one byte array. Errors from either way are wrapped with the path or the
 * format and logged, while a cancellation is passed on unwrapped so that callers can tell it by
 * its type.
 */
#include "imageencoding.h"

#include "app/images/imageerrors.h"
#include "app/images/magickmodule.h"
#include "app/images/rowencoder.h"
#include "framework/core/fileutils.h"
#include "framework/core/savefile.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QLocale>

using namespace ImageErrors;

namespace {

// What ran out, in words, over ImageMagick's own text: ImageMagick copies
// the picture into a pixel cache of its own, 4 samples of 16 bits a pixel,
// before it encodes.
Error outOfMemoryError(QImage const& image, QString const& format, int quantumDepth, Error const& cause)
{
    // The cast comes first so that the whole product is worked out in 64 bits: 30000 x 20000
    // pixels at a depth of 16 give 600,000,000 * 4 * 2 = 4,800,000,000 bytes, too many for a
    // 32-bit int.
    qint64 const bytes = qint64(image.width()) * image.height() * 4 * (quantumDepth / 8);
    Error error(imgdataerr, {QStringLiteral("Not enough memory to encode the %1 x %2 image as %3: ImageMagick "
                                            "needs %4 for its copy of the pixels.")
                                 .arg(image.width())
                                 .arg(image.height())
                                 .arg(format)
                                 .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat))});
    error.appendSubError(cause);
    return error;
}

// Encodes through the ImageMagick module.
Result<QByteArray> encode(QImage const& image, QString const& format, std::function<bool(int, int)> const& progress,
                          int quality)
{
    // ImageMagick would make a 1 x 1 picture of nothing and report success.
    if (image.isNull())
        return Error(imgdataerr, {QStringLiteral("Empty image")});
    QString missing;
    MagickModuleFunctions const* const magick = magickmodule::functions(&missing);
    if (!magick)
        return magickModuleMissing(missing);

    MagickModuleFailure failure;
    QByteArray const bytes = magick->encode(image, format.toLatin1(), quality, progress, failure);
    // Tested before the failure is turned into an error, so that a cancel is neither logged nor
    // reported as an encoding fault.
    if (failure.cancelled)
        return Result<QByteArray>(bytes, Error(Error::Cancelled, imgdataerr, QList<QString>{}));
    // A mere warning gives no error here, and the bytes then count as a success.
    Error error = errorFromMagick(failure);
    if (error.isError()) {
        qDebug().noquote() << error.errorString();
        if (failure.outOfMemory)
            error = outOfMemoryError(image, format, magick->quantumDepth, error);
        return Result<QByteArray>(bytes, error);
    }
    return bytes;
}

// Encodes with RowEncoder into `device`; the file's own error where the
// device is a file that failed.
Error encodeRows(QImage const& image, QString const& format, QIODevice& device, int quality,
                 std::function<bool(int, int)> const& progress)
{
    Error error = RowEncoder::encode(image, format, device, quality, progress);
    // When a write to the file failed, the file's own error tells the cause better than the
    // encoder's. A QBuffer fails the cast, so `writeImage` keeps the encoder's error.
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
    // The text after the last dot alone picks the format: "a.b.png" gives "PNG". A path without a
    // suffix gives an empty format, refused below before any encoding.
    QString const format = QFileInfo(path).suffix().toUpper();
    auto failed = [&path](Error error) {
        if (error.type() == Error::Cancelled)
            return error;
        error.specify(imgsaveerr, {path});
        qDebug().noquote() << error.errorString();
        return error;
    };

    // A null image is left to `encode`, which reports it as empty.
    if (RowEncoder::handles(format) && !image.isNull()) {
        // Straight into the file: nothing but the picture is held whole.
        SaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failed(fileErrorToError(file));
        Error error = encodeRows(image, format, file, quality, progress);
        // The commit is tried only once all rows are encoded.
        if (error.isSuccess() && !file.commit()) {
            error = fileErrorToError(file);
            // A failed commit must not end as a success when the file's error code converts to no
            // error.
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
        encoded = encode(image, format, progress, quality);
    // Encoding is finished before the file is opened, so a failed or cancelled one never touches
    // `path`.
    if (encoded.isError())
        return failed(encoded.error());

    SaveFile file(path);
    // The order matters: a short write counts as a failure and stops the commit.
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
    Result<QByteArray> encoded;
    if (RowEncoder::handles(format) && !image.isNull()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        Error const error = encodeRows(image, format, buffer, quality, progress);
        // On an error the result still carries the bytes written so far.
        encoded = error.isError() ? Result<QByteArray>(bytes, error) : Result<QByteArray>(bytes);
    } else {
        encoded = encode(image, format, progress, quality);
    }
    if (encoded.isError() && encoded.error().type() != Error::Cancelled) {
        encoded.error().specify(imgwriteerr, {format});
        qDebug().noquote() << encoded.error().errorString();
    }
    return encoded;
}
