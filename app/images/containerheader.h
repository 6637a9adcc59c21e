#pragma once

#include "framework/core/error.h"

#include <functional>

class HeaderBytes;

// Pictures inside pictures. An icon may hold PNGs, a TIFF JPEG strips or
// tiles: the decoders hand each to the reader of its format, which trusts
// its header as it trusts a file's. Each inner picture meets the check a
// file of its own meets.

// Every PNG entry of an ICO or CUR file through `check`. Other entries, and
// bytes of any other format, pass.
Error checkIconEntries(HeaderBytes const& bytes, std::function<Error(HeaderBytes const&)> const& check);

// Refused: a JPEG-compressed TIFF whose first page claims more strips or
// tiles than it lists, one whose data is no JPEG, one whose JPEG is smaller
// than the strip or tile it stands for (the reader then has nothing for the
// rest, which it has already allocated), or one whose JPEG claims more than
// its own data can hold (checkJpegHeader). Other TIFFs, and bytes of any
// other format, pass.
Error checkTiffJpegStrips(HeaderBytes const& bytes);
