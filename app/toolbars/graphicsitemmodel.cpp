/*
 * Answers a view's questions about the item tree straight from the scene and turns the scene's
 * paired signals into Qt's begin and end calls. An index carries its item's pointer, and a null
 * item stands for the top level throughout. Each "about to" handler computes rows while the scene
 * still has its old state, and its partner closes the announcement, with removing and moveState
 * remembering whether one was opened. Renames and drops leave as signals; only the blink values
 * are stored here, keyed by item.
 */
#include "app/toolbars/graphicsitemmodel.h"

#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/ovassert.h"

#include <QDataStream>
#include <QMimeData>

#include <algorithm>

GraphicsItemModel::GraphicsItemModel(QObject* parent, GraphicsScene& scene)
    : QAbstractItemModel(parent)
    , scene(scene)
{
    // The connections are direct because a begin call must reach the views before the scene
    // changes its lists, and the end call right after. A queued delivery would announce a change
    // that is already visible through rowCount and index.
    connect(&scene, &GraphicsScene::aboutToClear, this, &GraphicsItemModel::onAboutToClear, Qt::DirectConnection);
    connect(&scene, &GraphicsScene::clearedChanged, this, &GraphicsItemModel::onClearedChanged,
            Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemAboutToBeAdded, this, &GraphicsItemModel::onItemAboutToBeAdded,
            Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemAdded, this, &GraphicsItemModel::onItemAdded, Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemAboutToBeRemoved, this, &GraphicsItemModel::onItemAboutToBeRemoved,
            Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemRemoved, this, &GraphicsItemModel::onItemRemoved, Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemAboutToMove, this, &GraphicsItemModel::onItemAboutToMove,
            Qt::DirectConnection);
    connect(&scene, &GraphicsScene::itemMoved, this, &GraphicsItemModel::onItemMoved, Qt::DirectConnection);
}

int GraphicsItemModel::rowOf(const GraphicsItem* item) const
{
    if (!item)
        return -1;
    const QList<GraphicsItem*> siblings = scene.childItems(item->parentItem());
    // Siblings are sorted by order value, so the row is found by bisection;
    // a view asks for parents of every visible row, and a scan over ten
    // thousand siblings per question makes scrolling crawl. Equal values are
    // walked, and a value that does not match its place (an item announced
    // before its list changed) falls back to the scan.
    const BigRational value = item->orderValue();
    // Finds the first sibling whose value is not below the item's. With values 1, 2, 2, 5 and the
    // second 2 as the item, the search stops at row 1 and the walk below returns row 2.
    auto it = std::lower_bound(siblings.cbegin(), siblings.cend(), value,
                               [](const GraphicsItem* sibling, const BigRational& v) {
                                   return sibling->orderValue() < v;
                               });
    for (; it != siblings.cend(); ++it) {
        if (*it == item)
            return int(it - siblings.cbegin());
        if (value < (*it)->orderValue())
            break;
    }
    // indexOf gives -1 for an item that is not in the list, which callers take as having no row.
    return int(siblings.indexOf(const_cast<GraphicsItem*>(item)));
}

QModelIndex GraphicsItemModel::indexFromItem(GraphicsItem* item) const
{
    const int row = rowOf(item);
    // The item's pointer travels in the index, so going back from index to item needs no search.
    // Such an index must not be used once the item is gone, which is why every removal has to be
    // announced.
    return row < 0 ? QModelIndex() : createIndex(row, 0, item);
}

GraphicsItem* GraphicsItemModel::itemFromIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<GraphicsItem*>(index.internalPointer()) : nullptr;
}

QModelIndex GraphicsItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // An invalid parent gives a null item, and childItems then returns the top level items.
    const QList<GraphicsItem*> children = scene.childItems(itemFromIndex(parent));
    if (row < 0 || row >= children.size() || column < 0 || column >= 1)
        return QModelIndex();
    return createIndex(row, column, children.at(row));
}

QModelIndex GraphicsItemModel::parent(const QModelIndex& index) const
{
    GraphicsItem* item = itemFromIndex(index);
    if (!item || !item->parentItem())
        return QModelIndex();
    return indexFromItem(item->parentItem());
}

int GraphicsItemModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0)
        return 0;
    return int(scene.childItems(itemFromIndex(parent)).size());
}

int GraphicsItemModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant GraphicsItemModel::data(const QModelIndex& index, int role) const
{
    const GraphicsItem* item = itemFromIndex(index);
    if (!item)
        return QVariant();
    const auto* image = dynamic_cast<const GraphicsImageItem*>(item);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->getDisplayName();
    case Qt::ToolTipRole:
        return item->getToolTip();
    case Qt::UserRole + 2: // the framework delegate's icon
        return item->getIconPath();
    case ItemIdRole:
        return item->getId();
    case LockedRole:
        return item->getLocked();
    case HasCommentRole:
        return !item->getComment().isEmpty();
    case LinkedRole:
        return image ? QVariant(image->linked()) : QVariant();
    case DownscaledRole:
        return image ? QVariant(image->downscaled()) : QVariant();
    case BlinkRole:
        // value() returns a default ExtraData, a blink of 0, for an item without an entry and adds
        // nothing to the hash. The const_cast only serves the key type.
        return extraData.value(const_cast<GraphicsItem*>(item)).blink;
    default:
        return QVariant();
    }
}

bool GraphicsItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    GraphicsItem* item = itemFromIndex(index);
    if (!item)
        return false;
    if (role == BlinkRole) {
        // Many times a second while a row blinks: no dataChanged, the panel
        // repaints the one row itself.
        extraData[item].blink = value.toDouble();
        return true;
    }
    if (role == Qt::EditRole) {
        const QString name = value.toString();
        // An editor closed without a change makes no request, so no rename command is run for it.
        if (name == item->getDisplayName())
            return false;
        // The model still returns the old name when this signal is sent; the name changes when the
        // receiver carries out the request.
        emit nameChangeRequested(item, name);
        return true;
    }
    return false;
}

Qt::ItemFlags GraphicsItemModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the empty area below the rows, where a drop goes to the top
    // level.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
           | Qt::ItemIsEnabled;
}

QMap<int, QVariant> GraphicsItemModel::itemData(const QModelIndex& index) const
{
    // A dragged row carries its item's id only; the drop looks the item up.
    QMap<int, QVariant> map;
    map.insert(ItemIdRole, data(index, ItemIdRole));
    return map;
}

Qt::DropActions GraphicsItemModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool GraphicsItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    Q_UNUSED(column);
    if (!data || (action != Qt::CopyAction && action != Qt::MoveAction))
        return false;
    // The first type is the one that Qt's own mimeData() encodes the dragged rows in.
    const QString format = mimeTypes().value(0);
    if (!data->hasFormat(format))
        return false;

    const int count = rowCount(parent);
    // Qt passes row -1 for a drop onto an item rather than between two rows; the items then go
    // behind the last child of that parent.
    const int dropRow = (row == -1 || row > count) ? count : row;

    QByteArray encoded = data->data(format);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    QList<int> rows;
    QList<QMap<int, QVariant>> maps;
    // Each entry is the source row, the column and the map that itemData() gave. A damaged or cut
    // off entry ends the loop, and the entries read in full before it are kept.
    while (!stream.atEnd()) {
        int r = 0;
        int c = 0;
        QMap<int, QVariant> map;
        stream >> r >> c >> map;
        if (stream.status() != QDataStream::Ok)
            break;
        rows.append(r);
        maps.append(map);
    }
    const int n = int(rows.size());

    GraphicsItem* target = itemFromIndex(parent);
    QList<GraphicsItem*> items;
    for (int i = 0; i < n; ++i) {
        GraphicsItem* item = scene.getById(maps.at(i).value(ItemIdRole).toLongLong());
        // An id that no longer names an item, such as one deleted during the drag, is skipped.
        if (!item)
            continue;
        // Dropped right above or below itself, the item would stay where it
        // is; the whole move is refused rather than half done.
        if (action == Qt::MoveAction && item->parentItem() == target
            && (rows.at(i) == dropRow || rows.at(i) == dropRow - 1))
            return false;
        // Only a group holds any kind of item. On an image or a note the
        // program itself puts notes and drawings, and nothing else may go.
        if (target && !qobject_cast<GraphicsGroupItem*>(target) && !qobject_cast<GraphicsTextItem*>(item)
            && !qobject_cast<GraphicsDrawItem*>(item))
            return false;
        items.append(item);
    }

    BigRational begin(0);
    BigRational end(n);
    const QList<GraphicsItem*> siblings = scene.childItems(target);
    if (dropRow >= 1)
        begin = siblings.at(dropRow - 1)->orderValue();
    // The dropped items go between the neighbours' order values. With siblings at 1, 2 and 3 and
    // two dragged rows, a drop at row 1 gives the range 1 to 2. A drop behind the last row has no
    // upper neighbour, so the range is opened by the number of rows, here 3 to 5.
    if (dropRow < count) {
        end = siblings.at(dropRow)->orderValue();
    } else {
        end = begin;
        end += BigRational(n);
    }

    if (action == Qt::MoveAction)
        emit moveRequested(items, target, begin, end);
    else
        emit copyRequested(items, target, begin, end);
    // After a move Qt's view may ask the model to remove the source rows. The base removeRows()
    // refuses this, and an override that deleted items would destroy what has just been moved.
    return true;
}

void GraphicsItemModel::onAboutToClear()
{
    beginResetModel();
}

void GraphicsItemModel::onClearedChanged(bool cleared)
{
    // The signal also comes with false, for which onAboutToClear opened no reset; ending one then
    // would be unbalanced.
    if (!cleared)
        return;
    endResetModel();
    // The keys are bare pointers. A later item allocated at the same address would otherwise take
    // over an old blink value.
    extraData.clear();
}

void GraphicsItemModel::onItemAboutToBeAdded(int row, GraphicsItem* parent)
{
    // The row is where the item is going to be; it cannot be looked up here, as the item is not in
    // the list yet. A null parent becomes the invalid index, the top level.
    beginInsertRows(indexFromItem(parent), row, row);
}

void GraphicsItemModel::onItemAdded()
{
    endInsertRows();
}

void GraphicsItemModel::onItemAboutToBeRemoved(GraphicsItem* item)
{
    // This must run while the item is still listed. Without a row nothing is begun and removing
    // stays false, so that onItemRemoved does not end a removal that never started.
    const int row = rowOf(item);
    if (row < 0)
        return;
    beginRemoveRows(indexFromItem(item->parentItem()), row, row);
    removing = true;
}

void GraphicsItemModel::onItemRemoved(GraphicsItem* item)
{
    if (removing) {
        endRemoveRows();
        // The item serves only as a key here and is not dereferenced.
        extraData.remove(item);
    }
    removing = false;
}

void GraphicsItemModel::onItemAboutToMove(GraphicsItem* item, int newRow, GraphicsItem* newParent)
{
    const QModelIndex index = indexFromItem(item);
    const QModelIndex newParentIndex = indexFromItem(newParent);
    if (index.isValid()) {
        // The row goes to Qt unchanged, so it must follow Qt's counting, which includes the moving
        // row. Within one parent, moving row 1 below row 3 takes destination 4, while 1 and 2 both
        // mean no move and are refused.
        const int newIndex = newRow;
        // Qt refuses a move that leaves the row where it is or puts it under
        // itself; the end of such a move then announces nothing.
        if (beginMoveRows(index.parent(), index.row(), index.row(), newParentIndex, newIndex))
            moveState = RowMove;
        else
            ::ovassert::fail(__func__, "beginMoveRows(index.parent(), index.row(), index.row(), newParentIndex, newIndex)",
                             QStringLiteral("Failed to move item."));
        return;
    }
    // An item without a row gives Qt no source to move from, so the whole model is reset. Views
    // lose their selection and expanded rows in this case.
    beginResetModel();
    moveState = ResetMove;
}

void GraphicsItemModel::onItemMoved()
{
    // The end call has to match the begin call that onItemAboutToMove made. A row move keeps the
    // blink values, since they belong to items and not to rows.
    if (moveState == ResetMove) {
        endResetModel();
        extraData.clear();
    } else if (moveState == RowMove) {
        endMoveRows();
    }
    moveState = NoMove;
}
