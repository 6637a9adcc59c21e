/*
 * Turns a given direction, or the first drag that is long enough, into one mirror matrix and hands
 * it to TransformCommand::update.
 */
#include "app/commands/flipcommand.h"

#include <QtMath>

namespace {

// How far the pointer must travel, in view pixels, before the flip picks a
// direction.
constexpr double FlipThreshold = 10.0;

QTransform mirror(FlipCommand::FlipDirection direction)
{
    switch (direction) {
    case FlipCommand::Horizontal:
        return QTransform::fromScale(-1, 1);
    case FlipCommand::Vertical:
        return QTransform::fromScale(1, -1);
    }
    return QTransform();
}

} // namespace

FlipCommand::FlipCommand(QList<GraphicsItem*> items, QPointF startPoint)
    : TransformCommand(std::move(items), startPoint)
{
}

FlipCommand::FlipCommand(QList<GraphicsItem*> items, FlipDirection direction)
    : TransformCommand(std::move(items), QPointF())
{
    flip(direction);
}

void FlipCommand::flip(FlipDirection direction)
{
    TransformCommand::update(mirror(direction));
}

void FlipCommand::update(QPointF point)
{
    if (flipped)
        return;
    const QPointF d = point - startPoint;
    // The larger distance wins and a tie goes to vertical: a drag of (12, 8) flips horizontally,
    // (12, 12) vertically, and (9, 9) does nothing yet.
    if (qAbs(d.x()) > FlipThreshold && qAbs(d.x()) > qAbs(d.y())) {
        flipped = true;
        flip(Horizontal);
    } else if (qAbs(d.y()) > FlipThreshold) {
        flipped = true;
        flip(Vertical);
    }
}

bool FlipCommand::needsScreenSpaceUpdate() const
{
    // The threshold in update is meant in view pixels, so it must not shrink or grow with the
    // zoom.
    return true;
}
