#pragma once

#include "app/commands/scalecommand.h"

#include <QList>
#include <QPainterPath>
#include <QTransform>

// Zooms the images inside their unchanged crops around the point where the
// drag started.
class CropZoomCommand : public ScaleCommand
{
    Q_OBJECT

public:
    CropZoomCommand(QList<GraphicsItem*> items, QPointF start);

    using TransformCommand::update;
    void update(QPointF point) override;
    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    QPointF anchor;
    QList<QTransform> oldImageTransforms;
    QList<QTransform> newImageTransforms;
    QList<QPainterPath> oldCropPaths;
    QList<QPainterPath> newCropPaths;
};
