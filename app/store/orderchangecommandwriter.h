#pragma once

#include "app/store/propertycommandwriter.h"

// Writes a change of parent and order position. The groups the change
// emptied and removed from the scene are marked deleted before the moved
// items are written, and made live again before an undo writes them back.
//
// The groups come from the command's getDeletedGroups(), which the order
// command declares Q_INVOKABLE, returning QList<GraphicsItem*>.
class OrderChangeCommandWriter : public PropertyCommandWriter
{
public:
    OrderChangeCommandWriter(SceneSerializer& store, QList<QString> columns, ValueFunction values);

    Result<EmptyResultType> executed(ItemBaseCommand* command) override;
    Result<EmptyResultType> undone(ItemBaseCommand* command) override;

private:
    static QList<GraphicsItem*> deletedGroups(ItemBaseCommand* command);
};
