/*
 * Walks a JPEG's marker segments up to the first scan, decoding no pixels, and refuses files by
 * what their frame header claims. Both checks start with the same walk, which fills a JpegFrame
 * from the first frame header it meets. A walk that breaks off early returns what it has gathered
 * so far, and the checks let such a file pass unless those fields are enough to refuse it.
 */
#include "app/images/jpegheader.h"

#include "app/images/headerbytes.h"
#include "app/images/imageerrors.h"
#include "app/images/imageheader.h"

#include <QtEndian>

#include <algorithm>

namespace {

// Room for the data a decoder reads ahead of the blocks it writes: a small
// picture with a few bytes of scan data always passes.
constexpr qint64 ScanSlack = 1024;

bool isFrameMarker(uchar marker)
{
    // C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning)
    // share the range without being frames.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

qint64 ceilDiv(qint64 value, qint64 by)
{
    // Needs a positive divisor; a value of 0 gives 0.
    return (value + by - 1) / by;
}

void readFrameHeader(QByteArray const& fields, uchar marker, JpegFrame& frame)
{
    if (fields.size() < 6)
        return;
    const auto* p = reinterpret_cast<const uchar*>(fields.constData());
    const int height = qFromBigEndian<quint16>(p + 1);
    const int width = qFromBigEndian<quint16>(p + 3);
    const int components = p[5];
    frame.found = true;
    frame.size = QSize(width, height);
    frame.precision = p[0];
    // Baseline, extended and progressive Huffman coding.
    const bool huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
    // Size and precision are already set, so the precision check also works for frames whose
    // blocks are not counted.
    if (!huffman || width == 0 || height == 0 || components == 0 || fields.size() < 6 + 3 * components)
        return;
    int maxH = 0;
    int maxV = 0;
    for (int i = 0; i < components; ++i) {
        const uchar sampling = p[6 + 3 * i + 1];
        maxH = std::max(maxH, sampling >> 4);
        maxV = std::max(maxV, sampling & 15);
    }
    if (maxH == 0 || maxV == 0)
        return;
    qint64 blocks = 0;
    for (int i = 0; i < components; ++i) {
        const uchar sampling = p[6 + 3 * i + 1];
        // With 17 x 17 pixels and samplings 2x2, 1x1, 1x1, the first component has 3 x 3 blocks
        // and the others, 9 samples wide and high, 2 x 2 each: 17 in all.
        const qint64 columns = ceilDiv(qint64(width) * (sampling >> 4), maxH);
        const qint64 rows = ceilDiv(qint64(height) * (sampling & 15), maxV);
        blocks += ceilDiv(columns, 8) * ceilDiv(rows, 8);
    }
    frame.blockCoded = true;
    frame.blocks = blocks;
}

} // namespace

JpegFrame readJpegFrame(HeaderBytes const& bytes)
{
    JpegFrame frame;
    if (bytes.read(0, 2) != QByteArrayLiteral("\xff\xd8"))
        return frame;
    qint64 at = 2;
    while (at + 4 <= bytes.size()) {
        const QByteArray head = bytes.read(at, 4);
        if (head.size() < 2 || uchar(head.at(0)) != 0xFF)
            return frame;
        const uchar marker = uchar(head.at(1));
        // Fill bytes, and the markers that stand alone.
        if (marker == 0xFF) {
            // Steps one byte only, as the second FF may itself begin the marker.
            at += 1;
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || head.size() < 4)
            return frame;
        const int length = qFromBigEndian<quint16>(head.constData() + 2);
        if (length < 2)
            return frame;
        if (isFrameMarker(marker) && !frame.found)
            readFrameHeader(bytes.read(at + 4, length - 2), marker, frame);
        // The length counts its own two bytes but not the marker's; being at least 2, it leads
        // past the segment.
        at += 2 + length;
        if (marker == 0xDA) {
            // A scan header may claim to reach past the end; the clamp keeps the remaining data
            // from going negative.
            frame.scanData = std::min(at, bytes.size());
            return frame;
        }
    }
    return frame;
}

Error checkJpegHeader(HeaderBytes const& bytes)
{
    const JpegFrame frame = readJpegFrame(bytes);
    if (!frame.blockCoded || frame.scanData < 0)
        return {};
    // One component of 16000 x 16000 has 4,000,000 blocks, so it needs 500,000 bytes, slack
    // included.
    const qint64 dataBits = (bytes.size() - frame.scanData + ScanSlack) * 8;
    if (frame.blocks <= dataBits)
        return {};
    return claimedSizeError(frame.size.width(), frame.size.height());
}

Error checkJpegPrecision(HeaderBytes const& bytes)
{
    // Precision stays 0 when no frame header was read, so such bytes pass.
    if (readJpegFrame(bytes).precision != 12)
        return {};
    return Error(ImageErrors::imgdataerr, {QStringLiteral("12-bit JPEG is not supported.")});
}
