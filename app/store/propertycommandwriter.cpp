/*
 * Both directions end in writeProperties, which hands the command's items to the store in one call
 * and goes on to the indirectly changed items only if that succeeds.
 */
#include "app/store/propertycommandwriter.h"

#include "app/commands/itembasecommand.h"
#include "app/store/sceneserializer.h"

PropertyCommandWriter::PropertyCommandWriter(SceneSerializer& store, QList<QString> columns, ValueFunction values)
    : store(store)
    , columns(std::move(columns))
    , values(std::move(values))
{
}

Result<EmptyResultType> PropertyCommandWriter::executed(ItemBaseCommand* command)
{
    return writeProperties(command);
}

Result<EmptyResultType> PropertyCommandWriter::undone(ItemBaseCommand* command)
{
    return writeProperties(command);
}

Result<EmptyResultType> PropertyCommandWriter::writeProperties(ItemBaseCommand* command)
{
    QList<GraphicsItem*> items = command->getItems();
    // The store's default loop hands every entry to the value function, so nulls have to go first.
    items.removeAll(nullptr);
    const Result<EmptyResultType> result = store.updateItemsAttributes(items, columns, values);
    if (result.isError())
        return result;
    return writeIndirectlyChangedItems(store, command);
}
