#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The short way for the common PNGs: 8-bit grey, grey with alpha, RGB and
// RGBA, not interlaced, without a transparent colour. Qt's reader goes
// through libpng, whose row filters are plain C here and whose rows pass
// through its own buffers and transforms before they reach the picture; a
// wallpaper then decoded at half the speed it could. This one inflates the
// whole stream at once into the end of the picture's own memory and undoes
// the filters row by row in front of it, so the picture is the only large
// buffer. It gives exactly the picture Qt's reader gives: the same format
// (Grayscale8, RGB32 or ARGB32, not premultiplied), the same pixels and the
// colour space Qt reads from the same colour chunks. Anything else, and any
// file with a damaged or unusual chunk, is left to Qt's reader, with its
// handling and messages.
class PngDecoder
{
public:
    // Null when the short way does not take the bytes; Qt's reader decides.
    static QImage decode(QByteArray const& data);
    // What decode tells of the bytes, found without the picture, for a
    // picture too large to be held whole: the size of the picture it gives,
    // or an invalid size where it gives none. The image data is inflated a
    // band of rows at a time into one buffer, overwritten band after band,
    // and every row's filter is looked at. Its zlib agrees with decode's
    // inflater on every stream a PNG writer makes; where they could differ
    // it refuses, and the whole decode decides.
    static QSize check(QByteArray const& data);
    // What check holds at once besides the bytes, for a file that starts
    // with `head` (its signature and header chunk); -1 for one that the
    // short way does not take, as far as its header tells.
    static qint64 bytesInCheck(QByteArray const& head);

    // On by default. Tests turn it off to compare with Qt's reader.
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // How many pictures the short way decoded so far in this process.
    static quint64 decodedCount();
    // How many pictures check found so far in this process.
    static quint64 checkedCount();
};
