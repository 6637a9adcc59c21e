#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// The short way for JPEG: libjpeg-turbo decodes a JPEG directly where
// ImageMagick would do nothing but decode it (TurboJpegDecoder).

// The whole picture, turned as its EXIF orientation says. Null when the
// bytes must take the ImageMagick way; `format` then stays as it is, else it
// becomes the format name ImageMagick resolves for the hint.
QImage decodeJpegDirectly(QByteArray const& data, QString& format);

// What decodeJpegDirectly tells of a picture too large to be held whole,
// found by decoding it band by band and keeping none of it: the size of its
// picture (turned as its EXIF orientation says) and, in `format`, the format
// name. An invalid size where decodeJpegDirectly would give a null picture
// (`format` then stays as it is), and where `decodes` refuses the size,
// which it is asked before anything is decoded.
QSize checkJpegDirectly(QByteArray const& data, QString& format, std::function<bool(QSize)> const& decodes);

// A JPEG's picture reduced by the codec while decoding, as small as it can be
// with both sides at least those of `atLeast` (the picture as shown, turned as
// its EXIF orientation says), for a picture that is scaled down further. Null
// when the bytes need the whole decode: not a JPEG of the short way, or no
// reduction keeps it that large.
QImage decodeJpegReduced(QByteArray const& data, QString const& format, QSize atLeast);
