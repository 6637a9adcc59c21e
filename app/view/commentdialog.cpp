/*
 * Remembers the item by id instead of by pointer, so no dangling pointer remains if the item is
 * deleted meanwhile.
 */
#include "commentdialog.h"

#include "app/scene/graphicsitem.h"

CommentDialog::CommentDialog(QWidget* parent, GraphicsScene& scene, CommandHandler& commandHandler)
    : QWidget(parent, Qt::Window)
    , scene(scene)
    , commandHandler(commandHandler)
{
    hide();
}

void CommentDialog::show(GraphicsItem* item)
{
    // A null item still opens the window, with InvalidId.
    itemId = item ? item->getId() : GraphicsItem::InvalidId;
    QWidget::show();
}

void CommentDialog::finish()
{
    itemId = GraphicsItem::InvalidId;
    hide();
}
