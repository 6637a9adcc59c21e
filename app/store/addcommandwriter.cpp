/*
 * Stores an add by writing the command's items with their descendants, and its undo by marking the
 * same set removed. Both directions then write the transforms of items the command changed
 * indirectly, a step that an earlier error skips.
 */
#include "app/store/addcommandwriter.h"

#include "app/commands/itembasecommand.h"
#include "app/store/sceneserializer.h"

AddCommandWriter::AddCommandWriter(SceneSerializer& store)
    : store(store)
{
}

Result<EmptyResultType> AddCommandWriter::executed(ItemBaseCommand* command)
{
    return writeItems(command);
}

Result<EmptyResultType> AddCommandWriter::undone(ItemBaseCommand* command)
{
    return removeItems(command);
}

Result<EmptyResultType> AddCommandWriter::writeItems(ItemBaseCommand* command)
{
    const Result<EmptyResultType> result =
        walk(command->getItems(), [this](GraphicsItem* item) { return store.updateItem(item); });
    if (result.isError())
        return result;
    return writeIndirectlyChangedItems(store, command);
}

Result<EmptyResultType> AddCommandWriter::removeItems(ItemBaseCommand* command)
{
    // The tree is flattened first, so the store gets parents and children in one call.
    const Result<EmptyResultType> result = store.removeItems(walked(command->getItems()));
    if (result.isError())
        return result;
    return writeIndirectlyChangedItems(store, command);
}
