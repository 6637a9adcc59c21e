#include "app/scene/hiddenimages.h"

#include "app/scene/graphicsimageitem.h"

#include <QGraphicsScene>

#include <algorithm>

namespace {

// How many opaque rectangles an item is compared with: a pile that a load
// places at one point needs one, a collage a few, and more would make the
// walk cost the product of the items and the pictures shown.
constexpr qsizetype KeptCovers = 8;

double area(const QRectF& rect)
{
    return rect.width() * rect.height();
}

} // namespace

QList<GraphicsImageItem*> imagesHiddenIn(QGraphicsScene* scene, const QRectF& rect,
                                         const QTransform& deviceTransform)
{
    QList<GraphicsImageItem*> hidden;
    if (!scene || rect.isEmpty())
        return hidden;
    // Largest first.
    QList<QRectF> covers;
    const QList<QGraphicsItem*> items =
        scene->items(rect, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder, deviceTransform);
    for (QGraphicsItem* item : items) {
        auto* image = dynamic_cast<GraphicsImageItem*>(item);
        if (!image)
            continue;
        const QRectF shown = image->sceneBoundingRect();
        const bool covered = std::any_of(covers.cbegin(), covers.cend(),
                                         [&shown](const QRectF& cover) { return cover.contains(shown); });
        if (covered) {
            hidden.append(image);
            continue;
        }
        const QRectF opaque = image->paintedOpaqueSceneRect();
        if (opaque.isEmpty())
            continue;
        if (covers.size() == KeptCovers) {
            if (area(opaque) <= area(covers.constLast()))
                continue;
            covers.removeLast();
        }
        const auto at = std::upper_bound(covers.begin(), covers.end(), opaque,
                                         [](const QRectF& a, const QRectF& b) { return area(a) > area(b); });
        covers.insert(at, opaque);
    }
    return hidden;
}
