#pragma once

#include "app/commands/transformcommand.h"

#include <QList>
#include <QPainterPath>
#include <QTransform>

// Shows the whole image again around the part that was shown, which keeps
// its place; the item's origin is the image centre again.
class ResetCropCommand : public TransformCommand
{
    Q_OBJECT

public:
    explicit ResetCropCommand(QList<GraphicsItem*> items);

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QList<QPainterPath> oldCropPaths;
    QList<QTransform> oldImageTransforms;
    bool finalized = false;
};
