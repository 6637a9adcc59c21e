#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// The shortest move that takes `block` off every rectangle of `occupied`,
// keeping `spacing` scene units to each: (0, 0) when the block covers
// nothing already. Rectangles that only touch the block's margin do not
// count as covered. The block goes along an axis or diagonally, to wherever
// it fits nearest; beside the whole occupied area it always fits.
QPointF clearPlacementOffset(const QRectF& block, const QList<QRectF>& occupied, double spacing);
