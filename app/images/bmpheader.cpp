#include "app/images/bmpheader.h"

#include "app/images/headerbytes.h"
#include "app/images/imageerrors.h"

#include <QtEndian>

#include <cstdlib>

using namespace ImageErrors;

namespace {

constexpr quint32 Rle8 = 1;
constexpr quint32 Rle4 = 2;

// The bytes from `at` on, one at a time, read in blocks.
class ByteWalk
{
public:
    ByteWalk(HeaderBytes const& bytes, qint64 at)
        : bytes(bytes)
        , next(at)
    {
    }

    // The next byte, or -1 at the end.
    int take()
    {
        if (index >= block.size()) {
            block = bytes.read(next, 65536);
            next += block.size();
            index = 0;
            if (block.isEmpty())
                return -1;
        }
        return uchar(block.at(index++));
    }

    bool skip(int count)
    {
        for (int i = 0; i < count; ++i) {
            if (take() < 0)
                return false;
        }
        return true;
    }

private:
    HeaderBytes const& bytes;
    qint64 next;
    QByteArray block;
    qsizetype index = 0;
};

} // namespace

Error checkBmpRunLengths(HeaderBytes const& bytes)
{
    const QByteArray head = bytes.read(0, 34);
    if (head.size() < 34 || !head.startsWith("BM"))
        return {};
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint32 dataOffset = qFromLittleEndian<quint32>(p + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(p + 14);
    const qint32 width = qFromLittleEndian<qint32>(p + 18);
    const qint32 height = qFromLittleEndian<qint32>(p + 22);
    const quint32 compression = qFromLittleEndian<quint32>(p + 30);
    // The old 12-byte header has no compression field.
    if (infoSize < 40 || (compression != Rle8 && compression != Rle4) || width <= 0 || height == 0)
        return {};
    const qint64 rows = std::abs(qint64(height));

    // The codes as ImageMagick's reader follows them: a run, an end of
    // line, a jump right and down, an end of the picture, or a literal
    // stretch padded to whole words.
    ByteWalk walk(bytes, dataOffset);
    qint64 row = 0;
    bool ended = false;
    while (row < rows && !ended) {
        const int count = walk.take();
        if (count < 0)
            break;
        if (count > 0) {
            if (walk.take() < 0)
                break;
            continue;
        }
        const int code = walk.take();
        if (code < 0)
            break;
        if (code == 1) {
            ended = true;
        } else if (code == 0) {
            ++row;
        } else if (code == 2) {
            const int right = walk.take();
            const int down = walk.take();
            if (right < 0 || down < 0)
                break;
            row += down;
        } else {
            const int packed = compression == Rle8 ? code : (code + 1) / 2;
            if (!walk.skip(packed + (packed & 1)))
                break;
        }
    }
    // ImageMagick then refuses a file smaller than a 256th of the picture's
    // rows at 8 bits a pixel (a run-length code of 4 bits counts double),
    // whatever its codes, but only once the picture is allocated.
    const qint64 rowBytes = 4 * ((qint64(width) * 8 + 31) / 32);
    const bool tooShort = rowBytes * rows / 256 > bytes.size();
    if ((row >= rows || ended) && !tooShort)
        return {};
    if (row >= rows) {
        return Error(imgdataerr, {QStringLiteral("The image data of %1 bytes is too short for the %2 x %3 pixels its "
                                                 "header claims.")
                                      .arg(bytes.size())
                                      .arg(width)
                                      .arg(rows)});
    }
    return Error(imgdataerr, {QStringLiteral("The image data ends at row %1 of the %2 its header claims.")
                                  .arg(row)
                                  .arg(rows)});
}

bool bmpNeedsQtReader(HeaderBytes const& bytes)
{
    const QByteArray head = bytes.read(0, 34);
    if (head.size() < 34 || !head.startsWith("BM"))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(head.constData());
    const quint32 dataOffset = qFromLittleEndian<quint32>(p + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(p + 14);
    constexpr quint32 Os2Version2 = 64;
    if (infoSize == Os2Version2)
        return true;
    const quint16 bitsPerPixel = qFromLittleEndian<quint16>(p + 28);
    const quint32 compression = qFromLittleEndian<quint32>(p + 30);
    constexpr quint32 Uncompressed = 0;
    if (infoSize < 40 || compression != Uncompressed)
        return false;
    return bitsPerPixel == 32 || (bitsPerPixel <= 8 && qint64(dataOffset) <= 14 + qint64(infoSize));
}
