#pragma once

#include "app/commands/transformcommand.h"

#include <QList>
#include <QPointF>

// Changes the opacity of items by a horizontal drag: 200 view pixels cover
// the whole range. Driven by the view like a transform drag, in view pixels;
// it changes no transform.
class OpacityCommand : public TransformCommand
{
    Q_OBJECT

public:
    OpacityCommand(QList<GraphicsItem*> items, QPointF startPoint);

    bool needsScreenSpaceUpdate() const override;
    using TransformCommand::update;
    void update(QPointF point) override;
    void finalize() override;
    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QList<double> endOpacities;
    QList<double> startOpacities;
    QPointF lastPoint;
};
