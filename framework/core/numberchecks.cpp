/*
 * Reduces the checks of points, sizes, rectangles, polygons, paths and transforms to one magnitude
 * comparison per number, ending at the first that fails; opacity alone has a range of its own.
 */
#include "framework/core/numberchecks.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <cmath>

bool isSoundCoordinate(double value)
{
    // NaN fails the comparison.
    return std::fabs(value) <= MaxStoredCoordinate;
}

bool isSoundPoint(const QPointF& point)
{
    return isSoundCoordinate(point.x()) && isSoundCoordinate(point.y());
}

bool isSoundSize(const QSizeF& size)
{
    return isSoundCoordinate(size.width()) && isSoundCoordinate(size.height());
}

bool isSoundRect(const QRectF& rect)
{
    // The far edges are not tested: x = 1e12 with a width of 1e12 passes, and the right edge then
    // lies at 2e12.
    return isSoundPoint(rect.topLeft()) && isSoundSize(rect.size());
}

bool isSoundPolygon(const QPolygonF& polygon)
{
    return std::all_of(polygon.cbegin(), polygon.cend(), [](const QPointF& point) { return isSoundPoint(point); });
}

bool isSoundPath(const QPainterPath& path)
{
    // Control points of curves are elements too and are tested like end points; an empty path
    // passes.
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        if (!isSoundCoordinate(element.x) || !isSoundCoordinate(element.y))
            return false;
    }
    return true;
}

bool isSoundTransform(const QTransform& t)
{
    const double elements[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(elements), std::end(elements), [](double e) { return isSoundCoordinate(e); });
}

bool isSoundOpacity(double opacity)
{
    // NaN fails both comparisons.
    return opacity >= 0.0 && opacity <= 1.0;
}
