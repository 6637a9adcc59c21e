/*
 * Edits an image's crop while keeping the item's origin at the crop's centre. setGizmoState
 * records the drag's start, update turns each pointer position into a new crop rectangle, and
 * finalize stores the result that execute puts back.
 */
#include "app/commands/gizmocropcommand.h"

#include "app/scene/graphicsimageitem.h"

#include <algorithm>

GizmoCropCommand::GizmoCropCommand(GraphicsImageItem* item)
    : TransformCommand({item}, QPointF(0, 0))
    , item(item)
    , oldCropPath(item->getImageBounds())
    , oldImageTransform(item->getImageTransform())
{
    setGroupTransform(false);
}

void GizmoCropCommand::setGizmoState(Edges newHandles, QPointF newAnchor, QPointF grab)
{
    handles = newHandles;
    anchor = newAnchor;
    const QRectF crop = item->getImageBounds().boundingRect();
    cropSize = crop.size();
    // Kept in item coordinates, from the pressed spot to the crop's centre, so the window doesn't
    // jump to the pointer when a drag begins.
    grabOffset = crop.center() - item->worldTransform().inverted().map(grab);
}

void GizmoCropCommand::update(QPointF point)
{
    // Worked out anew on each call, because the previous update moved the item and with it these
    // coordinates.
    const QTransform toItem = item->worldTransform().inverted();
    const QPointF a = toItem.map(anchor);
    const QPointF b = toItem.map(point);
    const QRectF o = item->getImageBounds().boundingRect();
    const QRectF frame = item->boundingRect();
    QRectF r;
    if (handles) {
        // The size from the drag's start holds for an axis that no handle moves.
        r = QRectF(o.topLeft(), cropSize);
        if (handles & TopEdge) {
            r.setY(b.y());
            r.setHeight(a.y() - b.y());
        } else if (handles & BottomEdge) {
            r.setY(a.y());
            r.setHeight(b.y() - a.y());
        }
        if (handles & LeftEdge) {
            r.setX(b.x());
            r.setWidth(a.x() - b.x());
        } else if (handles & RightEdge) {
            r.setX(a.x());
            r.setWidth(b.x() - a.x());
        }
        r = r & frame;
        r.setWidth(std::max(r.width(), 2.0));
        r.setHeight(std::max(r.height(), 2.0));
    } else {
        r = QRectF(QPointF(0, 0), o.size());
        // The window is pushed back inside the frame without resizing: 40 wide in a frame from 0
        // to 100, a wanted x of 80 becomes 60.
        r.moveTopLeft(b + grabOffset - QPointF(o.width() / 2, o.height() / 2));
        if (r.y() < frame.y())
            r.moveTop(frame.y());
        else if (r.bottom() > frame.bottom())
            r.moveTop(frame.bottom() - r.height());
        if (r.x() < frame.x())
            r.moveLeft(frame.x());
        else if (r.right() > frame.right())
            r.moveLeft(frame.right() - r.width());
    }
    // The item's origin stays at the centre of the crop: the item moves by d
    // and the crop and the image by -d, so the image keeps its place.
    const QPointF d = r.center() - o.center();
    QPainterPath path;
    path.addRect(r.translated(-d));
    TransformCommand::update(QTransform::fromTranslate(d.x(), d.y()));
    item->setImageBounds(path);
    item->setImageTransform(item->getImageTransform() * QTransform::fromTranslate(-d.x(), -d.y()));
}

void GizmoCropCommand::finalize()
{
    // Read from the item, since update writes its results there and not into the command.
    newCropPath = item->getImageBounds();
    newImageTransform = item->getImageTransform();
    TransformCommand::finalize();
}

bool GizmoCropCommand::autoFinish() const
{
    return false;
}

int GizmoCropCommand::negateParentTransformChanges() const
{
    return 1;
}

void GizmoCropCommand::execute()
{
    item->setImageTransform(newImageTransform);
    item->setImageBounds(newCropPath);
    TransformCommand::execute();
}

void GizmoCropCommand::undo()
{
    item->setImageTransform(oldImageTransform);
    item->setImageBounds(oldCropPath);
    TransformCommand::undo();
}

bool GizmoCropCommand::hasChanged() const
{
    return newCropPath != oldCropPath || newImageTransform != oldImageTransform;
}
