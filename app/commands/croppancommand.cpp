#include "app/commands/croppancommand.h"

#include "app/commands/cropcommandutils.h"
#include "app/scene/graphicsimageitem.h"

namespace {

void applyImageTransforms(const QList<GraphicsItem*>& items, const QList<QTransform>& transforms)
{
    for (qsizetype i = 0; i < items.size() && i < transforms.size(); ++i)
        static_cast<GraphicsImageItem*>(items.at(i))->setImageTransform(transforms.at(i));
}

} // namespace

CropPanCommand::CropPanCommand(QList<GraphicsItem*> items, QPointF start)
    : lastPoint(start)
{
    init(imageItemsOnly(items), start);
    QList<QPainterPath> paths;
    recordCrops(this->items, paths, oldImageTransforms);
    newImageTransforms = oldImageTransforms;
}

void CropPanCommand::update(QPointF point)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto* image = static_cast<GraphicsImageItem*>(items.at(i));
        const QTransform toItem = image->worldTransform().inverted();
        const QPointF shift = toItem.map(point) - toItem.map(lastPoint);
        newImageTransforms[i] = newImageTransforms.at(i) * QTransform::fromTranslate(shift.x(), shift.y());
        image->setImageTransform(newImageTransforms.at(i));
    }
    lastPoint = point;
}

void CropPanCommand::finalize()
{
}

void CropPanCommand::execute()
{
    applyImageTransforms(items, newImageTransforms);
    done = true;
}

void CropPanCommand::undo()
{
    applyImageTransforms(items, oldImageTransforms);
    done = false;
}

bool CropPanCommand::hasChanged() const
{
    return oldImageTransforms != newImageTransforms;
}
