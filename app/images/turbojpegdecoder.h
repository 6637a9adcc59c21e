#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The short way for the most common pictures: JPEGs that need nothing
// ImageMagick adds are decoded by libjpeg-turbo straight into the picture's
// rows, without ImageMagick's 16-bit pixel cache. ImageMagick's JPEG coder
// runs the same libjpeg-turbo with its defaults (accurate integer IDCT, smooth
// chroma upsampling), so the pixels are the same. What "nothing to add" means
// is decided by the caller from ImageMagick's own reading of the header; this
// class only checks what the codec must be able to do with certainty, and
// gives up at the first warning, so that damaged files keep ImageMagick's
// handling and messages.
class TurboJpegDecoder
{
public:
    struct Header
    {
        QSize size;
        bool grey = false;
        // A progressive stream keeps every coefficient of the whole picture
        // until its last scan, 2 bytes a sample: as much as the picture or
        // more. 0 for a sequential stream.
        qint64 coefficientBytes = 0;
    };

    // The stream's frame header when it is one the short way decodes:
    // 8-bit samples, Huffman coded (baseline, extended or progressive), one
    // grey or three YCbCr components. Nothing otherwise (arithmetic coding,
    // 12-bit or lossless streams, RGB, CMYK, anything unreadable).
    static std::optional<Header> readHeader(QByteArray const& data);

    // Decodes into premultiplied ARGB32 (opaque) and applies `orientation`
    // (the EXIF values; 0 and 1 leave the picture as it is). A null picture
    // when the codec reports an error or a warning.
    static QImage decode(QByteArray const& data, int orientation);

    // Decodes the whole picture a band of rows at a time into one buffer of
    // that band, and keeps none of it, for a picture too large to be held
    // whole: true where decode() gives the picture. False on any error or
    // warning, where decode() might still succeed from a sequential copy.
    static bool checkInBands(QByteArray const& data);
    // The bytes checkInBands holds at once for a stream with this header,
    // besides the stream itself: its band, and a progressive stream's
    // coefficients, which the codec keeps whole until its last scan.
    static qint64 bytesInBands(Header const& header);

    // The codec's own reduction while decoding: 1/2, 1/4 or 1/8 of each side,
    // rounded up, for a fraction of the work and memory of the whole picture.
    // Its reduced transform averages blocks, which is not the smooth scaling
    // of a whole picture; it serves pictures that are scaled down further
    // afterwards, such as the smaller levels of the image cache.
    static constexpr int MaxReduction = 8;
    static QImage decode(QByteArray const& data, int orientation, int reduction);
    // The strongest reduction of a picture of `size` that keeps both sides at
    // least as large as `atLeast` (both unturned); 1 when none does.
    static int reductionFor(QSize size, QSize atLeast);

    // A progressive stream whose coefficients take at least this many
    // bytes is first rewritten as a sequential one (the same coefficients,
    // hence the same pixels) and decoded from that, so that its coefficients
    // and its picture are never in memory together: for a large photo that
    // halves what its decode holds, for about a third more time.
    static constexpr qint64 SequentialFromBytes = qint64(32) << 20;

    // On by default. Tests and the benchmark turn it off to compare with
    // what ImageMagick gives for the same bytes.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // How many whole pictures the short way decoded so far in this process.
    static quint64 decodedCount();
    // How many of them it decoded reduced.
    static quint64 reducedCount();
    // How many pictures checkInBands decoded so far in this process.
    static quint64 checkedCount();
    // How many of them it decoded from a sequential copy.
    static quint64 sequentialCount();
};
