/*
 * Works out one target measure, the average or the reference item's, and scales each item evenly
 * in both directions by target over own measure. The constructor only prepares the list and the
 * reference; finalize scales the items before the base class finalizes, so the base sees the
 * finished transforms.
 */
#include "app/commands/normalizescalecommand.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/itemlistutils.h"

#include <cmath>

NormalizeScaleCommand::NormalizeScaleCommand(QList<GraphicsItem*> items, NormalizeScale::ResizeRule rule,
                                             NormalizeScale::SizeSource source)
    : resizeRule(rule)
    , sizeSource(source)
{
    graphicsItemsRemoveChildren(items);
    // The caller's order picks the reference, before init sorts by depth.
    firstItem = items.value(0);
    init(std::move(items), QPointF());
}

void NormalizeScaleCommand::finalize()
{
    normalize();
    TransformCommand::finalize();
}

double NormalizeScaleCommand::measure(GraphicsItem* item) const
{
    switch (resizeRule) {
    case NormalizeScale::SameWidth:
        return item->worldBoundingRect().width();
    case NormalizeScale::SameHeight:
        return item->worldBoundingRect().height();
    case NormalizeScale::SameSize: {
        const QRectF rect = item->worldBoundingRect();
        return qMax(rect.width(), rect.height());
    }
    case NormalizeScale::SameScale: {
        const QTransform w = item->worldTransform();
        // Length of the transformed x unit vector, which rotation leaves alone: m11 = 0 and m12 =
        // 2 still give 2.
        return std::sqrt(w.m11() * w.m11() + w.m12() * w.m12());
    }
    }
    return 0;
}

void NormalizeScaleCommand::normalize()
{
    // Found in full before the first item changes. An empty list or a missing reference leaves it
    // 0, and nothing is scaled.
    double target = 0;
    if (sizeSource == NormalizeScale::Average) {
        for (GraphicsItem* item : std::as_const(items))
            target += measure(item);
        if (!items.isEmpty())
            target /= double(items.size());
    } else if (sizeSource == NormalizeScale::First && firstItem) {
        target = measure(firstItem);
    }
    // A target of 0 would shrink every item to the size floor.
    if (!std::isfinite(target) || target == 0)
        return;

    for (GraphicsItem* item : std::as_const(items)) {
        const double m = measure(item);
        // An item without a measure has no factor; it keeps its transform
        // rather than jumping to the scene origin.
        if (!std::isfinite(m) || m == 0)
            continue;
        // Both forms equal target / m: widths 50 and 150 average 100 and get the factors 2 and
        // about 0.67.
        const double factor = resizeRule == NormalizeScale::SameScale ? target / m : 1 + (target - m) / m;
        if (!std::isfinite(factor) || factor <= 0)
            continue;
        // Qt applies the left factor first, so the scaling happens in the item's own coordinates
        // and its origin stays put.
        setItemWorldTransform(item, QTransform::fromScale(factor, factor) * item->worldTransform());
    }
}
