#include "app/commands/deletecommand.h"

#include "app/commands/itemcommandutils.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/grouputils.h"

DeleteCommand::DeleteCommand(GraphicsScene* scene, GraphicsItem* item)
    : DeleteCommand(scene, QList<GraphicsItem*>{item})
{
}

DeleteCommand::DeleteCommand(GraphicsScene* scene, QList<GraphicsItem*> items)
    : ItemBaseCommand({})
    , scene(scene)
{
    // A group left without children is deleted with them, so that undo
    // brings it back with its children inside.
    this->items = items + groupsWithAllChildrenInItems(items, false, nullptr);
    ItemCommandUtils::recordPlacement(this->items, parents, worldTransforms);
}

DeleteCommand::~DeleteCommand()
{
    // While the delete is done the items belong to nobody else.
    if (isDone())
        qDeleteAll(items);
}

void DeleteCommand::execute()
{
    ItemCommandUtils::takeOut(scene, items, parents, indirectlyChangedItems);
    ItemBaseCommand::execute();
}

void DeleteCommand::undo()
{
    ItemCommandUtils::putIn(scene, items, parents, worldTransforms, false, indirectlyChangedItems);
    ItemBaseCommand::undo();
}
