/*
 * Keeps the list of selected notes while the toolbar is shown: show replaces it before
 * repositioning, and hide empties it so no note pointers linger.
 */
#include "multinotetoolbar.h"

MultiNoteToolbar::MultiNoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider,
                                   CommandHandler& commandHandler)
    : NoteToolbar(parent, layoutProvider, commandHandler)
    , commandHandler(commandHandler)
{
}

void MultiNoteToolbar::show(const QList<GraphicsTextItem*>& selectedNotes)
{
    notes = selectedNotes;
    QWidget::show();
    updatePosition();
}

void MultiNoteToolbar::hide()
{
    notes.clear();
    QWidget::hide();
}
