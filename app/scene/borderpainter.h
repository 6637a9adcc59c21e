#pragma once

class QColor;
class QPainter;
class QRectF;

namespace borderpainter {

// Outlines `rect` (in the painter's current coordinates) with a line
// `width` screen pixels thick, the same on screen at any zoom. Where the
// painter's transform keeps rectangles upright, the outline is four filled
// pixel-aligned strips: stroking a cosmetic pen through the painter's
// transform cost more than painting the picture it frames. Rotated or
// sheared items keep the stroked outline.
void drawOutline(QPainter* painter, const QRectF& rect, const QColor& color, double width);

} // namespace borderpainter
