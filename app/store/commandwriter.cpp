#include "app/store/commandwriter.h"

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsitem.h"
#include "app/store/sceneserializer.h"
#include "app/store/sqlqueryutils.h"

Result<EmptyResultType> CommandWriter::firstExecute(ItemBaseCommand* command)
{
    return executed(command);
}

Result<EmptyResultType> CommandWriter::walk(const QList<GraphicsItem*>& items, const ItemOperation& operation)
{
    for (GraphicsItem* item : items) {
        if (!item)
            continue;
        Result<EmptyResultType> result = operation(item);
        if (result.isError())
            return result;
        result = walk(item->childItems(false), operation);
        if (result.isError())
            return result;
    }
    return Result<EmptyResultType>();
}

Result<EmptyResultType> CommandWriter::writeIndirectlyChangedItems(SceneSerializer& store, ItemBaseCommand* command)
{
    const QList<QString> columns{QStringLiteral("transform")};
    for (GraphicsItem* item : command->getIndirectlyChangedItems()) {
        const Result<EmptyResultType> result =
            store.updateItemAttributes(item, columns, {qvariantToString(QVariant::fromValue(item->transform()))});
        if (result.isError())
            return result;
    }
    return Result<EmptyResultType>();
}
