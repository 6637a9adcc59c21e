// Pictures through the program's decoder, as an import reads a file: the
// first byte picks the file's suffix (TIFF, icons and cursors, BMP, PSD, TGA,
// PNM, XPM and the rest go to ImageMagick, WebP to libwebp's short way, SVG
// to Qt's reader after its external references are removed); the file's
// bytes follow. The import check runs first, or, where the decode answers
// it, after a decode that failed; what is decoded is read to its last pixel.

#include "fuzz/fuzzsupport.h"

#include "app/images/imageutils.h"

#include <QImage>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_images");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return -1;
    const QString suffix = fuzz::imageSuffixes().at(data[0] % fuzz::imageSuffixes().size());
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString path = QStringLiteral("input.") + suffix;
    const bool decodeFirst = decodeAnswersLoadCheck(bytes);
    if (!decodeFirst && canLoadImageData(bytes, path, suffix).isError())
        return 0;
    QString format = suffix;
    QSize bound(-1, -1);
    QSize original(-1, -1);
    const Result<QImage> decoded = loadImageFromData(bytes, format, bound, original);
    static volatile quint32 sink = 0;
    if (decoded.isSuccess())
        sink = sink + fuzz::touch(decoded.value());
    else if (decodeFirst)
        sink = sink + quint32(canLoadImageData(bytes, path, suffix).isError());
    return 0;
}
