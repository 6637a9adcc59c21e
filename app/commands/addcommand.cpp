/*
 * Takes items in and out of a scene by handing them, with the parents and world transforms
 * recorded at construction, to putIn on execute and to takeOut on undo.
 */
#include "app/commands/addcommand.h"

#include "app/commands/itemcommandutils.h"
#include "app/scene/graphicsitem.h"

AddCommand::AddCommand(GraphicsScene* scene, GraphicsItem* item)
    : AddCommand(scene, QList<GraphicsItem*>{item})
{
}

AddCommand::AddCommand(GraphicsScene* scene, QList<GraphicsItem*> items)
    : ItemBaseCommand(std::move(items))
    , scene(scene)
{
    // The parameter has been moved into the base class by now, so only this->items still holds the
    // list.
    ItemCommandUtils::recordPlacement(this->items, parents, worldTransforms);
}

AddCommand::~AddCommand()
{
    // Until the add is done the items belong to nobody else.
    if (isUndone())
        qDeleteAll(items);
}

void AddCommand::execute()
{
    ItemCommandUtils::putIn(scene, items, parents, worldTransforms, true, indirectlyChangedItems);
    ItemBaseCommand::execute();
}

void AddCommand::undo()
{
    ItemCommandUtils::takeOut(scene, items, parents, indirectlyChangedItems);
    ItemBaseCommand::undo();
}
