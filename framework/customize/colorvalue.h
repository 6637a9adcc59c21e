#pragma once

#include "framework/core/trstring.h"

#include <QColor>

// One theme colour. The source text of the name is the colour's key in the
// settings and in every lookup by name; the translation is only shown.
class ColorValue
{
public:
    ColorValue() = default;
    ColorValue(const TrString& name, const QColor& color)
        : name(name)
        , color(color)
    {
    }

    TrString name;
    QColor color;
};
