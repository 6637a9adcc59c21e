/*
 * Turns each cropped image item back into an uncropped one whose image transform is a plain
 * centring translation. The constructor records the old crops, execute works out the new state
 * from the item's present one, and undo puts the recorded state back.
 */
#include "app/commands/resetcropcommand.h"

#include "app/commands/cropcommandutils.h"
#include "app/scene/graphicsimageitem.h"
#include "framework/core/transformutils.h"

ResetCropCommand::ResetCropCommand(QList<GraphicsItem*> items)
{
    init(imageItemsOnly(items), QPointF(0, 0));
    // init sorts its list by depth, so the crops are recorded from the member, not the parameter,
    // to share its indices.
    recordCrops(this->items, oldCropPaths, oldImageTransforms);
}

void ResetCropCommand::execute()
{
    for (GraphicsItem* entry : std::as_const(items)) {
        auto* image = static_cast<GraphicsImageItem*>(entry);
        if (!image->hasImage())
            continue;
        const QSize size = image->getImageSize();
        QPainterPath whole;
        whole.addRect(QRectF(QPointF(float(-size.width() * 0.5f), float(-size.height() * 0.5f)), QSizeF(size)));
        // For a 400 x 300 image this corner is (200, 150), which is also the image's centre
        // measured from its top-left pixel.
        const QPointF c = whole.boundingRect().bottomRight();
        const QPointF o = image->getImageBounds().boundingRect().center();
        const QPointF m = image->getImageTransform().map(c);
        const QTransform shift = rotationAndScale(image->getImageTransform())
                                 * QTransform::fromTranslate(m.x() - o.x(), m.y() - o.y());
        setItemWorldTransform(image, shift * image->worldTransform());
        image->setImageBounds(whole);
        image->setImageTransform(QTransform::fromTranslate(-c.x(), -c.y()));
    }
    // finalize appends to the end transforms, so it runs only at the first execute, once the items
    // have moved.
    if (!finalized) {
        TransformCommand::finalize();
        finalized = true;
    }
    TransformCommand::execute();
}

void ResetCropCommand::undo()
{
    applyCrops(items, oldCropPaths, oldImageTransforms);
    TransformCommand::undo();
}

bool ResetCropCommand::hasChanged() const
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* image = static_cast<GraphicsImageItem*>(items.at(i));
        if (image->getImageBounds() != oldCropPaths.value(i) || image->getImageTransform() != oldImageTransforms.value(i))
            return true;
    }
    return false;
}
