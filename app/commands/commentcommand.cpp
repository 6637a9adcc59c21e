/*
 * Switches the item's comment between the new text and the one read from the item at construction,
 * which undo restores.
 */
#include "app/commands/commentcommand.h"

#include "app/scene/graphicsitem.h"

CommentCommand::CommentCommand(GraphicsItem* item, const QString& comment)
    : ItemBaseCommand({item})
    , previousComment(item->getComment())
    , newComment(comment)
{
}

void CommentCommand::execute()
{
    items.first()->setComment(newComment);
    BaseCommand::execute();
}

void CommentCommand::undo()
{
    items.first()->setComment(previousComment);
    BaseCommand::undo();
}
