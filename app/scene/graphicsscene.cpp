#include "app/scene/graphicsscene.h"

#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/indexdepth.h"
#include "app/scene/scenecommands.h"
#include "app/scene/sceneviewinterface.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"

#include <QGraphicsView>
#include <QPainter>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <private/qgraphicsitem_p.h>

#include <algorithm>
#include <cmath>
#include <limits>

GraphicsScene::GraphicsScene(QObject* parent, CommandHandler& handler, SceneCommands& commands)
    : QGraphicsScene(parent)
    , commandHandler(handler)
    , sceneCommands(commands)
{
    QGraphicsScene::setSceneRect(QRectF(0, 0, 1, 1));
    childLists.insert(nullptr, ChildList());
    // The store persists commands, not scene signals; after any of them the
    // canvas may have grown and must be repainted. After an undo or redo, or
    // a command that took items away, the rectangle is fitted to the items
    // that are left: an undone paste leaves no empty band to export or fit.
    connect(&commandHandler, &CommandHandler::commandsExecuted, this,
            [this](const QList<BaseCommand*>&, CommandHandler::ExecuteType type) {
                if (type != CommandHandler::Execute || itemsLeft)
                    sceneRectRefit = true;
                itemsLeft = false;
                sceneRectDirty = true;
                forgetEnteredItems();
                update();
            });
}

GraphicsScene::~GraphicsScene()
{
    // QGraphicsScene deletes the remaining items after this destructor; by
    // then the items no longer see a GraphicsScene and leave the tables alone.
    itemList.clear();
    selection.clear();
    childLists.clear();
    itemsById.clear();
}

int GraphicsScene::lowerBound(const ChildList& list, const BigRational& value)
{
    const auto it = std::lower_bound(list.cbegin(), list.cend(), value,
                                     [](const GraphicsItem* item, const BigRational& v) {
                                         return item->m_orderValue < v;
                                     });
    return int(it - list.cbegin());
}

int GraphicsScene::indexOf(const ChildList& list, const GraphicsItem* item)
{
    // Siblings may share a value, so search from the first equal one.
    for (int i = lowerBound(list, item->m_orderValue); i < list.size(); ++i) {
        if (list.at(i) == item)
            return i;
        if (item->m_orderValue < list.at(i)->m_orderValue)
            break;
    }
    // A value changed behind the scene's back: fall back to a scan.
    return int(list.indexOf(const_cast<GraphicsItem*>(item)));
}

void GraphicsScene::initOrderValues(GraphicsItem* item)
{
    const double z = item->zValue();
    if (z == std::numeric_limits<double>::lowest()) {
        highestZValue += 1.0;
        item->setZValue(highestZValue);
    } else if (z >= highestZValue) {
        highestZValue = z;
    }

    if (item->m_orderValue <= BigRational(0)) {
        const ChildList& siblings = childLists[item->parentItem()];
        if (siblings.isEmpty())
            item->m_orderValue = BigRational(1);
        else
            item->m_orderValue = siblings.last()->m_orderValue + BigRational(1);
    }
}

bool GraphicsScene::canRegister(const GraphicsItem* item) const
{
    if (item->getId() == GraphicsItem::InvalidId)
        return true;
    const GraphicsItem* existing = itemsById.value(item->getId(), nullptr);
    if (existing && existing != item) {
        ovassert::fail("registerItem", "!itemsById.value(item->getId(), nullptr)",
                       QStringLiteral("Trying to register an item with an id that already exists!"));
        return false;
    }
    return true;
}

bool GraphicsScene::canRegisterSubtree(const GraphicsItem* item) const
{
    QList<GraphicsItem*> entering = item->childItems(true);
    entering.prepend(const_cast<GraphicsItem*>(item));
    QSet<qint64> ids;
    for (const GraphicsItem* entry : entering) {
        if (!entry || entry->getId() == GraphicsItem::InvalidId)
            continue;
        if (!canRegister(entry))
            return false;
        if (ids.contains(entry->getId())) {
            ovassert::fail("registerItem", "!itemsById.value(item->getId(), nullptr)",
                           QStringLiteral("Trying to register an item with an id that already exists!"));
            return false;
        }
        ids.insert(entry->getId());
    }
    return true;
}

void GraphicsScene::registerItem(GraphicsItem* item)
{
    OV_ASSERT(item->orderValue() > 0, "An item is added to the scene before its order value was initialized!");
    OV_ASSERT(!itemsById.value(item->getId(), nullptr), "Trying to register an item with an id that already exists!");

    // Items without an id stay out of the id table: -1 names no item.
    if (item->getId() != GraphicsItem::InvalidId)
        itemsById.insert(item->getId(), item);
    itemList.append(item);

    GraphicsItem* parent = item->parentItem();
    const int index = lowerBound(childLists[parent], item->m_orderValue);
    emit itemAboutToBeAdded(index, parent);
    childLists[parent].insert(index, item);

    sceneRectDirty = true;
    if (onlyEnteredSinceMeasure)
        enteredSinceMeasure.append(item);
    if (itemList.size() >= nextIndexDepthCheck)
        fitIndexDepth();
    emit itemAdded(item);
    emit itemCountChanged(int(itemList.size()));
}

void GraphicsScene::fitIndexDepth()
{
    // Qt picks the depth of its spatial index once, from the item count when
    // the index is first built, and keeps it. A scene that filled up item by
    // item (a load, a paste) was indexed while it held a few items, and then
    // keeps a few leaves holding thousands of items each: moving or resizing
    // an item takes it out of its leaves by a scan, so moving them all grew
    // with the square of their number. The depth is looked at again as the
    // count doubles, and as the scene's rectangle grows or shrinks twofold
    // (Qt rebuilds the index for a new rectangle anyway); each look costs the
    // count, so over a load they add up to a constant per item.
    //
    // The depth for the count alone (one leaf or more per item) suits small
    // items; items that each span much of the scene would fill a share of
    // all leaves each, and the index would grow with the square of their
    // number (10,000 groups nested around one picture took 350 MB), so the
    // depth also follows the items' extents.
    nextIndexDepthCheck = itemList.size() * 2;
    const QRectF area = sceneRect();
    indexFittedArea = area.width() * area.height();
    QList<QRectF> rects;
    rects.reserve(itemList.size());
    for (const GraphicsItem* item : itemList.list())
        rects.append(item->sceneBoundingRect());
    const int wanted = indexdepth::fitting(rects, area, &indexFittedListed);
    indexFittedCount = itemList.size();
    // Before Qt first builds its index it sizes it for the count itself:
    // only a shallower depth has to be asked for then.
    const int current = bspTreeDepth();
    if (current == 0 ? wanted < indexdepth::deepestFor(itemList.size()) : wanted != current)
        setBspTreeDepth(wanted);
}

void GraphicsScene::prepareBulkChange(const QList<GraphicsItem*>& items)
{
    // Until Qt first builds its index every item waits in a plain list.
    const int depth = bspTreeDepth();
    if (depth == 0 || indexFittedCount <= 0 || items.isEmpty())
        return;
    const qsizetype count = itemList.size();
    const double listed = indexFittedListed * double(count) / double(indexFittedCount);
    const qsizetype enough = indexdepth::changesWorthRebuild(count, listed, depth);
    if (enough > count)
        return;

    // Counts the items that will change, each once, and stops as soon as
    // they are enough: a small change in a large scene costs little here.
    QSet<const QGraphicsItem*> seen;
    QList<const QGraphicsItem*> pending(items.cbegin(), items.cend());
    while (!pending.isEmpty() && seen.size() < enough) {
        const QGraphicsItem* item = pending.takeLast();
        if (!item || item->scene() != this || seen.contains(item))
            continue;
        seen.insert(item);
        for (const QGraphicsItem* child : item->childItems())
            pending.append(child);
    }
    if (seen.size() < enough)
        return;

    // Setting a new depth is the one public way to make Qt drop every leaf
    // at once; the depth itself stays.
    setBspTreeDepth(depth + 1);
    setBspTreeDepth(depth);
    ++droppedIndexes;
}

void GraphicsScene::unregisterItem(GraphicsItem* item)
{
    emit itemAboutToBeRemoved(item);

    if (!childLists.isEmpty()) {
        if (item->getId() != GraphicsItem::InvalidId)
            OV_ASSERT(itemsById.value(item->getId(), nullptr),
                      "Trying to unregister an item with an id that wasn't registered!");
        // The children leave right after the item and find no list here.
        childLists.remove(item);
    }

    const auto byId = itemsById.find(item->getId());
    if (byId != itemsById.end() && byId.value() == item)
        itemsById.erase(byId);

    if (itemList.remove(item)) {
        itemsLeft = true;
        // Only look a list up: creating one under a departing parent would
        // leave an entry behind for a pointer about to be freed.
        const auto siblings = childLists.find(item->parentItem());
        if (siblings != childLists.end()) {
            const int index = indexOf(siblings.value(), item);
            if (index >= 0)
                siblings.value().removeAt(index);
        }
    }

    sceneRectDirty = true;
    forgetEnteredItems();
    emit itemRemoved(item);
    emit itemCountChanged(int(itemList.size()));
}

void GraphicsScene::registerSelected(GraphicsItem* item, bool selected)
{
    if (selected)
        selection.append(item);
    else
        selection.remove(item);
    emit itemSelected(item, selected);
}

void GraphicsScene::addItem(GraphicsItem* item, bool asCommand)
{
    if (!item)
        return;
    if (asCommand) {
        addItems({item}, true);
        return;
    }

    OV_ASSERT(item->getId() != GraphicsItem::InvalidId,
              "Adding an item that has no id set! The id has to be set by the item creator (should correspond to "
              "the id in the database).");

    GraphicsItem* parent = item->parentItem();
    if (!parent) {
        if (item->scene() != this) {
            if (!canRegisterSubtree(item))
                return;
            QGraphicsScene::addItem(item);
        }
    } else if (!parent->scene()) {
        OV_ASSERT(item->parentItem()->scene(), "Trying to add a child of an item that is not in the scene is not supported.");
    }
    setCleared(false);
}

void GraphicsScene::addItems(const QList<GraphicsItem*>& items, bool asCommand)
{
    if (asCommand) {
        commandHandler.execute(sceneCommands.createAddCommand(this, items));
        return;
    }
    for (GraphicsItem* item : items)
        addItem(item, false);
}

void GraphicsScene::move(GraphicsItem* item, const BigRational& orderValue, GraphicsItem* newParent)
{
    if (!item)
        return;
    GraphicsItem* oldParent = item->parentItem();
    const auto oldList = childLists.find(oldParent);
    const int oldIndex = oldList == childLists.end() ? -1 : indexOf(oldList.value(), item);
    OV_ASSERT(oldIndex >= 0, "Moving an item that is not registered in this scene.");
    if (oldIndex < 0)
        return;
    // A parent outside this scene, the item itself or one of its descendants
    // would break the hierarchy (Qt refuses the parent and the lists would
    // no longer match it).
    const bool validParent = !newParent || (newParent->scene() == this && newParent != item && !newParent->childOf(item));
    OV_ASSERT(validParent, "Moving an item under a parent that cannot hold it.");
    if (!validParent)
        return;

    const int newIndex = lowerBound(childLists[newParent], orderValue);
    if (newIndex == oldIndex && newParent == oldParent)
        return;

    emit itemAboutToMove(item, newIndex, newParent);

    childLists[oldParent].removeAt(oldIndex);

    const QTransform world = item->worldTransform();
    item->m_orderValue = orderValue;
    item->QGraphicsObject::setParentItem(newParent);
    item->setWorldTransform(world);

    const int insertAt = (newParent == oldParent && newIndex > oldIndex) ? newIndex - 1 : newIndex;
    childLists[newParent].insert(insertAt, item);

    emit itemMoved(item, oldIndex, oldParent);
}

void GraphicsScene::clear()
{
    emit aboutToClear();

    const ChildList topLevel = childLists.value(nullptr);
    itemList.clear();
    selection.clear();
    childLists.clear();
    itemsById.clear();

    for (GraphicsItem* item : topLevel) {
        QGraphicsScene::removeItem(item);
        item->deleteLater();
    }
    QGraphicsScene::clear();

    setCleared(true);
    nextIndexDepthCheck = FirstIndexDepthCheck;
    indexFittedArea = 0.0;
    highestZValue = 0.0;
    lowestZValue = -1.0;
    QGraphicsScene::setSceneRect(QRectF(0, 0, 1, 1));
    sceneRectRefit = false;
    itemsLeft = false;

    // The camera goes back to the origin with the scene; a scene without a
    // view (tests, tools) simply has no camera to reset.
    QObject* owner = parent();
    if (auto* view = dynamic_cast<SceneViewInterface*>(owner)) {
        view->setTransform(QTransform(), false);
    } else if (auto* plainView = qobject_cast<QGraphicsView*>(owner)) {
        plainView->setTransform(QTransform(), false);
    }
    if (auto* graphicsView = qobject_cast<QGraphicsView*>(owner))
        graphicsView->viewport()->repaint();

    childLists.insert(nullptr, ChildList());
}

GraphicsItem* GraphicsScene::getById(qint64 id) const
{
    return itemsById.value(id, nullptr);
}

QList<GraphicsItem*> GraphicsScene::itemsFromIds(const QList<qint64>& ids) const
{
    QList<GraphicsItem*> result;
    result.reserve(ids.size());
    for (qint64 id : ids) {
        if (GraphicsItem* item = itemsById.value(id, nullptr))
            result.append(item);
    }
    return result;
}

QList<GraphicsItem*> GraphicsScene::items(const QRectF& rect) const
{
    QList<GraphicsItem*> result;
    const QList<QGraphicsItem*> found =
        QGraphicsScene::items(rect, Qt::IntersectsItemShape, Qt::DescendingOrder, QTransform());
    for (QGraphicsItem* item : found) {
        if (GraphicsItem* graphicsItem = dynamic_cast<GraphicsItem*>(item))
            result.append(graphicsItem);
    }
    return result;
}

const QList<GraphicsItem*>& GraphicsScene::topLevelItems() const
{
    static const ChildList none;
    const auto it = childLists.constFind(nullptr);
    return it == childLists.constEnd() ? none : it.value();
}

QList<GraphicsItem*> GraphicsScene::childItems(const GraphicsItem* parent) const
{
    return childLists.value(parent);
}

const QList<GraphicsItem*>& GraphicsScene::selectedItemsOrAll() const
{
    return selection.isEmpty() ? itemList.list() : selection.list();
}

const QList<GraphicsItem*>& GraphicsScene::selectedItemsOrAllTopLevel() const
{
    return selection.isEmpty() ? topLevelItems() : selection.list();
}

QRectF GraphicsScene::selectionBounds() const
{
    QRectF bounds;
    for (const GraphicsItem* item : selection.list())
        bounds |= item->worldBoundingRect();
    return bounds;
}

QRectF GraphicsScene::itemsBoundingRect() const
{
    // QGraphicsScene's own asks for the items in stacking order, and its sort
    // compares two items by walking up to their common ancestor: with groups
    // nested deep that is a walk up the chain for each of n log n comparisons,
    // at each lock of the view (every save) and each refit. A union does not
    // depend on the order, so the index's list is taken as it is.
    QRectF bounds;
    const QList<QGraphicsItem*> all = QGraphicsScene::items(Qt::SortOrder(-1));
    for (const QGraphicsItem* item : all)
        bounds |= item->sceneBoundingRect();
    return bounds;
}

void GraphicsScene::updateSceneRect()
{
    QRectF grown = sceneRect() | itemsBoundingRect();
    if (sceneRectRefit && !itemList.isEmpty()) {
        // An empty scene keeps its last rectangle until items come back.
        grown = itemsBoundingRect();
        sceneRectRefit = false;
    }
    applyGrownSceneRect(grown);
    onlyEnteredSinceMeasure = true;
}

void GraphicsScene::applyGrownSceneRect(const QRectF& grown)
{
    if (grown != sceneRect()) {
        QGraphicsScene::setSceneRect(grown);
        setCleared(false);
        update();
        const double area = grown.width() * grown.height();
        if (itemList.size() >= FirstIndexDepthCheck && (area > 2 * indexFittedArea || 2 * area < indexFittedArea))
            fitIndexDepth();
    }
    sceneRectDirty = false;
    enteredSinceMeasure.clear();
}

void GraphicsScene::growSceneRectForPaint()
{
    if (!onlyEnteredSinceMeasure || sceneRectRefit) {
        updateSceneRect();
        return;
    }
    QRectF grown = sceneRect();
    for (const GraphicsItem* item : std::as_const(enteredSinceMeasure))
        grown |= item->sceneBoundingRect();
    applyGrownSceneRect(grown);
}

void GraphicsScene::forgetEnteredItems()
{
    enteredSinceMeasure.clear();
    onlyEnteredSinceMeasure = false;
}

void GraphicsScene::setSceneRect(const QRectF& rect)
{
    QGraphicsScene::setSceneRect(rect);
    setCleared(false);
}

QPointF GraphicsScene::optimizeCanvas()
{
    if (!cleared) {
        const QRectF bounds = itemsBoundingRect();
        if (bounds != sceneRect()) {
            QGraphicsScene::setSceneRect(bounds);
            setCleared(false);
            update();
        }
    }
    return QPointF(0, 0);
}

void GraphicsScene::setCleared(bool value)
{
    if (cleared == value)
        return;
    cleared = value;
    emit clearedChanged(cleared);
}

void GraphicsScene::setRelinkText(const QList<QString>& lines)
{
    relinkText = lines;
    update();
}

void GraphicsScene::markImageInUse(GraphicsImageItem* image)
{
    imagesInUse.append(image);
}

void GraphicsScene::notePaintedImage(const QRectF& deviceRect)
{
    const QRectF overlap = deviceRect & lastPaintedImage;
    const double smaller = std::min(deviceRect.width() * deviceRect.height(),
                                    lastPaintedImage.width() * lastPaintedImage.height());
    if (smaller > 0 && overlap.width() * overlap.height() * 2 >= smaller)
        ++stackedImages;
    lastPaintedImage = deviceRect;
}

int GraphicsScene::takeStackedImages()
{
    lastPaintedImage = QRectF();
    return std::exchange(stackedImages, 0);
}

QList<QPointer<GraphicsImageItem>> GraphicsScene::takeImagesInUse()
{
    QList<QPointer<GraphicsImageItem>> taken = std::exchange(imagesInUse, {});
    for (const QPointer<GraphicsImageItem>& image : std::as_const(taken)) {
        if (image && image->scene() == this)
            image->m_markedInUse = false;
    }
    return taken;
}

void GraphicsScene::queueOutOfViewCheck(GraphicsImageItem* image)
{
    outOfViewChecks.append(image);
    if (outOfViewCheckQueued)
        return;
    outOfViewCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Taken whole first: a check may queue another, which waits for
            // the next turn as it would have on its own.
            const QList<QPointer<GraphicsImageItem>> taken = std::exchange(outOfViewChecks, {});
            outOfViewCheckQueued = false;
            for (const QPointer<GraphicsImageItem>& image : taken) {
                if (image)
                    image->runOutOfViewCheck();
            }
        },
        Qt::QueuedConnection);
}

void GraphicsScene::renderItem(QPainter* painter, GraphicsItem* item, const QRectF& exposedRect)
{
    const QTransform saved = painter->worldTransform();
    const QTransform itemToScene = item->sceneTransform();
    painter->setWorldTransform(itemToScene * saved);

    QStyleOptionGraphicsItem option;
    QGraphicsItemPrivate::get(item)->initStyleOption(&option, itemToScene, QRegion(exposedRect.toRect()), false);
    item->paintDirect(painter, &option);

    painter->setWorldTransform(saved);
}

void GraphicsScene::isolateItems(const QList<GraphicsItem*>& items)
{
    if (items.isEmpty()) {
        for (GraphicsItem* item : itemList.list())
            item->setVisible(true);
        return;
    }
    QSet<GraphicsItem*> shown;
    for (GraphicsItem* item : items) {
        if (!item)
            continue;
        shown.insert(item);
        for (GraphicsItem* ancestor : item->parentItems())
            shown.insert(ancestor);
    }
    for (GraphicsItem* item : itemList.list())
        item->setVisible(shown.contains(item));
}

void GraphicsScene::drawBackground(QPainter* painter, const QRectF& rect)
{
    if (cleared)
        return;
    if (sceneRectDirty)
        growSceneRectForPaint();
    // Until a theme gives the canvas its colour the viewport's own
    // background shows; an invalid colour would fill black.
    if (!sceneColors.canvasColor.isValid())
        return;
    const QRectF area = sceneRect().intersected(rect).adjusted(-1, -1, 1, 1);
    painter->fillRect(area, sceneColors.canvasColor);
}
