/*
 * Extends the standard tree view with type-ahead search, recursive expanding and its own mouse and
 * drop handling. A press decides first whether it belongs to an expander or to the row, and the
 * moves and the release that follow obey the flags it left. During a drag over the indentation,
 * dragMoveEvent turns the pointer's x into a depth and a parent; dropEvent inserts there and
 * drawBranches paints that level. Bulk expanding and collapsing run under a counted block on
 * geometry updates, so the layout is computed once at the end.
 */
#include "framework/widgets/treeview.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>

TreeView::ScopeBlockGeometryUpdates::ScopeBlockGeometryUpdates(TreeView& view)
    : view(view)
{
    view.blockGeometryUpdates(true);
}

TreeView::ScopeBlockGeometryUpdates::~ScopeBlockGeometryUpdates()
{
    view.blockGeometryUpdates(false);
}

TreeView::TreeView(QWidget* parent, bool editable)
    : QTreeView(parent)
{
    setUniformRowHeights(true);
    setTabKeyNavigation(true);
    setHeaderHidden(true);
    setIndentation(indent);

    // Typed characters add up to one search text until a second passes without a further one; each
    // search restarts the timer.
    searchTimer = new QTimer(this);
    searchTimer->setSingleShot(true);
    searchTimer->setInterval(1000);
    connect(searchTimer, &QTimer::timeout, this, &TreeView::resetKeyboardNavigation);

    if (editable) {
        setSelectionMode(ExtendedSelection);
        setEditTriggers(SelectedClicked | EditKeyPressed);
        setDragDropMode(DragDrop);
        setDefaultDropAction(Qt::MoveAction);
        setDropIndicatorShown(true);
        setDragEnabled(true);
        viewport()->setAcceptDrops(true);
    } else {
        setSelectionMode(NoSelection);
        setEditTriggers(NoEditTriggers);
        setDragDropMode(NoDragDrop);
        setDropIndicatorShown(false);
        setDragEnabled(false);
        viewport()->setAcceptDrops(false);
    }
}

void TreeView::setIndent(int value)
{
    indent = value;
    updateIndent();
}

void TreeView::updateIndent()
{
    setIndentation(indent);
    viewport()->update();
}

void TreeView::setExpanderIconPadding(int value)
{
    expanderIconPadding = value;
    viewport()->update();
}

void TreeView::setBranchColor(const QColor& value)
{
    branchColor = value;
    viewport()->update();
}

// Forgetting lastMatch along with the text lets the next search select the same row again.
void TreeView::resetKeyboardNavigation()
{
    searchText.clear();
    searchTimer->stop();
    lastMatch = QModelIndex();
}

// Counts the index itself and its ancestors: an invalid index gives 0, a top-level row 1, its
// child 2.
int TreeView::depthOf(const QModelIndex& index)
{
    int depth = 0;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        ++depth;
    return depth;
}

// Walks the model in the order a fully expanded tree would show. Backward from a first child is
// its parent, otherwise the deepest last descendant of the previous sibling. Forward is the first
// child, otherwise the next sibling of the nearest ancestor, the row itself included, that has
// one. With A holding B and C, followed by D, the row after C is D and the row before D is C. An
// invalid index gives a result only with Wrap, which then starts at the first or last row.
QModelIndex TreeView::getAdjacentIndex(const QModelIndex& index, AdjacentIndexOptions options) const
{
    const QAbstractItemModel* m = model();
    if (!m)
        return QModelIndex();
    const QModelIndex start = index.siblingAtColumn(0);
    auto deepestLast = [m](QModelIndex i) {
        while (i.isValid() && m->rowCount(i) > 0)
            i = m->index(m->rowCount(i) - 1, 0, i);
        return i;
    };

    QModelIndex result;
    if (options & Backward) {
        if (start.isValid())
            result = start.row() == 0 ? start.parent() : deepestLast(start.sibling(start.row() - 1, 0));
        if (!result.isValid() && (options & Wrap)) {
            const int rows = m->rowCount(rootIndex());
            if (rows > 0)
                result = deepestLast(m->index(rows - 1, 0, rootIndex()));
        }
    } else {
        if (start.isValid()) {
            if (m->rowCount(start) > 0) {
                result = m->index(0, 0, start);
            } else {
                for (QModelIndex i = start; i.isValid() && !result.isValid(); i = i.parent()) {
                    if (i.row() + 1 < m->rowCount(i.parent()))
                        result = m->index(i.row() + 1, 0, i.parent());
                }
            }
        }
        if (!result.isValid() && (options & Wrap))
            result = m->index(0, 0, rootIndex());
    }
    return result;
}

// For a row A with children B and C, ParentsFirst visits A, B, C and ChildrenFirst visits B, C, A.
// A false from visit passes up through the nested walks and ends only the current list entry; the
// next entry is still walked.
void TreeView::forEachItemRecursive(const QList<QModelIndex>& indexes,
                                    const std::function<bool(const QModelIndex&)>& visit, RecursionOrder order)
{
    const QAbstractItemModel* m = model();
    if (!m)
        return;
    ScopeBlockGeometryUpdates block(*this);
    std::function<bool(const QModelIndex&)> walk = [&](const QModelIndex& index) {
        if (order == ParentsFirst && !visit(index))
            return false;
        // Asks for one child after another until the model returns an invalid index, so no row
        // count is kept across calls to visit.
        for (int row = 0;; ++row) {
            const QModelIndex child = m->index(row, 0, index);
            if (!child.isValid())
                break;
            if (!walk(child))
                return false;
        }
        return order == ParentsFirst || visit(index);
    };
    for (const QModelIndex& index : indexes)
        walk(index);
}

void TreeView::expandRecursive(const QList<QModelIndex>& indexes)
{
    // The deepest rows are expanded first, so a branch opens with its descendants already marked
    // as expanded.
    forEachItemRecursive(indexes, [this](const QModelIndex& index) { expand(index); return true; }, ChildrenFirst);
}

void TreeView::collapseRecursive(const QList<QModelIndex>& indexes)
{
    forEachItemRecursive(indexes, [this](const QModelIndex& index) { collapse(index); return true; }, ParentsFirst);
}

void TreeView::expandSelectionRecursive()
{
    expandRecursive(selectedIndexes());
}

void TreeView::collapseSelectionRecursive()
{
    collapseRecursive(selectedIndexes());
}

// Calls must come in pairs, and they may nest because they are counted. Each call tries an update,
// but updateGeometries does nothing while the count is above zero, so only the last release
// computes the layout.
void TreeView::blockGeometryUpdates(bool block)
{
    geometryBlockCount += block ? 1 : -1;
    updateGeometries();
}

void TreeView::updateGeometries()
{
    if (geometryBlockCount > 0)
        return;
    QTreeView::updateGeometries();
}

// Climbs by the difference in depth: from a row at depth 4, depth 2 is its grandparent. A depth at
// or beyond the row's own returns the row itself, and 0 or less returns the invalid root index.
QModelIndex TreeView::findParentByDepth(const QModelIndex& index, int depth) const
{
    if (depth <= 0)
        return QModelIndex();
    QModelIndex result = index;
    for (int levels = depthOf(index) - depth; levels > 0 && result.isValid(); --levels)
        result = result.parent();
    return result;
}

void TreeView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Asterisk) {
        if (currentIndex().isValid())
            expandRecursive({currentIndex()});
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Replaces the standard search, which looks only at visible rows. Typing "a" and then "b" within
// the second searches for "ab", always from the first row, and takes the first text in column 0
// that starts with it, whatever the case.
void TreeView::keyboardSearch(const QString& search)
{
    if (!navigateByTyping || !model())
        return;
    const QString text = searchText + search;
    if (text.isEmpty() || text == searchText)
        return;
    searchText = text;
    const QModelIndex first = model()->index(0, 0, rootIndex());
    const QModelIndexList matches = first.isValid()
                                        ? model()->match(first, Qt::DisplayRole, text, 1,
                                                         Qt::MatchStartsWith | Qt::MatchRecursive | Qt::MatchWrap)
                                        : QModelIndexList();
    // If the longer text still leads to the same row, selection and scroll position stay as they
    // are and only the timer restarts.
    if (!matches.isEmpty() && matches.first() != lastMatch) {
        const QModelIndex match = matches.first();
        lastMatch = match;
        if (selectionModel()) {
            QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
            if (selectionBehavior() == SelectRows)
                flags |= QItemSelectionModel::Rows;
            selectionModel()->select(match, flags);
        }
        if (match.parent().isValid())
            expand(match.parent());
        scrollTo(match);
    }
    searchTimer->start();
}

// The style names the mouse event that toggles an expander, so press and release both ask here and
// only the matching one acts.
bool TreeView::expandSelectsOn(QEvent::Type type) const
{
    return style()->styleHint(QStyle::SH_ListViewExpand_SelectMouseType, nullptr, this) == type;
}

void TreeView::restoreEditTriggers()
{
    if (!editTriggersSaved)
        return;
    setEditTriggers(savedEditTriggers);
    editTriggersSaved = false;
}

void TreeView::mousePressEvent(QMouseEvent* event)
{
    pressedButton = event->button();
    pressHandledByExpander = false;

    int selectedRows = 0;
    if (selectionModel()) {
        // Counting column 0 alone makes a selected row count once however many columns it has.
        for (const QModelIndex& index : selectionModel()->selectedIndexes())
            selectedRows += index.column() == 0;
    }
    if (selectedRows >= 2 || refocus) {
        // A click into a multiple selection, or the click that brings the
        // focus back, selects; it never opens the editor.
        if (editTriggers() != NoEditTriggers) {
            // Saved only while real triggers are set; a second such press in a row would otherwise
            // overwrite them with NoEditTriggers, and editing would stay off.
            savedEditTriggers = editTriggers();
            editTriggersSaved = true;
        }
        setEditTriggers(NoEditTriggers);
        refocus = false;
    } else {
        restoreEditTriggers();
    }

    // The flag makes the following moves and the release skip the base class, which never saw this
    // press. It is also set when the view is busy or the point lies outside the viewport, since
    // the call reports those as handled too.
    if (expandSelectsOn(QEvent::MouseButtonPress) && expandOrCollapseItemAtPos(event->position().toPoint())) {
        pressHandledByExpander = true;
        return;
    }
    // Not the tree view's own handling, which would toggle expanders itself.
    QAbstractItemView::mousePressEvent(event);
}

QModelIndex TreeView::itemDecorationAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return QModelIndex();
    // The row's rectangle begins after its indentation, so the expander's cell is the one step to
    // its left: with an indentation of 10 and a row starting at x 30, it covers 20 to 29. The
    // style then says which part of that cell is the expander.
    const QRect rect = visualRect(index.siblingAtColumn(0));
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(rect.left() - indentation(), rect.top(), indentation(), rect.height());
    const QRect decoration = style()->subElementRect(QStyle::SE_TreeViewDisclosureItem, &option, this);
    return decoration.contains(pos) ? index.siblingAtColumn(0) : QModelIndex();
}

bool TreeView::expandOrCollapseItemAtPos(const QPoint& pos)
{
    // In the middle of a drag or another operation, or outside the viewport, nothing toggles, but
    // true keeps the caller from treating the press as a click on a row.
    if ((state() != NoState && state() != EditingState) || !viewport()->rect().contains(pos))
        return true;
    const QModelIndex index = itemDecorationAt(pos);
    if (!index.isValid() || !itemsExpandable() || !model()->hasChildren(index))
        return false;
    const bool recursive = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    if (isExpanded(index)) {
        if (recursive)
            collapseRecursive({index});
        else
            collapse(index);
    } else {
        if (recursive)
            expandRecursive({index});
        else
            expand(index);
    }
    return true;
}

void TreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (pressHandledByExpander)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    // Dragging starts only from a row's own rectangle with the left button,
    // never from the indentation, empty space or another button.
    const bool dragWas = dragEnabled();
    const bool allowDrag = pressedButton == Qt::LeftButton && index.isValid() && visualRect(index).contains(pos);
    // Switched off only for the base class call below, which may start a drag; the view's own
    // setting comes back right after it.
    setDragEnabled(dragWas && allowDrag);
    // The signal goes out only on a change, and carries an invalid index when the pointer moves
    // off the rows.
    if (index != hoveredIndex) {
        hoveredIndex = index;
        emit itemHovered(index);
    }
    QTreeView::mouseMoveEvent(event);
    setDragEnabled(dragWas);
}

void TreeView::mouseReleaseEvent(QMouseEvent* event)
{
    pressedButton = Qt::NoButton;
    dropDepth = -1;
    if (pressHandledByExpander) {
        pressHandledByExpander = false;
        restoreEditTriggers();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // A release over an expander does not reach the base class, so a selection or drag state begun
    // by the press has to be ended here.
    if (itemDecorationAt(pos).isValid()) {
        if (state() == DragSelectingState || state() == DraggingState)
            setState(NoState);
        if (expandSelectsOn(QEvent::MouseButtonRelease))
            expandOrCollapseItemAtPos(pos);
    } else {
        QAbstractItemView::mouseReleaseEvent(event);
    }
    // Must come after the base class call, because a click on a selected row opens its editor on
    // release. Restoring earlier would bring back the editing that the press had suppressed.
    restoreEditTriggers();
}

void TreeView::focusOutEvent(QFocusEvent* event)
{
    // Marks the next press as the one that brings the focus back; mousePressEvent uses it up.
    refocus = true;
    dropDepth = -1;
    hoveredIndex = QModelIndex();
    viewport()->update();
    QTreeView::focusOutEvent(event);
}

// Tab is first offered to the view as a key press that moves between items. Only if the key
// handler leaves it unaccepted does the focus go on to another widget.
bool TreeView::focusNextPrevChild(bool next)
{
    if (tabKeyNavigation() && isVisible() && isEnabled() && viewport()->isEnabled()) {
        QKeyEvent event(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        keyPressEvent(&event);
        if (event.isAccepted())
            return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

QList<QModelIndex> TreeView::selectedDraggableIndexes() const
{
    QList<QModelIndex> result;
    if (!model())
        return result;
    for (const QModelIndex& index : selectedIndexes()) {
        if (model()->flags(index) & Qt::ItemIsDragEnabled)
            result.append(index);
    }
    return result;
}

void TreeView::startDrag(Qt::DropActions supportedActions)
{
    const QList<QModelIndex> indexes = selectedDraggableIndexes();
    if (indexes.isEmpty())
        return;
    // Kept after exec returns, so the rows can still be asked for; a drop on this view clears the
    // list.
    draggedIndexes = indexes;
    QMimeData* data = model()->mimeData(indexes);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - QPoint(horizontalOffset(), verticalOffset()));
    Qt::DropAction action = Qt::IgnoreAction;
    // The view's default action wins if the drag supports it, then copying unless the view only
    // moves internally; otherwise no default is proposed.
    if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        action = defaultDropAction();
    else if ((supportedActions & Qt::CopyAction) && dragDropMode() != InternalMove)
        action = Qt::CopyAction;
    // The model moves the rows itself when it takes the drop: nothing is
    // removed here after a move.
    drag->exec(supportedActions, action);
}

// indexAt finds a row by its height alone, so a valid row whose rectangle misses the point means
// the pointer is beside the row's content.
bool TreeView::pointInIndentation(const QPoint& pos, const QModelIndex& index) const
{
    return index.isValid() && !visualRect(index).contains(pos);
}

bool TreeView::droppingOnItself(QDropEvent* event, const QModelIndex& index) const
{
    if (!(event->possibleActions() & Qt::MoveAction))
        return false;
    if (dragDropMode() != InternalMove && event->dropAction() != Qt::MoveAction)
        return false;
    if (!selectionModel())
        return false;
    // Climbs from the target to the view's root looking for a selected row. Dropping into a child
    // of a selected row is therefore caught, while the root itself, an invalid index, never
    // counts.
    for (QModelIndex i = index; i.isValid() && i != rootIndex(); i = i.parent()) {
        if (selectionModel()->isSelected(i.siblingAtColumn(0)))
            return true;
    }
    return false;
}

void TreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    dropDepth = -1;
    const bool indicatorWas = showDropIndicator();
    if (!index.isValid() || !visualRect(index).contains(pos))
        setDropIndicatorShown(false);

    QTreeView::dragMoveEvent(event);

    if (pointInIndentation(pos, index) && model() && (model()->supportedDropActions() & event->dropAction())) {
        // Each indentation step stands for one level: with a step of 10, x 25 gives depth 2, so
        // the row's ancestor at depth 2 becomes the parent, and x 0 to 9 gives the root.
        dropDepth = indentation() > 0 ? pos.x() / indentation() : 0;
        // Takes back whatever the base class decided for this point; the event is accepted again
        // only if the chosen parent passes all three checks.
        event->ignore();
        const QModelIndex target = findParentByDepth(index, dropDepth);
        if (!droppingOnItself(event, target)
            && model()->canDropMimeData(event->mimeData(), event->dropAction(), 0, 0, target)
            && (model()->flags(target) & Qt::ItemIsDropEnabled)) {
            dropParent = target;
            event->acceptProposedAction();
            event->accept();
        }
    }
    viewport()->update();
    setDropIndicatorShown(indicatorWas);
}

void TreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    dropDepth = -1;
    QTreeView::dragLeaveEvent(event);
    viewport()->update();
}

void TreeView::dropEvent(QDropEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (dropDepth >= 0 && pointInIndentation(pos, index) && model()
        && (model()->supportedDropActions() & event->dropAction())) {
        const Qt::DropAction action = dragDropMode() == InternalMove ? Qt::MoveAction : event->dropAction();
        // The anchor is the ancestor one level below the chosen parent, and the new rows go right
        // after it. For a row at depth 4 and drop depth 2, that is behind its ancestor at depth 3.
        const QModelIndex anchor = findParentByDepth(index, dropDepth + 1);
        if (model()->dropMimeData(event->mimeData(), action, anchor.row() + 1, 0, dropParent)) {
            if (action == event->proposedAction())
                event->acceptProposedAction();
            else
                event->setDropAction(action);
            event->accept();
        }
        // The base class does not see this drop, so auto-scrolling and the drag state are ended
        // here, whether or not the model took the data.
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
    } else {
        QAbstractItemView::dropEvent(event);
    }
    dropDepth = -1;
    draggedIndexes.clear();
}

void TreeView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    // No highlight appears unless the view has a hoverColor property. Only rows below the chosen
    // parent are marked, and with the root as parent each row passes that test.
    const QVariant hover = property("hoverColor");
    if (dropDepth >= 0 && hover.isValid()) {
        const QColor color = hover.value<QColor>();
        const int depth = depthOf(index);
        bool underParent = !dropParent.isValid();
        for (QModelIndex i = index.parent(); !underParent && i.isValid(); i = i.parent())
            underParent = i == dropParent;
        if (color.isValid() && depth > 1 && depth >= dropDepth && underParent) {
            // Steps back from the right edge of the branch area, where the row's content starts.
            // At depth 4 with a step of 10 the area ends at 40, so drop depth 2 paints from 20,
            // the same column that gave depth 2 in dragMoveEvent. The base class then draws the
            // branches on top.
            const int left = rect.right() + 1 + (dropDepth - depth) * indentation();
            painter->fillRect(QRect(left, rect.top(), indentation() - 1, rect.height()), color);
        }
    }
    QTreeView::drawBranches(painter, rect, index);
}
