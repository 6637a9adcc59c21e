#pragma once

#include <QObject>

namespace NormalizeScale {
Q_NAMESPACE

// Which size the normalize actions scale the selection to.
enum SizeSource
{
    Average = 0,
    First = 1,
};
Q_ENUM_NS(SizeSource)
} // namespace NormalizeScale
