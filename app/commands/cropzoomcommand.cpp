/*
 * Zooms images inside crops that stay put on the canvas. Each update lets ScaleCommand scale the
 * items, then rewrites crop and image transform in the new item coordinates, building on the
 * previous update's values.
 */
#include "app/commands/cropzoomcommand.h"

#include "app/commands/cropcommandutils.h"
#include "app/scene/graphicsimageitem.h"

CropZoomCommand::CropZoomCommand(QList<GraphicsItem*> items, QPointF start)
    : ScaleCommand(items, start, QPointF(0, 0), QPointF(0, 0))
    , anchor(start)
{
    setGroupTransform(false);
    // Only images zoom; the per-item lists of the base stay aligned.
    for (qsizetype i = this->items.size() - 1; i >= 0; --i) {
        if (!dynamic_cast<GraphicsImageItem*>(this->items.at(i))) {
            this->items.removeAt(i);
            startTransforms.removeAt(i);
            currentTransforms.removeAt(i);
        }
    }
    listItems();
    recordCrops(this->items, oldCropPaths, oldImageTransforms);
    newCropPaths = oldCropPaths;
    newImageTransforms = oldImageTransforms;
}

void CropZoomCommand::update(QPointF point)
{
    QList<QPointF> anchorsBefore;
    QList<QTransform> worldsBefore;
    // Has to be read before ScaleCommand::update changes the world transforms.
    for (GraphicsItem* item : std::as_const(items)) {
        worldsBefore.append(item->worldTransform());
        anchorsBefore.append(item->worldTransform().inverted().map(anchor));
    }
    ScaleCommand::update(point);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* image = static_cast<GraphicsImageItem*>(items.at(i));
        const QTransform world = image->worldTransform();
        // Leads from old item coordinates through the canvas to new ones. If the scale doubles
        // about the origin, a crop of 0 to 100 becomes 0 to 50 and covers the same canvas area.
        const QTransform keep = worldsBefore.at(i) * world.inverted();
        newCropPaths[i] = keep.map(newCropPaths.at(i));
        image->setImageBounds(newCropPaths.at(i));
        const QPointF anchorNow = world.inverted().map(anchor);
        // Slides the image so that the point under the anchor stays there: in that example an
        // anchor at 40 now maps to 20, a shift of -20.
        const QPointF shift = anchorNow - anchorsBefore.at(i);
        newImageTransforms[i] = newImageTransforms.at(i) * QTransform::fromTranslate(shift.x(), shift.y());
        image->setImageTransform(newImageTransforms.at(i));
    }
}

void CropZoomCommand::execute()
{
    applyCrops(items, newCropPaths, newImageTransforms);
    TransformCommand::execute();
}

void CropZoomCommand::undo()
{
    applyCrops(items, oldCropPaths, oldImageTransforms);
    TransformCommand::undo();
}

bool CropZoomCommand::hasChanged() const
{
    return oldImageTransforms != newImageTransforms || oldCropPaths != newCropPaths;
}
