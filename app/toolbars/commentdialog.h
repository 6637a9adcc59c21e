#pragma once

#include "framework/frames/baseframe.h"

#include <QWidget>

class CommandHandler;
class GraphicsItem;
class GraphicsScene;
class QTextEdit;

// The window in which the comment of one item is edited as rich text. Save
// (and Escape) makes the text one undoable step; Cancel with changes asks
// before it drops them.
class CommentDialog : public QWidget
{
    Q_OBJECT

public:
    CommentDialog(QWidget* parent, GraphicsScene& scene, CommandHandler& commandHandler);

    void show(GraphicsItem* item);
    // Saves the text as a command, when the item still exists, and closes.
    void finish();
    qint64 getItemId() const { return itemId; }
    QTextEdit* editor() const { return textEdit; }
    // The Save (1) and Cancel (0) buttons.
    void handleButton(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    BaseFrame baseFrame;
    GraphicsScene& scene;
    CommandHandler& commandHandler;
    qint64 itemId = -1;
    QTextEdit* textEdit = nullptr;
};
