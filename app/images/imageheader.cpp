#include "app/images/imageheader.h"

#include "app/images/bmpheader.h"
#include "app/images/containerheader.h"
#include "app/images/headerbytes.h"
#include "app/images/imageerrors.h"
#include "app/images/jpegheader.h"

#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <zlib.h>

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


// The most pixels one byte of a GIF's image data can stand for: a code
// takes at least one bit, and no string in the LZW table of 4096 codes is
// longer than the table.
constexpr double GifPixelsPerByte = 8.0 * 4096;

// A GIF whose first image claims more pixels than the bytes after its
// descriptor could describe. Only the first image is looked at: it is the
// one a still picture is decoded from, and ImageMagick reads no other.
Error checkGif(const HeaderBytes& bytes)
{
    const qint64 size = bytes.size();
    const auto readAt = [&bytes](qint64 offset, qint64 count) { return bytes.read(offset, count); };
    const QByteArray head = readAt(0, 13);
    if (head.size() < 13 || (!head.startsWith("GIF87a") && !head.startsWith("GIF89a")))
        return {};
    const auto le16 = [](const char* p) { return int(uchar(p[0])) | (int(uchar(p[1])) << 8); };
    const auto tableBytes = [](uchar packed) { return (packed & 0x80) ? qint64(3) * (2 << (packed & 7)) : 0; };
    qint64 at = 13 + tableBytes(uchar(head.at(10)));
    // Extensions come before the first image, each a run of sub-blocks.
    // ImageMagick's reader passes over a byte that starts no block and
    // takes the image after it: so does the walk, or a stray byte would hide
    // an image whose claim is then allocated whole.
    while (at < size) {
        const QByteArray introducer = readAt(at, 2);
        if (introducer.isEmpty() || introducer.at(0) == '\x3b')
            return {};
        if (introducer.at(0) == '\x2c')
            break;
        if (introducer.at(0) != '\x21') {
            const QByteArray stray = readAt(at, 65536);
            qsizetype next = 1;
            while (next < stray.size() && stray.at(next) != '\x21' && stray.at(next) != '\x2c'
                   && stray.at(next) != '\x3b')
                ++next;
            at += next;
            continue;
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
    return claimedSizeError(width, height);
}

// Where a stream split over chunks lies in the bytes around it: IDAT pieces
// of a PNG, JDAT pieces of a JNG.
using Pieces = QList<std::pair<qint64, qint64>>;

// The pieces as one run of bytes.
HeaderBytes joined(const HeaderBytes& bytes, const Pieces& pieces)
{
    qint64 total = 0;
    for (const auto& piece : pieces)
        total += piece.second;
    return HeaderBytes(total, [bytes, pieces](qint64 offset, qint64 count) {
        QByteArray out;
        for (const auto& [start, length] : pieces) {
            if (count <= 0)
                break;
            if (offset >= length) {
                offset -= length;
                continue;
            }
            const QByteArray part = bytes.read(start + offset, std::min(count, length - offset));
            out.append(part);
            count -= part.size();
            offset = 0;
        }
        return out;
    });
}

// The bytes of the first row of the first pass: its filter byte and its
// pixels, as far as they are worth inflating to show the data is sound.
qint64 firstRowBytes(const PngHeader& header)
{
    constexpr qint64 Enough = qint64(1) << 20;
    const double width = header.interlaced ? std::ceil(header.width / 8.0) : double(header.width);
    return qint64(std::min(std::ceil(width * header.bitsPerPixel / 8.0) + 1, double(Enough)));
}

// Whether the image data inflates as far as the end of the first row, and
// that row names a filter there is. Data that fails before it gives no row
// to show, and every decoder refuses it, but only after it has allocated
// the whole picture.
bool firstRowInflates(const HeaderBytes& stream, qint64 rowBytes)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return true;
    constexpr qint64 InputBlock = 65536;
    QByteArray row(qsizetype(std::min<qint64>(rowBytes, 65536)), '\0');
    qint64 produced = 0;
    bool sound = false;
    for (qint64 at = 0; at < stream.size() && produced < rowBytes;) {
        const QByteArray input = stream.read(at, InputBlock);
        if (input.isEmpty())
            break;
        at += input.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        z.avail_in = uInt(input.size());
        int status = Z_OK;
        while (status == Z_OK && produced < rowBytes && z.avail_in > 0) {
            z.next_out = reinterpret_cast<Bytef*>(row.data());
            z.avail_out = uInt(std::min<qint64>(row.size(), rowBytes - produced));
            status = inflate(&z, Z_NO_FLUSH);
            const qint64 made = qint64(z.next_out - reinterpret_cast<Bytef*>(row.data()));
            if (produced == 0 && made > 0 && uchar(row.at(0)) > 4)
                status = Z_DATA_ERROR;
            produced += made;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            sound = status == Z_STREAM_END && produced >= rowBytes;
            break;
        }
        sound = produced >= rowBytes;
    }
    inflateEnd(&z);
    return sound;
}

Error checkChunks(const HeaderBytes& bytes)
{
    static const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\n");
    static const QByteArray mng = QByteArrayLiteral("\x8aMNG\r\n\x1a\n");
    static const QByteArray jng = QByteArrayLiteral("\x8bJNG\r\n\x1a\n");
    const QByteArray signature = bytes.read(0, SignatureLength);
    const bool isPng = signature == png;
    const bool isJng = signature == jng;
    if (!isPng && signature != mng && !isJng)
        return {};

    const qint64 size = bytes.size();
    PngHeader header;
    double imageDataBytes = 0;
    Pieces imageData;
    Pieces jpegData;
    qint64 at = SignatureLength;
    while (size - at >= 8) {
        const QByteArray head = bytes.read(at, 8);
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
            imageData.append({at + 8, left});
            break;
        }
        if (isPng && type == "IHDR" && length >= 13 && !header.read) {
            const QByteArray fields = bytes.read(at + 8, 13);
            if (fields.size() == 13) {
                header.read = true;
                header.width = qFromBigEndian<quint32>(fields.constData());
                header.height = qFromBigEndian<quint32>(fields.constData() + 4);
                header.bitsPerPixel = bitsPerPixelOf(uchar(fields.at(9)), uchar(fields.at(8)));
                header.interlaced = fields.at(12) != 0;
            }
        }
        if (isImageData) {
            imageDataBytes += double(length);
            imageData.append({at + 8, qint64(length)});
        }
        if (isJng && type == "JDAT")
            jpegData.append({at + 8, qint64(length)});
        if (type == "IEND" || type == "MEND")
            break;
        at += 12 + qint64(length);
    }
    // A header the decoders refuse on their own is theirs to report.
    if (header.read && header.bitsPerPixel > 0 && header.width > 0 && header.height > 0) {
        if (leastInflatedBytes(header) > imageDataBytes * DeflateRatio + DeflateSlack)
            return claimedSizeError(header.width, header.height);
        if (!firstRowInflates(joined(bytes, imageData), firstRowBytes(header)))
            return Error(imgdataerr, {QStringLiteral("The image data is damaged before the end of its first row.")});
    }
    // The JPEG inside a JNG is read as a JPEG file is.
    if (!jpegData.isEmpty())
        return checkJpegHeader(joined(bytes, jpegData));
    return {};
}

Error checkPicture(const HeaderBytes& bytes)
{
    for (const auto check :
         {checkChunks, checkGif, checkJpegHeader, checkJpegPrecision, checkBmpRunLengths, checkTiffJpegStrips}) {
        if (Error error = check(bytes); error.isError())
            return error;
    }
    return checkIconEntries(bytes, checkPicture);
}

} // namespace

Error claimedSizeError(qint64 width, qint64 height)
{
    return Error(imgdataerr,
                 {QStringLiteral("The image claims %1 x %2 pixels, more than its data can hold.").arg(width).arg(height)});
}

Error checkImageHeader(QIODevice& device)
{
    const qint64 start = device.pos();
    const HeaderBytes bytes(device.size() - start, [&device, start](qint64 offset, qint64 count) {
        if (!device.seek(start + offset))
            return QByteArray();
        return device.read(count);
    });
    const Error error = checkPicture(bytes);
    device.seek(start);
    return error;
}

Error checkImageHeader(const QByteArray& data)
{
    return checkPicture(HeaderBytes(data));
}
