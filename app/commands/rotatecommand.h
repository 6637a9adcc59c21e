#pragma once

#include "app/commands/transformcommand.h"

// Turns items about the centre of their bounds (a single item about its own
// origin) as the pointer circles the pivot, optionally in 45-degree steps.
class RotateCommand : public TransformCommand
{
public:
    // startPoint in scene coordinates.
    RotateCommand(QList<GraphicsItem*> items, QPointF startPoint);

    void setSnapping(bool value) { snapping = value; }
    // Re-bases the rotation on the items' current bounds and the given point,
    // dropping the frame's turn; the items stay where they are.
    void resetCurrentTransform(QPointF point);

    using TransformCommand::update;
    void update(QPointF point) override;

private:
    bool snapping = false;
    QPointF pivot;
    // Takes out the start angle so that the items do not jump when the drag
    // starts.
    QTransform angleOffset;
};
