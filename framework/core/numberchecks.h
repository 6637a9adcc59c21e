#pragma once

#include <QtGlobal>

class QPainterPath;
class QPointF;
class QPolygonF;
class QRectF;
class QSizeF;
class QTransform;

// Checks for numbers read from files, the clipboard and other instances.
// A NaN or an infinity in a transform or a crop reaches QPainter, which does
// not survive it, and a coordinate near the limits of a double turns infinite
// as soon as it is transformed or measured. Whatever fails these checks is a
// damaged value: the reader treats it as it treats data it cannot read.

// Far beyond any place or size on a canvas (the largest image scaled to its
// largest scale stays well below it), and small enough that products of a
// few such numbers stay finite.
constexpr double MaxStoredCoordinate = 1e12;

// Finite and no further from 0 than MaxStoredCoordinate.
bool isSoundCoordinate(double value);
bool isSoundPoint(const QPointF& point);
bool isSoundSize(const QSizeF& size);
bool isSoundRect(const QRectF& rect);
bool isSoundPolygon(const QPolygonF& polygon);
bool isSoundPath(const QPainterPath& path);
// All nine elements sound, the projective ones as well.
bool isSoundTransform(const QTransform& transform);
// Finite and within 0 to 1.
bool isSoundOpacity(double opacity);
