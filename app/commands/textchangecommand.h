#pragma once

#include "app/commands/transformcommand.h"
#include "app/scene/graphicstextitem.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QSizeF>
#include <QString>

// Everything that changes about one note while it is edited on the canvas:
// HTML, colour, style, fixed size and position. The note grows to the right
// and downwards as its text grows. The view keeps the command current while
// the note is edited and finishes it when editing ends.
class TextChangeCommand : public TransformCommand
{
    Q_OBJECT

public:
    explicit TextChangeCommand(GraphicsTextItem* note);

    GraphicsTextItem* getItem() const { return note; }
    // At the start of a gizmo resize: the sides it moves and the scene point
    // that stays.
    void setGizmoState(Edges handles, QPointF anchor);
    using TransformCommand::update;
    void update(QPointF point) override;
    void updateData();
    void finalize() override;
    bool hasChanged() const override;
    // While editing still goes on: whether the note differs from when
    // editing began. The text counts as changed once its document was
    // modified since (an edit typed and deleted again is a change until it
    // is undone), so that asking costs nothing however long the note.
    bool changedSoFar() const;
    // After finalize(): how long the note's HTML came out.
    qsizetype htmlLengthAfter() const { return htmlAfter.size(); }
    void execute() override;
    void undo() override;
    bool autoFinish() const override;

private:
    void onTextChanged();
    void onFixedSizeChanged();
    void translate(QPointF shift);
    bool differsFromBefore(const QString& html, const QColor& background, GraphicsTextItem::NoteStyle style,
                           QSizeF fixedSize) const;

    GraphicsTextItem* note;
    QString htmlBefore;
    QColor backgroundBefore;
    GraphicsTextItem::NoteStyle styleBefore;
    QString htmlAfter;
    QColor backgroundAfter;
    GraphicsTextItem::NoteStyle styleAfter;
    QSizeF fixedSizeBefore;
    QSizeF fixedSizeAfter;
    QSizeF lastMinSize;
    Edges gizmoHandles;
    QPointF gizmoAnchor;
    QSizeF gizmoStartSize = QSizeF(-1, -1);
    bool firstExecute = true;
    QList<QMetaObject::Connection> connections;
};
