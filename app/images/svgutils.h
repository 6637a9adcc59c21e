#pragma once

#include "framework/core/result.h"

#include <QByteArray>

// Qt's SVG reader loads whatever local file an <image> element or a style
// sheet instruction names, so an SVG from a page or a drop could pull any
// picture the user can read into the scene, its saved file and its exports.
// Every SVG is therefore rewritten before that reader sees it: references
// other than fragments of the document itself ("#id") and inline data
// ("data:") are removed, processing instructions and the document type
// declaration (with its entities) are dropped. Gzip-compressed input is
// inflated first. Input that is not well-formed XML is refused.
Result<QByteArray> removeSvgExternalReferences(QByteArray const& data);
