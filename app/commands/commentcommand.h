#pragma once

#include "app/commands/itembasecommand.h"

#include <QString>

// Sets an item's comment (rich text). Always a step of its own, even when the
// text is the same: the user pressed Save.
class CommentCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    CommentCommand(GraphicsItem* item, const QString& comment);

    void execute() override;
    void undo() override;

private:
    QString previousComment;
    QString newComment;
};
