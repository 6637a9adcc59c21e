/*
 * Splits a QTransform into scale, rotation and translation and builds new transforms from the
 * parts. Row lengths give the scales and normalised rows the rotation, so a mirror or shear
 * remains in the rotation. Two of the functions remove a part by multiplying its inverse from the
 * left, which in Qt's order acts before t and leaves the translation as it was.
 */
#include "framework/core/transformutils.h"

#include <algorithm>
#include <cmath>

namespace {

// Largest and smallest axis lengths we let through. The upper bound keeps
// mapped coordinates inside int range for a pixel-sized item; the lower one
// is 1e-6 as a float, the precision the painting code works with.
constexpr double maxScale = 2147483.0;
constexpr double minScale = static_cast<double>(1e-6f);

Vector2D normalized(Vector2D v)
{
    v.normalize();
    return v;
}

Vector2D xAxis(const QTransform& t)
{
    return Vector2D(t.m11(), t.m12());
}

Vector2D yAxis(const QTransform& t)
{
    return Vector2D(t.m21(), t.m22());
}

} // namespace

double xScale(const QTransform& t)
{
    return xAxis(t).length();
}

double yScale(const QTransform& t)
{
    return yAxis(t).length();
}

bool transformIsInverted(const QTransform& t)
{
    // Axes (-1, 0) and (0, 1) give -1, a mirror; a half turn, (-1, 0) and (0, -1), gives 1 and is
    // none.
    return t.m11() * t.m22() - t.m21() * t.m12() < 0;
}

QTransform validateTransform(const QTransform& t)
{
    const double elements[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(),
                               t.m23(), t.m31(), t.m32(), t.m33()};
    for (double e : elements) {
        if (!std::isfinite(e))
            return QTransform();
    }

    double m11 = t.m11(), m12 = t.m12(), m21 = t.m21(), m22 = t.m22();
    const double sx = xScale(t);
    const double sy = yScale(t);
    double factor = 1.0;
    if (sx == 0 || sy == 0) {
        // One missing axis resets the whole linear part to the identity; the translation is kept.
        m11 = m22 = 1;
        m12 = m21 = 0;
    } else if (sx > maxScale || sy > maxScale) {
        // One factor for both axes keeps the proportions: scales of 4294966 and 1 become 2147483
        // and 0.5.
        factor = maxScale / std::max(sx, sy);
    } else if (sx < minScale || sy < minScale) {
        factor = minScale / std::min(sx, sy);
    }
    return QTransform(m11 * factor, m12 * factor, 0,
                      m21 * factor, m22 * factor, 0,
                      t.dx(), t.dy(), 1);
}

QTransform rotation(const QTransform& t)
{
    const Vector2D x = normalized(xAxis(t));
    const Vector2D y = normalized(yAxis(t));
    return QTransform(x.x, x.y, 0, y.x, y.y, 0, 0, 0, 1);
}

QTransform orthoNormalize(const QTransform& t)
{
    const Vector2D x = normalized(xAxis(t));
    const Vector2D y = normalized(yAxis(t));
    return QTransform(x.x, x.y, 0, y.x, y.y, 0, t.dx(), t.dy(), 1);
}

QTransform rotationAndScale(const QTransform& t)
{
    return QTransform(t.m11(), t.m12(), 0, t.m21(), t.m22(), 0, 0, 0, 1);
}

QTransform scale(const QTransform& t)
{
    return QTransform::fromScale(xScale(t), yScale(t));
}

QTransform translation(const QTransform& t)
{
    return QTransform::fromTranslate(t.dx(), t.dy());
}

QTransform scaleAndTranslation(const QTransform& t)
{
    // Axes (0, 2) and (-3, 0) give a scale of 3 in x and 2 in y, since the scales end up along the
    // axes of the target space.
    return rotation(t).inverted() * t;
}

QTransform translationAndRotation(const QTransform& t)
{
    return scale(t).inverted() * t;
}

Vector2D upVector(const QTransform& t)
{
    // The rotation has no translation, so the point maps like a direction and yields the negated y
    // axis: (-1, 0) gives (1, 0).
    return normalized(Vector2D(rotation(t).map(QPointF(Vector2D::up()))));
}
