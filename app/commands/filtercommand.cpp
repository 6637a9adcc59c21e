/*
 * Decides once, in the constructor, whether to set or clear the flag, so redo repeats that choice;
 * undo restores each image's complete flags by index.
 */
#include "app/commands/filtercommand.h"

#include "app/commands/itemcommandutils.h"

FilterCommand::FilterCommand(QList<GraphicsImageItem*> items, GraphicsImageItem::RenderFlag flag)
    : ItemBaseCommand(asGraphicsItems(items))
    , imageItems(std::move(items))
    , flag(flag)
{
    for (GraphicsImageItem* image : std::as_const(imageItems)) {
        const GraphicsImageItem::RenderFlags flags = image->getRenderFlags();
        previousFlags.append(flags);
        // A flag of several bits counts as present only with all its bits. One image lacking it
        // turns clearFlag false for the whole list.
        const bool has = flag == 0 ? flags.toInt() == 0 : (flags & flag) == GraphicsImageItem::RenderFlags(flag);
        clearFlag = clearFlag && has;
    }
}

void FilterCommand::execute()
{
    for (GraphicsImageItem* image : std::as_const(imageItems)) {
        GraphicsImageItem::RenderFlags flags = image->getRenderFlags();
        flags.setFlag(flag, !clearFlag);
        image->setRenderFlags(flags);
    }
    BaseCommand::execute();
}

void FilterCommand::undo()
{
    for (qsizetype i = 0; i < imageItems.size(); ++i)
        imageItems.at(i)->setRenderFlags(previousFlags.at(i));
    BaseCommand::undo();
}
