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

    // On by default. Tests and the benchmark turn it off to compare with
    // what ImageMagick gives for the same bytes.
    static void setEnabled(bool enabled);
    static bool isEnabled();

    // How many pictures the short way decoded so far in this process.
    static quint64 decodedCount();
};
