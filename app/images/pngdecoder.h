#pragma once

#include <QByteArray>
#include <QImage>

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

    // On by default. Tests turn it off to compare with Qt's reader.
    static void setEnabled(bool enabled);
    static bool isEnabled();
    // How many pictures the short way decoded so far in this process.
    static quint64 decodedCount();
};
