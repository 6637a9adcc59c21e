/*
 * Follows one note through an editing session and replays the result. The constructor records the
 * starting state and listens to the note, whose size signals then shift it so that growth keeps
 * its top-left corner. A gizmo resize goes through setGizmoState first and update afterwards.
 * finalize stops listening and records the end state, which execute and undo swap with the
 * starting one.
 */
#include "app/commands/textchangecommand.h"

#include <QTextDocument>

#include <algorithm>

TextChangeCommand::TextChangeCommand(GraphicsTextItem* note)
    : TransformCommand({note}, QPointF(0, 0))
    , note(note)
    , htmlBefore(note->text())
    , backgroundBefore(note->getBackgroundColor())
    , styleBefore(note->getNoteStyle())
    , htmlAfter(htmlBefore)
    , backgroundAfter(backgroundBefore)
    , styleAfter(styleBefore)
    , fixedSizeBefore(note->getFixedSize())
    , fixedSizeAfter(fixedSizeBefore)
    , lastMinSize(note->isInitialized() ? note->minSize() : note->boundingRect().size())
{
    // With this off, a delta is applied in the note's own coordinates, as translate needs: on a
    // note scaled by 2, a shift of 5 moves it 10 in the scene.
    setGroupTransform(false);
    // The document's own modification state tells from here on whether the
    // text was edited.
    if (QTextDocument* document = note->isInitialized() ? note->document() : nullptr)
        document->setModified(false);
    // Direct connections run the handlers inside the note's emit, so the position and lastMinSize
    // are up to date before the code that caused the change goes on.
    connections.append(connect(note, &GraphicsTextItem::textChanged, this, &TextChangeCommand::onTextChanged,
                               Qt::DirectConnection));
    connections.append(connect(note, &GraphicsTextItem::fixedSizeChanged, this,
                               &TextChangeCommand::onFixedSizeChanged, Qt::DirectConnection));
}

void TextChangeCommand::setGizmoState(Edges handles, QPointF anchor)
{
    gizmoHandles = handles;
    gizmoAnchor = anchor;
    // Serves as the width or height that the grabbed handles leave alone. Until this is set it is
    // -1 by -1, so this call has to precede update.
    gizmoStartSize = note->boundingRect().size();
}

void TextChangeCommand::translate(QPointF shift)
{
    if (!shift.isNull())
        TransformCommand::update(QTransform::fromTranslate(shift.x(), shift.y()));
}

// The note's origin is its centre: growing by s grows it by s/2 on every
// side, so it moves back by s/2 to keep its top-left corner.
void TextChangeCommand::onTextChanged()
{
    const QSizeF size = note->minSize();
    // Growing from 100 x 40 to 100 x 60 gives (0, 10): the note moves down by 10 and its top edge
    // stays.
    const QSizeF delta = (size - lastMinSize) / 2;
    translate(QPointF(delta.width(), delta.height()));
    lastMinSize = size;
}

void TextChangeCommand::onFixedSizeChanged()
{
    const QSizeF size = note->minSize();
    // Only an auto-sized note is shifted here. Otherwise just the size is noted, since update
    // places the note itself after a resize.
    if (note->autoSize()) {
        const QSizeF delta = (size - lastMinSize) / 2;
        translate(QPointF(delta.width(), delta.height()));
    }
    lastMinSize = size;
}

void TextChangeCommand::update(QPointF point)
{
    // The work is done in the note's coordinates, so the edges stay meaningful when the note is
    // rotated or scaled.
    const QTransform toNote = note->worldTransform().inverted();
    const QPointF a = toNote.map(gizmoAnchor);
    const QPointF q = toNote.map(point);
    const QRectF bounds = note->boundingRect();
    double x = bounds.x(), y = bounds.y();
    double w = gizmoStartSize.width(), h = gizmoStartSize.height();
    // The side opposite the handle lies on the anchor: with the anchor at y = 50 and the pointer
    // at y = -30, the top is -30 and the height 80.
    if (gizmoHandles & TopEdge) {
        y = q.y();
        h = a.y() - q.y();
    } else if (gizmoHandles & BottomEdge) {
        y = a.y();
        h = q.y() - a.y();
    }
    if (gizmoHandles & LeftEdge) {
        x = q.x();
        w = a.x() - q.x();
    } else if (gizmoHandles & RightEdge) {
        x = a.x();
        w = q.x() - a.x();
    }
    note->setFixedSize(QSizeF(std::max(10.0, w), std::max(10.0, h)));
    // Where the content needs more room than the target, the excess comes
    // from the dragged side, so the side at the anchor stays.
    const QRectF r = note->boundingRect();
    // With the anchor at 50 and the left handle at 45, w is 5 but the size is held at 10. If the
    // box then spans -5 to 5 and the minimum width is 10, tx is 45 + 5 - 5 = 45, so the box ends
    // at 40 to 50, still touching the anchor.
    const double tx = x - r.x() - ((gizmoHandles & LeftEdge) ? lastMinSize.width() - w : 0.0);
    const double ty = y - r.y() - ((gizmoHandles & TopEdge) ? lastMinSize.height() - h : 0.0);
    translate(QPointF(tx, ty));
}

void TextChangeCommand::updateData()
{
    htmlAfter = note->text();
    backgroundAfter = note->getBackgroundColor();
    styleAfter = note->getNoteStyle();
    fixedSizeAfter = note->getFixedSize();
}

void TextChangeCommand::finalize()
{
    // Were the handlers still connected, the setters in execute and undo would set off more shifts
    // on top of the recorded positions.
    for (const QMetaObject::Connection& connection : std::as_const(connections))
        disconnect(connection);
    connections.clear();
    updateData();
    TransformCommand::finalize();
}

bool TextChangeCommand::differsFromBefore(const QString& html, const QColor& background,
                                          GraphicsTextItem::NoteStyle style, QSizeF fixedSize) const
{
    // Sizes compare fuzzily; a move alone is no change.
    return htmlBefore != html || backgroundBefore != background || styleBefore != style || fixedSizeBefore != fixedSize;
}

bool TextChangeCommand::hasChanged() const
{
    // Compares recorded values, which equal the starting ones until updateData has run.
    return differsFromBefore(htmlAfter, backgroundAfter, styleAfter, fixedSizeAfter);
}

bool TextChangeCommand::changedSoFar() const
{
    const QTextDocument* document = note->isInitialized() ? note->document() : nullptr;
    // htmlBefore is passed as the current HTML so that this comparison always matches; the
    // document's flag answers for the text.
    return (document && document->isModified())
           || differsFromBefore(htmlBefore, note->getBackgroundColor(), note->getNoteStyle(), note->getFixedSize());
}

void TextChangeCommand::execute()
{
    // At the first execute the note already shows the edited state, so nothing is set again.
    if (firstExecute) {
        note->clearCache();
    } else {
        note->setHtml(htmlAfter);
        note->setBackgroundColor(backgroundAfter);
        note->setNoteStyle(styleAfter, false);
        note->setFixedSize(fixedSizeAfter);
    }
    TransformCommand::execute();
    firstExecute = false;
}

void TextChangeCommand::undo()
{
    note->setHtml(htmlBefore);
    note->setBackgroundColor(backgroundBefore);
    note->setNoteStyle(styleBefore, false);
    note->setFixedSize(fixedSizeBefore);
    TransformCommand::undo();
}

bool TextChangeCommand::autoFinish() const
{
    return false;
}
