#pragma once

#include <QObject>

// The rules by which the normalize actions give items a common size. The
// setting "NormalizeSizeSource" keeps a SizeSource.
namespace NormalizeScale {
Q_NAMESPACE

// What is made equal: the measure compared across the items.
enum ResizeRule
{
    SameWidth = 0,
    SameHeight = 1,
    SameSize = 2,
    SameScale = 3,
};
Q_ENUM_NS(ResizeRule)

// Which size the items are scaled to.
enum SizeSource
{
    Average = 0,
    First = 1,
};
Q_ENUM_NS(SizeSource)
} // namespace NormalizeScale
