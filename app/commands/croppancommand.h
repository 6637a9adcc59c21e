/*
 * Pans step by step: each update adds the move since lastPoint to newImageTransforms and applies
 * it at once, which is why finalize has nothing left to do.
 */
#pragma once

#include "app/commands/transformcommand.h"

#include <QList>
#include <QTransform>

// Slides the images under their unchanged crops while the pointer moves.
class CropPanCommand : public TransformCommand
{
    Q_OBJECT

public:
    CropPanCommand(QList<GraphicsItem*> items, QPointF start);

    using TransformCommand::update;
    void update(QPointF point) override;
    void finalize() override;
    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QPointF lastPoint;
    QList<QTransform> oldImageTransforms;
    QList<QTransform> newImageTransforms;
};
