#include "app/scene/itemlistutils.h"

#include "app/images/cacheutils.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemrowstore.h"

#include <QImage>
#include <QPainter>
#include <QSet>

#include <cmath>

#include <algorithm>

namespace {

using SiblingBefore = std::function<bool(const GraphicsItem*, const GraphicsItem*)>;

// Turns an order of siblings into the order of a depth-first walk of the
// item tree restricted to the listed items: an unlisted ancestor still
// decides where its listed descendants go.
void graphicsItemsSortHierarchically(QList<GraphicsItem*>& items, const SiblingBefore& before)
{
    // Siblings with equal keys (a pasted copy keeps its original's z-value,
    // order values may tie) must still compare one way, or the sort may
    // leave a listed child in front of its own ancestor. Which of the two
    // goes first does not matter.
    const auto siblingBefore = [&before](const GraphicsItem* x, const GraphicsItem* y) {
        if (before(x, y))
            return true;
        return !before(y, x) && std::less<const GraphicsItem*>()(x, y);
    };
    std::sort(items.begin(), items.end(), [&siblingBefore](GraphicsItem* a, GraphicsItem* b) {
        if (!a || !b)
            return !a && b;
        if (a == b || a->childOf(b))
            return false;
        if (b->childOf(a))
            return true;
        const QList<GraphicsItem*> ancestorsA = a->parentItems();
        const QList<GraphicsItem*> ancestorsB = b->parentItems();
        for (qsizetype i = ancestorsA.size() - 1; i >= 0; --i) {
            const qsizetype j = ancestorsB.indexOf(ancestorsA.at(i));
            if (j < 0)
                continue;
            const GraphicsItem* ca = i + 1 < ancestorsA.size() ? ancestorsA.at(i + 1) : a;
            const GraphicsItem* cb = j + 1 < ancestorsB.size() ? ancestorsB.at(j + 1) : b;
            return siblingBefore(ca, cb);
        }
        const GraphicsItem* ra = ancestorsA.isEmpty() ? a : ancestorsA.first();
        const GraphicsItem* rb = ancestorsB.isEmpty() ? b : ancestorsB.first();
        return siblingBefore(ra, rb);
    });
}

} // namespace

QList<qint64> graphicsItemsToId(const QList<GraphicsItem*>& items)
{
    QList<qint64> ids;
    ids.reserve(items.size());
    for (const GraphicsItem* item : items)
        ids.append(item->getId());
    return ids;
}

void graphicsItemsSortByDepth(QList<GraphicsItem*>& items)
{
    graphicsItemsSortHierarchically(items, [](const GraphicsItem* a, const GraphicsItem* b) {
        return a->zValue() < b->zValue();
    });
}

void graphicsItemsSortByOrder(QList<GraphicsItem*>& items, Qt::SortOrder order)
{
    if (order == Qt::AscendingOrder) {
        graphicsItemsSortHierarchically(items, [](const GraphicsItem* a, const GraphicsItem* b) {
            return a->orderValue() < b->orderValue();
        });
    } else {
        graphicsItemsSortHierarchically(items, [](const GraphicsItem* a, const GraphicsItem* b) {
            return b->orderValue() < a->orderValue();
        });
    }
}

void graphicsItemsSortByHierarchyDepth(QList<GraphicsItem*>& items, Qt::SortOrder order)
{
    // A null entry counts as shallower than any item.
    auto depth = [](const GraphicsItem* item) { return item ? item->getHierarchyDepth() : -1; };
    std::sort(items.begin(), items.end(), [&](const GraphicsItem* a, const GraphicsItem* b) {
        return order == Qt::AscendingOrder ? depth(a) < depth(b) : depth(b) < depth(a);
    });
}

void graphicsItemsSortById(QList<GraphicsItem*>& items, Qt::SortOrder order)
{
    std::sort(items.begin(), items.end(), [order](const GraphicsItem* a, const GraphicsItem* b) {
        return order == Qt::AscendingOrder ? a->getId() < b->getId() : b->getId() < a->getId();
    });
}

QRectF graphicsItemsBounds(const QList<GraphicsItem*>& items)
{
    QRectF bounds;
    for (const GraphicsItem* item : items)
        bounds = bounds | item->worldBoundingRect();
    return bounds;
}

QRectF graphicsItemsRelativeBounds(QList<GraphicsItem*> items)
{
    if (items.isEmpty())
        return QRectF();
    auto area = [](const GraphicsItem* item) {
        const QRectF rect = item->boundingRect();
        return rect.width() * rect.height();
    };
    std::sort(items.begin(), items.end(),
              [&area](const GraphicsItem* a, const GraphicsItem* b) { return area(a) > area(b); });

    const GraphicsItem* reference = items.first();
    bool invertible = false;
    QTransform toReference = reference->worldTransform().inverted(&invertible);
    if (!invertible)
        toReference = QTransform();

    QRectF result = reference->boundingRect();
    for (qsizetype i = 1; i < items.size(); ++i) {
        const GraphicsItem* item = items.at(i);
        result = result | (item->worldTransform() * toReference).mapRect(item->boundingRect());
    }
    return result;
}

void graphicsItemsRemoveChildren(QList<GraphicsItem*>& items)
{
    const QSet<GraphicsItem*> listed(items.cbegin(), items.cend());
    for (qsizetype i = 0; i < items.size();) {
        bool hasListedAncestor = false;
        for (GraphicsItem* ancestor = items.at(i) ? items.at(i)->parentItem() : nullptr; ancestor;
             ancestor = ancestor->parentItem()) {
            if (listed.contains(ancestor)) {
                hasListedAncestor = true;
                break;
            }
        }
        if (hasListedAncestor)
            items.removeAt(i);
        else
            ++i;
    }
}

void graphicsItemsIncludeChildren(QList<GraphicsItem*>& items)
{
    QSet<GraphicsItem*> all;
    forEachItemRecursive<GraphicsItem>(items, [&all](GraphicsItem* item) { all.insert(item); });
    items = QList<GraphicsItem*>(all.cbegin(), all.cend());
}

QList<GraphicsItem*> storeItems(QList<GraphicsItem*> items, const std::function<bool(GraphicsItem*, int)>& accept,
                                ItemRowStore& store, QList<Error>& errors)
{
    QSet<GraphicsItem*> skipped;
    QList<GraphicsItem*> stored;
    for (int i = 0; i < items.size(); ++i) {
        GraphicsItem* item = items.at(i);
        bool underSkipped = false;
        for (GraphicsItem* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
            if (skipped.contains(ancestor)) {
                underSkipped = true;
                break;
            }
        }
        if (underSkipped)
            continue;
        if (!accept(item, i)) {
            skipped.insert(item);
            continue;
        }
        const Result<qint64> result = store.storeItem(item, -1);
        if (result.isError()) {
            errors.append(result.error());
            skipped.insert(item);
            continue;
        }
        item->setId(result.value());
        stored.append(item);
    }
    return stored;
}

QImage graphicsItemRender(const GraphicsImageItem* item)
{
    if (!item)
        return QImage();
    const QRectF bounds = item->boundingRect();
    QImage result(int(std::ceil(bounds.width())), int(std::ceil(bounds.height())),
                  QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);

    ResourceHandle handle = item->getImage();
    handle.load();
    const QImage image = resourceToImage(handle);
    // An image that cannot be loaded leaves the picture transparent rather
    // than scaling by a zero width.
    if (image.isNull())
        return result;

    QPainter painter(&result);
    painter.translate(result.width() / 2.0, result.height() / 2.0);
    item->paintImage(&painter, image, image.size(), QRectF(), false);
    return result;
}

QImage graphicsItemsRender(QList<GraphicsItem*>& items, GraphicsScene& scene)
{
    const QRectF area = scene.sceneRect();
    QImage result(int(std::ceil(area.width())), int(std::ceil(area.height())), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return result;
    result.fill(Qt::transparent);

    graphicsItemsIncludeChildren(items);
    graphicsItemsSortByDepth(items);

    const double k = qMin(result.width() / area.width(), result.height() / area.height());
    QPainter painter(&result);
    painter.setWorldTransform(QTransform::fromTranslate(-area.left(), -area.top()) * QTransform::fromScale(k, k));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (GraphicsItem* item : std::as_const(items)) {
        if (item)
            scene.renderItem(&painter, item, area);
    }
    return result;
}
