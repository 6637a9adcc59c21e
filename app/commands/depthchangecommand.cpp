/*
 * Restacks items with new z-values taken from the ends of the range the scene keeps track of. The
 * first execute does the real work: bringToFront or sendToBack fills items and oldZValues side by
 * side, and the resulting values go into newZValues. The three lists share one index, by which
 * later executes and undo switch between the two states.
 */
#include "app/commands/depthchangecommand.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"

#include <QSet>

#include <algorithm>

namespace {

// What hangs below a requested item moves with it, so neither counts as something in the way.
QSet<GraphicsItem*> withDescendants(const QList<GraphicsItem*>& items)
{
    QSet<GraphicsItem*> covered;
    forEachItemRecursive<GraphicsItem>(items, [&covered](GraphicsItem* item) { covered.insert(item); });
    return covered;
}

} // namespace

DepthChangeCommand::DepthChangeCommand(GraphicsScene* scene, QList<GraphicsItem*> items, ChangeType type)
    : ItemBaseCommand({})
    , requestedItems(std::move(items))
    , scene(scene)
    , changeType(type)
{
    graphicsItemsSortByDepth(requestedItems);
}

void DepthChangeCommand::execute()
{
    // Redo puts the recorded values back instead of choosing again, so it gives the same result
    // even if the scene's highest and lowest values have moved on.
    if (applied) {
        for (qsizetype i = 0; i < items.size(); ++i)
            items.at(i)->setZValue(newZValues.at(i));
        done = true;
        return;
    }

    const QList<GraphicsItem*> requested = requestedItems;
    // Stacking order, not z-values, is what the user sees: new values that
    // leave every item where it stood (an item already in front of its
    // siblings, whose value a child of another group outnumbers, or ties)
    // are taken back, so that the command reports no change and makes no
    // undo step.
    const QList<QGraphicsItem*> stackingBefore = stacking();
    const double highest = scene ? scene->getHighestZValue() : 0.0;
    const double lowest = scene ? scene->getLowestZValue() : 0.0;
    if (changeType == BringToFront)
        bringToFront(requested);
    else if (changeType == SendToBack)
        sendToBack(requested);
    // items can be non-empty only after a call that found a scene, so scene needs no null check
    // here.
    if (!items.isEmpty() && stacking() == stackingBefore) {
        for (qsizetype i = 0; i < items.size(); ++i)
            items.at(i)->setZValue(oldZValues.at(i));
        scene->setHighestZValue(highest);
        scene->setLowestZValue(lowest);
        // With both lists empty, newZValues stays empty as well and hasChanged compares equal.
        items.clear();
        oldZValues.clear();
    }
    for (GraphicsItem* item : std::as_const(items))
        newZValues.append(item->zValue());
    applied = true;
    done = true;
}

void DepthChangeCommand::undo()
{
    for (qsizetype i = 0; i < items.size(); ++i)
        items.at(i)->setZValue(oldZValues.at(i));
    done = false;
}

bool DepthChangeCommand::hasChanged() const
{
    return oldZValues != newZValues;
}

QList<QGraphicsItem*> DepthChangeCommand::stacking() const
{
    // The qualified call is needed because GraphicsScene has an items() of its own.
    return scene ? scene->QGraphicsScene::items(Qt::AscendingOrder) : QList<QGraphicsItem*>();
}

void DepthChangeCommand::bringToFront(const QList<GraphicsItem*>& requested)
{
    if (requested.isEmpty() || !scene)
        return;
    // The first item after the constructor's sort sets the bar, and a tie counts as above: with a
    // threshold of 3, an outside item at 3 is enough to go on.
    const double threshold = requested.constFirst()->zValue();
    const QSet<GraphicsItem*> covered = withDescendants(requested);
    const QList<GraphicsItem*>& all = scene->items();
    const bool anythingAbove = std::any_of(all.cbegin(), all.cend(), [&](GraphicsItem* item) {
        return !covered.contains(item) && item->zValue() >= threshold;
    });
    if (!anythingAbove)
        return;

    // Ancestors come along, so that a raised child's group comes to the
    // front among its own siblings too.
    double z = scene->getHighestZValue();
    forEachByHierarchyDepth<GraphicsItem>(
        requested,
        [this, &z](GraphicsItem* item) {
            items.append(item);
            oldZValues.append(item->zValue());
            // Raised before use: from a highest of 10, the first two items visited get 11 and 12,
            // and 12 is stored.
            z += 1;
            item->setZValue(z);
        },
        GraphicsItemDepthDirection::ParentsFirst);
    scene->setHighestZValue(z);
}

void DepthChangeCommand::sendToBack(const QList<GraphicsItem*>& requested)
{
    if (requested.isEmpty() || !scene)
        return;
    const double threshold = requested.constLast()->zValue();
    const QSet<GraphicsItem*> covered = withDescendants(requested);
    const QList<GraphicsItem*>& all = scene->items();
    const bool anythingBelow = std::any_of(all.cbegin(), all.cend(), [&](GraphicsItem* item) {
        return !covered.contains(item) && item->zValue() <= threshold;
    });
    if (!anythingBelow)
        return;

    const QSet<GraphicsItem*> requestedSet(requested.cbegin(), requested.cend());
    double z = scene->getLowestZValue();
    double last = z;
    forEachByHierarchyDepth<GraphicsItem>(
        requested,
        [this, &z, &last, &requestedSet](GraphicsItem* item) {
            // Groups stay where they are; only the items sink within them.
            if (!requestedSet.contains(item))
                return;
            items.append(item);
            oldZValues.append(item->zValue());
            // Used before it is lowered, unlike in bringToFront: from a lowest of -3, two items
            // get -3 and -4, and -5 is stored for the next call.
            item->setZValue(z);
            last = z;
            z -= 1;
        },
        GraphicsItemDepthDirection::ParentsFirst);
    scene->setLowestZValue(last - 1);
}
