/*
 * Binds the property template to a note's HTML, background colour and style through getter and
 * setter lambdas. The caller has to change the notes between construction, which reads the old
 * values, and the first execute, which reads the new. These are plain classes because Q_OBJECT
 * does not work in a template.
 */
#include "app/commands/textpropertychangecommand.h"

TextHtmlChangeCommand::TextHtmlChangeCommand(QList<GraphicsTextItem*> notes)
    : TextPropertyChangeCommand<QString>(
          std::move(notes), [](GraphicsTextItem* note) { return note->text(); },
          [](GraphicsTextItem* note, QString html) { note->setHtml(html); })
{
}

TextBackgroundColorChangeCommand::TextBackgroundColorChangeCommand(QList<GraphicsTextItem*> notes)
    : TextPropertyChangeCommand<QColor>(
          std::move(notes), [](GraphicsTextItem* note) { return note->getBackgroundColor(); },
          [](GraphicsTextItem* note, QColor color) { note->setBackgroundColor(color); })
{
}

TextStyleChangeCommand::TextStyleChangeCommand(QList<GraphicsTextItem*> notes)
    : TextPropertyChangeCommand<GraphicsTextItem::NoteStyle>(
          std::move(notes), [](GraphicsTextItem* note) { return note->getNoteStyle(); },
          [](GraphicsTextItem* note, GraphicsTextItem::NoteStyle style) { note->setNoteStyle(style, false); })
{
}
