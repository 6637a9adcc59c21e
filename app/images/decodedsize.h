#pragma once

#include <QSize>
#include <QString>

// The bytes of the picture a decode of the file at `path` makes, read from
// the file's header alone: width × height × 4 as the full picture is decoded
// (a downscale comes after the decode), or for a drawing the size it is
// rasterised at under the downscale bound `bound`. -1 when the header tells
// no size: a format only ImageMagick reads, a damaged or missing file. 0 when
// the header claims more than the file holds: the decode refuses it before
// it allocates anything. At most UnboundedDecodedBytes, however large the
// header says the picture is.
qint64 decodedBytesFromHeader(const QString& path, QSize bound);

// Far beyond any picture a decode makes (a 2^24 × 2^24 canvas of 4 bytes),
// and far enough below the largest qint64 that millions of them add up
// without overflow.
constexpr qint64 UnboundedDecodedBytes = qint64(1) << 50;
