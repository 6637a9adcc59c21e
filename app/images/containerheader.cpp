/*
 * Checks the pictures nested in icons and TIFFs by their headers. checkIconEntries walks the icon
 * directory and hands PNG entries to the caller's check. checkTiffJpegStrips works out from the
 * tags how many strips or tiles the picture needs, then holds each one's JPEG header against its
 * share of the picture. It looks the tags up through TiffReader, which must learn the byte order
 * first. Both checks return an empty Error for bytes they do not recognise and stop at the first
 * refusal.
 */
#include "app/images/containerheader.h"

#include "app/images/headerbytes.h"
#include "app/images/imageerrors.h"
#include "app/images/jpegheader.h"

#include <QList>
#include <QtEndian>

#include <algorithm>

using namespace ImageErrors;

namespace {

const QByteArray pngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

// The fields of a TIFF's first page that say where its JPEGs are.
namespace TiffTag {
constexpr quint16 Width = 256;
constexpr quint16 Length = 257;
constexpr quint16 Compression = 259;
constexpr quint16 StripOffsets = 273;
constexpr quint16 SamplesPerPixel = 277;
constexpr quint16 RowsPerStrip = 278;
constexpr quint16 StripByteCounts = 279;
constexpr quint16 PlanarConfiguration = 284;
constexpr quint16 TileWidth = 322;
constexpr quint16 TileLength = 323;
constexpr quint16 TileOffsets = 324;
constexpr quint16 TileByteCounts = 325;
} // namespace TiffTag

constexpr quint32 TiffJpeg = 7;
constexpr quint16 TiffShort = 3;
constexpr quint16 TiffLong = 4;

// Looks up tags in the first directory of a TIFF. open() must have returned true before values()
// or value() is used, as it sets the byte order and loads the entries. Keeps only a reference to
// the bytes, which must outlive it.
class TiffReader
{
public:
    explicit TiffReader(HeaderBytes const& bytes)
        : bytes(bytes)
    {
    }

    bool open()
    {
        const QByteArray head = bytes.read(0, 8);
        if (head.size() < 8)
            return false;
        // The big-endian mark has a zero byte inside, where a plain C string would end;
        // QByteArrayLiteral keeps all four bytes. `little` must be set before the first u32 or
        // u16.
        if (head.startsWith("II*\0"))
            little = true;
        else if (!head.startsWith(QByteArrayLiteral("MM\0*")))
            return false;
        const qint64 directory = u32(head.constData() + 4);
        const QByteArray countField = bytes.read(directory, 2);
        if (countField.size() < 2)
            return false;
        const int count = u16(countField.constData());
        entries = bytes.read(directory + 2, qint64(count) * 12);
        // A directory cut off by the end of the file fails as a whole. The count is at most 65535,
        // so the product fits an int.
        return entries.size() == count * 12;
    }

    // The values of a tag of shorts or longs; empty when it is missing or
    // its values lie outside the file.
    QList<quint64> values(quint16 tag) const
    {
        // An entry is 12 bytes: tag (2), type (2), count (4), then the values themselves or their
        // offset (4). The first entry with the tag decides, even if it proves unusable.
        for (qsizetype at = 0; at + 12 <= entries.size(); at += 12) {
            const char* entry = entries.constData() + at;
            if (u16(entry) != tag)
                continue;
            const quint16 type = u16(entry + 2);
            const quint64 count = u32(entry + 4);
            const int width = type == TiffShort ? 2 : type == TiffLong ? 4 : 0;
            // A count above the file's size cannot be true; refusing it here keeps the sizes
            // below, and the reserve, within bounds.
            if (width == 0 || count == 0 || count > quint64(bytes.size()))
                return {};
            // Values that fit in four bytes stand in the entry itself: two shorts do, while three
            // shorts take 6 bytes and lie at the offset.
            const QByteArray data = count * width <= 4 ? QByteArray(entry + 8, 4)
                                                       : bytes.read(u32(entry + 8), qint64(count) * width);
            if (data.size() < qsizetype(count) * width)
                return {};
            QList<quint64> result;
            result.reserve(qsizetype(count));
            for (quint64 i = 0; i < count; ++i)
                result.append(width == 2 ? u16(data.constData() + i * 2) : u32(data.constData() + i * 4));
            return result;
        }
        return {};
    }

    // The first value of the tag; `otherwise` also stands in for a tag that is present but
    // unreadable.
    quint64 value(quint16 tag, quint64 otherwise) const
    {
        const QList<quint64> found = values(tag);
        return found.isEmpty() ? otherwise : found.first();
    }

private:
    quint16 u16(const char* p) const
    {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    }
    quint32 u32(const char* p) const
    {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    }

    HeaderBytes const& bytes;
    bool little = false;
    QByteArray entries;
};

// Division rounded up: 100 rows in strips of 16 give 115 / 16 = 7 strips. `by` must not be 0.
quint64 ceilDiv(quint64 value, quint64 by)
{
    return (value + by - 1) / by;
}

} // namespace

Error checkIconEntries(HeaderBytes const& bytes, std::function<Error(HeaderBytes const&)> const& check)
{
    const QByteArray head = bytes.read(0, 6);
    if (head.size() < 6)
        return {};
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint16 reserved = qFromLittleEndian<quint16>(p);
    const quint16 type = qFromLittleEndian<quint16>(p + 2);
    const quint16 count = qFromLittleEndian<quint16>(p + 4);
    // 1 an icon, 2 a cursor.
    if (reserved != 0 || (type != 1 && type != 2) || count == 0)
        return {};
    const QByteArray directory = bytes.read(6, qint64(count) * 16);
    // In a directory cut short, the whole entries that are left are still checked.
    for (qsizetype at = 0; at + 16 <= directory.size(); at += 16) {
        const auto* entry = reinterpret_cast<const uchar*>(directory.constData() + at);
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        if (bytes.read(offset, pngSignature.size()) != pngSignature)
            continue;
        // The readers take the entry's size as it stands, cut at the end
        // of the file.
        if (const Error refused = check(bytes.window(offset, size)); refused.isError())
            return refused;
    }
    return {};
}

Error checkTiffJpegStrips(HeaderBytes const& bytes)
{
    TiffReader tiff(bytes);
    // A missing compression tag counts as 1, uncompressed, and so passes.
    if (!tiff.open() || tiff.value(TiffTag::Compression, 1) != TiffJpeg)
        return {};
    const quint64 width = tiff.value(TiffTag::Width, 0);
    const quint64 height = tiff.value(TiffTag::Length, 0);
    if (width == 0 || height == 0)
        return {};
    const bool tiled = !tiff.values(TiffTag::TileWidth).isEmpty();
    const quint64 segmentWidth = tiled ? tiff.value(TiffTag::TileWidth, 0) : width;
    // Without RowsPerStrip the whole picture is one strip. The cap at the height serves strips and
    // tiles alike: a 256-row tile in a 100-row picture needs to hold only 100 rows.
    const quint64 segmentHeight =
        std::min(height, tiled ? tiff.value(TiffTag::TileLength, 0) : tiff.value(TiffTag::RowsPerStrip, height));
    if (segmentWidth == 0 || segmentHeight == 0)
        return {};
    const bool separatePlanes = tiff.value(TiffTag::PlanarConfiguration, 1) == 2;
    const quint64 across = tiled ? ceilDiv(width, segmentWidth) : 1;
    const quint64 down = ceilDiv(height, segmentHeight);
    const quint64 perPlane = across * down;
    // A picture of 1000 x 700 in tiles of 256 x 256 needs 4 across and 3 down, 12 in a plane;
    // three separate planes make it 36.
    const quint64 claimed = perPlane * (separatePlanes ? tiff.value(TiffTag::SamplesPerPixel, 1) : 1);

    const QList<quint64> offsets = tiff.values(tiled ? TiffTag::TileOffsets : TiffTag::StripOffsets);
    const QList<quint64> counts = tiff.values(tiled ? TiffTag::TileByteCounts : TiffTag::StripByteCounts);
    // A part needs both an offset and a byte count, so the shorter list decides. Once this is at
    // least `claimed`, the at() calls in the loop stay in range.
    const quint64 listed = quint64(std::min(offsets.size(), counts.size()));
    if (listed < claimed) {
        return Error(imgdataerr, {QStringLiteral("The image claims %1 x %2 pixels in %3 parts and lists %4.")
                                      .arg(width)
                                      .arg(height)
                                      .arg(claimed)
                                      .arg(listed)});
    }
    for (quint64 i = 0; i < claimed; ++i) {
        const HeaderBytes part = bytes.window(qint64(offsets.at(qsizetype(i))), qint64(counts.at(qsizetype(i))));
        const JpegFrame frame = readJpegFrame(part);
        if (!frame.found)
            return Error(imgdataerr, {QStringLiteral("Part %1 of the image holds no JPEG picture.").arg(i + 1)});
        // The last strip may hold fewer rows than the others; separate
        // planes of colour may be subsampled.
        const quint64 row = (i % perPlane) / across * segmentHeight;
        // `row` is the part's first row, counted anew in each plane. With 100 rows in strips of
        // 16, the part at index 6 starts at row 96 and needs min(16, 4) = 4 rows. `down` is
        // rounded up from the height, so `row` stays below it and the subtraction cannot wrap.
        const quint64 rows = tiled ? segmentHeight : std::min(segmentHeight, height - row);
        if (!separatePlanes && (quint64(frame.size.width()) < segmentWidth || quint64(frame.size.height()) < rows)) {
            return Error(imgdataerr, {QStringLiteral("Part %1 of the image claims %2 x %3 pixels and holds %4 x %5.")
                                          .arg(i + 1)
                                          .arg(segmentWidth)
                                          .arg(rows)
                                          .arg(frame.size.width())
                                          .arg(frame.size.height())});
        }
        // Parts of separate planes skip the size comparison but still come through here.
        if (const Error refused = checkJpegHeader(part); refused.isError())
            return refused;
    }
    return {};
}
