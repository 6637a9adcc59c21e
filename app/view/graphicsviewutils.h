#pragma once

// Private to app/view: what the .cpp files of GraphicsView share.

class QPointF;
class QRectF;
class QTransform;

namespace graphicsviewutils {

double roundAway(double value);
int saturateToInt(double value);
bool isFinite(QPointF point);
bool isFinite(const QRectF& rect);
bool isFinite(const QTransform& t);

} // namespace graphicsviewutils
