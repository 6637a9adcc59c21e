#pragma once

#include "framework/core/error.h"

#include <QImage>
#include <QString>

#include <functional>

class QIODevice;

// Encodes PNG and JPEG a row at a time, straight from the picture into the
// device, with libpng and libjpeg.
//
// Why: ImageMagick with 16-bit samples first copies a picture into a pixel
// cache of 8 bytes a pixel and then encodes into a buffer in memory. A
// 20000 × 20000 picture (1.6 GB) then needed 3.2 GB more for the cache, and
// its export failed where the picture itself had fit. Here the only memory
// besides the picture is a row or two and the codec's own state.
//
// What comes out is what ImageMagick wrote for the same picture: straight
// (not premultiplied) colour; a PNG of 8-bit grey, grey and alpha, RGB or
// RGBA, whichever holds every pixel exactly, its zlib level the tens digit
// of the quality (7 by default); a JPEG of grey or YCbCr at quality 92 by
// default, its colour kept at full resolution from quality 90 up.
namespace RowEncoder {

// Row `y` of `image` as straight (not premultiplied) ARGB into `out`
// (width() pixels): the pixels QImage::convertToFormat(Format_ARGB32) gives,
// without a copy of the whole picture.
void straightRow(QImage const& image, int y, QRgb* out);

// Whether `format` (a file suffix or format name, any case) is one of ours.
bool handles(QString const& format);

// Writes `image` to `device` as `format`. Progress runs over three times the
// picture's height, as for ImageMagick: a first pass over the rows (which
// finds out whether the picture is grey or opaque) reports 1 to height, the
// encoding height + 2 per row. When `progress` returns false the encoding
// stops with an error of type 3 and no text. A failure of the device or the
// codec is an error that names it.
Error encode(QImage const& image, QString const& format, QIODevice& device, int quality,
             std::function<bool(int, int)> const& progress);

} // namespace RowEncoder
