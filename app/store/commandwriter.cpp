/*
 * Gives command writers a shared way to visit item trees and to store side effects on other items.
 * walk() goes depth first, parent before children, and stops at the first error; walked() uses it
 * to collect the items into a list in that same order.
 */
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
        // A null entry is passed over and does not count as a failure.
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

QList<GraphicsItem*> CommandWriter::walked(const QList<GraphicsItem*>& items)
{
    QList<GraphicsItem*> order;
    // The result can be dropped, as this operation does not fail.
    walk(items, [&order](GraphicsItem* item) {
        order.append(item);
        return Result<EmptyResultType>();
    });
    return order;
}

Result<EmptyResultType> CommandWriter::writeIndirectlyChangedItems(SceneSerializer& store, ItemBaseCommand* command)
{
    const QList<QString> columns{QStringLiteral("transform")};
    return store.updateItemsAttributes(command->getIndirectlyChangedItems(), columns, [](GraphicsItem* item) {
        return QList<QVariant>{qvariantToString(QVariant::fromValue(item->transform()))};
    });
}
