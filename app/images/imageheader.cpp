#include "app/images/imageheader.h"

#include "app/images/imageerrors.h"

#include <QBuffer>
#include <QByteArrayView>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace ImageErrors;

namespace {

constexpr qsizetype SignatureLength = 8;

// Deflate's largest ratio: a length of 258 bytes and its distance in one bit
// each, 258 bytes for every two bits of the stream. The slack covers the
// stream's first literal and the block around it.
constexpr double DeflateRatio = 1032;
constexpr double DeflateSlack = 1024;

// A PNG's header chunk as far as the size of its image data goes.
struct PngHeader
{
    bool read = false;
    quint32 width = 0;
    quint32 height = 0;
    int bitsPerPixel = 0;
    bool interlaced = false;
};

int bitsPerPixelOf(int colourType, int depth)
{
    switch (colourType) {
    case 0: // grey
    case 3: // palette
        return depth;
    case 2: // RGB
        return 3 * depth;
    case 4: // grey and alpha
        return 2 * depth;
    case 6: // RGBA
        return 4 * depth;
    default:
        return 0;
    }
}

// The fewest bytes the image data inflates to for the header's pixels (the
// filter bytes of an interlaced picture's passes left out). In double: a
// header may claim 2^31 × 2^31 pixels of 64 bits.
double leastInflatedBytes(const PngHeader& header)
{
    const double rowBytes = std::ceil(double(header.width) * header.bitsPerPixel / 8.0);
    if (header.interlaced)
        return std::floor(double(header.width) * header.height * header.bitsPerPixel / 8.0);
    return (rowBytes + 1) * double(header.height);
}

Error claimedLengthError()
{
    return Error(imgdataerr, {QStringLiteral("A chunk claims more bytes than the image has.")});
}

Error claimedSizeError(const PngHeader& header)
{
    return Error(imgdataerr, {QStringLiteral("The image claims %1 x %2 pixels, more than its data can hold.")
                                  .arg(header.width)
                                  .arg(header.height)});
}

// The most pixels one byte of a GIF's image data can stand for: a code
// takes at least one bit, and no string in the LZW table of 4096 codes is
// longer than the table.
constexpr double GifPixelsPerByte = 8.0 * 4096;

// A GIF whose first image claims more pixels than the bytes after its
// descriptor could describe. Only the first image is looked at: it is the
// one a still picture is decoded from, and ImageMagick reads no other.
Error checkGif(qint64 size, const std::function<QByteArray(qint64, qint64)>& readAt)
{
    const QByteArray head = readAt(0, 13);
    if (head.size() < 13 || (!head.startsWith("GIF87a") && !head.startsWith("GIF89a")))
        return {};
    const auto le16 = [](const char* p) { return int(uchar(p[0])) | (int(uchar(p[1])) << 8); };
    const auto tableBytes = [](uchar packed) { return (packed & 0x80) ? qint64(3) * (2 << (packed & 7)) : 0; };
    qint64 at = 13 + tableBytes(uchar(head.at(10)));
    // Extensions come before the first image, each a run of sub-blocks.
    while (at < size) {
        const QByteArray introducer = readAt(at, 2);
        if (introducer.isEmpty() || introducer.at(0) != '\x21') {
            if (introducer.isEmpty() || introducer.at(0) != '\x2c')
                return {};
            break;
        }
        at += 2;
        for (;;) {
            const QByteArray length = readAt(at, 1);
            if (length.isEmpty())
                return {};
            at += 1 + uchar(length.at(0));
            if (length.at(0) == 0)
                break;
        }
    }
    const QByteArray descriptor = readAt(at, 10);
    if (descriptor.size() < 10)
        return {};
    const int width = le16(descriptor.constData() + 5);
    const int height = le16(descriptor.constData() + 7);
    const double pixels = double(width) * double(height);
    at += 10 + tableBytes(uchar(descriptor.at(9))) + 1;
    // Real pictures pass here, without a walk over their sub-blocks.
    if (pixels <= double(std::max<qint64>(0, size - at)) * GifPixelsPerByte)
        return {};
    double dataBytes = 0;
    while (at < size) {
        const QByteArray length = readAt(at, 1);
        if (length.isEmpty() || length.at(0) == 0)
            break;
        dataBytes += double(std::min<qint64>(uchar(length.at(0)), size - at - 1));
        at += 1 + uchar(length.at(0));
    }
    if (pixels <= dataBytes * GifPixelsPerByte)
        return {};
    return Error(imgdataerr, {QStringLiteral("The image claims %1 x %2 pixels, more than its data can hold.")
                                  .arg(width)
                                  .arg(height)});
}

// `readAt(offset, count)` gives up to `count` bytes from `offset` of the
// data, fewer at its end; `size` is the data's length.
Error checkChunks(qint64 size, const std::function<QByteArray(qint64, qint64)>& readAt)
{
    static const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    static const QByteArray mng = QByteArrayLiteral("\x8aMNG\r\n\x1a\n");
    static const QByteArray jng = QByteArrayLiteral("\x8bJNG\r\n\x1a\n");
    const QByteArray signature = readAt(0, SignatureLength);
    const bool isPng = signature == png;
    if (!isPng && signature != mng && signature != jng)
        return {};

    PngHeader header;
    double imageDataBytes = 0;
    qint64 at = SignatureLength;
    while (size - at >= 8) {
        const QByteArray head = readAt(at, 8);
        if (head.size() < 8)
            break;
        const quint32 length = qFromBigEndian<quint32>(head.constData());
        const QByteArrayView type(head.constData() + 4, 4);
        const qint64 left = size - (at + 8);
        const bool isImageData = isPng && type == "IDAT";
        if (qint64(length) > left) {
            // Image data is read piece by piece, never allocated whole: a
            // PNG cut short in it decodes as far as it goes.
            if (!isImageData || length > 0x7FFFFFFFu)
                return claimedLengthError();
            imageDataBytes += double(left);
            break;
        }
        if (isPng && type == "IHDR" && length >= 13 && !header.read) {
            const QByteArray fields = readAt(at + 8, 13);
            if (fields.size() == 13) {
                header.read = true;
                header.width = qFromBigEndian<quint32>(fields.constData());
                header.height = qFromBigEndian<quint32>(fields.constData() + 4);
                header.bitsPerPixel = bitsPerPixelOf(uchar(fields.at(9)), uchar(fields.at(8)));
                header.interlaced = fields.at(12) != 0;
            }
        }
        if (isImageData)
            imageDataBytes += double(length);
        if (type == "IEND" || type == "MEND")
            break;
        at += 12 + qint64(length);
    }
    // A header the decoders refuse on their own is theirs to report.
    if (header.read && header.bitsPerPixel > 0
        && leastInflatedBytes(header) > imageDataBytes * DeflateRatio + DeflateSlack)
        return claimedSizeError(header);
    return {};
}

} // namespace

Error checkImageHeader(QIODevice& device)
{
    const qint64 start = device.pos();
    const qint64 size = device.size() - start;
    const auto readAt = [&](qint64 offset, qint64 count) {
        if (!device.seek(start + offset))
            return QByteArray();
        return device.read(count);
    };
    Error error = checkChunks(size, readAt);
    if (error.isSuccess())
        error = checkGif(size, readAt);
    device.seek(start);
    return error;
}

Error checkImageHeader(const QByteArray& data)
{
    const auto readAt = [&](qint64 offset, qint64 count) { return data.mid(qsizetype(offset), qsizetype(count)); };
    const Error error = checkChunks(data.size(), readAt);
    return error.isError() ? error : checkGif(data.size(), readAt);
}
