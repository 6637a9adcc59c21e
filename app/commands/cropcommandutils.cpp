/*
 * Filters selections down to images and saves or restores their crops. recordCrops and applyCrops
 * cast without a check, so their list must hold image items only, in the same order for both
 * calls.
 */
#include "app/commands/cropcommandutils.h"

#include "app/scene/graphicsimageitem.h"

QList<GraphicsItem*> imageItemsOnly(const QList<GraphicsItem*>& items)
{
    QList<GraphicsItem*> images;
    for (GraphicsItem* item : items) {
        if (dynamic_cast<GraphicsImageItem*>(item))
            images.append(item);
    }
    return images;
}

void recordCrops(const QList<GraphicsItem*>& images, QList<QPainterPath>& paths, QList<QTransform>& transforms)
{
    paths.clear();
    transforms.clear();
    for (GraphicsItem* item : images) {
        auto* image = static_cast<GraphicsImageItem*>(item);
        paths.append(image->getImageBounds());
        transforms.append(image->getImageTransform());
    }
}

void applyCrops(const QList<GraphicsItem*>& images, const QList<QPainterPath>& paths,
                const QList<QTransform>& transforms)
{
    // Stops at the shortest list; images beyond it are left alone.
    for (qsizetype i = 0; i < images.size() && i < paths.size() && i < transforms.size(); ++i) {
        auto* image = static_cast<GraphicsImageItem*>(images.at(i));
        image->setImageTransform(transforms.at(i));
        image->setImageBounds(paths.at(i));
    }
}

QPointF recentringShift(const QPainterPath& oldCrop, const QPainterPath& newCrop)
{
    const QRectF o = oldCrop.boundingRect();
    const QRectF n = newCrop.boundingRect();
    // On one axis, old bounds of 0 to 100 and new ones of 0 to 40 have centres 50 and 20, giving a
    // shift of 30.
    return QPointF(o.x() + o.width() / 2 - (n.x() + n.width() / 2), o.y() + o.height() / 2 - (n.y() + n.height() / 2));
}
