#include "noteeditingtoolbar.h"

NoteEditingToolbar::NoteEditingToolbar(QWidget* parent, GraphicsView* view, OverlayLayoutProvider* layoutProvider,
                                       ActionState* editingText, ConflictingBindingsActionState* editingTextConflict,
                                       PlatformHandler& platformHandler, CommandHandler& commandHandler)
    : NoteToolbar(parent, layoutProvider)
    , view(view)
    , editingText(editingText)
    , editingTextConflict(editingTextConflict)
    , platformHandler(platformHandler)
    , commandHandler(commandHandler)
{
}

void NoteEditingToolbar::show(GraphicsTextItem* editedNote)
{
    note = editedNote;
    QWidget::show();
    updatePosition();
}

void NoteEditingToolbar::hide()
{
    note = nullptr;
    QWidget::hide();
}

void NoteEditingToolbar::initNote(GraphicsTextItem*, NoteInitOption) const
{
    // Notes get their text control and default style with note editing.
}

void NoteEditingToolbar::beginNoteResize()
{
}

void NoteEditingToolbar::endNoteResize()
{
}
