#include "app/scene/itemlistutils.h"

#include "app/images/cacheutils.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemrowstore.h"

#include <QHash>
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
//
// The walk is made on the tree of the listed items and their ancestors,
// each ancestor visited once. Sorting the list with a comparison that walks
// both ancestor chains cost the depth of the tree (squared) per comparison,
// which made a save of deeply nested groups crawl.
void graphicsItemsSortHierarchically(QList<GraphicsItem*>& items, const SiblingBefore& before)
{
    // Siblings with equal keys (a pasted copy keeps its original's z-value,
    // order values may tie) must still compare one way, so that the order
    // is total and the same however the list came. Which of the two goes
    // first does not matter.
    const auto siblingBefore = [&before](const GraphicsItem* x, const GraphicsItem* y) {
        if (before(x, y))
            return true;
        return !before(y, x) && std::less<const GraphicsItem*>()(x, y);
    };

    qsizetype nulls = 0;
    // How often each item is listed, and the children of every node of the
    // tree (null: the top level).
    QHash<const GraphicsItem*, qsizetype> listed;
    QHash<const GraphicsItem*, QList<GraphicsItem*>> children;
    QSet<const GraphicsItem*> known;
    for (GraphicsItem* item : std::as_const(items)) {
        if (!item) {
            ++nulls;
            continue;
        }
        ++listed[item];
        // Climb until the chain meets the part of the tree already known.
        for (GraphicsItem* node = item; node && !known.contains(node);) {
            known.insert(node);
            GraphicsItem* parent = node->parentItem();
            children[parent].append(node);
            node = parent;
        }
    }

    QList<GraphicsItem*> sorted;
    sorted.reserve(items.size());
    for (qsizetype i = 0; i < nulls; ++i)
        sorted.append(nullptr);
    // Depth first, each node before its children, siblings by siblingBefore.
    // A leaf has no entry in `children`; it is given an empty one.
    QList<std::pair<const GraphicsItem*, qsizetype>> path;
    const auto enter = [&](const GraphicsItem* node) {
        QList<GraphicsItem*>& list = children[node];
        std::sort(list.begin(), list.end(), siblingBefore);
        path.append({node, 0});
    };
    enter(nullptr);
    while (!path.isEmpty()) {
        const GraphicsItem* parent = path.last().first;
        const qsizetype next = path.last().second++;
        const QList<GraphicsItem*>& list = children[parent];
        if (next >= list.size()) {
            path.removeLast();
            continue;
        }
        GraphicsItem* node = list.at(next);
        for (qsizetype i = listed.value(node); i > 0; --i)
            sorted.append(node);
        enter(node);
    }
    items = sorted;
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
    // The depths are found once, each ancestor chain climbed only as far as
    // a node whose depth is known: asking each item for its depth in every
    // comparison cost the depth of the tree per comparison. The sort sees
    // the same comparisons as before and so leaves equal depths in the same
    // order. A null entry counts as shallower than any item.
    QHash<const GraphicsItem*, int> known;
    QList<const GraphicsItem*> chain;
    const auto depthOf = [&](const GraphicsItem* item) {
        if (!item)
            return -1;
        chain.clear();
        int depth = -1;
        for (const GraphicsItem* node = item; node; node = node->parentItem()) {
            const auto found = known.constFind(node);
            if (found != known.constEnd()) {
                depth = found.value();
                break;
            }
            chain.append(node);
        }
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            known.insert(*it, ++depth);
        return depth;
    };
    QList<std::pair<int, GraphicsItem*>> keyed;
    keyed.reserve(items.size());
    for (GraphicsItem* item : std::as_const(items))
        keyed.append({depthOf(item), item});
    std::sort(keyed.begin(), keyed.end(), [order](const auto& a, const auto& b) {
        return order == Qt::AscendingOrder ? a.first < b.first : b.first < a.first;
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        items[i] = keyed.at(i).second;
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
    // Kept in place in one pass: removing each child where it stands shifted
    // the rest of the list for every one of thousands of children.
    items.removeIf([&listed](GraphicsItem* item) {
        for (GraphicsItem* ancestor = item ? item->parentItem() : nullptr; ancestor;
             ancestor = ancestor->parentItem()) {
            if (listed.contains(ancestor))
                return true;
        }
        return false;
    });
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
