/*
 * Decodes raw and run-length TGA pictures of grey and alpha into premultiplied ARGB32. Both public
 * methods parse the header afresh, so nothing is kept between calls. Decoding first weighs the
 * bytes left against the pixels claimed, then walks the pixels in file order while one lambda
 * places each by its running index. A null picture means that the header did not fit, the data ran
 * out or the pool gave no memory.
 */
#include "tgagreyalphadecoder.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/magickmemorypool.h"

#include <QtEndian>

namespace {

constexpr int HeaderLength = 18;
constexpr quint8 RawGrey = 3;
constexpr quint8 RunLengthGrey = 11;

struct Header
{
    int width = 0;
    int height = 0;
    bool runLengths = false;
    bool rightToLeft = false;
    bool topToBottom = false;
    // Where the pixels begin: after the identification field and any
    // colour map.
    qint64 pixels = 0;
};

// On false, `header` may be partly filled and must not be used.
bool readHeader(QByteArray const& data, Header& header)
{
    if (data.size() < HeaderLength)
        return false;
    auto const* p = reinterpret_cast<uchar const*>(data.constData());
    quint8 const type = p[2];
    quint8 const depth = p[16];
    quint8 const descriptor = p[17];
    // Eight bits of alpha a pixel, as the descriptor says.
    if ((type != RawGrey && type != RunLengthGrey) || depth != 16 || (descriptor & 0x0f) != 8 || p[1] > 1)
        return false;
    header.width = qFromLittleEndian<quint16>(p + 12);
    header.height = qFromLittleEndian<quint16>(p + 14);
    if (header.width == 0 || header.height == 0)
        return false;
    header.runLengths = type == RunLengthGrey;
    header.rightToLeft = (descriptor & 0x10) != 0;
    header.topToBottom = (descriptor & 0x20) != 0;
    // A colour map is skipped, its entry bits rounded up to whole bytes: a 10-byte identification
    // and 256 entries of 15 bits put the pixels at 18 + 10 + 512 = 540.
    qint64 const mapEntries = p[1] == 1 ? qFromLittleEndian<quint16>(p + 5) : 0;
    header.pixels = HeaderLength + p[0] + mapEntries * ((p[7] + 7) / 8);
    return true;
}

bool isTgaName(QString const& format)
{
    // ImageMagick's TGA coder answers to all four.
    for (char const* name : {"TGA", "ICB", "VDA", "VST"}) {
        if (format.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool TgaGreyAlphaDecoder::canDecode(QByteArray const& data, QString const& format)
{
    Header header;
    // Only the header is checked, so decode() may still return null. The product is 64-bit because
    // two 16-bit sides can overflow an int.
    return isTgaName(format) && readHeader(data, header)
           && qint64(header.width) * header.height <= imagemagicksetup::MaxPixels;
}

QImage TgaGreyAlphaDecoder::decode(QByteArray const& data)
{
    Header header;
    if (!readHeader(data, header))
        return {};
    qint64 const count = qint64(header.width) * header.height;
    // Zero or negative when the identification and colour map reach the end of the data; `in` may
    // only be formed once that is ruled out.
    qint64 const available = data.size() - header.pixels;
    // Before allocating: a raw picture needs two bytes a pixel, a run
    // three bytes for at most 128 pixels.
    if (available <= 0 || (!header.runLengths && available < 2 * count)
        || (header.runLengths && available / 3 * 128 < count))
        return {};
    QImage image = MagickMemoryPool::newPicture(header.width, header.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};

    auto const* in = reinterpret_cast<uchar const*>(data.constData()) + header.pixels;
    auto const* end = reinterpret_cast<uchar const*>(data.constData()) + data.size();
    // Without the top-to-bottom bit the file starts at the bottom: in a 4 x 3 picture index 5 is x
    // 1, y 1, and index 0 lands in row 2.
    auto put = [&](qint64 index, uchar grey, uchar alpha) {
        int const x = int(index % header.width);
        int const y = int(index / header.width);
        int const column = header.rightToLeft ? header.width - 1 - x : x;
        int const row = header.topToBottom ? y : header.height - 1 - y;
        reinterpret_cast<QRgb*>(image.scanLine(row))[column] = qPremultiply(qRgba(grey, grey, grey, alpha));
    };
    if (!header.runLengths) {
        for (qint64 index = 0; index < count; ++index, in += 2)
            put(index, in[0], in[1]);
        return image;
    }
    // Packets may run on from one row into the next; what a packet holds
    // beyond the last pixel is dropped.
    qint64 index = 0;
    while (index < count) {
        if (in >= end)
            return {};
        uchar const packet = *in++;
        // The low seven bits hold the length less one: 0x83 repeats one pixel 4 times, 0x03
        // precedes 4 separate pixels.
        int const length = (packet & 0x7f) + 1;
        if (packet & 0x80) {
            if (end - in < 2)
                return {};
            for (int i = 0; i < length && index < count; ++i)
                put(index++, in[0], in[1]);
            in += 2;
        } else {
            // The whole packet must be present, even pixels past the last one.
            if (end - in < 2 * length)
                return {};
            for (int i = 0; i < length; ++i, in += 2) {
                if (index < count)
                    put(index++, in[0], in[1]);
            }
        }
    }
    return image;
}
