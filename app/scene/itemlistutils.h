#pragma once

#include "app/scene/graphicsitem.h"
#include "framework/core/error.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QRectF>

#include <functional>
#include <map>

class GraphicsImageItem;
class GraphicsScene;
class ItemRowStore;
class QImage;

// Helpers over lists of scene items. None of them owns items or changes an
// item's place in the scene; lists taken by non-const reference are changed
// in place.

enum class GraphicsItemDepthDirection
{
    ParentsFirst,
    ChildrenFirst,
};

enum class GraphicsItemIterateFlag
{
    None = 0,
    TopLevelOnly = 1,
};
Q_DECLARE_FLAGS(GraphicsItemIterateFlags, GraphicsItemIterateFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsItemIterateFlags)

QList<qint64> graphicsItemsToId(const QList<GraphicsItem*>& items);

// Hierarchical orders: each item before its descendants, siblings (and the
// ancestors standing in for unlisted items) by the given key.
void graphicsItemsSortByDepth(QList<GraphicsItem*>& items);
void graphicsItemsSortByOrder(QList<GraphicsItem*>& items, Qt::SortOrder order);
// Plain orders.
void graphicsItemsSortByHierarchyDepth(QList<GraphicsItem*>& items, Qt::SortOrder order);
void graphicsItemsSortById(QList<GraphicsItem*>& items, Qt::SortOrder order);

// Union of the world bounding rectangles; null for an empty list.
QRectF graphicsItemsBounds(const QList<GraphicsItem*>& items);
// Bounds of all entries in the local coordinates of the largest entry.
QRectF graphicsItemsRelativeBounds(QList<GraphicsItem*> items);

// Drops every entry that has an ancestor among the entries.
void graphicsItemsRemoveChildren(QList<GraphicsItem*>& items);
// Replaces the list by the entries and all their descendants, each once, in
// no particular order.
void graphicsItemsIncludeChildren(QList<GraphicsItem*>& items);

// Stores new items with fresh ids, parents before children. The callback may
// prepare an entry and says whether to store it; a refused or failed entry
// takes its later-listed descendants with it. Failures are appended to
// errors. Returns the stored entries in list order.
QList<GraphicsItem*> storeItems(QList<GraphicsItem*> items, const std::function<bool(GraphicsItem*, int)>& accept,
                                ItemRowStore& store, QList<Error>& errors);

// Paints one image item at its own size, centred, clipped to its crop and
// without its world transform, opacity or border. Loads the full image
// synchronously on the calling thread.
QImage graphicsItemRender(const GraphicsImageItem* item);
// Paints the entries and their descendants, in depth order, into an image of
// the scene rectangle's size; the list is left expanded and sorted.
QImage graphicsItemsRender(QList<GraphicsItem*>& items, GraphicsScene& scene);

// Visits the entries and their descendants depth first, calling func on
// every visited T.
template <typename T, typename Func>
void forEachItemRecursive(const QList<GraphicsItem*>& items, Func func)
{
    for (GraphicsItem* item : items) {
        if (!item)
            continue;
        if (T* typed = dynamic_cast<T*>(item))
            func(typed);
        forEachItemRecursive<T>(item->childItems(false), func);
    }
}

// Visits the T items among the entries and their ancestors, once each, level
// by level in the given direction; within a level in the order they were met.
template <typename T, typename Func>
void forEachByHierarchyDepth(const QList<GraphicsItem*>& items, Func func, GraphicsItemDepthDirection direction)
{
    QHash<GraphicsItem*, int> levels;
    std::map<int, QList<T*>> buckets;
    QList<GraphicsItem*> chain;
    for (GraphicsItem* item : items) {
        if (!item || levels.contains(item))
            continue;
        // Walk up to the first ancestor with a known level (or the top), then
        // number the chain from the top down so ancestors are met first.
        chain.clear();
        int level = -1;
        for (GraphicsItem* current = item; current; current = current->parentItem()) {
            const auto known = levels.constFind(current);
            if (known != levels.constEnd()) {
                level = known.value();
                break;
            }
            chain.append(current);
        }
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            ++level;
            levels.insert(*it, level);
            if (T* typed = dynamic_cast<T*>(*it))
                buckets[level].append(typed);
        }
    }
    if (direction == GraphicsItemDepthDirection::ParentsFirst) {
        for (auto it = buckets.begin(); it != buckets.end(); ++it) {
            for (T* typed : it->second)
                func(typed);
        }
    } else {
        for (auto it = buckets.rbegin(); it != buckets.rend(); ++it) {
            for (T* typed : it->second)
                func(typed);
        }
    }
}

// Calls func on each non-null entry that is a T; with TopLevelOnly only on
// entries without a parent item.
template <typename T, typename Input, typename Func>
void graphicsItemsIterateByType(const QList<Input*>& items, Func func,
                                GraphicsItemIterateFlags flags = GraphicsItemIterateFlag::None)
{
    for (Input* item : items) {
        if (!item)
            continue;
        if ((flags & GraphicsItemIterateFlag::TopLevelOnly) && item->parentItem())
            continue;
        if (T* typed = dynamic_cast<T*>(item))
            func(typed);
    }
}

// The entries that are a T, as Output pointers, in list order.
template <typename Output, typename T, typename Input>
QList<Output*> graphicsItemsFilterByType(const QList<Input*>& items,
                                         GraphicsItemIterateFlags flags = GraphicsItemIterateFlag::None)
{
    QList<Output*> result;
    graphicsItemsIterateByType<T, Input>(
        items, [&result](T* typed) { result.append(static_cast<Output*>(typed)); }, flags);
    return result;
}
