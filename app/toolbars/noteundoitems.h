#pragma once

#include <QAbstractUndoItem>
#include <QColor>
#include <QSizeF>
#include <QTransform>

class GraphicsTextItem;

// Steps that are not text but belong to a note's own history while it is
// edited, so that Undo and Redo walk text, size and background changes in the
// order they happened. The note's document owns them once appended; the
// change itself is made before, since the document never redoes on append.

// A change of the note's fixed size ((-1, -1) for automatic size) together
// with its transform, which a gizmo resize moves.
class NoteSizeUndoItem : public QAbstractUndoItem
{
public:
    NoteSizeUndoItem(GraphicsTextItem* note, QSizeF oldSize, QSizeF newSize, const QTransform& oldTransform,
                     const QTransform& newTransform);
    ~NoteSizeUndoItem() override;

    void undo() override;
    void redo() override;

private:
    GraphicsTextItem* note;
    QSizeF oldSize;
    QSizeF newSize;
    QTransform oldTransform;
    QTransform newTransform;
};

// A change of the note's background colour; an invalid colour is none.
class NoteBackgroundUndoItem : public QAbstractUndoItem
{
public:
    NoteBackgroundUndoItem(GraphicsTextItem* note, const QColor& oldColor, const QColor& newColor);
    ~NoteBackgroundUndoItem() override;

    void undo() override;
    void redo() override;

private:
    GraphicsTextItem* note;
    QColor oldColor;
    QColor newColor;
};
