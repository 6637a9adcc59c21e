/*
 * Leaves both directions to helpers inherited from AddCommandWriter, removal on execution and
 * writing on undo, returning their results unchanged.
 */
#include "app/store/deletecommandwriter.h"

DeleteCommandWriter::DeleteCommandWriter(SceneSerializer& store)
    : AddCommandWriter(store)
{
}

Result<EmptyResultType> DeleteCommandWriter::executed(ItemBaseCommand* command)
{
    return removeItems(command);
}

Result<EmptyResultType> DeleteCommandWriter::undone(ItemBaseCommand* command)
{
    return writeItems(command);
}
