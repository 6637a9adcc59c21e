// The three editing modes of the canvas: a note's text, one image's crop
// and freehand drawing. Note and crop editing keep their command in the
// view's transform slot for as long as they last. Also ending whichever mode
// is on, and the unlock toolbar a click on a locked item offers.

#include "graphicsview.h"

#include "app/commands/deletecommand.h"
#include "app/commands/gizmocropcommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/textchangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/startup/toasthandler.h"
#include "app/store/dbflushscheduler.h"
#include "app/store/sceneserializer.h"
#include "app/toolbars/drawtoolbar.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/toolbars/unlocktoolbar.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/error.h"
#include "framework/core/htmlnesting.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"

#include <QCursor>
#include <QGuiApplication>
#include <QInputMethod>
#include <QPointer>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace {

const Error::Code addnoteerr = Error::_registerErrorMessage(
    "addnoteerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed adding note.")));

} // namespace

GraphicsTextItem* GraphicsView::editingTextItem() const
{
    auto* command = dynamic_cast<TextChangeCommand*>(currentTransformCommand);
    return command ? command->getItem() : nullptr;
}

GraphicsImageItem* GraphicsView::editingCropItem() const
{
    auto* command = dynamic_cast<GizmoCropCommand*>(currentTransformCommand);
    return command ? command->getItem() : nullptr;
}

GraphicsItem* GraphicsView::getSelectedParent() const
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    GraphicsItem* parent = selected.first();
    while (parent->parentItem() && qobject_cast<GraphicsTextItem*>(parent))
        parent = parent->parentItem();
    return parent;
}

void GraphicsView::initNote(GraphicsTextItem* note, NoteInitOption option) const
{
    noteEditingToolbar->initNote(note, option == DefaultStyleOnly ? NoteEditingToolbar::DefaultsOnly
                                                                 : NoteEditingToolbar::WithLastUsedStyle);
}

void GraphicsView::addNote(bool centred)
{
    // A note being edited ends first, as a step of its own: the new note's
    // step must not open inside the group of another new note, whose end
    // would then close the wrong one and leave a group open for good.
    setEditingText(nullptr);
    GraphicsItem* parent = getSelectedParent();
    // From a menu or a button the pointer is elsewhere; its last position
    // over the canvas is where the user was working.
    QPoint pos = noteAction && noteAction->getTriggerSource() == Action::Other ? lastPointerPos
                                                                                 : mapFromGlobal(QCursor::pos());
    if (centred || !rect().contains(pos))
        pos = rect().center();
    const QPointF scenePos = mapToSceneF(QPointF(pos));

    auto* note = new GraphicsTextItem(scenePos);
    // Unscaled and upright on screen whatever the zoom and rotation.
    const QTransform inverse = transform().inverted();
    note->setTransform(QTransform(inverse.m11(), inverse.m12(), inverse.m13(), inverse.m21(), inverse.m22(),
                                  inverse.m23(), scenePos.x(), scenePos.y(), inverse.m33()));
    initNote(note, LastUsedStyle);

    Result<long long> stored = sceneSerializer.storeItem(note, GraphicsItem::InvalidId);
    if (stored.isError()) {
        delete note;
        Error error = stored.error();
        error.specify(addnoteerr);
        toastHandler.queueToast(error);
        return;
    }
    note->setId(stored.value());
    note->move(note->orderValue(), parent);

    commandHandler.beginGroup();
    newNoteGroupOpen = true;
    graphicsScene->addItem(note, true);
    note->setFocus(Qt::MouseFocusReason);
    setEditingText(note);
    resetInputState();
}

void GraphicsView::stopEditingText()
{
    setEditingText(nullptr);
}

void GraphicsView::setEditingText(GraphicsTextItem* note)
{
    if (settingEditingText)
        return;
    if (note && note->isShownInPart()) {
        // Its text would be only what it shows: it is not edited at all.
        toastHandler.queueToast(GraphicsTextItem::shownInPartError());
        note = nullptr;
    }
    settingEditingText = true;
    const auto clearGuard = qScopeGuard([this] { settingEditingText = false; });

    editingTextState->setState(note != nullptr);
    editingTextConflictState->setState(note != nullptr);

    auto* command = dynamic_cast<TextChangeCommand*>(currentTransformCommand);
    if (command) {
        GraphicsTextItem* edited = command->getItem();
        noteEditingToolbar->hide();
        for (const QMetaObject::Connection& connection : std::as_const(editedNoteConnections))
            disconnect(connection);
        editedNoteConnections.clear();
        edited->setEditing(false);
        graphicsScene->setFocusItem(nullptr, Qt::OtherFocusReason);
        currentTransformCommand = nullptr;
        // An emptied note leaves by its own steps, which write it.
        editWriteTimer->stop();

        if (!edited->isEmpty()) {
            finishNoteEdit(command);
            emit updateFinished();
            if (newNoteGroupOpen)
                commandHandler.endGroup();
        } else if (newNoteGroupOpen) {
            // A new note left without text: the whole addition goes.
            delete command;
            commandHandler.endGroup();
            commandHandler.undo();
        } else {
            // An existing note emptied: it gets its text back for the undo
            // history and is deleted, its children staying in its place.
            command->finalize();
            command->execute();
            command->undo();
            delete command;
            commandHandler.beginGroup();
            const QList<GraphicsItem*> children = edited->childItems(false);
            if (!children.isEmpty()) {
                GraphicsItem* parent = edited->parentItem();
                const BigRational lower = edited->orderValue();
                BigRational upper = lower + BigRational(int(children.size()));
                const QList<GraphicsItem*> siblings = graphicsScene->childItems(parent);
                const qsizetype at = siblings.indexOf(edited);
                if (at >= 0 && at + 1 < siblings.size())
                    upper = siblings.at(at + 1)->orderValue();
                commandHandler.execute(
                    commandHandler.create<OrderChangeCommand>(graphicsScene, children, parent, lower, upper));
            }
            commandHandler.execute(commandHandler.create<DeleteCommand>(graphicsScene, edited));
            commandHandler.endGroup();
        }
        newNoteGroupOpen = false;
        emit editInProgressChanged(nullptr, false);
    } else if (!note) {
        return;
    }

    if (note) {
        if (editingDrawingState->compare(true))
            toggleDraw(nullptr);
        setEditingCrop(nullptr, true);
        const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
        if (!(selected.size() == 1 && selected.first() == note))
            graphicsScene->clearSelection();
        note->setSelected(true);

        editedNoteConnections.append(
            connect(note, &QObject::destroyed, this, &GraphicsView::editedItemDestroyed));
        // What is typed must not wait for the end of editing to count: a
        // crash or a stop meanwhile would lose it. Colours and styles come
        // with a step of the note's own history.
        for (auto changed : {&GraphicsTextItem::textChanged, &GraphicsTextItem::fixedSizeChanged,
                             &GraphicsTextItem::undoCommandAdded}) {
            editedNoteConnections.append(connect(note, changed, this, &GraphicsView::noteEdited));
        }
        editedNoteConnections.append(
            connect(note, &GraphicsTextItem::pasteRefused, this,
                    [this] { toastHandler.queueToast(GraphicsTextItem::pasteTooLongError()); }));
        editedNoteConnections.append(connect(
            note, &GraphicsTextItem::geometryChanged, this,
            [this] {
                graphicsScene->updateSceneRect();
                if (!visibleRectUpdateQueued)
                    updateWidgets(false, nullptr);
            },
            Qt::QueuedConnection));

        // As in any text field, the view keeps the caret in sight while
        // typing runs past the window's edge. Queued: the document lays out
        // the typed text after it reports the caret's move.
        editedNoteConnections.append(connect(
            note, &GraphicsTextItem::cursorPositionChanged, this,
            [this, edited = QPointer<GraphicsTextItem>(note)] {
                if (edited)
                    followCaret(edited);
            },
            Qt::QueuedConnection));

        note->setEditing(true);
        graphicsScene->setFocusItem(note, Qt::MouseFocusReason);
        setFocus(Qt::OtherFocusReason);

        const QRect inset(panPos().x() + 10, panPos().y() + 10, viewport()->width() - 20, viewport()->height() - 20);
        const QRectF visible = transform().inverted().mapRect(QRectF(inset));
        if (!note->sceneBoundingRect().intersects(visible))
            ensureVisible(note->sceneBoundingRect());

        editWriteTimer->stop();
        editUnwrittenSince.invalidate();
        editWritten = false;
        editReportedChanged = false;
        startTransformCommand(commandHandler.create<TextChangeCommand>(note));
        // Its document exists now: undoing back to where editing began is
        // no change.
        editedNoteConnections.append(
            connect(note->document(), &QTextDocument::modificationChanged, this, &GraphicsView::noteEdited));
        if (!note->isEmpty() && selectTextOnEditingStart && selectTextOnEditingStart->get<bool>())
            note->selectAllText();
    }

    updateSelectionToolbar();
    if (QInputMethod* method = QGuiApplication::inputMethod())
        method->reset();
}

void GraphicsView::followCaret(GraphicsTextItem* note)
{
    if (!note->isEditing())
        return;
    const QRectF caret = note->mapRectToScene(note->caretRect());
    if (caret.isNull())
        return;
    // A margin of a few characters' room, so the caret does not sit on the
    // edge.
    constexpr double Margin = 40;
    ensureVisible(mapToSceneF(mapFromSceneF(caret).adjusted(-Margin, -Margin, Margin, Margin)));
}

void GraphicsView::noteEdited()
{
    auto* command = dynamic_cast<TextChangeCommand*>(currentTransformCommand);
    if (!command)
        return;
    // Cheap whatever the note's length: no HTML is made here.
    const bool changed = command->changedSoFar();
    if (changed != editReportedChanged) {
        editReportedChanged = changed;
        emit editInProgressChanged(command, changed);
    }
    // Writing makes the note's HTML, which takes a long note a good part of
    // a second: once typing pauses, and during a long run of typing at the
    // store's longest delay, as the store merges its own edits.
    if (!editUnwrittenSince.isValid())
        editUnwrittenSince.start();
    const qint64 untilLongest = DbFlushScheduler::MaxFlushDelayMs - editUnwrittenSince.elapsed();
    editWriteTimer->start(int(std::clamp<qint64>(untilLongest, 0, DbFlushScheduler::FlushDelayMs)));
}

void GraphicsView::writeEditInProgress()
{
    editUnwrittenSince.invalidate();
    if (auto* command = dynamic_cast<TextChangeCommand*>(currentTransformCommand)) {
        editWritten = true;
        emit editInProgressDue(command);
    }
}

void GraphicsView::finishNoteEdit(TextChangeCommand* command)
{
    editWriteTimer->stop();
    editUnwrittenSince.invalidate();
    command->finalize();
    if (!command->hasChanged() && editWritten) {
        // The history drops an edit that ends where it began, but the store
        // holds what a write took while it went on (typed, then deleted):
        // it gets the note as it is, which is as it was.
        emit editInProgressChanged(command, false);
        emit editInProgressDue(command);
    }
    editWritten = false;
    editReportedChanged = false;
    GraphicsTextItem* note = command->getItem();
    const bool tooLong = command->hasChanged() && command->htmlLengthAfter() > MaxHtmlLength;
    commandHandler.execute(command);
    if (tooLong && note->scene())
        toastHandler.queueToast(GraphicsTextItem::grownPastShownError());
}

void GraphicsView::stopGizmoCrop(bool commit)
{
    setEditingCrop(nullptr, commit);
}

void GraphicsView::setEditingCrop(GraphicsImageItem* image, bool commit)
{
    bool changed = false;
    if (auto* command = dynamic_cast<GizmoCropCommand*>(currentTransformCommand)) {
        // Only a running crop listens to its image's destruction, so that
        // deleting an image cropped long ago ends nothing.
        disconnect(croppedImageDestroyed);
        command->getItem()->setCropping(false);
        currentTransformCommand = nullptr;
        command->finalize();
        if (commit) {
            commandHandler.execute(command);
            emit updateFinished();
        } else {
            command->execute();
            command->undo();
            delete command;
        }
        changed = true;
    }

    if (image) {
        if (editingDrawingState->compare(true))
            toggleDraw(nullptr);
        setEditingText(nullptr);
        croppedImageDestroyed = connect(image, &QObject::destroyed, this, &GraphicsView::editedItemDestroyed);
        image->setCropping(true);
        startTransformCommand(commandHandler.create<GizmoCropCommand>(image));
        changed = true;
    }

    editingCroppingState->setState(image != nullptr);
    if (changed)
        updateWidgets(false, nullptr);
}

void GraphicsView::toggleCrop()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    setEditingCrop(selected.isEmpty() ? nullptr : dynamic_cast<GraphicsImageItem*>(selected.first()), true);
}

void GraphicsView::toggleDraw(GraphicsDrawItem* drawing)
{
    if (!editingDrawingState->compare(true)) {
        editingDrawingState->setState(true);
        drawToolbar->show(drawing);
    } else {
        drawToolbar->hide();
        editingDrawingState->setState(false);
    }
}

void GraphicsView::stopDrawing()
{
    if (editingDrawingState->compare(true))
        toggleDraw(nullptr);
}

void GraphicsView::editedItemDestroyed(QObject* item)
{
    // Called from QObject's destructor: the item is no longer what it was
    // and must not be touched, nor may its command run.
    const bool edited = currentTransformCommand
                        && ((editingTextItem() && static_cast<QObject*>(editingTextItem()) == item)
                            || (editingCropItem() && static_cast<QObject*>(editingCropItem()) == item));
    if (edited || !currentTransformCommand)
        abandonEditing();
}

void GraphicsView::abandonEditing()
{
    const bool text = editingTextItem() != nullptr;
    const bool crop = editingCropItem() != nullptr;
    if (text || crop) {
        delete currentTransformCommand;
        currentTransformCommand = nullptr;
        emit updateFinished();
    }
    for (const QMetaObject::Connection& connection : std::as_const(editedNoteConnections))
        disconnect(connection);
    editedNoteConnections.clear();
    editWriteTimer->stop();
    editUnwrittenSince.invalidate();
    editWritten = false;
    editReportedChanged = false;
    disconnect(croppedImageDestroyed);
    if (text || editingTextState->compare(true)) {
        noteEditingToolbar->hide();
        editingTextState->setState(false);
        editingTextConflictState->setState(false);
    }
    editingCroppingState->setState(false);
    if (newNoteGroupOpen) {
        newNoteGroupOpen = false;
        commandHandler.endGroup();
    }
    if (text)
        emit editInProgressChanged(nullptr, false);
}

// ---------------------------------------------------------------- editing

bool GraphicsView::continuousActionActive() const
{
    return ActionHandler::instance && ActionHandler::instance->getActiveContinuousAction();
}

void GraphicsView::endEditing()
{
    setEditingText(nullptr);
    setEditingCrop(nullptr, true);
}

void GraphicsView::endEditingAfterPress(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    // A drag that started meanwhile owns the gesture; editing stays.
    if (continuousActionActive())
        return;
    endEditing();
    updateActionStates(pos, modifiers);
    if (ActionHandler::instance)
        ActionHandler::instance->updateActiveContinuousAction(QPointF(viewport()->mapToGlobal(pos)));
}

void GraphicsView::showUnlockToolbarFor(QPoint pos)
{
    const QList<GraphicsItem*> under = items(pos);
    if (under.isEmpty() || under.first()->isSelected())
        return;
    GraphicsItem* top = under.first();
    // A click on a member of a locked group offers the group: unlocking the
    // member alone would leave it as locked as before.
    GraphicsItem* locking = top->lockingItem();
    if (locking && !locking->isSelected()) {
        const QRectF r = mapFromSceneF(locking->worldBoundingRect());
        // Small items would be covered by the toolbar.
        if (r.width() * r.height() > 2500) {
            unlockToolbar->setTrackRect(r);
            unlockToolbar->show(locking->getId());
        }
    }
    if (!top->interactFlags().testFlag(GraphicsItem::Pickable))
        emit unpickableItemClicked(top);
}
