#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <QString>
#include <QStringList>

// The format names the decoders go by, and the colour space every decoded
// picture is given.

// Format names read by Qt, in the order they are consulted.
QStringList const& qtImageFormats();
// Format names that are never decoded: documents, videos, ImageMagick's SVG
// readers and animated PNG.
QStringList const& excludedImageFormats();
// Format names that may be handed to ImageMagick as a hint. A hint comes from
// outside (file suffixes, scene files, pastes), so only image coders qualify;
// any other hint is dropped and ImageMagick looks at the content alone.
QStringList const& magickHintFormats();

// Whether `list` holds `format`, in any case; never for an empty format.
bool containsFormat(QStringList const& list, QString const& format);

// sRGB, as a colour space and as its ICC profile.
QColorSpace const& srgbColorSpace();
QByteArray const& srgbColorSpaceData();
