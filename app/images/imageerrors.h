#pragma once

#include "framework/core/error.h"

#include <QList>

struct MagickModuleException;
struct MagickModuleFailure;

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

// ImageMagick's exceptions, as the ImageMagick module described them, as an
// error tree worded for the user; a warning is only logged and gives no error.
Error errorFromMagick(QList<MagickModuleException> const& chain);
Error errorFromMagick(MagickModuleFailure const& failure);
// The error of a format that needs ImageMagick when its module could not be
// opened (magickmodule::functions), with the reason.
Error magickModuleMissing(QString const& reason);
