#pragma once

// The value types, result codes and property names by which a 3D-mouse
// navigation backend talks to the canvas. They follow the shape of the
// vendor's navigation interface, so that the accessors read the same
// whichever backend drives them: a matrix is 16 doubles in rows with the
// translation in the fourth row, a box a min and a max point.

#include <string>
#include <system_error>
#include <variant>

namespace navlib {

struct point
{
    double x = 0, y = 0, z = 0;
};

struct vector
{
    double x = 0, y = 0, z = 0;
};

struct box
{
    point min;
    point max;
};

struct plane
{
    double n[3] = {0, 0, 0};
    double d = 0;
};

struct frustum
{
    double left = 0, right = 0, bottom = 0, top = 0, nearVal = 0, farVal = 0;
};

struct matrix
{
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double& operator()(int row, int column) { return m[row * 4 + column]; }
    double operator()(int row, int column) const { return m[row * 4 + column]; }
};

// A property's value as it travels through the dispatch.
using value = std::variant<std::monostate, bool, long, unsigned, double, std::string, point, vector, box, plane,
                           frustum, matrix>;

// Results: 0 is success, errors are 0x8004 followed by a 16-bit number.
constexpr long Ok = 0;
constexpr long NotPermitted = 0x80040001;    // the canvas declines the request
constexpr long NotImplemented = 0x8004004e;  // the canvas has no such thing
constexpr long NoData = 0x80040060;          // nothing to report (an empty selection)
constexpr long InvalidProperty = 0x80040201; // no accessor answers to the name
constexpr long InvalidType = 0x80040202;     // the value has the wrong type for the property

constexpr long makeResult(int number)
{
    return long(0x80040000L | (number & 0xffff));
}

// The category of the navigation errors, named "navlib".
const std::error_category& category();

} // namespace navlib
