/*
 * Shows the scene's item tree as a panel with state marks and a blink on its rows, and keeps the
 * tree's selection and the scene's equal. Scene changes are gathered into one queued
 * updateSelected, while the user's changes go back through onSelectionChanged; updatingSelection
 * stops either direction from answering the other. Moves and renames requested by the model run as
 * commands. Copies are made by writing the items as records, reading them back, storing them and
 * adding them to the scene.
 */
#include "app/toolbars/graphicsitemtreeview.h"

#include "app/commands/namecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/scene/itemrecordcodec.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializer.h"
#include "app/toolbars/graphicsitemmodel.h"
#include "app/toolbars/toolbarcanvas.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QPainter>

#include <limits>
#include <vector>

namespace {

const Error::Code dragcopyerr = Error::_registerErrorMessage(
    "dragcopyerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed copying some items.")));

// The encoding of the item records, as on the clipboard.
constexpr auto RecordStreamVersion = QDataStream::Qt_5_15; // 19
const QString RecordVersion = QStringLiteral("1.10");

// A mark of 11 pixels in a column of 15 leaves 4 pixels between neighbouring columns; layoutMarks
// relies on both values.
constexpr int MarkSize = 11;
constexpr int MarkColumnWidth = 15;

} // namespace

// ---- Delegate ------------------------------------------------------------------

GraphicsItemTreeViewDelegate::GraphicsItemTreeViewDelegate(QObject* parent)
    : ItemViewDelegate(parent, {ItemViewDelegate::LabelColumn})
    , lockIcon(QStringLiteral(":/icons/padlock.svg"))
    , commentIcon(QStringLiteral(":/icons/comment.svg"))
    , linkIcon(QStringLiteral(":/icons/link.svg"))
    , downscaledIcon(QStringLiteral(":/icons/downscaled.svg"))
{
}

void GraphicsItemTreeViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    // The row is painted first so that the blink frame lies on top of it.
    ItemViewDelegate::paint(painter, option, index);
    const double blink = index.data(GraphicsItemModel::BlinkRole).toDouble();
    if (blink <= 0.0)
        return;
    // The same painter goes on to the next rows, so the opacity and pen set here must not outlast
    // this one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(getForegroundColor(option, index));
    pen.setWidthF(2.0);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->setOpacity(blink);
    const QRect& r = option.rect;
    // A pen 2 pixels wide reaches 1 pixel to each side of its path. The inset of 1 keeps the frame
    // inside the row, whose area is all that BlinkAnimator repaints.
    painter->drawRoundedRect(QRectF(r.x() + 1, r.y() + 1, r.width() - 2, r.height() - 2), 4, 4);
    painter->restore();
}

void GraphicsItemTreeViewDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The length limit applies to the line edit alone; another kind of editor is filled by the
    // base class.
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setMaxLength(MaxNameLength);
        line->setText(index.data(Qt::EditRole).toString());
        return;
    }
    ItemViewDelegate::setEditorData(editor, index);
}

// Splits a row into the label's area and one square per mark at the right edge. For a row 200 wide
// and 30 high at the origin with three marks, the label ends at x 170 and the marks stand at (174,
// 9), (189, 16) and (189, 3), the last column ending exactly at the row's edge. Without marks the
// label keeps the whole row.
GraphicsItemTreeViewDelegate::MarkLayout GraphicsItemTreeViewDelegate::layoutMarks(const QRect& row, int markCount)
{
    MarkLayout layout;
    layout.label = row;
    if (markCount <= 0)
        return layout;
    // Rounds up, so three marks need two columns and four also need two.
    const int columns = (markCount + 1) / 2;
    layout.label.setRight(row.right() - MarkColumnWidth * columns + 1);
    const int firstLeft = row.right() - MarkColumnWidth * columns + 5;
    const int upper = row.top() + 3;
    // bottom() is the last pixel inside the row, so 13 leaves 3 free pixels under an 11 pixel
    // mark, the same as above the upper one. The two marks of a pair stay apart without
    // overlapping from a row height of 28 on.
    const int lower = row.bottom() - 13;
    // Marks pair up in columns from the left; with an odd count the first
    // stands alone, centred, and the pairs follow.
    const bool odd = markCount % 2 == 1;
    for (int i = 0; i < markCount; ++i) {
        int column = 0;
        int top = 0;
        if (odd && i == 0) {
            top = row.top() + (row.height() - MarkSize) / 2;
        } else {
            column = odd ? (i + 1) / 2 : i / 2;
            // With an even count the first mark of a pair is the upper one. With an odd count the
            // indexes are shifted by the single mark, so the first of each pair is the lower one.
            top = i % 2 == 0 ? upper : lower;
        }
        layout.marks.append(QRect(firstLeft + MarkColumnWidth * column, top, MarkSize, MarkSize));
    }
    return layout;
}

void GraphicsItemTreeViewDelegate::drawLabel(QPainter* painter, const QStyleOptionViewItem& option,
                                             const QModelIndex& index, Qt::Alignment alignment) const
{
    // The order here is the order of the marks. With an odd number set, the first of them gets the
    // centred place.
    const std::pair<int, const IconImage*> kinds[] = {
        {GraphicsItemModel::LockedRole, &lockIcon},
        {GraphicsItemModel::HasCommentRole, &commentIcon},
        {GraphicsItemModel::LinkedRole, &linkIcon},
        {GraphicsItemModel::DownscaledRole, &downscaledIcon},
    };
    QList<const IconImage*> marks;
    for (const auto& kind : kinds) {
        // For items that are not images the linked and downscaled roles give an invalid QVariant,
        // which reads as false.
        if (index.data(kind.first).toBool())
            marks.append(kind.second);
    }
    const MarkLayout layout = layoutMarks(option.rect, int(marks.size()));
    const QColor color = getForegroundColor(option, index);
    for (int i = 0; i < marks.size(); ++i)
        marks.at(i)->draw(painter, color, layout.marks.at(i), 0, true);

    // The base class gets a copy of the option with the narrowed area, so the text does not run
    // under the marks.
    QStyleOptionViewItem label = option;
    label.rect = layout.label;
    ItemViewDelegate::drawLabel(painter, label, index, alignment);
}

// ---- Blink -------------------------------------------------------------------

BlinkAnimator::BlinkAnimator(QAbstractItemView* view, GraphicsItemModel* model)
    : QVariantAnimation(view)
    , view(view)
    , model(model)
{
    // Over one second the frame starts at full strength, fades out by 200 ms, is back at 400 ms
    // and then fades slowly to nothing.
    setDuration(1000);
    setKeyValueAt(0.0, 1.0);
    setKeyValueAt(0.2, 0.0);
    setKeyValueAt(0.4, 1.0);
    setKeyValueAt(1.0, 0.0);
    setEasingCurve(QEasingCurve::Linear);
    setLoopCount(1);
    // index is read when the animation ends, so the row cleared is the one the blink has moved to,
    // not the one it started on.
    connect(this, &QVariantAnimation::finished, this, [this] { writeBlink(index, 0.0); });
}

void BlinkAnimator::blink(const QModelIndex& target)
{
    if (state() == QAbstractAnimation::Running) {
        // The running blink moves over; the row it leaves goes dark at once.
        if (index != target) {
            // index is about to be overwritten, so the old row is kept aside to be cleared. The
            // clock is not restarted: a blink moved at 700 ms continues on the new row at 0.5.
            const QModelIndex left = index;
            index = target;
            writeBlink(left, 0.0);
            writeBlink(index, currentValue().toDouble());
        }
        return;
    }
    // The row must be set before the start, because start() already delivers the first value
    // through updateCurrentValue.
    index = target;
    start(QAbstractAnimation::KeepWhenStopped);
}

void BlinkAnimator::updateCurrentValue(const QVariant& value)
{
    writeBlink(index, value.toDouble());
}

void BlinkAnimator::writeBlink(const QModelIndex& target, double value)
{
    // Values that arrive while there is no row, as before the first blink, are dropped.
    if (!target.isValid())
        return;
    model->setData(target, value, GraphicsItemModel::BlinkRole);
    // The model sends no dataChanged for the blink role, so without this call the new value would
    // not show.
    view->update(target);
}

// ---- Panel -------------------------------------------------------------------

GraphicsItemTreeView::GraphicsItemTreeView(QWidget* parent, ToolbarCanvas& view, GraphicsScene& scene,
                                           CommandHandler& commandHandler, ItemRecordCodec& recordCodec,
                                           SceneSerializer& serializer, ToastHandler& toastHandler)
    : TreeView(parent, true)
    , view(view)
    , scene(scene)
    , commandHandler(commandHandler)
    , recordCodec(recordCodec)
    , serializer(serializer)
    , toastHandler(toastHandler)
{
    setObjectName(QStringLiteral("hierarchyView"));
    model = new GraphicsItemModel(this, scene);
    setModel(model);
    delegate = new GraphicsItemTreeViewDelegate(this);
    // A style set before the delegate existed was ignored by itemViewStyleChanged, so it is handed
    // over here.
    delegate->setItemViewStyle(itemViewStyle());
    setItemDelegate(delegate);
    blink = new BlinkAnimator(this, model);
    setMouseTracking(true);
    setExpandsOnDoubleClick(false);

    // Without an action handler the panel works but has no shortcuts. The bindings are limited to
    // this widget and its children, so these two act only while the focus is inside the panel.
    if (ActionHandler* actions = ActionHandler::instance) {
        const ActionBinding copyBinding(QKeySequence(Qt::CTRL | Qt::Key_C), ActionBinding::WidgetWithChildrenShortcut,
                                        ActionBinding::Trigger);
        const ActionBinding pasteBinding(QKeySequence(Qt::CTRL | Qt::Key_V),
                                         ActionBinding::WidgetWithChildrenShortcut, ActionBinding::Trigger);
        const Action::ActionFlags flags(Action::UserAction | Action::AllowSystemGlobal);
        Action* copy = actions->createAction(QStringLiteral("Copy"), TrString(QStringLiteral("Action"), QStringLiteral("Copy")),
                                             TrString(), this, copyBinding, ActionCondition(), flags);
        connect(copy, &QAction::triggered, this, &GraphicsItemTreeView::copyRequested);
        Action* pasteAction = actions->createAction(QStringLiteral("Paste"),
                                                    TrString(QStringLiteral("Action"), QStringLiteral("Paste")),
                                                    TrString(), this, pasteBinding, ActionCondition(), flags);
        connect(pasteAction, &QAction::triggered, this, &GraphicsItemTreeView::paste);
    }

    // Row changes count as well as selection changes: an item can be selected before it has a row,
    // and updateSelected skips it until then.
    connect(&scene, &GraphicsScene::itemSelected, this, &GraphicsItemTreeView::scheduleSelectionUpdate);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GraphicsItemTreeView::scheduleSelectionUpdate);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GraphicsItemTreeView::scheduleSelectionUpdate);
    // The lambda captures this alone, and the bare name would mean the constructor's parameter,
    // hence the written out this->commandHandler.
    connect(model, &GraphicsItemModel::nameChangeRequested, this, [this](GraphicsItem* item, const QString& name) {
        this->commandHandler.execute(this->commandHandler.create<NameCommand>(item, name));
    });
    connect(model, &GraphicsItemModel::moveRequested, this, &GraphicsItemTreeView::moveItems);
    connect(model, &GraphicsItemModel::copyRequested, this, &GraphicsItemTreeView::copyItems);
    // The model does not send dataChanged, so a new name, lock or comment becomes visible through
    // this repaint after a command.
    connect(&commandHandler, &CommandHandler::changed, viewport(), qOverload<>(&QWidget::update));
    // setModel() installs a new selection model, so this connection has to come after it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GraphicsItemTreeView::onSelectionChanged);
    connect(this, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { this->view.focusOrEditItem(model->itemFromIndex(index)); });
    view.onUnpickableItemClicked(this, [this](GraphicsItem* item) { blinkItem(item); });

    // Takes over a selection that the scene already had before the panel was connected.
    updateSelected();
}

QSize GraphicsItemTreeView::sizeHint() const
{
    // Room for a readable tree without taking the canvas's place.
    return QSize(220, TreeView::sizeHint().height());
}

void GraphicsItemTreeView::itemViewStyleChanged()
{
    // The style sheet sets the values before the delegate exists too.
    if (!delegate)
        return;
    delegate->setItemViewStyle(itemViewStyle());
    viewport()->update();
}

void GraphicsItemTreeView::scheduleSelectionUpdate()
{
    // Any number of selection and row changes in one turn cost one update.
    if (updatingSelection)
        return;
    // The flag stays set from here until the queued call has finished. In between, the tree's own
    // selection changes are neither made by selectionCommand nor passed on by onSelectionChanged.
    updatingSelection = true;
    QMetaObject::invokeMethod(this, &GraphicsItemTreeView::updateSelected, Qt::QueuedConnection);
}

void GraphicsItemTreeView::updateSelected()
{
    // Set again for the direct call from the constructor, which does not pass through
    // scheduleSelectionUpdate.
    updatingSelection = true;
    const QList<GraphicsItem*>& selected = scene.selectedItems();
    struct Row
    {
        GraphicsItem* parent;
        QModelIndex index;
    };
    std::vector<Row> rows;
    rows.reserve(std::size_t(selected.size()));
    for (GraphicsItem* item : selected) {
        const QModelIndex index = model->indexFromItem(item);
        if (index.isValid())
            rows.push_back({item->parentItem(), index});
    }
    // Taken before the sort, while the rows are still in the scene's selection order.
    const QModelIndex first = rows.empty() ? QModelIndex() : rows.front().index;
    const QModelIndex last = rows.empty() ? QModelIndex() : rows.back().index;

    // Neighbouring rows become one range: a selection of thousands of
    // single rows makes every later selection query crawl.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Rows of one parent end up side by side in ascending order, as the merging below needs.
        // std::less gives pointers a total order, which the plain operator does not promise.
        return a.parent != b.parent ? std::less<GraphicsItem*>()(a.parent, b.parent) : a.index.row() < b.index.row();
    });
    QItemSelection selection;
    // Selected rows 2, 3, 4 and 7 of one parent become the ranges 2 to 4 and 7. A range must not
    // cross parents, so a change of parent ends it.
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1].parent == rows[i].parent
               && rows[j + 1].index.row() <= rows[j].index.row() + 1)
            ++j;
        selection.append(QItemSelectionRange(rows[i].index, rows[j].index));
        i = j + 1;
    }
    // The tree's selection is replaced in one step, and onSelectionChanged ignores the resulting
    // signal because the flag is set.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);

    if (first.isValid()) {
        scrollTo(first);
        // Setting the current row would scroll to it and undo the scroll to the first one.
        // NoUpdate changes the current row without touching the selection.
        setAutoScroll(false);
        selectionModel()->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
        setAutoScroll(true);
    }
    updatingSelection = false;
}

QItemSelectionModel::SelectionFlags GraphicsItemTreeView::selectionCommand(const QModelIndex& index,
                                                                           const QEvent* event) const
{
    // While the scene's selection is being brought over, a click or key must not select rows:
    // onSelectionChanged would not report them, and the tree would show a selection that the scene
    // does not have.
    if (updatingSelection)
        return QItemSelectionModel::NoUpdate;
    return TreeView::selectionCommand(index, event);
}

void GraphicsItemTreeView::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (updatingSelection)
        return;
    // The scene signals the changes made below; the flag keeps them from scheduling an update for
    // what the tree already shows.
    updatingSelection = true;
    // Only the difference is passed on, so items selected both before and after are not touched.
    for (const QModelIndex& index : deselected.indexes()) {
        if (GraphicsItem* item = model->itemFromIndex(index))
            item->setSelected(false);
    }
    for (const QModelIndex& index : selected.indexes()) {
        if (GraphicsItem* item = model->itemFromIndex(index))
            item->setSelected(true);
    }
    updatingSelection = false;
}

// Rows dragged from anywhere but this panel are refused: another instance's
// panel, or another program, can offer the same row data, and its ids would
// name unrelated items of this scene.
void GraphicsItemTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    TreeView::dragEnterEvent(event);
}

void GraphicsItemTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    TreeView::dragMoveEvent(event);
}

void GraphicsItemTreeView::dropEvent(QDropEvent* event)
{
    // Qt delivers enter, move and drop as separate events, each accepted or ignored for itself, so
    // the source is checked in all three handlers.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    TreeView::dropEvent(event);
}

void GraphicsItemTreeView::moveItems(const QList<GraphicsItem*>& items, GraphicsItem* parent,
                                     const BigRational& begin, const BigRational& end)
{
    commandHandler.execute(commandHandler.create<OrderChangeCommand>(&scene, items, parent, begin, end));
    // A row move sends neither rowsInserted nor rowsRemoved, so the selection update has to be
    // asked for here.
    scheduleSelectionUpdate();
}

// Makes copies by a round trip through item records, which yields new items that still have their
// sources' ids. The copies are numbered and prepared, then stored, and only the stored ones are
// placed under the parent and added to the scene. Items that have a parent among the copies stay
// with it; the others are spread between begin and end.
void GraphicsItemTreeView::copyItems(const QList<GraphicsItem*>& items, GraphicsItem* parent,
                                     const BigRational& begin, const BigRational& end)
{
    const int n = int(items.size());
    QByteArray records;
    {
        QDataStream out(&records, QIODevice::WriteOnly);
        // Writer and reader must use the same stream version, or the bytes would be read
        // differently from how they were written.
        out.setVersion(RecordStreamVersion);
        recordCodec.writeRecords(out, items);
    }
    QList<GraphicsItem*> copies;
    {
        QDataStream in(&records, QIODevice::ReadOnly);
        in.setVersion(RecordStreamVersion);
        // A reader of its own: the loader's tables may be in use by a load
        // on the loader thread.
        if (!recordCodec.readRecords(RecordVersion, in, n, copies))
            return;
    }

    // Dividing by one more than the number of items keeps every copy strictly inside the range.
    // Two items between 2 and 5 give a step of 1 and the order values 3 and 4.
    const BigRational step = (end - begin) / BigRational(n + 1);
    // Holds each copy without a parent together with its place in the sequence, from 0, which
    // decides its order value below.
    QHash<GraphicsItem*, int> topLevel;
    for (GraphicsItem* copy : std::as_const(copies)) {
        if (!copy->parentItem())
            topLevel.insert(copy, int(topLevel.size()));
    }

    QList<Error> errors;
    const QList<GraphicsItem*> stored = storeItems(
        copies,
        [&](GraphicsItem* copy, int) {
            // The copy still carries its source's id until it is stored.
            auto* image = dynamic_cast<GraphicsImageItem*>(copy);
            // The copy takes over the image of its source, found by the id they still share. If
            // the source is no longer in the scene, the copy stays as it was read.
            if (image) {
                if (auto* source = dynamic_cast<GraphicsImageItem*>(scene.getById(copy->getId())))
                    image->setImage(source->getImage());
            }
            const auto top = topLevel.constFind(copy);
            if (top != topLevel.cend()) {
                // Only copies without a parent are shifted, which keeps them from lying exactly on
                // their sources, and only they get a new order value.
                copy->moveBy(20, 20);
                copy->setOrderValue(begin + BigRational(top.value() + 1) * step);
                copy->setZValue(std::numeric_limits<double>::lowest());
            }
            return true;
        },
        serializer, errors);

    if (!stored.isEmpty()) {
        QList<GraphicsItem*> tops;
        // The top level copies get their parent and order before addItems, so the scene receives
        // the trees already in place.
        for (GraphicsItem* copy : stored) {
            if (topLevel.contains(copy)) {
                copy->move(copy->orderValue(), parent);
                tops.append(copy);
            }
        }
        // Reached only when something was stored; if every copy fails, the user's selection is
        // left alone.
        scene.clearSelection();
        scene.addItems(stored, true);
        // Only the top level copies are selected, not the items inside them.
        for (GraphicsItem* copy : std::as_const(tops))
            copy->setSelected(true);
    }

    // Some copies may have been added all the same; the toast carries the errors of those that
    // failed.
    if (!errors.isEmpty())
        toastHandler.queueToast(Error(dragcopyerr, errors), ToastHandler::ToastOptions());
    else
        scheduleSelectionUpdate();
}

void GraphicsItemTreeView::paste()
{
    const QList<GraphicsItem*>& selected = scene.selectedItems();
    // Without a selection there is no place to derive, so the request goes out without a position.
    if (selected.isEmpty()) {
        emit pasteRequested();
        return;
    }
    // Right above the last selected item, or above its outermost selected
    // ancestor, among that one's siblings.
    GraphicsItem* item = selected.last();
    // If a note and the group holding it are both selected, the paste goes next to the group and
    // not into it. The climb stops at the first parent that is not selected.
    while (item->parentItem() && item->parentItem()->isSelected())
        item = item->parentItem();
    GraphicsItem* parent = item->parentItem();
    const QList<GraphicsItem*> siblings = scene.childItems(parent);
    const int row = model->indexFromItem(item).row();
    // With siblings at 1, 2 and 3, pasting at the second gives 2 and 3, and at the third gives 3
    // and -1. The -1 says that there is no next sibling, so the receiver must not use it as an
    // order value.
    const BigRational end = row >= 0 && row + 1 < siblings.size() ? siblings.at(row + 1)->orderValue()
                                                                   : BigRational(-1);
    emit positionedPasteRequested(parent, item->orderValue(), end);
}

void GraphicsItemTreeView::blinkItem(GraphicsItem* item)
{
    const QModelIndex index = model->indexFromItem(item);
    // An item that has no row in the tree is passed over without a blink.
    if (!index.isValid())
        return;
    blink->blink(index);
    // In a tree view this also expands collapsed parents, so a row hidden inside a closed group
    // comes into sight while it blinks.
    scrollTo(index);
}
