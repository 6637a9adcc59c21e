#pragma once

#include <QWidget>

class CommandHandler;
class GraphicsItem;
class GraphicsScene;

// The window in which the comment of one item is edited. For now it only
// remembers which item it is open for; the editor and its command come with
// item comments.
class CommentDialog : public QWidget
{
    Q_OBJECT

public:
    CommentDialog(QWidget* parent, GraphicsScene& scene, CommandHandler& commandHandler);

    void show(GraphicsItem* item);
    // Applies the edited comment and closes.
    void finish();
    qint64 getItemId() const { return itemId; }

private:
    GraphicsScene& scene;
    CommandHandler& commandHandler;
    qint64 itemId = -1;
};
