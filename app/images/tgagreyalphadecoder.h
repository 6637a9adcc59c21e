#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// TGA pictures of 16-bit grey and alpha (image types 3 and 11, 8 bits of
// grey then 8 of alpha a pixel), which ImageMagick 6's TGA coder reads as
// two 8-bit greys: the alpha was lost and the greys came out wrong. Every
// other TGA is left to ImageMagick, which reads them right, and so is one of
// these whose pixels stop short of what its header claims, for its handling
// and messages.
class TgaGreyAlphaDecoder
{
public:
    // Whether `data`, named by `format` (TGA has no signature), is such a
    // picture.
    static bool canDecode(QByteArray const& data, QString const& format);
    // Premultiplied ARGB32; null where the pixels stop short.
    static QImage decode(QByteArray const& data);
};
