#pragma once

#include "app/commands/transformcommand.h"

#include <QPainterPath>
#include <QSizeF>
#include <QTransform>

class GraphicsImageItem;

// Crop editing of one image: gizmo drags move the edges of the crop or the
// crop window over the image. Lives from the start to the end of crop
// editing; the view finishes it.
class GizmoCropCommand : public TransformCommand
{
    Q_OBJECT

public:
    explicit GizmoCropCommand(GraphicsImageItem* item);

    GraphicsImageItem* getItem() const { return item; }
    // At the start of a gizmo drag: the sides it moves (none: the window),
    // the scene point that stays and the press position.
    void setGizmoState(Edges handles, QPointF anchor, QPointF grab);

    using TransformCommand::update;
    void update(QPointF point) override;
    void finalize() override;
    bool autoFinish() const override;
    int negateParentTransformChanges() const override;
    void execute() override;
    void undo() override;
    bool hasChanged() const override;

private:
    GraphicsImageItem* item;
    QPainterPath oldCropPath;
    QTransform oldImageTransform;
    QPainterPath newCropPath;
    QTransform newImageTransform;
    Edges handles;
    QPointF anchor;
    QSizeF cropSize = QSizeF(-1, -1);
    QPointF grabOffset;
};
