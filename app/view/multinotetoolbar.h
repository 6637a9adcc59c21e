#pragma once

#include "app/view/notetoolbar.h"

#include <QList>

class CommandHandler;
class GraphicsTextItem;

// The toolbar over selected notes that are not being edited. For now it only
// follows them; its style controls come with notes.
class MultiNoteToolbar : public NoteToolbar
{
    Q_OBJECT

public:
    MultiNoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider, CommandHandler& commandHandler);

    void show(const QList<GraphicsTextItem*>& notes);
    void hide();
    const QList<GraphicsTextItem*>& getNotes() const { return notes; }

protected:
    void updateColor(const QColor&, ColorType) override {}
    void commitColor(const QColor&, const QColor&, ColorType) override {}

private:
    CommandHandler& commandHandler;
    QList<GraphicsTextItem*> notes;
};
