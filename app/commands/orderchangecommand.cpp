#include "app/commands/orderchangecommand.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "app/scene/itemlistutils.h"

OrderChangeCommand::OrderChangeCommand(GraphicsScene* scene, QList<GraphicsItem*> items, GraphicsItem* parent,
                                       const BigRational& begin, const BigRational& end)
    : ItemBaseCommand(std::move(items))
    , scene(scene)
    , newParent(parent)
    , begin(begin)
    , end(end)
{
    deletedGroups = groupsWithAllChildrenInItems(this->items, true, parent);
    deletedGroups.removeAll(parent);
    // A group the move empties is removed as a whole; its children move.
    for (GraphicsItem* group : std::as_const(deletedGroups))
        this->items.removeAll(group);
    graphicsItemsRemoveChildren(deletedGroups);

    for (GraphicsItem* group : std::as_const(deletedGroups))
        deletedGroupParents.append(group->parentItem());
    for (GraphicsItem* item : std::as_const(this->items)) {
        oldParents.append(item->parentItem());
        oldOrderValues.append(item->orderValue());
    }
}

OrderChangeCommand::~OrderChangeCommand()
{
    if (isDone())
        qDeleteAll(deletedGroups);
}

void OrderChangeCommand::execute()
{
    if (!valuesComputed) {
        // Computed once, so that a redo gives the items exactly the same
        // values the store already holds for them.
        const BigRational step = (end - begin) / BigRational(int(items.size() + 1));
        newOrderValues.clear();
        for (qsizetype i = 0; i < items.size(); ++i)
            newOrderValues.append(begin + BigRational(int(i + 1)) * step);
        valuesComputed = true;
    }

    for (qsizetype i = 0; i < items.size(); ++i)
        moveItem(items.at(i), newOrderValues.at(i), newParent);
    for (GraphicsItem* group : std::as_const(deletedGroups)) {
        if (group->scene())
            scene->QGraphicsScene::removeItem(group);
    }
    refitGroups();
    done = true;
}

void OrderChangeCommand::undo()
{
    for (qsizetype i = 0; i < deletedGroups.size(); ++i) {
        GraphicsItem* group = deletedGroups.at(i);
        if (GraphicsItem* parent = deletedGroupParents.at(i))
            group->setParentItem(parent);
        else
            scene->addItem(group, false);
    }
    for (qsizetype i = 0; i < items.size(); ++i)
        moveItem(items.at(i), oldOrderValues.at(i), oldParents.at(i));
    refitGroups();
    done = false;
}

void OrderChangeCommand::moveItem(GraphicsItem* item, const BigRational& value, GraphicsItem* parent)
{
    item->move(value, parent);
    // The scene leaves an item that keeps its place among its siblings
    // alone, value included; the new value still sorts it there, and the
    // store and later moves rely on it.
    if (item->orderValue() != value && item->parentItem() == parent)
        item->setOrderValue(value);
}

void OrderChangeCommand::refitGroups()
{
    // The parents of removed groups lost a child too.
    updateParentGroups(QList<GraphicsItem*>{newParent} + oldParents + deletedGroupParents, indirectlyChangedItems);
}

bool OrderChangeCommand::hasChanged() const
{
    return true;
}

QList<GraphicsItem*> OrderChangeCommand::getDeletedGroups() const
{
    return deletedGroups;
}
