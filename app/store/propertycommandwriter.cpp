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
    for (GraphicsItem* item : command->getItems()) {
        if (!item)
            continue;
        const Result<EmptyResultType> result = store.updateItemAttributes(item, columns, values(item));
        if (result.isError())
            return result;
    }
    return writeIndirectlyChangedItems(store, command);
}
