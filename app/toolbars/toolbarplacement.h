#pragma once

#include <QRect>
#include <QRectF>

class Toolbar;

// Where a selection toolbar goes against the rectangle it tracks (view
// coordinates): above it, shifted by the toolbar's xOffset and yOffset and
// kept inside its parent bounds; below it when the place above would cover
// the rectangle; above after all when both would. Only the height of
// `proposed` counts: the toolbar computes its own size.
QRect placeAboveOrBelow(Toolbar& toolbar, const QRectF& track, const QRect& proposed);
