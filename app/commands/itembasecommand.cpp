/*
 * Stores the items a command acts on and copies its side-effect set into a fresh list on request.
 */
#include "app/commands/itembasecommand.h"

ItemBaseCommand::ItemBaseCommand(QList<GraphicsItem*> items)
    : items(std::move(items))
{
}

QList<GraphicsItem*> ItemBaseCommand::getIndirectlyChangedItems() const
{
    return QList<GraphicsItem*>(indirectlyChangedItems.cbegin(), indirectlyChangedItems.cend());
}
