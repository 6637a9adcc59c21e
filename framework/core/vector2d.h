#pragma once

#include <QMetaType>
#include <QPoint>
#include <QPointF>

// A plain two-dimensional vector in double precision. Coordinates follow the
// screen: x grows to the right and y downwards, so "up" is (0, -1).
class Vector2D
{
public:
    constexpr Vector2D() = default;
    constexpr Vector2D(double x, double y) : x(x), y(y) {}
    Vector2D(const QPoint& p) : x(p.x()), y(p.y()) {}
    Vector2D(const QPointF& p) : x(p.x()), y(p.y()) {}

    operator QPointF() const { return QPointF(x, y); }

    double lengthSquared() const { return x * x + y * y; }
    double length() const;
    double dot(const Vector2D& o) const { return x * o.x + y * o.y; }
    double cross(const Vector2D& o) const { return x * o.y - y * o.x; }
    // Signed angle from this vector to o, deliberately not wrapped into
    // (-pi, pi]: callers that track a drag need the raw difference.
    double angle(const Vector2D& o) const;
    Vector2D perpendicularClockwise() const { return Vector2D(y, -x); }
    Vector2D perpendicularCounterClockwise() const { return Vector2D(-y, x); }
    // A positive angle turns clockwise on screen (y points down).
    Vector2D rotate(double radians) const;
    // Leaves vectors that are already unit length, or too short to have a
    // direction, untouched so that repeated normalising is stable.
    void normalize();

    Vector2D& operator+=(const Vector2D& o);
    Vector2D& operator-=(const Vector2D& o);
    Vector2D& operator*=(double f);
    Vector2D& operator*=(const Vector2D& o);
    Vector2D& operator/=(double f);
    Vector2D& operator/=(const Vector2D& o);

    static constexpr Vector2D right() { return Vector2D(1, 0); }
    static constexpr Vector2D up() { return Vector2D(0, -1); }
    static constexpr Vector2D down() { return Vector2D(0, 1); }

    double x = 0;
    double y = 0;
};

Q_DECLARE_METATYPE(Vector2D)

bool operator==(const Vector2D& a, const Vector2D& b);
bool operator!=(const Vector2D& a, const Vector2D& b);
Vector2D operator+(const Vector2D& a, const Vector2D& b);
Vector2D operator-(const Vector2D& a, const Vector2D& b);
Vector2D operator-(const Vector2D& a);
Vector2D operator*(const Vector2D& a, double f);
Vector2D operator*(double f, const Vector2D& a);
Vector2D operator*(const Vector2D& a, const Vector2D& b);
Vector2D operator/(const Vector2D& a, double f);
Vector2D operator/(const Vector2D& a, const Vector2D& b);

// The unit direction of v rounded to the nearest multiple of step (radians),
// counted clockwise from "up". A step of 0 keeps v's own direction.
Vector2D closestSnapVector(const Vector2D& v, double step);

// Distance from p to the segment a-b (not the infinite line).
double pointToLineDistance(const Vector2D& p, const Vector2D& a, const Vector2D& b);

namespace GeometryDetail {
// Shared by Vector2D, Vector3D and the transform helpers.
constexpr double normalizeEpsilon = 1e-12;
inline bool needsNormalizing(double length)
{
    return !(length <= normalizeEpsilon || (length - 1.0 <= normalizeEpsilon && 1.0 - length <= normalizeEpsilon));
}
}
