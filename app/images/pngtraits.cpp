/*
 * Walks a PNG's chunks without decoding any pixels and gathers the header's size, whether a 16-bit
 * RGB picture has a transparent colour, and the EXIF orientation. pngTraits steps from chunk to
 * chunk, checks the CRC of those it takes something from, and hands an eXIf body to
 * exifOrientation, which follows the TIFF offsets inside it. What was gathered before a cut-off
 * chunk is still returned.
 */
#include "app/images/pngtraits.h"

#include <QtEndian>

#include <libdeflate.h>

#include <cstring>

namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype SignatureLength = 8;

bool isChunk(const char* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

} // namespace

int exifOrientation(QByteArray const& exif)
{
    if (exif.size() < 8)
        return 1;
    const auto* bytes = reinterpret_cast<const uchar*>(exif.constData());
    const bool little = std::memcmp(bytes, "II*\0", 4) == 0;
    if (!little && std::memcmp(bytes, "MM\0*", 4) != 0)
        return 1;
    auto u16 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint16>(bytes + at) : qFromBigEndian<quint16>(bytes + at);
    };
    auto u32 = [&](qsizetype at) {
        return little ? qFromLittleEndian<quint32>(bytes + at) : qFromBigEndian<quint32>(bytes + at);
    };
    const quint32 directory = u32(4);
    // The directory cannot start inside the 8-byte header, and its 2-byte entry count must fit.
    // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFFF plus 2 would wrap to 1 and
    // pass.
    if (directory < 8 || qint64(directory) + 2 > exif.size())
        return 1;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        // Entries take 12 bytes each after the count: with the directory at 8 they start at 10,
        // 22, 34.
        const qint64 entry = qint64(directory) + 2 + qint64(i) * 12;
        if (entry + 12 > exif.size())
            return 1;
        // The orientation tag, one SHORT, held in the entry itself.
        if (u16(entry) != 0x0112)
            continue;
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1)
            return 1;
        // A SHORT fills the first two bytes of the 4-byte value field in either byte order.
        const int orientation = u16(entry + 8);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

PngTraits pngTraits(QByteArray const& data)
{
    PngTraits traits;
    const qsizetype size = data.size();
    if (size < SignatureLength || std::memcmp(data.constData(), Signature, SignatureLength) != 0)
        return traits;
    const char* const bytes = data.constData();
    int depth = 0;
    int colourType = -1;
    bool keyed = false;
    bool imageData = false;
    qsizetype at = SignatureLength;
    // Length, type and CRC take 12 bytes beside the body: the header chunk at 8, with its 13-byte
    // body, ends at 33.
    while (size - at >= 12) {
        const quint32 length = qFromBigEndian<quint32>(bytes + at);
        if (qint64(length) > qint64(size - at - 12))
            break;
        const char* type = bytes + at + 4;
        const char* body = type + 4;
        // The CRC covers type and body, not the length. It is tested last in the conditions below,
        // so that large image data is never summed.
        auto intact = [&] {
            const quint32 crc = qFromBigEndian<quint32>(body + length);
            return libdeflate_crc32(0, type, std::size_t(length) + 4) == crc;
        };
        if (isChunk(type, "IEND"))
            break;
        if (isChunk(type, "IHDR") && length == 13 && colourType < 0 && intact()) {
            traits.width = qFromBigEndian<quint32>(body);
            traits.height = qFromBigEndian<quint32>(body + 4);
            depth = uchar(body[8]);
            colourType = uchar(body[9]);
        } else if (isChunk(type, "IDAT")) {
            imageData = true;
        } else if (isChunk(type, "tRNS") && !imageData && intact()) {
            // libpng ignores one after the image data.
            keyed = true;
        } else if (isChunk(type, "eXIf") && intact()) {
            traits.orientation = exifOrientation(QByteArray::fromRawData(body, qsizetype(length)));
        }
        at += qsizetype(length) + 12;
    }
    traits.keyedDeepRgb = keyed && depth == 16 && colourType == 2;
    return traits;
}
