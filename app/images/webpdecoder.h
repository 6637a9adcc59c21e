#pragma once

#include <QByteArray>
#include <QImage>

// The short way for still WebP pictures: libwebp decodes straight into the
// picture's premultiplied rows on its own threads, where ImageMagick's coder
// would decode into a buffer of its own, copy that into its 16-bit pixel
// cache and copy it once more into the picture (three times the memory of
// the picture and about twice the time). Only pictures ImageMagick would do
// nothing more with take it: no colour profile, no EXIF (orientation), no
// animation; anything else, and any stream libwebp refuses, is left to
// ImageMagick with its handling and messages.
class WebpDecoder
{
public:
    // Whether `data` is a WebP stream the short way decodes.
    static bool canDecode(QByteArray const& data);
    // Decodes into premultiplied ARGB32; null when libwebp fails.
    static QImage decode(QByteArray const& data);

    // On by default. Tests turn it off to compare with ImageMagick.
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // How many pictures the short way decoded so far in this process.
    static quint64 decodedCount();
};
