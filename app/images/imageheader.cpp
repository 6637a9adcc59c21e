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
    const Error error = checkChunks(size, [&](qint64 offset, qint64 count) {
        if (!device.seek(start + offset))
            return QByteArray();
        return device.read(count);
    });
    device.seek(start);
    return error;
}

Error checkImageHeader(const QByteArray& data)
{
    return checkChunks(data.size(), [&](qint64 offset, qint64 count) {
        return data.mid(qsizetype(offset), qsizetype(count));
    });
}
