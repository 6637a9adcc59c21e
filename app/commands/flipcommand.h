#pragma once

#include "app/commands/transformcommand.h"

// Mirrors items across the vertical or horizontal line through the centre of
// their bounds, in scene axes. Interactively, the first drag of more than 10
// view pixels picks the direction, and the action flips only once.
class FlipCommand : public TransformCommand
{
public:
    enum FlipDirection
    {
        Horizontal = 0,
        Vertical = 1,
    };

    // The interactive flip; startPoint in view pixels.
    FlipCommand(QList<GraphicsItem*> items, QPointF startPoint);
    // Flips at once.
    FlipCommand(QList<GraphicsItem*> items, FlipDirection direction);

    void flip(FlipDirection direction);

    using TransformCommand::update;
    // point in view pixels.
    void update(QPointF point) override;
    bool needsScreenSpaceUpdate() const override;

private:
    bool flipped = false;
};
