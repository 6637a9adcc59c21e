/*
 * Length and in-place normalising of a three-dimensional vector, with the same length thresholds
 * as the two-dimensional one.
 */
#include "framework/core/vector3d.h"

#include "framework/core/vector2d.h"

#include <cmath>

double Vector3D::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

void Vector3D::normalize()
{
    const double len = length();
    if (!GeometryDetail::needsNormalizing(len))
        return;
    x /= len;
    y /= len;
    z /= len;
}
