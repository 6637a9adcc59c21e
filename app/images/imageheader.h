#pragma once

#include "framework/core/error.h"

#include <QByteArray>

class QIODevice;

// What a picture's header claims, checked against the bytes it has before
// anything reads further. A header is a few bytes anybody can write: a PNG
// chunk that claims 2 GB is allocated whole by the readers that trust it, and
// a picture that claims 16000 × 16000 pixels has its pixels allocated and
// cleared before its data is found missing. Every reader of a file's header
// (the import budget, the decoders, the import check) asks here first, so
// that a refused file costs no more than the walk over its chunk headers.

// Refused: a chunk of a PNG, MNG or JNG claims more bytes than follow it (the
// image data of a PNG cut short excepted: it decodes as far as it goes), or
// a PNG claims more pixels than its image data can inflate to at deflate's
// largest ratio, or the first image of a GIF claims more pixels than its
// image data can expand to at LZW's largest ratio. Bytes of any other format
// pass. Reads `device` from its current position to the end of the chunk
// list (or of a suspect GIF image's sub-blocks), header by header, and
// leaves it where it was.
Error checkImageHeader(QIODevice& device);
Error checkImageHeader(QByteArray const& data);
