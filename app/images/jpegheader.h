#pragma once

#include "framework/core/error.h"

#include <QSize>

class HeaderBytes;

// What a JPEG's frame header claims, read up to its first scan.
struct JpegFrame
{
    // A frame header came before the first scan.
    bool found = false;
    QSize size;
    // Bits per sample: 8, or 12 in extended JPEGs.
    int precision = 0;
    // Huffman-coded and not lossless: every 8 x 8 block of every component
    // costs at least one bit of the scans' data.
    bool blockCoded = false;
    // The blocks of all components, without the padding of interleaved scans.
    qint64 blocks = 0;
    // Where the first scan's data begins; -1 without a scan.
    qint64 scanData = -1;
};

JpegFrame readJpegFrame(HeaderBytes const& bytes);

// Refused: a JPEG whose frame claims more blocks than everything after its
// first scan header could code at a bit a block. libjpeg fills what the data
// does not reach, so a few hundred bytes claiming 16000 x 16000 pixels would
// otherwise decode to a gigabyte of grey. A JPEG cut short still passes as
// long as its data could have coded what it claims. Bytes of any other
// format, and arithmetic-coded, lossless and hierarchical JPEGs, pass.
Error checkJpegHeader(HeaderBytes const& bytes);

// Refused: a JPEG file of 12-bit samples. The JPEG library here decodes 8
// bits only, and ImageMagick's reader gave an empty picture without saying
// why. Bytes of any other format pass.
Error checkJpegPrecision(HeaderBytes const& bytes);
