// Input routing: items under the pointer, mouse, wheel, key, gesture and drag-
// and-drop events turned into actions, and the links and checkboxes of notes.

#include "graphicsview.h"
#include "graphicsviewutils.h"

#include "app/commands/textpropertychangecommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/applicationutils.h"
#include "app/startup/toasthandler.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/view/transformgizmo.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/actions/keyutils.h"
#include "framework/core/colorutils.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/setting.h"
#include "framework/frames/tooltiphandler.h"

#include <QDir>
#include <QFileInfo>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPinchGesture>
#include <QSwipeGesture>

#include <cmath>

using namespace graphicsviewutils;

namespace {

// The outer message for a link that failed to open; handleLinkClick() nests the error that caused
// it inside.
const Error::Code openlinkerr =
    Error::_registerErrorMessage("openlinkerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Could not open link.")));

// Press, move, release, double click and drag positions pass through here before picking, so
// hovering and clicking test the same pixel for the same pointer position.
QPoint roundPoint(QPointF point)
{
    return QPoint(saturateToInt(roundAway(point.x())), saturateToInt(roundAway(point.y())));
}

// Qt writes a "qrichtext" meta tag into the HTML it exports from a text document, so this
// recognises text dragged out of a note. Text from another Qt editor matches too. Null data counts
// as having no marker.
bool hasRichTextMarker(const QMimeData* data)
{
    return data && data->html().contains(QStringLiteral("qrichtext"), Qt::CaseSensitive);
}
} // namespace

// ---------------------------------------------------------------- picking

QList<GraphicsItem*> GraphicsView::items(const QPoint& pos) const
{
    // Qt lists the items topmost first and the filtering keeps that order, which
    // getPickableItemAt() relies on to find the front item. Scene items that are not a
    // GraphicsItem are dropped.
    QList<GraphicsItem*> result;
    for (QGraphicsItem* item : QGraphicsView::items(pos)) {
        if (auto* graphicsItem = dynamic_cast<GraphicsItem*>(item))
            result.append(graphicsItem);
    }
    return result;
}

// Same filter for a rectangle; the mode decides whether an item must lie wholly inside it or may
// just touch it.
QList<GraphicsItem*> GraphicsView::items(const QRect& rect, Qt::ItemSelectionMode mode) const
{
    QList<GraphicsItem*> result;
    for (QGraphicsItem* item : QGraphicsView::items(rect, mode)) {
        if (auto* graphicsItem = dynamic_cast<GraphicsItem*>(item))
            result.append(graphicsItem);
    }
    return result;
}

// Climbs from the item to the outermost closed, pickable group around it, stopping below within.
// With an image in closed group A inside closed group B, the result is B. If B reports a selected
// child the climb stops there and gives A; if A does, it gives the image itself. Open groups are
// passed over without ending the climb.
GraphicsItem* GraphicsView::getParentToSelect(GraphicsItem* item, GraphicsItem* within) const
{
    GraphicsItem* result = item;
    for (GraphicsItem* parent = item->parentItem(); parent && parent != within; parent = parent->parentItem()) {
        auto* group = qobject_cast<GraphicsGroupItem*>(parent);
        if (!group || group->getLockMode() != GraphicsGroupItem::LockMode::Closed)
            continue;
        if (group->childSelected())
            break;
        if (group->interactFlags().testFlag(GraphicsItem::Pickable))
            result = group;
    }
    return result;
}

// A group without a valid colour of its own takes the scene's item background. Even a faint fill
// hides what is below; just alpha 0 lets it through. Null gives false, so callers can pass a
// failed cast straight in.
bool GraphicsView::hidesItemsBelow(const GraphicsGroupItem* group) const
{
    if (!group)
        return false;
    const QColor color =
        group->getBackgroundColor().isValid() ? group->getBackgroundColor() : graphicsScene->getItemBackgroundColor();
    return color.alpha() > 0;
}

// Walks the items under the point from the front and returns what a press there should act on, or
// null. Given within, it considers that item and its descendants alone. The result may be a group
// around the item that was hit, see getParentToSelect().
GraphicsItem* GraphicsView::getPickableItemAt(const QPoint& pos, GraphicsItem* within) const
{
    const QPointF scenePoint = mapToSceneF(QPointF(pos));
    for (GraphicsItem* item : items(pos)) {
        if (within && item != within && !within->isAncestorOf(item))
            continue;
        // Qt's lookup is a first filter; the item's own test, in its own coordinates, has the last
        // word, and a miss lets the search go on to the item below.
        if (!item->hitTest(item->mapFromScene(scenePoint)))
            continue;
        if (!item->interactFlags().testFlag(GraphicsItem::Pickable)) {
            // A locked group's background hides what lies beneath it: a
            // press there picks nothing, so that a drag on the group cannot
            // pull out an item nobody sees. A locked picture is passed
            // through as ever.
            if (!isLocked() && hidesItemsBelow(qobject_cast<GraphicsGroupItem*>(item->lockingItem())))
                return nullptr;
            continue;
        }
        // A locked view skips the group rules and yields the very item under the pointer, even
        // inside a closed group.
        if (isLocked())
            return item;
        auto* group = qobject_cast<GraphicsGroupItem*>(item);
        // While a child of a closed group is selected, the group's own area picks nothing: neither
        // the group nor anything beneath it.
        if (group && group->getLockMode() == GraphicsGroupItem::LockMode::Closed && group->childSelected())
            return nullptr;
        return getParentToSelect(item, within);
    }
    return nullptr;
}

// Covers notes, drawing and cropping alike. While it is true, the press and release handlers leave
// note checkboxes alone.
bool GraphicsView::isEditingItem() const
{
    return editingTextItem() || editingDrawingState->compare(true) || editingCroppingState->compare(true);
}

// Text editing and cropping bring the gizmo up even with the flag off, while drawing keeps it away
// whatever the rest says. Flag off, cropping on and drawing off gives true; switching drawing on
// as well gives false.
bool GraphicsView::transformGizmoEnabled() const
{
    return (transformGizmoFlag || editingTextState->compare(true) || editingCroppingState->compare(true))
           && !editingDrawingState->compare(true);
}

// The flag is one input among several, so the widgets are refreshed rather than shown or hidden
// directly: transformGizmoEnabled() may still differ from the value set here.
void GraphicsView::setTransformGizmoEnabled(bool enabled)
{
    transformGizmoFlag = enabled;
    updateWidgets(false, nullptr);
}

// ---------------------------------------------------------------- input

void GraphicsView::updateActionStates(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    // Refreshes what the pointer is over, which actions consult to decide whether they match. The
    // gizmo update stands first in the condition below so that it runs during a drag as well. On
    // the early return the hovered ids keep their values, so a drag holds on to the item it began
    // over even when the pointer leaves it.
    const bool dragging = ActionHandler::instance && ActionHandler::instance->getActiveContinuousAction();
    // Over a gizmo handle the gizmo owns the pointer.
    if (updateGizmoStates(pos, modifiers) || dragging)
        return;
    // Inside an entered group the search is limited to that group, so its children can be hovered
    // and picked.
    GraphicsItem* within = enteredGroupId != GraphicsItem::InvalidId ? graphicsScene->getById(enteredGroupId) : nullptr;
    GraphicsItem* item = getPickableItemAt(roundPoint(pos), within);
    hoveredItemId = item ? item->getId() : GraphicsItem::InvalidId;
    // Either equal to hoveredItemId or invalid; the two ids are never two different items.
    hoveredSelectedItemId = item && item->isSelected() ? hoveredItemId : GraphicsItem::InvalidId;
    hoveringSelectedItemState->setState(hoveredSelectedItemId != GraphicsItem::InvalidId);
}

// Forgets hover and press when a touch gesture takes over from the pointer. The action handler is
// told last, so that it re-evaluates its running action with the cleared states.
void GraphicsView::resetInputState()
{
    hoveredItemId = GraphicsItem::InvalidId;
    hoveredSelectedItemId = GraphicsItem::InvalidId;
    hoveringSelectedItemState->setState(false);
    pressForwardedToNote = false;
    if (ActionHandler::instance)
        ActionHandler::instance->updateActiveContinuousAction();
}

// Does three things in order: brings the hover states up to date, remembers a link or checkbox for
// the release, and decides whether the press belongs to the item being edited or ends the editing.
void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    lastPointerPos = pressPosition = roundPoint(pos);
    updateActionStates(pos, modifiers);

    // A link or checkbox pressed in a note is acted on at the release, only
    // if the release finds the same one there.
    bool keepPending = false;
    if (event->button() == Qt::LeftButton) {
        GraphicsItem* item = getPickableItemAt(pressPosition, nullptr);
        const QPointF scenePos = mapToSceneF(pos);
        const QString link = noteLinkAt(item, scenePos);
        // Links win over checkboxes and are remembered with any modifiers, since handleLinkClick()
        // tells those apart. A checkbox needs a plain click outside editing. Setting one target
        // clears the other, so at most one is pending.
        if (!link.isEmpty()) {
            pendingLink = link;
            pendingCheckbox = QTextBlock();
            keepPending = true;
        } else if (modifiers == Qt::NoModifier && !isEditingItem()) {
            const QTextBlock block = noteCheckboxAt(item, scenePos);
            if (block.isValid()) {
                pendingCheckbox = block;
                pendingLink.clear();
                keepPending = true;
            }
        }
    }

    GraphicsItem* editedNote = editingTextItem();
    GraphicsImageItem* croppedImage = editingCropItem();
    // A press that runs a continuous action or lands on a gizmo handle must not end editing, or
    // resizing a crop by its handles would close it.
    if ((editedNote || croppedImage) && !continuousActionActive() && !usingGizmoState->compare(true)) {
        GraphicsItem* picked = getPickableItemAt(pressPosition, nullptr);
        // The flag tells the release that the gesture began in the note, so a selection dragged
        // past its edge does not end editing.
        if (editedNote && picked == editedNote) {
            // The note places its text cursor.
            pressForwardedToNote = true;
            QGraphicsView::mousePressEvent(event);
        } else if (croppedImage && picked == croppedImage) {
            // Pressing on the image being cropped keeps the crop.
        } else {
            pressForwardedToNote = false;
            // The action handler has already decided what this press starts,
            // with editing still on; ending editing afterwards lets the same
            // press start what matches now (a selection, say).
            QMetaObject::invokeMethod(
                this, [this, pos, modifiers] { endEditingAfterPress(pos, modifiers); }, Qt::QueuedConnection);
        }
    }

    // Any press that found no target, including one with another button, drops the old one.
    // Otherwise a later release could act on a link from an earlier click.
    if (!keepPending) {
        pendingLink.clear();
        pendingCheckbox = QTextBlock();
    }
    // Outside editing the press never reaches the scene: items are selected
    // and moved only through actions.
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    lastPointerPos = roundPoint(event->position());
    updateActionStates(event->position(), event->modifiers());
    updateTextCursors(event->position(), event->modifiers());
    // During a drag the note being edited must not extend its selection.
    if (editingTextItem() && continuousActionActive())
        return;
    // Outside editing no press was forwarded, so no item has grabbed the mouse and this serves
    // hovering.
    QGraphicsView::mouseMoveEvent(event);
}

// Completes a click on a link or checkbox first, then settles whether editing goes on. The scope
// guard resets the forwarded flag on the early returns too, and after the checks below have read
// it.
void GraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Set only for the release that follows a press into the note.
    const auto clearForwarded = qScopeGuard([this] { pressForwardedToNote = false; });
    const QPoint pos = roundPoint(event->position());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool left = event->button() == Qt::LeftButton;

    // Up to 10 pixels of horizontal plus vertical movement still counts as a click. From (100,
    // 100) a release at (106, 104) gives 6 + 4 = 10 and clicks; one at (107, 104) gives 11 and
    // does not.
    if (left && (pos - pressPosition).manhattanLength() <= 10) {
        GraphicsItem* item = getPickableItemAt(pos, nullptr);
        const QPointF scenePos = mapToSceneF(event->position());
        const QString link = noteLinkAt(item, scenePos);
        if (!pendingLink.isEmpty() && link == pendingLink) {
            // True means a scene link was passed on, so nothing more may happen here. After false,
            // as with a tooltip or a file opened, the release carries on as usual.
            if (handleLinkClick(link, modifiers, pos))
                return;
        } else if (item && modifiers == Qt::NoModifier && !isEditingItem()) {
            const QTextBlock block = noteCheckboxAt(item, scenePos);
            // The same block must be found at press and release; sliding from one checkbox to its
            // neighbour toggles neither.
            if (block.isValid() && pendingCheckbox.isValid() && block == pendingCheckbox)
                toggleNoteCheckbox(item, block);
        }
        showUnlockToolbarFor(pos);
    }

    if ((editingTextItem() || editingCropItem()) && !continuousActionActive()) {
        GraphicsItem* picked = getPickableItemAt(pos, nullptr);
        if (left && editingTextItem() && picked == editingTextItem()) {
            QGraphicsView::mouseReleaseEvent(event);
            return;
        }
        // A text selection dragged out of the note keeps the note edited.
        if (left && !(editingCropItem() && picked == editingCropItem()) && !pressForwardedToNote)
            endEditing();
        QGraphicsView::mouseReleaseEvent(event);
    }
    // Outside editing the release never reaches the scene.
}

// Tries in turn: an empty board, entering a group, focusing or editing the item, and word
// selection in a note.
void GraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (graphicsScene->isEmpty()) {
        emit emptyCanvasDoubleClicked();
        return;
    }
    if (touchNavigatingState->compare(true))
        return;
    const QPoint pos = roundPoint(event->position());
    GraphicsItem* item = getPickableItemAt(pos, nullptr);
    if (!item)
        return;
    if (!isLocked() && qobject_cast<GraphicsGroupItem*>(item)) {
        GraphicsItem* child = getPickableItemAt(pos, item);
        // Picking again with the group as limit finds the child under the pointer. If it finds the
        // group itself, as on bare background, the group is not entered and is handled like any
        // other item. An entered group lasts until the selection changes.
        if (child && child != item) {
            enteredGroupId = item->getId();
            // Run again at once so that hover moves from the group to the child without waiting
            // for the next mouse move.
            updateActionStates(event->position(), event->modifiers());
            return;
        }
    }
    if (event->modifiers() == Qt::NoModifier && focusOrEditItem(item))
        return;
    // Only a note being edited takes double clicks itself (word selection).
    // Anything else stays out of the scene: its default press handling
    // would select the item and keep it as mouse grabber, as the release
    // never follows.
    if (editingTextItem())
        QGraphicsView::mouseDoubleClickEvent(event);
}

// Pans or zooms. A touchpad with gestures enabled pans, and zooms with Control held. Other devices
// follow the wheel setting: Control turns panning into zooming, but NoWheelAction stops the wheel
// even with Control.
void GraphicsView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    // During a pinch, wheel events are swallowed so that the two do not move the camera together.
    if (!navigatingState->compare(true) || touchNavigatingState->compare(true))
        return;
    const double sign = invertWheel->get<bool>() ? -1.0 : 1.0;
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    bool pan = false;
    const QInputDevice* device = event->device();
    if (device && device->type() == QInputDevice::DeviceType::TouchPad && trackpadGestures->get<bool>()) {
        pan = !control;
    } else {
        const int function = wheelFunctionality->get<int>();
        if (function == NoWheelAction)
            return;
        pan = !control && function == PanCanvas;
    }
    if (pan) {
        // Pixel deltas are finer and preferred where the device sends them; the angle is the
        // fallback.
        const QPointF d = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta());
        if (d.isNull())
            return;
        moveCameraBy(sign * d);
        return;
    }
    zoomAnchor = mapToSceneF(event->position());
    const int a = event->angleDelta().y();
    if (a == 0)
        return;
    // One notch of 120 gives x = 0.24 and a factor of 1.24; the opposite notch gives 1 / 1.24,
    // about 0.81. The factors are reciprocal, so a notch in and a notch out return to the same
    // zoom, and the factor stays above zero for any delta.
    const double x = sign * a * 0.002;
    if (x == 0 || graphicsScene->isCleared())
        return;
    scale(x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x)), x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x)));
}

bool GraphicsView::eventFilter(QObject* watched, QEvent* event)
{
    // Wheel events with a scroll phase sent to the parent are delivered to it a second time, and
    // the view takes those that come back unaccepted. forwardingWheel lets the second delivery
    // pass this filter; without it the call would recurse endlessly. Returning true ends the first
    // delivery, so the event is not handled twice.
    if (event->type() == QEvent::Wheel && !forwardingWheel && watched == parent()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->phase() != Qt::NoScrollPhase) {
            forwardingWheel = true;
            wheel->setAccepted(false);
            QCoreApplication::sendEvent(watched, event);
            if (!wheel->isAccepted())
                wheelEvent(wheel);
            forwardingWheel = false;
            return true;
        }
    }
    return QGraphicsView::eventFilter(watched, event);
}

void GraphicsView::keyPressEvent(QKeyEvent* event)
{
    // Keys are actions; they reach the scene only while a note or crop is
    // edited, so that the note types them.
    if ((editingTextItem() || editingCropItem()) && !continuousActionActive()) {
        const int key = event->key();
        // Escape is not passed on to the item. Return and Enter are passed on after the crop call,
        // so a note being edited still gets its line break.
        if (key == Qt::Key_Escape) {
            setEditingCrop(nullptr, false);
        } else {
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                setEditingCrop(nullptr, true);
            QGraphicsView::keyPressEvent(event);
        }
    }
    // Control pressed over a link shows the hand at once.
    updateTextCursors(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
}

// Crops get key presses but not releases; just a note does. The cursor update takes the hand away
// as soon as Control is let go over a link.
void GraphicsView::keyReleaseEvent(QKeyEvent* event)
{
    if (editingTextItem() && !continuousActionActive())
        QGraphicsView::keyReleaseEvent(event);
    updateTextCursors(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
}

// One pinch both pans and zooms while navigating; otherwise it goes to pinchScaleUpdate(). Touch
// navigation is switched on before the input reset, so the action handler already sees it when it
// re-evaluates its running action.
void GraphicsView::handlePinch(Qt::GestureState state, double totalScaleFactor, double scaleFactor, QPointF centerPoint)
{
    switch (state) {
    case Qt::GestureStarted:
        touchNavigatingState->setState(true);
        resetInputState();
        pinchPan = QPointF(panPos());
        pinchStartCenter = centerPoint;
        zoomAnchor = mapToSceneF(QPointF(mapFromGlobal(QCursor::pos())));
        pinchZoomArmed = true;
        pinchScaleBegin();
        break;
    case Qt::GestureUpdated: {
        // Asked on each update, so the pinch changes its role as soon as the navigating state
        // does.
        if (!navigatingState->compare(true)) {
            pinchScaleUpdate(scaleFactor);
            break;
        }
        const QPoint old = panPos();
        const double t = std::abs(totalScaleFactor - 1.0);
        // The setting is in thousandths: 50 gives 0.05. A total scale of 1.03 stays within that
        // and just pans, so a two-finger drag does not wobble the zoom. At 1.08 the zoom is
        // released, and it starts with the next update rather than with a jump in this one.
        const float z = float(pinchDeadzoneSize->get<int>()) / 1000.0f;
        if (pinchZoomArmed) {
            pinchZoomArmed = z > t;
        } else {
            // Back inside the dead zone the timer restarts with each update, so it can run out
            // only once updates pause there; leaving the zone stops it.
            if (z > t)
                pinchResetTimer->start();
            else
                pinchResetTimer->stop();
            zoomAnchor = mapToSceneF(QPointF(mapFromGlobal(QCursor::pos())));
            zoom(scaleFactor - 1.0);
        }
        // Adds just the shift caused by zooming. Kept in floating point because scroll bars hold
        // whole numbers and rounding would add up over many small updates.
        pinchPan += QPointF(panPos() - old);
        if (!graphicsScene->isCleared() && isFinite(centerPoint)) {
            // The finger movement is measured from the start of the pinch, not from the last
            // update. A pan of 200 with the centre moved 30 to the right gives 170, so the picture
            // follows the fingers.
            const QPointF target = pinchPan - (centerPoint - pinchStartCenter);
            setScrollValue(horizontalScrollBar(), roundAway(target.x()));
            setScrollValue(verticalScrollBar(), roundAway(target.y()));
        }
        break;
    }
    case Qt::GestureFinished:
    // A cancelled pinch ends like a finished one: what it has changed so far stays.
    case Qt::GestureCanceled:
        finishCurrentTransformCommand();
        touchNavigatingState->setState(false);
        break;
    default:
        break;
    }
}

bool GraphicsView::viewportEvent(QEvent* event)
{
    if (event->isPointerEvent()) {
        auto* pointer = static_cast<QPointerEvent*>(event);
        const int type = pointer->device() ? int(pointer->device()->type()) : 0;
        // A pointer event from another kind of device ends touch navigation, even if the pinch
        // never reported its end. Without this, a lost end would leave the wheel and double clicks
        // disabled.
        if (touchNavigatingState->compare(true) && type != lastPointerDeviceType) {
            touchNavigatingState->setState(false);
            finishCurrentTransformCommand();
        }
        lastPointerDeviceType = type;
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        // Pinch is looked at before swipe, so an event carrying both counts as a pinch.
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            handlePinch(pinch->state(), pinch->totalScaleFactor(), pinch->scaleFactor(), pinch->centerPoint());
            gestures->accept();
            return true;
        }
        touchNavigatingState->setState(false);
        if (auto* swipe = static_cast<QSwipeGesture*>(gestures->gesture(Qt::SwipeGesture))) {
            if (swipe->state() == Qt::GestureStarted)
                resetInputState();
            else if (swipe->state() == Qt::GestureFinished) {
                // Acts when the swipe finishes, so a cancelled one does nothing; a vertical swipe
                // is accepted without effect.
                if (swipe->horizontalDirection() == QSwipeGesture::Left)
                    emit requestUndo();
                else if (swipe->horizontalDirection() == QSwipeGesture::Right)
                    emit requestRedo();
            }
            gestures->accept();
            return true;
        }
    }
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::Polish:
        updateViewportBackground();
        break;
    default:
        break;
    }
    return QGraphicsView::viewportEvent(event);
}

bool GraphicsView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        // Qt's scroll area ignores drag events sent to the view itself, as it expects them through
        // the viewport. QWidget hands them to the drag handlers below.
        return QWidget::event(event);
    default:
        return QGraphicsView::event(event);
    }
}

void GraphicsView::dragEnterEvent(QDragEnterEvent* event)
{
    QGraphicsView::dragEnterEvent(event);
    // Set after the base class, whose scene may have refused the drag. Without an accepted enter,
    // Qt sends no move or drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GraphicsView::dragMoveEvent(QDragMoveEvent* event)
{
    QGraphicsView::dragMoveEvent(event);
    // For rich text away from the edited note, the answer the base class gave is left standing.
    if (hasRichTextMarker(event->mimeData())) {
        // Only the note being edited takes its own rich text back.
        GraphicsItem* note = editingTextItem();
        if (note && getPickableItemAt(roundPoint(event->position()), nullptr) == note) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GraphicsView::dropEvent(QDropEvent* event)
{
    // Runs first so that an edited note can take the text itself. Rich text is not announced
    // through dropRequested, or it would be inserted a second time. The mime data belongs to the
    // drag, so receivers have to read it during the signal.
    QGraphicsView::dropEvent(event);
    if (event->isAccepted() && !hasRichTextMarker(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit dropRequested(event->mimeData(), event->position());
    }
    // A press into the note that turned into a drag can end here without a mouse release to clear
    // the flag.
    pressForwardedToNote = false;
}

QVariant GraphicsView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Asks on-screen keyboards for a return key, as Enter makes a new line in a note.
    if (query == Qt::ImEnterKeyType)
        return Qt::EnterKeyReturn;
    return QGraphicsView::inputMethodQuery(query);
}

void GraphicsView::applicationStateChange(Qt::ApplicationState state)
{
    // Switching applications can swallow the end of a pinch, so touch navigation is ended on any
    // change of state.
    touchNavigatingState->setState(false);
    if ((state & Qt::ApplicationInactive) && !navigatingState->compare(true)) {
        graphicsScene->clearSelection();
    } else if (state & Qt::ApplicationActive) {
        // With empty bounds there is nothing to put the gizmo around, so it stays as it is.
        const QRectF bounds = transformGizmo->getBounds();
        if (bounds.width() > 0 && bounds.height() > 0)
            transformGizmo->show();
    }
}

void GraphicsView::handleSelectionChanged()
{
    // Called once per item when everything is deselected: the whole list is
    // not asked for here.
    const int n = graphicsScene->selectedCount();
    GraphicsItem* first = graphicsScene->firstSelected();
    hasSelectionState->setState(n > 0);
    singleItemSelectedState->setState(n == 1);
    singleImageSelectedState->setState(n == 1 && dynamic_cast<GraphicsImageItem*>(first));
    // The first selected item becomes the slideshow's position, so a slideshow started over the
    // same images goes on from there. The count guards the pointer.
    slideshowCurrentId = n > 0 ? first->getId() : GraphicsItem::InvalidId;
    enteredGroupId = GraphicsItem::InvalidId;
    endEditing();
    // The scene reports every item whose selection changed; one refresh per
    // burst is enough.
    if (!selectionRefreshQueued) {
        // Deselecting 50 items calls this 50 times but queues one refresh, which runs from the
        // event loop when the burst is over.
        selectionRefreshQueued = true;
        QMetaObject::invokeMethod(this, &GraphicsView::refreshSelectionOverlays, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------- notes

QString GraphicsView::noteLinkAt(GraphicsItem* item, const QPointF& scenePos) const
{
    // A null item or one that is not a note gives an empty link, so callers can pass the result of
    // a pick unchecked.
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    return note ? note->anchorAt(scenePos) : QString();
}

QTextBlock GraphicsView::noteCheckboxAt(GraphicsItem* item, const QPointF& scenePos) const
{
    // Likewise gives an invalid block for anything but a note.
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    return note ? note->checkboxAt(scenePos) : QTextBlock();
}

void GraphicsView::toggleNoteCheckbox(GraphicsItem* item, const QTextBlock& block)
{
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    if (!note || !block.isValid())
        return;
    if (note->isShownInPart()) {
        // The tick would keep only the text the note shows.
        toastHandler.queueToast(GraphicsTextItem::shownInPartError());
        return;
    }
    // One undoable text change per toggle.
    auto* command = commandHandler.create<TextHtmlChangeCommand>(QList<GraphicsTextItem*>{note});
    // Has to stay between creating and executing the command, which is built while the note still
    // holds its old text.
    note->toggleCheckbox(block);
    commandHandler.execute(command);
}

void GraphicsView::setCurrentScenePath(const QString& path)
{
    // The toolbar's copy must match this one, or links would be made relative to one folder and
    // resolved against another.
    currentScenePath = path;
    noteEditingToolbar->setCurrentScenePath(path);
}

// Control opens the target, Control and Shift its location, and Control with Alt a scene in a new
// window. A plain click shows these choices as a tooltip. Returns true just for a scene link
// passed on by signal.
bool GraphicsView::handleLinkClick(const QString& link, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    const QFileInfo linkInfo(link);
    QString path = link;
    // With the scene folder /home/me/board, docs/plan.txt becomes /home/me/board/docs/plan.txt. A
    // web address has no leading slash and counts as relative too; the resulting path does not
    // exist, which is why the untouched link is used further down.
    if (linkInfo.isRelative()) {
        // The window hands over the folder that holds the scene file, the
        // same base the link editor made the link relative to.
        path = QDir(currentScenePath).absoluteFilePath(linkInfo.filePath());
    }
    const QFileInfo target(path);
    const bool exists = target.exists();
    const bool isFolder = exists && target.isDir();
    if (exists)
        path = target.absoluteFilePath();
    const bool sceneLink = linkInfo.suffix() == QLatin1String("mrb");

    if (modifiers.testFlag(Qt::ControlModifier)) {
        const bool shift = modifiers.testFlag(Qt::ShiftModifier);
        if (!shift && sceneLink) {
            // Sent without looking at exists, so receivers have to cope with a missing scene file.
            emit mrbLinkClicked(path, modifiers.testFlag(Qt::AltModifier));
            return true;
        }
        // A missing target goes to openFileLocation() as the original link even without Shift;
        // that is the way web addresses take.
        const Error error = !shift && exists ? openFileWithOtherApp(path) : openFileLocation(exists ? path : link);
        if (error.isError())
            toastHandler.queueToast(Error(openlinkerr, QList<Error>{error}), ToastHandler::ToastOptions());
        return false;
    }
    if (modifiers != Qt::NoModifier)
        return false;

    const QString control = KeyUtils::keyboardModifierToString(Qt::CTRL);
    // Shortened on the left to keep the file name in view, and before escaping, so that no HTML
    // entity is cut in half.
    const QString elided = fontMetrics().elidedText(link, Qt::ElideLeft, 500).toHtmlEscaped();
    // Both values go in through a single arg() call, so a %2 inside the link is not taken for a
    // placeholder.
    QString text = QStringLiteral("%1<br><small style=\"margin-top:20px;\"><b>%2</b></small>")
                       .arg(elided, tr("%0 + Click to open").replace(QLatin1String("%0"), control));
    // A folder gets no such hint, as opening it already leads to the location.
    if (exists && !isFolder) {
        text += QStringLiteral("<br><small><b>%1</b></small>")
                    .arg(tr("%0 + %1 + Click to open location")
                             .replace(QLatin1String("%0"), control)
                             .replace(QLatin1String("%1"), KeyUtils::keyboardModifierToString(Qt::SHIFT)));
    }
    if (sceneLink) {
        text += QStringLiteral("<br><small><b>%1</b></small>")
                    .arg(tr("%0 + %1 + Click to open scene in a new window")
                             .replace(QLatin1String("%0"), control)
                             .replace(QLatin1String("%1"), KeyUtils::keyboardModifierToString(Qt::ALT)));
    }
    toolTipHandler.showTip(this, text, pos, ToolTipHandler::NoWrap);
    return false;
}

void GraphicsView::updateTextCursors(const QPointF& pos, Qt::KeyboardModifiers modifiers)
{
    // During a drag no target is looked up and control falls through to the reset, so the hand
    // does not linger.
    if (!continuousActionActive()) {
        GraphicsItem* item = getPickableItemAt(roundPoint(pos), nullptr);
        const QPointF scenePos = mapToSceneF(pos);
        bool overTarget = false;
        // Mirrors the clicks: links need Control, checkboxes no modifier at all, and Shift or Alt
        // alone shows neither.
        if (modifiers.testFlag(Qt::ControlModifier))
            overTarget = !noteLinkAt(item, scenePos).isEmpty();
        else if (modifiers == Qt::NoModifier)
            overTarget = noteCheckboxAt(item, scenePos).isValid();
        if (overTarget) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    // Reached on almost every mouse move, so the cursor is reset just when one was set.
    if (testAttribute(Qt::WA_SetCursor))
        unsetCursor();
}
