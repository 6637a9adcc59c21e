#pragma once

#include "framework/core/vector2d.h"

#include <QTransform>

// Taking a QTransform apart. The x axis of the linear part is the row
// (m11, m12), the y axis the row (m21, m22), the translation (dx, dy).

// Length of the transform's x axis.
double xScale(const QTransform& t);
// Length of the transform's y axis.
double yScale(const QTransform& t);
// True when the transform mirrors (negative determinant of the linear part).
bool transformIsInverted(const QTransform& t);
// A copy that is safe to paint and invert with: no NaN or infinite elements,
// no zero-length axis, scales kept within [1e-6, 2147483], no projection.
QTransform validateTransform(const QTransform& t);
// Both axes normalised; translation and projection dropped.
QTransform rotation(const QTransform& t);
// Axes normalised (not made perpendicular), translation kept.
QTransform orthoNormalize(const QTransform& t);
// The linear part alone.
QTransform rotationAndScale(const QTransform& t);
QTransform scale(const QTransform& t);
QTransform translation(const QTransform& t);
// t with its rotation taken out; a singular t comes back unchanged because
// Qt inverts a singular transform to the identity.
QTransform scaleAndTranslation(const QTransform& t);
// t with its scale taken out; same remark as above.
QTransform translationAndRotation(const QTransform& t);
// The direction "up" of the transformed space, as a unit vector.
Vector2D upVector(const QTransform& t);
