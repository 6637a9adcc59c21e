#pragma once

#include "app/commands/transformcommand.h"

#include <optional>

// Scales items uniformly: by a horizontal drag about the frame's origin, by
// a gizmo handle about a fixed origin, or by a pinch factor.
class ScaleCommand : public TransformCommand
{
public:
    // origin (0, 0) means none; axis runs from the origin to the grabbed
    // handle. Points in scene coordinates.
    ScaleCommand(QList<GraphicsItem*> items, QPointF startPoint, QPointF origin = QPointF(),
                 QPointF axis = QPointF());
    // With an origin given, it is the fixed point wherever it lies, the
    // scene origin included; without one the horizontal-drag rule holds.
    ScaleCommand(QList<GraphicsItem*> items, QPointF startPoint, std::optional<QPointF> origin, QPointF axis);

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
    bool hasOrigin = false;
    QPointF axis;
};
