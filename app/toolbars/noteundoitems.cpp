/*
 * Switches a note between two states handed in by the caller, size with transform or background
 * colour alone. Nothing is read back from the note, and it is kept as a plain pointer, so it must
 * still exist whenever undo or redo runs.
 */
#include "noteundoitems.h"

#include "app/scene/graphicstextitem.h"

NoteSizeUndoItem::NoteSizeUndoItem(GraphicsTextItem* note, QSizeF oldSize, QSizeF newSize,
                                   const QTransform& oldTransform, const QTransform& newTransform)
    : note(note)
    , oldSize(oldSize)
    , newSize(newSize)
    , oldTransform(oldTransform)
    , newTransform(newTransform)
{
}

NoteSizeUndoItem::~NoteSizeUndoItem() = default;

void NoteSizeUndoItem::undo()
{
    // Both values belong to one step, so undo must restore them together.
    note->setFixedSize(oldSize);
    note->setTransform(oldTransform);
}

void NoteSizeUndoItem::redo()
{
    note->setFixedSize(newSize);
    note->setTransform(newTransform);
}

NoteBackgroundUndoItem::NoteBackgroundUndoItem(GraphicsTextItem* note, const QColor& oldColor, const QColor& newColor)
    : note(note)
    , oldColor(oldColor)
    , newColor(newColor)
{
}

NoteBackgroundUndoItem::~NoteBackgroundUndoItem() = default;

void NoteBackgroundUndoItem::undo()
{
    note->setBackgroundColor(oldColor);
}

void NoteBackgroundUndoItem::redo()
{
    note->setBackgroundColor(newColor);
}
