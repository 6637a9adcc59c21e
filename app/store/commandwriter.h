#pragma once

#include "framework/core/result.h"

#include <QList>

#include <functional>

class GraphicsItem;
class ItemBaseCommand;
class SceneSerializer;

// Mirrors one kind of undo command into the scene store. A writer reads the
// current values from the items themselves, so after an execution or a redo
// it writes the new state and after an undo the old one; only commands that
// add, delete or re-parent items need different writes in the two
// directions. Writers keep no state between calls and never revert: the
// command saver owns the transaction around them.
class CommandWriter
{
public:
    virtual ~CommandWriter() = default;

    // The first execution of a command; the same as any later one.
    virtual Result<EmptyResultType> firstExecute(ItemBaseCommand* command);
    // An execution or a redo.
    virtual Result<EmptyResultType> executed(ItemBaseCommand* command) = 0;
    virtual Result<EmptyResultType> undone(ItemBaseCommand* command) = 0;

protected:
    using ItemOperation = std::function<Result<EmptyResultType>(GraphicsItem*)>;

    // Applies the operation to each item and, after it succeeded, to the
    // item's children, depth first; stops at the first failure.
    static Result<EmptyResultType> walk(const QList<GraphicsItem*>& items, const ItemOperation& operation);
    // The items and their descendants in the order walk visits them.
    static QList<GraphicsItem*> walked(const QList<GraphicsItem*>& items);
    // Writes the transform of the items the command changed as a side effect
    // (groups refitted around the changed items).
    static Result<EmptyResultType> writeIndirectlyChangedItems(SceneSerializer& store, ItemBaseCommand* command);
};
