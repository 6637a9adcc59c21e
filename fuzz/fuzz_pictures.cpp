// Pictures, as files, drops and pastes bring them, through the program's own
// decoders (not ImageMagick's) and the header check that every reader of a
// header passes first: the first byte picks the decoder (0: ours for PNG and
// the walk over a PNG's chunks for its traits and EXIF orientation, and its
// check without a picture against the decode; 3: the check, then
// Qt's reader of the header and, for a small picture, of the whole, as the
// import budget and the decode read them), the second the JPEG orientation
// and reduction; the file's bytes follow. Whatever a
// decoder returns is read to its last pixel, so a picture that claims more
// than it holds shows.

#include "fuzz/fuzzsupport.h"

#include "app/images/gifreader.h"
#include "app/images/imageheader.h"
#include "app/images/pngdecoder.h"
#include "app/images/pngtraits.h"
#include "app/images/turbojpegdecoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startApplication("fuzz_pictures");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int decoder = data[0] % 4;
    const int options = data[1];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    static volatile quint32 sink = 0;
    switch (decoder) {
    case 0: {
        const PngTraits traits = pngTraits(bytes);
        sink = sink + quint32(traits.orientation) + traits.width + traits.height + (traits.keyedDeepRgb ? 1 : 0);
        const QImage decoded = PngDecoder::decode(bytes);
        sink = sink + fuzz::touch(decoded);
        // The check without a picture may refuse a stream the decode takes
        // (its inflater is the stricter), never take one the decode refuses.
        const QSize checked = PngDecoder::check(bytes);
        if (checked.isValid() && checked != decoded.size())
            std::abort();
        break;
    }
    case 1: {
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        if (!GifReader::canRead(&device))
            break;
        GifReader reader(&device);
        if (!reader.isValid())
            break;
        // The program decodes a still picture only past the header check.
        if (checkImageHeader(bytes).isSuccess())
            sink = sink + fuzz::touch(reader.stillPicture());
        GifReader::Frame frame;
        for (int n = 0; n < 3 && reader.next(frame); ++n)
            sink = sink + fuzz::touch(frame.image);
        break;
    }
    case 3: {
        if (checkImageHeader(bytes).isError())
            break;
        QBuffer device;
        device.setData(bytes);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        const QSize size = reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() <= 4096 * 4096)
            sink = sink + fuzz::touch(reader.read());
        break;
    }
    default: {
        if (!TurboJpegDecoder::readHeader(bytes))
            break;
        const int reductions[] = {1, 2, 4, 8};
        sink = sink + fuzz::touch(TurboJpegDecoder::decode(bytes, options % 9, reductions[(options / 9) % 4]));
        break;
    }
    }
    return 0;
}
