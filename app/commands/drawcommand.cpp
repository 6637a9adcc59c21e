/*
 * Undo and redo swap whole copies of the stroke list; the first execute leaves the drawing as it
 * is and just reads it.
 */
#include "app/commands/drawcommand.h"

DrawCommand::DrawCommand(GraphicsDrawItem* item)
    : ItemBaseCommand({item})
    , drawItem(item)
    , strokesBefore(item->getStrokes())
{
}

void DrawCommand::execute()
{
    if (firstExecute) {
        strokesAfter = drawItem->getStrokes();
        firstExecute = false;
    } else {
        drawItem->setStrokes(strokesAfter);
    }
    BaseCommand::execute();
}

void DrawCommand::undo()
{
    drawItem->setStrokes(strokesBefore);
    BaseCommand::undo();
}
