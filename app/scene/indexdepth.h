#pragma once

#include <QList>
#include <QRectF>

// The depth for Qt's spatial index of the scene. The index halves the
// scene's rectangle across, then down, and so on to 2^depth leaves, and lists
// each item in every leaf its bounding rectangle meets; moving or removing
// an item scans each of those leaves whole.
namespace indexdepth {

// Qt's own bounds: never fewer than 32 leaves, and by default about one leaf
// per item.
constexpr int Shallowest = 5;
int deepestFor(qsizetype count);

// The depth between those bounds at which the index costs least for items
// with these bounding rectangles (scene coordinates) in the indexed area.
int fitting(const QList<QRectF>& rects, const QRectF& area);

} // namespace indexdepth
