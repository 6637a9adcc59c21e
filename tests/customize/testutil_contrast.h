#pragma once

// The contrast of two colours as people see it (relative luminance, as in
// the accessibility guidelines): 1:1 for equal colours, 21:1 for black on
// white; controls and their focus stand out at 3:1 or more.

#include <QColor>
#include <QtGlobal>

#include <cmath>

inline double luminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}
