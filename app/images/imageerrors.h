#pragma once

#include "framework/core/error.h"

// The error codes of decoding and encoding pictures, registered by
// imageutils.cpp and shared by the files that read and write through
// ImageMagick.
namespace ImageErrors {
extern const Error::Code imgdataloaderr;
extern const Error::Code imgloadunsupportederr;
extern const Error::Code imgdataemptyerr;
extern const Error::Code imgdataemptyimgerr;
// Carries a library's own text, shown unchanged.
extern const Error::Code imgdataerr;
extern const Error::Code imgsaveerr;
extern const Error::Code imgwriteerr;
} // namespace ImageErrors
