// Selection on the canvas, the rectangle band, and the one-shot commands on
// the selection.

#include "graphicsview.h"

#include "app/commands/aligncommand.h"
#include "app/commands/deletecommand.h"
#include "app/commands/depthchangecommand.h"
#include "app/commands/filtercommand.h"
#include "app/commands/lockcommand.h"
#include "app/commands/normalizescalecommand.h"
#include "app/commands/resetcropcommand.h"
#include "app/commands/resettransformcommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "app/toolbars/commentdialog.h"
#include "app/toolbars/grouptoolbar.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/setting.h"

#include <QRubberBand>
#include <QSet>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Halves go up, towards positive infinity: 2.5 gives 3 and -2.5 gives -2. NaN and infinities
// become 0, and the clamp comes before the cast because converting an out-of-range double to int
// is undefined.
int roundToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    return int(std::clamp(std::floor(value + 0.5), double(INT_MIN), double(INT_MAX)));
}

// Differs from roundToInt() only for negative halves, which go away from zero: -2.5 gives -3 here.
// The limits and the result for non-finite values are the same.
int roundAwayToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
    return int(std::clamp(r, double(INT_MIN), double(INT_MAX)));
}
} // namespace

// ---------------------------------------------------------------- selection

void GraphicsView::selectBegin(QPointF pos, Action* previous)
{
    // The modifier changed in mid-gesture, so the band's start corner and the drag flags carry on
    // from the other select action.
    if (previous && previous == continuousSelectAction)
        return;
    // Only the start corner matters here. The bottom right corner is stale until selectUpdate()
    // sets the size from the pointer.
    selectionBandRect.setTopLeft(globalToScene(pos));
    if (isEditAction(previous)) {
        // The gesture comes back from an edit: let the action handler give
        // it to whatever applies now.
        selectingItemsState->setState(false);
        // Set before the handler is called: if that call ends this action, selectEnd() must find
        // the flag to leave the selection alone.
        selectionHandedOver = true;
        if (ActionHandler::instance)
            ActionHandler::instance->updateActiveContinuousAction(pos);
        return;
    }
    // Stays false until the first update, which is how selectEnd() tells a click from a drag.
    selectionDragStarted = false;
    emit updateStarted();
    if (hoveredItemId == GraphicsItem::InvalidId) {
        // The group is looked up before the selection is cleared, because a group also counts as
        // entered when one of its children is selected, and clearing would lose that.
        setSelectStartGroup(pos);
        graphicsScene->clearSelection();
        return;
    }
    // Pressing an unselected item replaces the selection. Pressing a selected one keeps the
    // others, so that a drag can act on all of them; selectEnd() narrows the selection if it turns
    // out to be a click.
    if (hoveredSelectedItemId == GraphicsItem::InvalidId)
        graphicsScene->clearSelection();
    if (GraphicsItem* item = graphicsScene->getById(hoveredItemId))
        item->setSelected(true);
    activateSelectedItems();
}

// Starts the adding variant of the selection. Nothing is selected or cleared on the press: a click
// toggles the hovered item in continuousSelectEnd(), and a drag adds what the band touches in
// selectUpdate().
void GraphicsView::continuousSelectBegin(QPointF pos, Action* previous)
{
    if (previous && previous == selectItemsAction)
        return;
    selectionBandRect.setTopLeft(globalToScene(pos));
    if (isEditAction(previous)) {
        selectingItemsState->setState(false);
        selectionHandedOver = true;
        if (ActionHandler::instance)
            ActionHandler::instance->updateActiveContinuousAction(pos);
        return;
    }
    // Cleared so that a release without any update is taken for a click.
    selectionDragStarted = false;
    setSelectStartGroup(pos);
    emit updateStarted();
}

// The first update decides what the gesture is. If the handler finds another action that applies,
// the gesture goes there and later updates are ignored; otherwise each update resizes the band and
// recomputes the selection from it.
void GraphicsView::selectUpdate(Action::ContinuousUpdateData data)
{
    ActionHandler* handler = ActionHandler::instance;
    if (!selectionDragStarted) {
        // No distance threshold: the first update decides between a
        // rectangle and handing the gesture to an edit action.
        selectionDragStarted = true;
        selectingItemsState->setState(false);
        // The hovered item is looked at again because selectBegin() may just have selected it. An
        // item that was unselected before the press can therefore be dragged at once, without a
        // click first.
        GraphicsItem* hovered = graphicsScene->getById(hoveredItemId);
        hoveredSelectedItemId = hovered && hovered->isSelected() ? hoveredItemId : GraphicsItem::InvalidId;
        hoveringSelectedItemState->setState(hoveredSelectedItemId != GraphicsItem::InvalidId);
        if (handler && handler->checkActiveContinuousAction()) {
            selectionHandedOver = true;
            // Ending this action resets the hand-over flag; the gesture
            // belongs to the other action now, so nothing more is done here.
            handler->updateActiveContinuousAction(data);
            return;
        } else {
            selectingItemsState->setState(true);
        }
    }
    // Reached when the begin method or an earlier update gave the gesture away; the band must not
    // change the selection under the other action.
    if (selectionHandedOver)
        return;

    const QPointF current = globalToScene(data.currentPos);
    // The size turns negative when the pointer goes left of or above the start, and
    // updateRubberBand() normalizes it. From (100, 100) to (60, 130) the size is (-40, 30), drawn
    // as x 60 to 100 and y 100 to 130.
    selectionBandRect.setSize(
        QSizeF(current.x() - selectionBandRect.left(), current.y() - selectionBandRect.top()));
    updateRubberBand(selectionBand, selectionBandRect, true);

    QRect query = selectionBand->geometry();
    // A purely horizontal or vertical drag gives a band without height or width; one pixel keeps
    // the query from being an empty rectangle that finds nothing.
    query.setWidth(std::max(query.width(), 1));
    query.setHeight(std::max(query.height(), 1));
    QList<GraphicsItem*> found = items(query, Qt::IntersectsItemShape);
    graphicsItemsSortByHierarchyDepth(found, Qt::AscendingOrder);

    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    // Starts as the whole current selection and loses each item the band hits, so what remains
    // lies outside the band. With A and B selected and a band over B and C, B and C end up
    // selected and A is left in the set.
    QSet<GraphicsItem*> deselect(selected.cbegin(), selected.cend());
    GraphicsItem* startGroup = selectStartGroup;
    for (GraphicsItem* item : std::as_const(found)) {
        if (!item->interactFlags().testFlag(GraphicsItem::Selectable))
            continue;
        // A rectangle started inside an open group stays inside it.
        if (startGroup && (item == startGroup || item->isAncestorOf(startGroup)))
            continue;
        // An item inside a closed group is left to its group.
        if (getParentToSelect(item, startGroup) != item)
            continue;
        // Items skipped above stay in the deselect set, so one that was selected before is dropped
        // along with those outside the band.
        item->setSelected(true);
        deselect.remove(item);
    }
    // While the active action is the continuous select, the leftovers stay selected and the band
    // only adds. In a plain selection, or without a handler, the band replaces what was selected.
    if (!handler || handler->checkActiveContinuousAction() != continuousSelectAction) {
        for (GraphicsItem* item : std::as_const(deselect))
            item->setSelected(false);
    }
}

// Finishes the gesture unless it merely changes over to the continuous select, which will finish
// it instead. A gesture that was handed over leaves the selection as it is, but the band is still
// hidden and updateFinished still emitted.
void GraphicsView::selectEnd(Action::ContinuousUpdateData, Action* next)
{
    selectStartGroup = nullptr;
    if (next && next == continuousSelectAction)
        return;
    if (!selectionHandedOver) {
        // A click on one item of a multiple selection narrows it to that item.
        if (hoveredSelectedItemId != GraphicsItem::InvalidId && !selectionDragStarted) {
            GraphicsItem* clicked = graphicsScene->getById(hoveredItemId);
            // A copy, since deselecting items inside the loop changes the scene's own selection.
            const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
            for (GraphicsItem* item : selected) {
                if (item != clicked)
                    item->setSelected(false);
            }
            if (clicked)
                clicked->setSelected(true);
        }
        activateSelectedItems();
    }
    // Reset here so that the next gesture does not start out as handed over.
    selectionHandedOver = false;
    selectionBand->hide();
    emit updateFinished();
}

// Counterpart of selectEnd() for the adding variant: a click without a drag toggles the hovered
// item and leaves the rest of the selection alone. Changing over to the plain select returns
// early, with the band and the flags kept for it.
void GraphicsView::continuousSelectEnd(Action::ContinuousUpdateData, Action* next)
{
    selectStartGroup = nullptr;
    if (next && next == selectItemsAction)
        return;
    if (!selectionHandedOver && hoveredItemId != GraphicsItem::InvalidId && !selectionDragStarted) {
        if (GraphicsItem* item = graphicsScene->getById(hoveredItemId))
            item->setSelected(!item->isSelected());
    }
    activateSelectedItems();
    selectionHandedOver = false;
    selectionBand->hide();
    emit updateFinished();
}

// Remembers the group that a band starts in, so that selectUpdate() can select among its children
// instead of taking the group itself. The first matching group in the order of items() wins; with
// no match the member is left as it was.
void GraphicsView::setSelectStartGroup(const QPointF& globalPos)
{
    const QPointF viewPoint = globalToView(globalPos);
    const QPointF scenePoint = mapToSceneF(viewPoint);
    // The rounded pixel only gathers candidates; the hit test below uses the exact scene point, so
    // a group just beside the pointer is not taken.
    const QPoint rounded(roundAwayToInt(viewPoint.x()), roundAwayToInt(viewPoint.y()));
    for (GraphicsItem* item : items(rounded)) {
        auto* group = qobject_cast<GraphicsGroupItem*>(item);
        if (!group || !group->interactFlags().testFlag(GraphicsItem::Pickable))
            continue;
        if (!group->hitTest(group->mapFromScene(scenePoint)))
            continue;
        // A group whose mode is not Open still counts as entered once one of its children is
        // selected.
        if (group->getLockMode() == GraphicsGroupItem::LockMode::Open || group->childSelected()) {
            selectStartGroup = group;
            return;
        }
    }
}

void GraphicsView::activateSelectedItems()
{
    // The command gets a copy of the list. Without the activateSelectedImages option, or with
    // nothing selected, no command is made and the stacking order stays untouched.
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (!activateSelectedImages || selected.isEmpty())
        return;
    commandHandler.execute(
        commandHandler.create<DepthChangeCommand>(graphicsScene, selected, DepthChangeCommand::BringToFront));
}

// Places a band given in scene coordinates on the view. With show false a hidden band stays hidden
// and is not moved, while a visible one is still updated.
void GraphicsView::updateRubberBand(QRubberBand* band, const QRectF& rect, bool show)
{
    if (!band)
        return;
    if (band->isHidden() && show)
        band->show();
    if (band->isHidden())
        return;
    // Normalized first, since a band dragged left or up has a negative size. The transform applies
    // the zoom, and subtracting the pan position gives view coordinates.
    const QRectF mapped = transform().mapRect(rect.normalized()).translated(-QPointF(panPos()));
    const int left = roundToInt(mapped.left());
    const int top = roundToInt(mapped.top());
    // Half the rounding of the corner goes into the size, so that the band's
    // far edge stays where the exact one is.
    const int width = roundToInt(mapped.width() + (mapped.left() - left) / 2.0);
    // For a top of 10.4 and a height of 20.4 the top becomes 10 and the height round(20.4 + 0.2) =
    // 21. The far edge lands on 31, near the exact 30.8, where rounding the height alone would
    // give 30.
    const int height = roundToInt(mapped.height() + (mapped.top() - top) / 2.0);
    band->setGeometry(left, top, width, height);
}

// ---------------------------------------------------------------- commands

AlignCommand* GraphicsView::createAlignCommand(const QList<GraphicsItem*>& items, AlignCommand::ItemAlign align,
                                               Qt::SortOrder order)
{
    // A view of 1600 x 800 gives 2.0. A height of zero makes the float division infinite or NaN
    // and a width of zero gives 0; the check below turns each of these into 1.
    const QRect g = geometry();
    float aspect = float(g.width()) / float(g.height());
    // A view without a size gives no proportion to pack towards.
    if (!std::isfinite(aspect) || !(aspect > 0))
        aspect = 1.0f;
    // The command is returned without being executed, so that packClear() can still add the areas
    // to avoid.
    return commandHandler.create<AlignCommand>(items, align, alignmentPadding, aspect, order);
}

// Arranges the items among themselves, which takes at least two after filtering; with fewer,
// nothing is executed.
void GraphicsView::pack(QList<GraphicsItem*> items, AlignCommand::ItemAlign align, Qt::SortOrder order)
{
    items = getPackableItems(items);
    if (items.size() < 2)
        return;
    executeTransformCommand(createAlignCommand(items, align, order));
}

// Arranges the items while keeping off the rest of the scene. Unlike pack(), it accepts a single
// item, since that one still has to find a free place.
void GraphicsView::packClear(QList<GraphicsItem*> items, AlignCommand::ItemAlign align, Qt::SortOrder order)
{
    items = getPackableItems(items);
    if (items.isEmpty())
        return;
    // What the new items must not cover: everything else, children that
    // reach out of their parents included.
    QSet<const GraphicsItem*> arriving;
    // The arriving items and their children must not count as occupied, or they would block their
    // own place.
    for (GraphicsItem* item : std::as_const(items)) {
        arriving.insert(item);
        for (GraphicsItem* child : item->childItems(true))
            arriving.insert(child);
    }
    QList<QRectF> occupied;
    for (GraphicsItem* item : graphicsScene->items()) {
        if (!arriving.contains(item))
            occupied.append(item->worldBoundingRect());
    }
    AlignCommand* command = createAlignCommand(items, align, order);
    // The occupied areas have to be set before the command runs, as the arrangement is made when
    // it is executed.
    command->keepClearOf(std::move(occupied));
    executeTransformCommand(command);
}

// Scales the items to match each other, so fewer than two packable ones leave nothing to do. The
// reference size comes from a setting, while the rule comes from the caller.
void GraphicsView::normalizeSelection(QList<GraphicsItem*> items, NormalizeScale::ResizeRule rule)
{
    items = getPackableItems(items);
    if (items.size() < 2)
        return;
    bool ok = false;
    // Without a setting, ok stays false. That case, a value that is not a number and an unknown
    // number all fall back to Average.
    const int stored = normalizeSizeSource ? normalizeSizeSource->get().toInt(&ok) : 0;
    const auto source = ok && stored == int(NormalizeScale::SizeSource::First) ? NormalizeScale::SizeSource::First
                                                                               : NormalizeScale::SizeSource::Average;
    executeTransformCommand(commandHandler.create<NormalizeScaleCommand>(items, rule, source));
}

void GraphicsView::alignSelectionLeft()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Left, Qt::AscendingOrder);
}

void GraphicsView::alignSelectionRight()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Right, Qt::AscendingOrder);
}

void GraphicsView::alignSelectionTop()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Top, Qt::AscendingOrder);
}

void GraphicsView::alignSelectionBottom()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Bottom, Qt::AscendingOrder);
}

void GraphicsView::alignSelectionStack()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Stack, Qt::AscendingOrder);
}

void GraphicsView::alignSelectionDistributeHorizontal()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::DistributeHorizontal,
         Qt::AscendingOrder);
}

void GraphicsView::alignSelectionDistributeVertical()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::DistributeVertical,
         Qt::AscendingOrder);
}

// Unlike packAll(), this arranges the items without optimizing the canvas or fitting the view.
void GraphicsView::packSelection()
{
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::Optimal, Qt::AscendingOrder);
}

namespace {
Qt::SortOrder opposite(Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
}
} // namespace

// The sorted arranges alternate their direction when repeated; the toggle is
// stored after the arrange, whose own overlay refresh resets it.
void GraphicsView::alignSelectionSortName()
{
    // Read before pack(), whose refresh may set the member back to ascending. The first call sorts
    // ascending and stores descending, the second does the reverse. An overlay refresh in between,
    // for example after a selection change, starts again at ascending.
    const Qt::SortOrder order = nextSortOrder;
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::SortName, order);
    nextSortOrder = opposite(order);
}

void GraphicsView::alignSelectionSortPath()
{
    // The sorted arranges share one toggle: a sort by path right after a first sort by name runs
    // descending.
    const Qt::SortOrder order = nextSortOrder;
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::SortPath, order);
    nextSortOrder = opposite(order);
}

void GraphicsView::alignSelectionSortOrder()
{
    const Qt::SortOrder order = nextSortOrder;
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::SortOrder, order);
    nextSortOrder = opposite(order);
}

void GraphicsView::alignSelectionSortAddition()
{
    const Qt::SortOrder order = nextSortOrder;
    pack(graphicsScene->selectedItemsOrAllTopLevel(), AlignCommand::ItemAlign::SortAddition, order);
    nextSortOrder = opposite(order);
}

// The four same-size commands differ only in the rule; the minimum of two items and the choice of
// the reference size are handled in normalizeSelection().
void GraphicsView::setSelectionSameWidth()
{
    normalizeSelection(graphicsScene->selectedItemsOrAllTopLevel(), NormalizeScale::ResizeRule::SameWidth);
}

void GraphicsView::setSelectionSameHeight()
{
    normalizeSelection(graphicsScene->selectedItemsOrAllTopLevel(), NormalizeScale::ResizeRule::SameHeight);
}

void GraphicsView::setSelectionSameSize()
{
    normalizeSelection(graphicsScene->selectedItemsOrAllTopLevel(), NormalizeScale::ResizeRule::SameSize);
}

void GraphicsView::setSelectionSameScale()
{
    normalizeSelection(graphicsScene->selectedItemsOrAllTopLevel(), NormalizeScale::ResizeRule::SameScale);
}

void GraphicsView::resetTransformOnSelection()
{
    executeTransformCommand(
        commandHandler.create<ResetTransformCommand>(graphicsScene->selectedItemsOrAllTopLevel()));
}

void GraphicsView::sendToBack()
{
    commandHandler.execute(commandHandler.create<DepthChangeCommand>(graphicsScene, graphicsScene->selectedItems(),
                                                                     DepthChangeCommand::SendToBack));
}

void GraphicsView::sendToFront()
{
    commandHandler.execute(commandHandler.create<DepthChangeCommand>(graphicsScene, graphicsScene->selectedItems(),
                                                                     DepthChangeCommand::BringToFront));
}

void GraphicsView::deleteSelection()
{
    // Checked before settling, so that a delete with nothing selected does not cut a running
    // transform short.
    if (graphicsScene->selectedItems().isEmpty())
        return;
    // A drag in progress ends as its own step first: the delete must not
    // take its items from under it.
    settleCurrentTransformCommand();
    // Read again after settling, because finishing the transform may have changed the selection;
    // the earlier check no longer vouches for it.
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return;
    commandHandler.execute(commandHandler.create<DeleteCommand>(graphicsScene, selected));
}

// Selects the siblings when the last selected item sits in a closed, pickable group, so the
// command stays within that group. In other cases it takes the items of the whole scene. Existing
// selections are kept, since nothing is deselected.
void GraphicsView::selectAll()
{
    QList<GraphicsItem*> candidates;
    const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
    if (!selected.isEmpty()) {
        auto* group = qobject_cast<GraphicsGroupItem*>(selected.last()->parentItem());
        if (group && group->interactFlags().testFlag(GraphicsItem::Pickable)
            && group->getLockMode() == GraphicsGroupItem::LockMode::Closed && group->childSelected())
            candidates = group->childItems(false);
    }
    // Also taken when the group was found but returned no children.
    if (candidates.isEmpty())
        candidates = graphicsScene->items();
    for (GraphicsItem* item : std::as_const(candidates)) {
        if (item->interactFlags().testFlag(GraphicsItem::Selectable))
            item->setSelected(true);
    }
}

// The scene reports how far optimizing shifted it, and the camera moves the opposite way so the
// picture stays put. The offset is scaled by the zoom: (100, 50) at zoom 2 moves the camera by
// (-200, -100). Only the diagonal of the matrix is used, so this holds for a view without rotation
// or shear.
void GraphicsView::optimizeCanvas()
{
    const QPointF offset = graphicsScene->optimizeCanvas();
    const QTransform t = transform();
    moveCameraBy(QPointF(-offset.x() * t.m11(), -offset.y() * t.m22()));
}

// Packs, optimizes the canvas and then fits the view to the scene. With a single item pack() does
// nothing, but the other two steps still run.
void GraphicsView::packAll()
{
    const QList<GraphicsItem*> items = graphicsScene->selectedItemsOrAllTopLevel();
    if (items.isEmpty())
        return;
    pack(items, AlignCommand::ItemAlign::Optimal, Qt::AscendingOrder);
    // Runs after packing, so that the canvas is optimized for the new positions. The queued fit
    // reads the scene rectangle only when it runs, and Qt drops the call if the view is destroyed
    // before that.
    optimizeCanvas();
    // Fitted a turn later, once the packed scene rectangle has settled.
    QMetaObject::invokeMethod(
        this, [this] { fitInView(graphicsScene->sceneRect(), Qt::KeepAspectRatio); }, Qt::QueuedConnection);
}

void GraphicsView::resetCropping()
{
    commandHandler.execute(commandHandler.create<ResetCropCommand>(graphicsScene->selectedItems()));
}

namespace {

// The selected images themselves, in selection order; groups are not
// looked into.
QList<GraphicsImageItem*> selectedImages(const QList<GraphicsItem*>& selected)
{
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : selected) {
        if (auto* image = dynamic_cast<GraphicsImageItem*>(item))
            images.append(image);
    }
    return images;
}

} // namespace

// Items that are not images are ignored, and with no image selected no command is executed.
void GraphicsView::toggleBilinearSampling()
{
    const QList<GraphicsImageItem*> images = selectedImages(graphicsScene->selectedItems());
    if (!images.isEmpty())
        commandHandler.execute(commandHandler.create<FilterCommand>(images, GraphicsImageItem::Bilinear));
}

void GraphicsView::toggleSelectedGrayscale()
{
    const QList<GraphicsImageItem*> images = selectedImages(graphicsScene->selectedItems());
    if (!images.isEmpty())
        commandHandler.execute(commandHandler.create<FilterCommand>(images, GraphicsImageItem::Grayscale));
}

// The selection is cleared only after the command has been built from it and executed.
void GraphicsView::toggleSelectionLocked()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return;
    commandHandler.execute(commandHandler.create<LockCommand>(selected));
    graphicsScene->clearSelection();
}

// Even a single item can be grouped. The new group takes the background colour and lock mode last
// used in the group toolbar, and a failure is reported to the user as a toast.
void GraphicsView::groupSelection()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return;
    const Result<long long> result = groupItems(selected, commandHandler, *graphicsScene, sceneSerializer,
                                                transform(), groupToolbar->lastBackgroundColor(),
                                                groupToolbar->lastLockMode());
    if (result.isError())
        toastHandler.queueToast(result.error());
}

void GraphicsView::ungroupSelection()
{
    ungroupItems(graphicsScene->selectedItems(), commandHandler, *graphicsScene);
}

// A comment belongs to one item, so with none or several selected nothing happens and the dialog
// is not even created.
void GraphicsView::editComment()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.size() == 1)
        getCommentDialog()->show(selected.first());
}

// Created on first use. Until then the member is null, which refreshSelectionOverlays() checks
// for, so a refresh never creates the dialog.
CommentDialog* GraphicsView::getCommentDialog()
{
    if (!commentDialog)
        commentDialog = new CommentDialog(this, *graphicsScene, commandHandler);
    return commentDialog;
}
