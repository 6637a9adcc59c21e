#pragma once

#include "framework/core/error.h"

#include <QByteArray>

class QIODevice;

// What a picture's header claims, checked against the bytes it has before
// anything reads further. A header is a few bytes anybody can write: a PNG
// chunk that claims 2 GB is allocated whole by the readers that trust it, and
// a picture that claims 16000 × 16000 pixels has its pixels allocated and
// cleared before its data is found missing. Every reader of a file's header
// (the import budget, the decoders, the import check) and of the pictures a
// note or an SVG holds (datapicture.h, svgutils.h) asks here first, so that
// a refused picture costs no more than the walk over its headers.

// Refused: a chunk of a PNG, MNG or JNG claims more bytes than follow it (the
// image data of a PNG cut short excepted: it decodes as far as it goes), or
// a PNG claims more pixels than its image data can inflate to at deflate's
// largest ratio, or its image data fails before the end of its first row,
// or the first image of a GIF claims more pixels than its image data can
// expand to at LZW's largest ratio, or a JPEG more blocks than its data can
// code, or a JPEG file is of 12-bit samples, which no decoder here reads
// (jpegheader.h), or the run lengths of a BMP end before its last row
// (bmpheader.h). Pictures inside others meet the same check as a file of
// their own (containerheader.h): the PNGs of an icon, the JPEG strips and
// tiles of a TIFF, the JPEG of a JNG. Bytes of any other format pass. Reads
// `device` from its current position, header by header (and the first row's
// worth of a PNG's image data), and leaves it where it was.
Error checkImageHeader(QIODevice& device);
Error checkImageHeader(QByteArray const& data);

// The refusal of a picture whose header claims more pixels than its data
// can hold.
Error claimedSizeError(qint64 width, qint64 height);
