#pragma once

#include "framework/core/error.h"

class HeaderBytes;

// Refused: a run-length coded BMP (RLE8 or RLE4) whose data ends before its
// last row and without the end-of-picture code, or that is too short for
// ImageMagick's reader to accept the picture its header claims (an
// end-of-picture code in its first row does not make a 60-byte file a
// 5000 x 5000 picture). ImageMagick refuses such a file only after it has
// allocated every pixel the header claims, and a delta code lets a few
// bytes claim thousands of rows. The walk over the codes reads each byte
// once and writes nothing. Bytes of any other format, and BMPs without run
// lengths, pass.
Error checkBmpRunLengths(HeaderBytes const& bytes);

// Whether a BMP is one that ImageMagick 6 misreads and Qt's reader reads
// right: a 32-bit picture without bit fields, whose fourth byte ImageMagick
// took for alpha though the format has none there; an OS/2 2.x header,
// whose palette ImageMagick read as noise; a palette picture whose pixels
// are said to start where its palette does, which ImageMagick refused (Qt's
// reader, as others, takes them from after the palette). Qt's reader reads
// other BMPs wrongly (16-bit ones, OS/2 1.x palettes of fewer colours than
// the depth, a palette shorter than the depth) or differently, so it takes
// only these. False for bytes of any other format.
bool bmpNeedsQtReader(HeaderBytes const& bytes);
