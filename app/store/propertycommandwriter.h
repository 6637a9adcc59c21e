#pragma once

#include "app/store/commandwriter.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

// Writes the few columns a property command changes, for each of the
// command's own items (never their children), read from the items as they
// are now: the same write serves execution, redo and undo.
class PropertyCommandWriter : public CommandWriter
{
public:
    // One value per column, in the columns' order.
    using ValueFunction = std::function<QList<QVariant>(GraphicsItem*)>;

    PropertyCommandWriter(SceneSerializer& store, QList<QString> columns, ValueFunction values);

    Result<EmptyResultType> executed(ItemBaseCommand* command) override;
    Result<EmptyResultType> undone(ItemBaseCommand* command) override;

protected:
    // The columns of the command's items, then the side effects.
    Result<EmptyResultType> writeProperties(ItemBaseCommand* command);

    SceneSerializer& store;
    const QList<QString> columns;
    const ValueFunction values;
};
