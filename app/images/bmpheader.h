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
