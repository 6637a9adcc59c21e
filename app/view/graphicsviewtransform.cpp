// Interactive transform edits: one drag is one command in the view's slot,
// fed live and handed to the undo stack when the drag ends.

#include "graphicsview.h"

#include "app/commands/cropcommand.h"
#include "app/commands/croppancommand.h"
#include "app/commands/cropzoomcommand.h"
#include "app/commands/flipcommand.h"
#include "app/commands/gizmocropcommand.h"
#include "app/commands/movecommand.h"
#include "app/commands/opacitycommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/commands/textchangecommand.h"
#include "app/commands/transformcommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/transformutils.h"

#include <QGuiApplication>

#include <QRubberBand>

#include <cmath>

namespace {
// Rounds halves away from zero, so both signs behave alike: 2.5 becomes 3 and -2.5 becomes -3.
QPoint roundedViewPoint(QPointF point)
{
    auto round = [](double v) {
        // NaN and infinity have no integer counterpart, and casting them to int is undefined, so
        // they become 0.
        if (!std::isfinite(v))
            return 0;
        const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
        // The clamp works on doubles before the cast, because casting a double outside the range
        // of int is undefined.
        return int(std::clamp(r, double(INT_MIN), double(INT_MAX)));
    };
    return QPoint(round(point.x()), round(point.y()));
}
} // namespace

void GraphicsView::connectTransformSlot()
{
    connect(&commandHandler, &CommandHandler::aboutToUndoOrRedo, this, &GraphicsView::handleHistoryStep);
    connect(graphicsScene, &GraphicsScene::aboutToClear, this, &GraphicsView::handleSceneAboutToClear);
}

// Keeps fractions of a pixel; a caller that needs whole pixels, such as findDropTarget, rounds the
// result itself.
QPointF GraphicsView::globalToView(QPointF globalPos) const
{
    return mapFromGlobal(globalPos);
}

QPointF GraphicsView::globalToScene(QPointF globalPos) const
{
    return mapToSceneF(globalToView(globalPos));
}

// Puts the command in the slot after ending whatever was there, and returns it. A null command, or
// the one already in the slot, comes back with nothing changed. updateStarted is emitted only when
// the slot was empty, so a replaced command hands its open update on to its successor and one
// later updateFinished closes both.
TransformCommand* GraphicsView::startTransformCommand(TransformCommand* command)
{
    if (!command || command == currentTransformCommand)
        return command;
    if (TransformCommand* previous = currentTransformCommand) {
        // A long-running command (a note or crop being edited) ends as its
        // own step when another edit starts.
        if (auto* noteEdit = dynamic_cast<TextChangeCommand*>(previous)) {
            finishNoteEdit(noteEdit);
            emit editInProgressChanged(nullptr, false);
        } else {
            // The autoFinish() test of finishCurrentTransformCommand is deliberately absent here:
            // a command that outlives its drags still has to make room for a new edit.
            previous->finalize();
            commandHandler.execute(previous);
        }
    } else {
        emit updateStarted();
    }
    currentTransformCommand = command;
    return command;
}

// The normal end of a drag. A command whose autoFinish() is false stays in the slot and keeps
// running, but the selection state, band and widgets below are brought up to date in either case,
// even with an empty slot.
void GraphicsView::finishCurrentTransformCommand()
{
    if (TransformCommand* command = currentTransformCommand; command && command->autoFinish()) {
        command->finalize();
        // Still in the slot while it runs, so that listeners of the executed
        // commands can tell which edit ended.
        commandHandler.execute(command);
        // A listener may have put another command in the slot during execute(), and that one must
        // not be lost.
        if (currentTransformCommand == command)
            currentTransformCommand = nullptr;
        emit updateFinished();
    }
    // While the pointer is still on a gizmo handle, the gizmo state keeps its precedence over
    // selecting.
    if (!usingGizmoState->compare(true))
        selectingItemsState->setState(true);
    selectionBand->hide();
    updateWidgets(false, nullptr);
}

// For edits without a drag, such as flipSelection: the command passes through the slot and is
// finished at once, so it ends any running edit and emits the same signals as a dragged one.
void GraphicsView::executeTransformCommand(TransformCommand* command)
{
    startTransformCommand(command);
    finishCurrentTransformCommand();
}

// Runs a command the caller hands over, whatever autoFinish() says. The slot is neither read nor
// cleared here, so that stays with the caller.
void GraphicsView::finishTransformCommand(TransformCommand* command)
{
    if (!command)
        return;
    command->finalize();
    commandHandler.execute(command);
    emit updateFinished();
}

// Ends the running command while the mouse button may still be down. With the slot empty, later
// updates of the same drag return early in transformCommandUpdate. A command whose autoFinish() is
// false is left running.
void GraphicsView::settleCurrentTransformCommand()
{
    TransformCommand* command = currentTransformCommand;
    if (!command || !command->autoFinish())
        return;
    command->finalize();
    commandHandler.execute(command);
    if (currentTransformCommand == command)
        currentTransformCommand = nullptr;
    // The drag goes on without a command; it must not regroup the items at
    // its end.
    setDropTarget(nullptr);
    emit updateFinished();
    updateWidgets(false, nullptr);
}

// Called before history moves, so that a half-done drag is already a finished step by then and
// does not go on changing items that the undo or redo touches.
void GraphicsView::handleHistoryStep()
{
    settleCurrentTransformCommand();
}

// The slot owns its command until execute() takes it, so a command that will not be run has to be
// deleted here.
void GraphicsView::handleSceneAboutToClear()
{
    // Done first, while the highlighted group can still be looked up by its id.
    setDropTarget(nullptr);
    if (editingTextItem() || editingCropItem()) {
        // The edited item goes with the scene: the mode ends untouched.
        abandonEditing();
        return;
    }
    if (!currentTransformCommand)
        return;
    // Its items go with the scene: running it would touch them.
    delete currentTransformCommand;
    // Emptied before the signal, so that listeners and the remaining updates of the drag do not
    // meet the deleted command.
    currentTransformCommand = nullptr;
    emit updateFinished();
}

// Feeds the pointer to the running command. The space chosen here has to match that of the
// command's start point: flipBegin and opacityBegin pass view coordinates, the other drags pass
// scene coordinates.
void GraphicsView::transformCommandUpdate(Action::ContinuousUpdateData data)
{
    TransformCommand* command = currentTransformCommand;
    if (!command)
        return;
    QPointF point = globalToView(data.currentPos);
    if (!command->needsScreenSpaceUpdate())
        point = mapToSceneF(point);
    command->update(point);
    // A rotation keeps the gizmo turned with the items instead of refitting
    // it to the selection's axis-aligned box.
    const bool followRotation = transformGizmoEnabled() && dynamic_cast<RotateCommand*>(command)
                                && !gizmoOptions.testFlag(Individual);
    if (followRotation) {
        // The gizmo takes over the command's transform as it is after the update above; the cursor
        // comes next because its angle is derived from that transform.
        transformGizmo->setBoundsTransform(command->getCurrentTransform());
        updateGizmoCursor();
    }
    updateWidgets(followRotation, nullptr);
}

// Shared start of the three move variants. If an undo emptied the slot in mid-drag, a change of
// modifier finds no move to go on with and starts a new one from the current position.
void GraphicsView::startMove(QPointF pos, Action* previous, int snapMode)
{
    const auto mode = MoveCommand::SnapMode(snapMode);
    if (auto* move = dynamic_cast<MoveCommand*>(currentTransformCommand); move && isMoveAction(previous)) {
        // A modifier changed in mid-drag: the same move goes on, so that the
        // whole drag stays one step.
        move->setSnapMode(mode);
        return;
    }
    startTransformCommand(commandHandler.create<MoveCommand>(this, graphicsScene, graphicsScene->selectedItems(),
                                                             globalToScene(pos), mode));
}

// Null is no move action, so a drag that ends without a successor is seen as finished in moveEnd.
bool GraphicsView::isMoveAction(Action* action) const
{
    return action && (action == moveItemAction || action == axisSnappedMoveAction
                      || action == neighbourSnappedMoveAction);
}

bool GraphicsView::isEditAction(Action* action) const
{
    return action && editActions.contains(action);
}

void GraphicsView::moveBegin(QPointF pos, Action* previous)
{
    startMove(pos, previous, MoveCommand::NoSnap);
}

void GraphicsView::moveAxisSnappedBegin(QPointF pos, Action* previous)
{
    startMove(pos, previous, MoveCommand::AxisSnap);
}

void GraphicsView::moveNeighbourSnappedBegin(QPointF pos, Action* previous)
{
    startMove(pos, previous, MoveCommand::NeighbourSnap);
}

// Returns the first group under the pointer, in the order of items(), that can take the selection,
// or null.
GraphicsItem* GraphicsView::findDropTarget(QPointF globalPos) const
{
    const QList<GraphicsItem*>& selection = graphicsScene->selectedItems();
    if (selection.isEmpty())
        return nullptr;
    for (GraphicsItem* item : items(roundedViewPoint(globalToView(globalPos)))) {
        auto* group = qobject_cast<GraphicsGroupItem*>(item);
        // A selected group, or one inside a selected parent, is itself being dragged and cannot
        // also receive the items.
        if (!group || group->isSelected() || group->parentSelected())
            continue;
        // Dropping into the group that already holds the items would only
        // reorder them.
        if (selection.first()->childOf(group))
            return nullptr;
        return group;
    }
    return nullptr;
}

void GraphicsView::moveUpdate(Action::ContinuousUpdateData data)
{
    // Without a move (an undo settled it) there is nothing to drop.
    setDropTarget(currentTransformCommand ? findDropTarget(data.currentPos) : nullptr);
    transformCommandUpdate(data);
}

// When another move variant follows, the command stays in the slot for startMove to pick up.
// Otherwise the move and the regrouping go into one command group, so that they count as a single
// step.
void GraphicsView::moveEnd(Action::ContinuousUpdateData, Action* next)
{
    if (!isMoveAction(next)) {
        commandHandler.beginGroup();
        finishCurrentTransformCommand();
        // Looked up by id only after the move has run, so no pointer to the group has to survive
        // the commands executed before.
        auto* target = qobject_cast<GraphicsGroupItem*>(graphicsScene->getById(dropTargetId));
        if (target && dropTargetId != GraphicsItem::InvalidId) {
            QList<GraphicsItem*> moved = graphicsScene->selectedItems();
            graphicsItemsRemoveChildren(moved);
            // A group cannot become its own child.
            moved.removeAll(target);
            if (!moved.isEmpty()) {
                const QList<GraphicsItem*> children = graphicsScene->childItems(target);
                // The moved items go behind the last child, in a range one unit wide per item:
                // with a last order value of 5 and three items it runs from 5 to 8, in an empty
                // group from 0 to 3.
                const BigRational lower = children.isEmpty() ? BigRational(0) : children.last()->orderValue();
                const BigRational upper = lower + BigRational(int(moved.size()));
                commandHandler.execute(
                    commandHandler.create<OrderChangeCommand>(graphicsScene, moved, target, lower, upper));
            }
        }
        commandHandler.endGroup();
    }
    // Also cleared when another move variant takes over; the next moveUpdate finds the target
    // again.
    setDropTarget(nullptr);
}

// Keeps at most one group highlighted and remembers it by id instead of by pointer. Null, or an
// item that is not a group, just clears the target.
void GraphicsView::setDropTarget(GraphicsItem* item)
{
    if (dropTargetId != GraphicsItem::InvalidId) {
        GraphicsItem* old = graphicsScene->getById(dropTargetId);
        // A target that stays the same is not switched off and on again with every pointer move.
        if (auto* group = qobject_cast<GraphicsGroupItem*>(old); group && group != item)
            group->setDropTarget(false);
    }
    dropTargetId = GraphicsItem::InvalidId;
    if (auto* group = qobject_cast<GraphicsGroupItem*>(item)) {
        group->setDropTarget(true);
        dropTargetId = group->getId();
    }
}

// Coming from the snapped variant, the running rotation goes on and only loses its snapping;
// anything else starts a new command. rotateSnappedBegin mirrors this.
void GraphicsView::rotateBegin(QPointF pos, Action* previous)
{
    auto* rotate = dynamic_cast<RotateCommand*>(currentTransformCommand);
    if (rotate && previous && previous == snappedRotateAction) {
        rotate->setSnapping(false);
        return;
    }
    startTransformCommand(
        commandHandler.create<RotateCommand>(graphicsScene->selectedItems(), globalToScene(pos)));
}

void GraphicsView::rotateSnappedBegin(QPointF pos, Action* previous)
{
    auto* rotate = dynamic_cast<RotateCommand*>(currentTransformCommand);
    if (rotate && previous && previous == rotateAction) {
        rotate->setSnapping(true);
        return;
    }
    auto* command = commandHandler.create<RotateCommand>(graphicsScene->selectedItems(), globalToScene(pos));
    command->setSnapping(true);
    startTransformCommand(command);
}

// A switch between free and snapped rotation leaves the command in the slot, where the next begin
// method expects it.
void GraphicsView::rotateEnd(Action::ContinuousUpdateData, Action* next)
{
    if (next && (next == rotateAction || next == snappedRotateAction))
        return;
    finishCurrentTransformCommand();
}

// Origin and axis are both passed as zero points, unlike in gizmoBegin, which hands over the
// handle's fixed point and drag axis.
void GraphicsView::scaleBegin(QPointF pos)
{
    startTransformCommand(commandHandler.create<ScaleCommand>(graphicsScene->selectedItems(), globalToScene(pos),
                                                              QPointF(0, 0), QPointF(0, 0)));
}

void GraphicsView::flipBegin(QPointF pos)
{
    // Measured on screen, so that the same drag flips alike at every zoom.
    startTransformCommand(commandHandler.create<FlipCommand>(graphicsScene->selectedItems(), globalToView(pos)));
}

// A direction of 1 flips vertically; any other value flips horizontally.
void GraphicsView::flipSelection(int direction)
{
    executeTransformCommand(commandHandler.create<FlipCommand>(
        graphicsScene->selectedItems(), direction == 1 ? FlipCommand::Vertical : FlipCommand::Horizontal));
}

// A pinch scales the selection only when the view is not being navigated and something is
// selected. It has no pointer position to start from, since pinchScaleUpdate feeds plain factors.
void GraphicsView::pinchScaleBegin()
{
    if (navigatingState->compare(true) || graphicsScene->selectedItems().isEmpty())
        return;
    startTransformCommand(commandHandler.create<ScaleCommand>(graphicsScene->selectedItems(), QPointF(QPoint(0, 0))));
}

void GraphicsView::pinchScaleUpdate(double factor)
{
    // The slot is empty or holds another kind of command when pinchScaleBegin declined or the
    // scale was settled; the factor is then dropped.
    auto* command = dynamic_cast<ScaleCommand*>(currentTransformCommand);
    if (!command)
        return;
    command->update(factor);
    updateWidgets(false, nullptr);
}

void GraphicsView::opacityBegin(QPointF pos)
{
    // Measured on screen, like flips.
    startTransformCommand(commandHandler.create<OpacityCommand>(graphicsScene->selectedItems(), globalToView(pos)));
}

// The start point serves both as the fixed corner of the band and as the start of the command,
// both in scene coordinates. setTopLeft leaves the opposite corner of the previous band in place,
// so the size means nothing until cropUpdate sets it.
void GraphicsView::cropBegin(QPointF pos)
{
    selectionBandRect.setTopLeft(globalToScene(pos));
    startTransformCommand(
        commandHandler.create<CropCommand>(graphicsScene->selectedItems(), selectionBandRect.topLeft()));
}

void GraphicsView::cropUpdate(Action::ContinuousUpdateData data)
{
    // No band without a crop to draw it for.
    if (!currentTransformCommand)
        return;
    const QPointF current = globalToScene(data.currentPos);
    // Dragging left or up gives negative sizes: from (10, 10) to (4, 12) the size is -6 by 2. The
    // start point stays the anchor and the rectangle is not normalized here.
    selectionBandRect.setSize(QSizeF(current.x() - selectionBandRect.left(), current.y() - selectionBandRect.top()));
    updateRubberBand(selectionBand, selectionBandRect, true);
    transformCommandUpdate(data);
}

void GraphicsView::cropPanBegin(QPointF pos)
{
    startTransformCommand(commandHandler.create<CropPanCommand>(graphicsScene->selectedItems(), globalToScene(pos)));
}

void GraphicsView::cropZoomBegin(QPointF pos)
{
    startTransformCommand(commandHandler.create<CropZoomCommand>(graphicsScene->selectedItems(), globalToScene(pos)));
}

// ---------------------------------------------------------------- gizmo

void GraphicsView::updateGizmo(const QRectF& bounds, const QTransform& transform)
{
    transformGizmo->setBounds(bounds, transform);
    auto* text = dynamic_cast<TextChangeCommand*>(currentTransformCommand);
    // A text command that has no item yet does not count as resizing a note.
    const bool noteResizing = text && text->getItem();
    const bool cropping = editingCroppingState->compare(true);
    if (noteResizing)
        transformGizmo->setHandleShape(TransformGizmo::Square);
    else if (cropping)
        transformGizmo->setHandleShape(TransformGizmo::CropCorner);
    else
        transformGizmo->setHandleShape(TransformGizmo::Circle);
    // Notes and crops get no rotation handles, because gizmoBegin passes their commands only edges
    // and an origin and could not turn them.
    transformGizmo->setEnabledHandles(noteResizing || cropping
                                          ? TransformGizmo::HandleTypes(TransformGizmo::ScaleHandles)
                                          : TransformGizmo::ScaleHandles | TransformGizmo::RotationHandles);
    // The hover follows the moved gizmo, not only the moved pointer.
    updateGizmoStates(QPointF(viewport()->mapFromGlobal(QCursor::pos())), QGuiApplication::keyboardModifiers());
}

// Decides whether the gizmo or the selection claims the pointer, and returns true for the gizmo.
// The position is in viewport coordinates. The state to be left is switched off before the other
// is switched on, so the two do not overlap.
bool GraphicsView::updateGizmoStates(QPointF pos, Qt::KeyboardModifiers)
{
    if (!transformGizmoEnabled())
        return false;
    Action* active = ActionHandler::instance ? ActionHandler::instance->getActiveContinuousAction() : nullptr;
    // A drag runs: the hover stays as it was when it began, whatever a
    // refit of the overlays asks meanwhile.
    if (gizmoDragging)
        return true;
    if (!active && !pressForwardedToNote) {
        const TransformGizmo::GizmoState state = transformGizmo->update(pos);
        if (state.handles) {
            selectingItemsState->setState(false);
            gizmoHoverRotates = state.rotate;
            // The point opposite the hovered handle stays fixed, and the axis runs from there to
            // the pointer, both in scene coordinates.
            gizmoOrigin = state.oppositePos;
            gizmoAxis = mapToSceneF(pos) - gizmoOrigin;
            gizmoHoverHandles = state.handles;
            usingGizmoState->setState(true);
            // Has to follow the state change and the stored handles: updateGizmoCursor returns at
            // once while the gizmo state is off, and it reads the handles for its angle.
            updateGizmoCursor();
            return true;
        }
        gizmoHoverHandles = {};
    } else if (isGizmoAction(active)) {
        // A drag runs: the hover stays as it was when it began.
        return true;
    }
    // The cursor is left alone while one of these two actions is active.
    if (active != showColorCodeAction && active != showImageCoordinateAction)
        setSvgCursor(QString(), QTransform(), QPoint());
    usingGizmoState->setState(false);
    selectingItemsState->setState(true);
    return false;
}

void GraphicsView::updateGizmoCursor()
{
    if (!usingGizmoState->compare(true))
        return;
    const QTransform boundsTransform = transformGizmo->getBoundsTransform();
    constexpr double quarterPi = 0.7853981633974483;
    // The base angle is the up direction of the bounds, snapped to multiples of 45 degrees.
    const double base = Vector2D::up().angle(closestSnapVector(upVector(boundsTransform), quarterPi));
    // indexOf gives -1 for a combination that is not in the list; it is then treated like the
    // first handle.
    const int k = std::max(0, int(TransformGizmo::orderedHandles.indexOf(
                                  TransformGizmo::Handle(int(gizmoHoverHandles)))));
    // A mirrored selection runs its handles the other way round.
    const int steps = transformIsInverted(boundsTransform) ? -k : k - 2;
    QTransform cursorTransform;
    cursorTransform.rotateRadians(steps * quarterPi + base, Qt::ZAxis);
    setSvgCursor(gizmoHoverRotates ? QStringLiteral(":/cursors/rotate.svg") : QStringLiteral(":/cursors/scale.svg"),
                 cursorTransform, QPoint(-1, -1));
}

bool GraphicsView::isGizmoAction(Action* action) const
{
    return action
           && (action == transformGizmoAction || action == snappedTransformGizmoAction
               || action == centerTransformGizmoAction || action == individualTransformGizmoAction
               || action == transformGizmoMoveAction);
}

// Takes options for both cases, because only the gizmo's state tells whether the drag rotates or
// scales. It fills the four gizmo fields that gizmoBegin reads, so it has to run before it, also
// when a modifier changes in mid-drag.
void GraphicsView::gizmoHandlerBegin(QPointF pos, Action* previous, bool centred,
                                     GizmoTransformOptions rotateOptions, GizmoTransformOptions scaleOptions)
{
    const QPointF scenePos = globalToScene(pos);
    const TransformGizmo::GizmoState state = transformGizmo->update();
    gizmoHoverRotates = state.rotate;
    gizmoHoverHandles = state.handles;
    // Centred means halfway between the handle and its opposite: with the handle at (100, 40) and
    // the opposite at (20, 40), the origin is (60, 40).
    gizmoOrigin = centred ? state.handlePos - (state.handlePos - state.oppositePos) * 0.5 : state.oppositePos;
    gizmoAxis = scenePos - gizmoOrigin;
    gizmoBegin(pos, previous, gizmoHoverRotates ? rotateOptions : scaleOptions);
}

void GraphicsView::gizmoDefaultBegin(QPointF pos, Action* previous)
{
    gizmoHandlerBegin(pos, previous, false, {}, {});
}

// Snap is evaluated by gizmoBegin for rotations only; for a scale, it is Individual that makes the
// difference here.
void GraphicsView::gizmoSnappedBegin(QPointF pos, Action* previous)
{
    gizmoHandlerBegin(pos, previous, false, Snap, Snap | Individual);
}

// The centre takes effect through the true argument, which moves the origin. Rotations treat the
// items individually, scales treat them as a group.
void GraphicsView::gizmoCenterBegin(QPointF pos, Action* previous)
{
    gizmoHandlerBegin(pos, previous, true, CenterOrigin | Individual, CenterOrigin);
}

void GraphicsView::gizmoIndividualBegin(QPointF pos, Action* previous)
{
    gizmoHandlerBegin(pos, previous, false, Snap | Individual, Individual);
}

// Picks the receiver of the drag in a fixed order: an edited note, an edited crop, a running
// rotation or scale taken over from another variant, and last a new command.
void GraphicsView::gizmoBegin(QPointF pos, Action* previous, GizmoTransformOptions options)
{
    // Set ahead of the early returns, so that the hover is frozen during note and crop drags too.
    // gizmoEnd releases it.
    gizmoDragging = true;
    // The lollipop bit is removed and the rest is cast as it is, so the edge bits of both enums
    // have to agree.
    const auto edges = TransformCommand::Edges(int(gizmoHoverHandles & ~TransformGizmo::LollipopHandle));
    if (auto* text = dynamic_cast<TextChangeCommand*>(currentTransformCommand)) {
        // The edited note is resized by its own running command.
        if (noteEditingToolbar->isVisible())
            noteEditingToolbar->beginNoteResize();
        text->setGizmoState(edges, gizmoOrigin);
        return;
    }
    const QPointF scenePos = globalToScene(pos);
    if (auto* crop = dynamic_cast<GizmoCropCommand*>(currentTransformCommand)) {
        crop->setGizmoState(edges, gizmoOrigin, scenePos);
        return;
    }
    auto* rotate = dynamic_cast<RotateCommand*>(currentTransformCommand);
    auto* scale = dynamic_cast<ScaleCommand*>(currentTransformCommand);
    if (isGizmoAction(previous) && (rotate || scale)) {
        // A modifier changed in mid-drag: the same command goes on in
        // another variant, so that the drag stays one step.
        if (rotate) {
            rotate->setSnapping(options.testFlag(Snap));
            // Switching between group and individual rotation restarts the transform from the
            // current pointer position; a change of snapping alone keeps the angle reached so far.
            if (options.testFlag(Individual) != gizmoOptions.testFlag(Individual)) {
                rotate->setGroupTransform(!options.testFlag(Individual));
                rotate->resetCurrentTransform(scenePos);
                updateWidgets(false, nullptr);
            }
        } else {
            // Another variant may have moved the fixed point, for example to the centre, so the
            // running scale gets the new origin and axis.
            scale->setOriginAndAxis(gizmoOrigin, gizmoAxis);
        }
    } else if (gizmoHoverRotates) {
        auto* command = commandHandler.create<RotateCommand>(graphicsScene->selectedItems(), scenePos);
        command->setSnapping(options.testFlag(Snap));
        startTransformCommand(command);
    } else {
        // The fixed point holds even where it is the scene origin.
        startTransformCommand(commandHandler.create<ScaleCommand>(
            graphicsScene->selectedItems(), scenePos, std::optional<QPointF>(gizmoOrigin), gizmoAxis));
    }
    if (currentTransformCommand)
        currentTransformCommand->setGroupTransform(!options.testFlag(Individual));
    // Stored last, because the comparison above needs the options of the previous variant.
    gizmoOptions = options;
}

// Only a running rotation or scale is carried over to the next gizmo action. Note and crop edits
// take the full path even then; the finish leaves them in the slot if their autoFinish() is false,
// and the next gizmoBegin sets their handles anew.
void GraphicsView::gizmoEnd(Action::ContinuousUpdateData, Action* next)
{
    const bool live = dynamic_cast<RotateCommand*>(currentTransformCommand)
                      || dynamic_cast<ScaleCommand*>(currentTransformCommand);
    if (isGizmoAction(next) && live)
        return;
    // Released before finishing, so that a hover refresh triggered by the finish is not held back.
    gizmoDragging = false;
    finishCurrentTransformCommand();
    // rotateBegin does not set these options, so a leftover Individual would stop the gizmo from
    // following the next plain rotation.
    gizmoOptions = {};
    if (noteEditingToolbar->isVisible())
        noteEditingToolbar->endNoteResize();
}
