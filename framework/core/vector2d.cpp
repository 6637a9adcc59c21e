/*
 * Arithmetic for the two-dimensional vector, plus two geometric helpers: snapping a direction to
 * steps of an angle and measuring the distance from a point to a segment. Products and quotients
 * of two vectors work per coordinate, unlike dot and cross. The division operators do not test for
 * zero, and the comparisons are exact, without a tolerance.
 */
#include "framework/core/vector2d.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

double Vector2D::length() const
{
    return std::sqrt(lengthSquared());
}

double Vector2D::angle(const Vector2D& o) const
{
    // From a vector at 170 degrees to one at -170 degrees this gives -340, not 20.
    return std::atan2(o.y, o.x) - std::atan2(y, x);
}

Vector2D Vector2D::rotate(double radians) const
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return Vector2D(x * c - y * s, x * s + y * c);
}

void Vector2D::normalize()
{
    const double len = length();
    if (!GeometryDetail::needsNormalizing(len))
        return;
    x /= len;
    y /= len;
}

Vector2D& Vector2D::operator+=(const Vector2D& o)
{
    x += o.x;
    y += o.y;
    return *this;
}

Vector2D& Vector2D::operator-=(const Vector2D& o)
{
    x -= o.x;
    y -= o.y;
    return *this;
}

Vector2D& Vector2D::operator*=(double f)
{
    x *= f;
    y *= f;
    return *this;
}

Vector2D& Vector2D::operator*=(const Vector2D& o)
{
    x *= o.x;
    y *= o.y;
    return *this;
}

Vector2D& Vector2D::operator/=(double f)
{
    x /= f;
    y /= f;
    return *this;
}

Vector2D& Vector2D::operator/=(const Vector2D& o)
{
    x /= o.x;
    y /= o.y;
    return *this;
}

bool operator==(const Vector2D& a, const Vector2D& b)
{
    return a.x == b.x && a.y == b.y;
}

bool operator!=(const Vector2D& a, const Vector2D& b)
{
    return !(a == b);
}

Vector2D operator+(const Vector2D& a, const Vector2D& b)
{
    return Vector2D(a.x + b.x, a.y + b.y);
}

Vector2D operator-(const Vector2D& a, const Vector2D& b)
{
    return Vector2D(a.x - b.x, a.y - b.y);
}

Vector2D operator-(const Vector2D& a)
{
    return Vector2D(-a.x, -a.y);
}

Vector2D operator*(const Vector2D& a, double f)
{
    return Vector2D(a.x * f, a.y * f);
}

Vector2D operator*(double f, const Vector2D& a)
{
    return a * f;
}

Vector2D operator*(const Vector2D& a, const Vector2D& b)
{
    return Vector2D(a.x * b.x, a.y * b.y);
}

Vector2D operator/(const Vector2D& a, double f)
{
    return Vector2D(a.x / f, a.y / f);
}

Vector2D operator/(const Vector2D& a, const Vector2D& b)
{
    return Vector2D(a.x / b.x, a.y / b.y);
}

Vector2D closestSnapVector(const Vector2D& v, double step)
{
    // Measured from "up", clockwise on screen.
    double a = std::atan2(v.y, v.x) + M_PI_2;
    if (step != 0) {
        // The floor rounds to the nearest step on both sides of "up", where a bare cast would cut
        // towards zero: with steps of 45 degrees, 50 becomes 45 and -30 becomes -45.
        const int steps = static_cast<int>(std::floor(a / step + 0.5));
        a = step * steps;
    }
    QTransform t;
    t.rotateRadians(a, Qt::ZAxis);
    // Turns "up" clockwise by the angle, so a quarter turn gives (1, 0). The length of v plays no
    // part.
    return Vector2D(t.map(QPointF(0, -1)));
}

double pointToLineDistance(const Vector2D& p, const Vector2D& a, const Vector2D& b)
{
    const Vector2D ab = b - a;
    const double d2 = ab.lengthSquared();
    // With a and b equal there is no direction to project on, and the division below would be by
    // zero.
    if (d2 == 0)
        return (p - b).length();
    double t = (p - a).dot(ab) / d2;
    // Limits the foot of the perpendicular to the segment: for a = (0, 0), b = (10, 0) and p =
    // (13, 4), t drops from 1.3 to 1 and the distance to b is 5.
    t = std::max(0.0, std::min(1.0, t));
    return (p - (a + t * ab)).length();
}
