/*
 * Switches the single item's name between the one read at construction and the simplified new one,
 * and reports a change only when the two differ.
 */
#include "app/commands/namecommand.h"

#include "app/scene/graphicsitem.h"

NameCommand::NameCommand(GraphicsItem* item, QString name)
    : ItemBaseCommand({item})
    , previousName(item->getName())
    , newName(name.simplified())
{
}

void NameCommand::execute()
{
    items.first()->setName(newName);
    BaseCommand::execute();
}

void NameCommand::undo()
{
    items.first()->setName(previousName);
    BaseCommand::undo();
}

bool NameCommand::hasChanged() const
{
    return previousName != newName;
}
