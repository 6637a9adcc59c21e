#include "app/commands/croppancommand.h"

#include "app/commands/cropcommandutils.h"
#include "app/scene/graphicsimageitem.h"

#include <algorithm>

namespace {

void applyImageTransforms(const QList<GraphicsItem*>& items, const QList<QTransform>& transforms)
{
    for (qsizetype i = 0; i < items.size() && i < transforms.size(); ++i)
        static_cast<GraphicsImageItem*>(items.at(i))->setImageTransform(transforms.at(i));
}

// The part of `shift` (item coordinates) by which the image can slide under
// its crop without the crop reaching past the image's edge, where it would
// show an empty strip. A crop that already reaches past an edge is not
// pulled back, only kept from reaching further.
QPointF withinImage(const GraphicsImageItem& image, const QTransform& imageTransform, QPointF shift)
{
    const QSize size = image.getImageSize();
    bool invertible = false;
    const QTransform toImage = imageTransform.inverted(&invertible);
    if (size.width() <= 0 || size.height() <= 0 || !invertible)
        return shift;
    // In image coordinates the image is an upright rectangle, so the crop
    // lies inside it exactly when its bounding rectangle does.
    const QRectF crop = toImage.map(image.getImageBounds()).boundingRect();
    const QRectF pixels(QPointF(0, 0), QSizeF(size));
    // Sliding the image by `shift` moves the crop over it the other way.
    const QTransform linear(toImage.m11(), toImage.m12(), toImage.m21(), toImage.m22(), 0, 0);
    const QPointF moved = linear.map(-shift);
    auto clampAxis = [](double value, double low, double high) {
        return std::clamp(value, std::min(low, 0.0), std::max(high, 0.0));
    };
    const QPointF allowed(clampAxis(moved.x(), pixels.left() - crop.left(), pixels.right() - crop.right()),
                          clampAxis(moved.y(), pixels.top() - crop.top(), pixels.bottom() - crop.bottom()));
    if (allowed == moved)
        return shift;
    const QTransform back(imageTransform.m11(), imageTransform.m12(), imageTransform.m21(), imageTransform.m22(), 0, 0);
    return -back.map(allowed);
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
        const QPointF shift = withinImage(*image, newImageTransforms.at(i), toItem.map(point) - toItem.map(lastPoint));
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
