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
// listed, when given, receives the count of leaf entries at that depth.
int fitting(const QList<QRectF>& rects, const QRectF& area, double* listed = nullptr);

// How many of count items (listing listed leaf entries in a tree of depth)
// must change their bounds at once before building the index anew costs
// less than taking each out of its leaves and listing it again. Large
// items that share their leaves with most others make it a few; small
// ones, each alone in its leaf, more than count.
qsizetype changesWorthRebuild(qsizetype count, double listed, int depth);

} // namespace indexdepth
