#pragma once

#include <QByteArray>

// What a PNG's chunks say that Qt's reader gets wrong or leaves out, read
// from the chunk headers and the few small chunks concerned.
struct PngTraits
{
    // 16-bit RGB with a transparent colour: Qt 6.4's reader lays the 48-bit
    // rows into a 64-bit RGBA picture without turning the colour into alpha,
    // and scrambles every row. ImageMagick reads these right.
    bool keyedDeepRgb = false;
    // The orientation of an eXIf chunk (1 to 8, 1 when there is none or it
    // cannot be read). Qt's reader and ImageMagick 6 ignore it, while
    // browsers and image viewers turn the picture as it says.
    int orientation = 1;
    // The header's size; 0 x 0 without one.
    quint32 width = 0;
    quint32 height = 0;
};

// The traits of `data`; the defaults for bytes that are no PNG. A chunk
// whose CRC is wrong is ignored, as libpng ignores a damaged ancillary chunk.
PngTraits pngTraits(QByteArray const& data);

// The orientation the EXIF data `exif` (a TIFF header and its first
// directory, as an eXIf chunk holds it) names: 1 to 8, 1 when there is
// none or it cannot be read.
int exifOrientation(QByteArray const& exif);
