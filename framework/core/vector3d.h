#pragma once

// Three-dimensional companion of Vector2D, used where a cross product with a
// z component is needed.
class Vector3D
{
public:
    constexpr Vector3D() = default;
    constexpr Vector3D(double x, double y, double z) : x(x), y(y), z(z) {}

    double length() const;
    double dot(const Vector3D& o) const { return x * o.x + y * o.y + z * o.z; }
    Vector3D cross(const Vector3D& o) const
    {
        return Vector3D(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }
    // Same rule as Vector2D::normalize.
    void normalize();

    double x = 0;
    double y = 0;
    double z = 0;
};
