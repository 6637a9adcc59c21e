/*
 * Crops images to the rectangle between the start point and the last point given to update. The
 * constructor records the old crops, finalize computes and applies the new ones, and execute and
 * undo write either set back by index.
 */
#include "app/commands/cropcommand.h"

#include "app/commands/cropcommandutils.h"
#include "app/scene/graphicsimageitem.h"
#include "framework/core/transformutils.h"

CropCommand::CropCommand(QList<GraphicsItem*> items, QPointF start)
    : currentPoint(start)
{
    init(imageItemsOnly(items), start);
    // Recorded after init, which puts the items in hierarchy order.
    recordCrops(this->items, oldCropPaths, oldImageTransforms);
}

void CropCommand::update(QPointF point)
{
    currentPoint = point;
}

void CropCommand::finalize()
{
    // The rectangle from the start point to the current point, whichever
    // way it was dragged.
    const QRectF dragged = QRectF(startPoint, currentPoint).normalized();
    for (GraphicsItem* item : std::as_const(items)) {
        auto* image = static_cast<GraphicsImageItem*>(item);
        const QPainterPath crop = image->getImageBounds();
        QPainterPath dragPath;
        dragPath.addRect(dragged);
        QPainterPath q = image->worldTransform().inverted().map(dragPath);
        // A rectangle that lies apart from the crop becomes an empty path, which leaves that image
        // as it was.
        if (q.intersects(crop))
            q = q.intersected(crop);
        else if (!crop.contains(q))
            q = QPainterPath();
        if (!q.isEmpty()) {
            const QTransform turn = rotation(image->worldTransform());
            q = turn.map(q);
            const QPointF shift = recentringShift(crop, q);
            q.translate(shift);
            // Qt applies the left factor first. m leads from old item coordinates to new ones, so
            // its inverse goes before the world transform and m after the image transform; the two
            // cancel out on the canvas.
            const QTransform m = turn * QTransform::fromTranslate(shift.x(), shift.y());
            setItemWorldTransform(image, m.inverted() * image->worldTransform());
            image->setImageBounds(q);
            image->setImageTransform(image->getImageTransform() * m);
        }
        // Skipped images are recorded too, so the lists stay in step with items.
        newCropPaths.append(image->getImageBounds());
        newImageTransforms.append(image->getImageTransform());
    }
    TransformCommand::finalize();
}

void CropCommand::execute()
{
    applyCrops(items, newCropPaths, newImageTransforms);
    TransformCommand::execute();
}

void CropCommand::undo()
{
    applyCrops(items, oldCropPaths, oldImageTransforms);
    TransformCommand::undo();
}

bool CropCommand::hasChanged() const
{
    return oldCropPaths != newCropPaths || oldImageTransforms != newImageTransforms;
}

int CropCommand::negateParentTransformChanges() const
{
    return 1;
}
