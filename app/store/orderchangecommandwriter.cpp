/*
 * Puts a step for the deleted groups in front of the inherited column write: both directions ask
 * the command for those groups, write them first and return early on an error, so the columns are
 * not touched after a failed group write.
 */
#include "app/store/orderchangecommandwriter.h"

#include "app/commands/itembasecommand.h"
#include "app/scene/graphicsitem.h"
#include "app/store/sceneserializer.h"
#include "framework/core/ovassert.h"

#include <QMetaObject>

OrderChangeCommandWriter::OrderChangeCommandWriter(SceneSerializer& store, QList<QString> columns,
                                                   ValueFunction values)
    : PropertyCommandWriter(store, std::move(columns), std::move(values))
{
}

Result<EmptyResultType> OrderChangeCommandWriter::executed(ItemBaseCommand* command)
{
    const Result<EmptyResultType> result = store.removeItems(walked(deletedGroups(command)));
    if (result.isError())
        return result;
    return writeProperties(command);
}

Result<EmptyResultType> OrderChangeCommandWriter::undone(ItemBaseCommand* command)
{
    const Result<EmptyResultType> result =
        walk(deletedGroups(command), [this](GraphicsItem* item) { return store.updateItem(item); });
    if (result.isError())
        return result;
    return writeProperties(command);
}

QList<GraphicsItem*> OrderChangeCommandWriter::deletedGroups(ItemBaseCommand* command)
{
    QList<GraphicsItem*> groups;
    // The getter is looked up by name at run time, so a renamed or non-invokable one still
    // compiles; it shows only here, as a false result with the list left empty. The direct
    // connection fills the list before the call returns.
    const bool found = QMetaObject::invokeMethod(command, "getDeletedGroups", Qt::DirectConnection,
                                                 Q_RETURN_ARG(QList<GraphicsItem*>, groups));
    OV_ASSERT(found, QStringLiteral("The order change command '%0' does not report its deleted groups.")
                         .arg(QString::fromUtf8(command->metaObject()->className())));
    return groups;
}
