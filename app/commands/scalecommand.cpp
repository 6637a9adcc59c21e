#include "app/commands/scalecommand.h"

#include "app/scene/itemlistutils.h"

#include <cmath>

ScaleCommand::ScaleCommand(QList<GraphicsItem*> items, QPointF startPoint, QPointF origin, QPointF axis)
    : ScaleCommand(std::move(items), startPoint, origin.isNull() ? std::nullopt : std::optional<QPointF>(origin),
                   axis)
{
}

ScaleCommand::ScaleCommand(QList<GraphicsItem*> items, QPointF startPoint, std::optional<QPointF> fixedOrigin,
                           QPointF axis)
    : lastPoint(startPoint)
    , origin(fixedOrigin.value_or(QPointF()))
    , hasOrigin(fixedOrigin.has_value())
    , axis(axis)
{
    setTransformRelation(Local);
    if (hasOrigin)
        setFixedTransformOrigin(origin);
    init(std::move(items), startPoint);
}

void ScaleCommand::setOriginAndAxis(QPointF newOrigin, QPointF newAxis)
{
    origin = newOrigin;
    hasOrigin = true;
    axis = newAxis;
    currentTransform = QTransform::fromTranslate(origin.x(), origin.y());
}

void ScaleCommand::update(QPointF point)
{
    double factor = 0;
    if (!hasOrigin) {
        // A horizontal drag by dx makes the bounds 2 dx wider about the
        // frame's origin. Bounds without width give no measure to scale by.
        const double dx = point.x() - lastPoint.x();
        const double halfWidth = bounds.width() / 2;
        if (dx == 0)
            factor = 1;
        else if (halfWidth != 0)
            factor = (dx + halfWidth) / halfWidth;
    } else {
        // Brings the grabbed handle onto the pointer's projection on the axis.
        const QPointF offset = point - origin;
        const double axisLengthSquared = axis.x() * axis.x() + axis.y() * axis.y();
        if (axisLengthSquared != 0)
            factor = (axis.x() * offset.x() + axis.y() * offset.y()) / axisLengthSquared;
    }
    lastPoint = point;

    // Past the origin the scale would mirror or collapse the items: they
    // stay at the last positive factor.
    if (!(std::isfinite(factor) && factor > 0))
        return;
    TransformCommand::update(QTransform::fromScale(factor, factor));
    axis *= factor;
    bounds = graphicsItemsBounds(items);
}

void ScaleCommand::update(double factor)
{
    if (!(std::isfinite(factor) && factor > 0))
        return;
    TransformCommand::update(QTransform::fromScale(factor, factor));
}
