#pragma once

#include "framework/actions/basecommand.h"

#include <QList>
#include <QSet>

class GraphicsItem;

// The base of every command that acts on a list of items. The scene store
// writes a command's items and the items it changed only as a side effect
// (refitted groups and their children).
class ItemBaseCommand : public BaseCommand
{
    Q_OBJECT

public:
    explicit ItemBaseCommand(QList<GraphicsItem*> items);

    const QList<GraphicsItem*>& getItems() const { return items; }
    // In no particular order.
    QList<GraphicsItem*> getIndirectlyChangedItems() const;

protected:
    QList<GraphicsItem*> items;
    // Only grows over repeated execute and undo.
    QSet<GraphicsItem*> indirectlyChangedItems;
};
