#pragma once

#include "app/commands/transformcommand.h"

// Scales items uniformly: by a horizontal drag about the frame's origin, by
// a gizmo handle about a fixed origin, or by a pinch factor.
class ScaleCommand : public TransformCommand
{
public:
    // origin (0, 0) means none; axis runs from the origin to the grabbed
    // handle. Points in scene coordinates.
    ScaleCommand(QList<GraphicsItem*> items, QPointF startPoint, QPointF origin = QPointF(),
                 QPointF axis = QPointF());

    // Another gizmo handle was grabbed while the command is current.
    void setOriginAndAxis(QPointF origin, QPointF axis);

    using TransformCommand::update;
    void update(QPointF point) override;
    // A pinch step. A factor that is not finite and positive is ignored: a
    // pinch can report 0, which would collapse the items.
    void update(double factor);

private:
    QPointF lastPoint;
    QPointF origin;
    QPointF axis;
};
