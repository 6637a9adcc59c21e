#pragma once

#include "app/commands/transformcommand.h"

#include <QList>
#include <QPainterPath>
#include <QTransform>

// Crops the images to a rectangle dragged on the canvas. Nothing changes
// while dragging; finalize crops every image the rectangle meets, re-centred
// so that the item's origin stays at the centre of its crop and the image
// keeps its place on the canvas.
class CropCommand : public TransformCommand
{
    Q_OBJECT

public:
    CropCommand(QList<GraphicsItem*> items, QPointF start);

    using TransformCommand::update;
    void update(QPointF point) override;
    void finalize() override;
    void execute() override;
    void undo() override;
    bool hasChanged() const override;
    int negateParentTransformChanges() const override;

private:
    QPointF currentPoint;
    QList<QTransform> oldImageTransforms;
    QList<QTransform> newImageTransforms;
    QList<QPainterPath> oldCropPaths;
    QList<QPainterPath> newCropPaths;
};
