#pragma once

#include "app/commands/transformcommand.h"

class GraphicsScene;
class AlignmentSource;

// Moves items with the pointer, freely, locked to an axis, or snapping the
// selection's edges to those of nearby items. Children move with the items.
class MoveCommand : public TransformCommand
{
public:
    enum SnapMode
    {
        NoSnap = 0,
        // Locked to the horizontal or the vertical line through the base.
        AxisSnap = 1,
        // Edges aligned with nearby items, or one alignment padding away.
        NeighbourSnap = 2,
    };

    // startPoint in scene coordinates.
    MoveCommand(AlignmentSource* view, GraphicsScene* scene, QList<GraphicsItem*> items, QPointF startPoint,
                SnapMode snapMode = NoSnap);

    // Switching modes mid-drag re-bases the axis lock on where the pointer is.
    void setSnapMode(SnapMode mode);
    SnapMode getSnapMode() const { return snapMode; }

    using TransformCommand::update;
    void update(QPointF point) override;
    int negateParentTransformChanges() const override;

private:
    QPointF axisSnapDelta(QPointF point);
    QPointF neighbourSnapDelta(QPointF point);

    AlignmentSource* view;
    GraphicsScene* scene;
    QPointF lastPoint;
    QPointF moveStart;
    QPointF snapBase;
    QPointF snapOffset;
    SnapMode snapMode;
};
