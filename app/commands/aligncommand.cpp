/*
 * Lays a selection out according to mode. The constructor sorts the items into arrangement, and
 * finalize picks align, distribute, stack, sort or pack, which walk that list and write positions
 * through setItemWorldPos. moveClear may then shift the result off the occupied rectangles before
 * the base class finalizes, so keepClearOf has to be called before finalize to have an effect. The
 * layouts take an item's world position to be the centre of its bounding rectangle, which is why
 * half sizes are added to corners throughout.
 */
#include "app/commands/aligncommand.h"

#include "app/commands/clearplacement.h"
#include "app/commands/guillotinebinpack.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/itemlistutils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

// The packed area is this much larger than the items' own, so that the
// first attempt usually fits.
constexpr double PackSlack = double(1.05f);
// The loop in pack ends sooner once everything fits; otherwise the positions written by the last
// attempt stay.
constexpr int PackAttempts = 20;

QString nameKey(GraphicsItem* item)
{
    const QString name = item->getName();
    // An unnamed item sorts by its file name: the source pics/cat.png gives cat.png.
    return name.isEmpty() ? QFileInfo(item->getSource()).fileName() : name;
}

QString pathKey(GraphicsItem* item)
{
    return QFileInfo(item->getSource()).filePath();
}

template<typename Key>
void sortByKey(QList<GraphicsItem*>& items, Qt::SortOrder order, Key key)
{
    // Equal keys answer false both ways round, as std::sort requires, and end up in no particular
    // order among themselves. Case is ignored, so Cat and cat are equal.
    std::sort(items.begin(), items.end(), [order, key](GraphicsItem* a, GraphicsItem* b) {
        const int c = QString::compare(key(a), key(b), Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
}

} // namespace

AlignCommand::AlignCommand(QList<GraphicsItem*> items, ItemAlign mode, int spacing, float aspectRatio,
                           Qt::SortOrder order)
    : mode(mode)
    , spacing(spacing)
    , aspectRatio(aspectRatio)
{
    // The test leans on the numeric order of the enum: modes 7 to 11, the sorts and Optimal, go
    // through graphicsItemsRemoveChildren. A mode added after them gets the same treatment.
    if (int(mode) >= int(ItemAlign::SortName))
        graphicsItemsRemoveChildren(items);
    // In this constructor items is the parameter, which hides the member of that name. init
    // receives it before the sorting, and the sorted list goes to arrangement, so the layout order
    // is kept apart from the base class's list.
    init(items, QPointF());

    switch (mode) {
    case ItemAlign::Left:
    case ItemAlign::Right:
    case ItemAlign::Top:
    case ItemAlign::Bottom:
    case ItemAlign::DistributeVertical:
    case ItemAlign::DistributeHorizontal: {
        const bool descending = mode == ItemAlign::Right || mode == ItemAlign::Bottom;
        // Right and Bottom sort from the far edge inwards, so of right edges 200 and 300 the 300
        // is placed first and the other gives way to it. Ids settle ties, which keeps the order
        // repeatable. getAlignmentPosition reads mode, already set by the initialiser list.
        std::sort(items.begin(), items.end(), [this, descending](GraphicsItem* a, GraphicsItem* b) {
            const double pa = getAlignmentPosition(a->worldBoundingRect());
            const double pb = getAlignmentPosition(b->worldBoundingRect());
            if (pa == pb)
                return a->getId() < b->getId();
            return descending ? pa > pb : pa < pb;
        });
        break;
    }
    case ItemAlign::SortName:
        sortByKey(items, order, nameKey);
        break;
    case ItemAlign::SortPath:
        sortByKey(items, order, pathKey);
        break;
    case ItemAlign::SortOrder:
        graphicsItemsSortByOrder(items, order);
        break;
    case ItemAlign::SortAddition:
        graphicsItemsSortById(items, order);
        break;
    case ItemAlign::Optimal:
        // Orders by x + y of the top left corner, a diagonal sweep from the top left: (10, 50)
        // with 60 comes before (40, 40) with 80. The packer's first attempts take the items in
        // this order.
        std::sort(items.begin(), items.end(), [](GraphicsItem* a, GraphicsItem* b) {
            const QPointF pa = a->worldBoundingRect().topLeft();
            const QPointF pb = b->worldBoundingRect().topLeft();
            return pa.x() + pa.y() < pb.x() + pb.y();
        });
        break;
    case ItemAlign::Stack:
        break;
    }
    arrangement = items;
}

int AlignCommand::negateParentTransformChanges() const
{
    return 2;
}

void AlignCommand::finalize()
{
    // Stops before distribute, whose constFirst needs at least one item.
    if (items.isEmpty())
        return;
    switch (mode) {
    case ItemAlign::Left:
    case ItemAlign::Right:
    case ItemAlign::Top:
    case ItemAlign::Bottom:
        align();
        break;
    case ItemAlign::DistributeVertical:
    case ItemAlign::DistributeHorizontal:
        distribute();
        break;
    case ItemAlign::Stack:
        stack();
        break;
    case ItemAlign::SortName:
    case ItemAlign::SortPath:
    case ItemAlign::SortOrder:
    case ItemAlign::SortAddition:
        sort();
        break;
    case ItemAlign::Optimal:
        pack();
        break;
    }
    moveClear();
    TransformCommand::finalize();
}

void AlignCommand::keepClearOf(QList<QRectF> rects)
{
    occupied = std::move(rects);
}

void AlignCommand::moveClear()
{
    if (occupied.isEmpty())
        return;
    // One offset is worked out for the bounds of the whole arrangement. With spacing 10, a block
    // from 0 to 100 on both axes and an occupied rectangle at x 90 to 200, y 0 to 100, the
    // obstacle grows to start at x 80, and the shortest move is (-20, 0).
    const QPointF offset = clearPlacementOffset(graphicsItemsBounds(arrangement), occupied, spacing);
    if (offset.isNull())
        return;
    for (GraphicsItem* item : std::as_const(arrangement))
        setItemWorldPos(item, item->worldPos() + offset);
}

double AlignCommand::getAlignmentPosition(QRectF rect) const
{
    switch (mode) {
    case ItemAlign::Right:
        return rect.x() + rect.width();
    case ItemAlign::Top:
    case ItemAlign::DistributeVertical:
        return rect.y();
    case ItemAlign::Bottom:
        return rect.y() + rect.height();
    // DistributeHorizontal shares the left edge with Left.
    default:
        return rect.x();
    }
}

QRectF AlignCommand::getAlignmentBoundingRect(GraphicsItem* item) const
{
    const QRectF r = item->worldBoundingRect();
    const double s = spacing;
    // Left and Top grow only the far side, so the aligned edge itself stays where it is. Right and
    // Bottom grow both sides, and align adds the spacing back when it sets the position. The
    // distribute modes take half the spacing on each side: with 10, each side gets 5, and two
    // grown rectangles that touch leave their items 10 apart.
    switch (mode) {
    case ItemAlign::Left:
        return QRectF(r.x(), r.y(), r.width() + s, r.height());
    case ItemAlign::Right:
        return QRectF(r.x() - s, r.y(), r.width() + 2 * s, r.height());
    case ItemAlign::Top:
        return QRectF(r.x(), r.y(), r.width(), r.height() + s);
    case ItemAlign::Bottom:
        return QRectF(r.x(), r.y() - s, r.width(), r.height() + 2 * s);
    default: {
        const double k = spacing / 2;
        return QRectF(r.x() - k, r.y() - k, r.width() + 2 * k, r.height() + 2 * k);
    }
    }
}

void AlignCommand::align()
{
    const double s = spacing;
    for (qsizetype i = 0; i < arrangement.size(); ++i) {
        GraphicsItem* item = arrangement.at(i);
        QRectF r = getAlignmentBoundingRect(item);
        switch (mode) {
        case ItemAlign::Left:
            r.moveLeft(bounds.x());
            break;
        case ItemAlign::Right:
            r.moveLeft(bounds.x() + bounds.width() - r.width());
            break;
        case ItemAlign::Top:
            r.moveTop(bounds.y());
            break;
        default:
            r.moveTop(bounds.y() + bounds.height() - r.height());
            break;
        }

        // Pushed past every placed item it meets, rescanning after each push
        // since a push can run into an item scanned before.
        for (qsizetype j = 0; j < i;) {
            // Read anew from the item, so it reflects the position that an earlier pass of the
            // outer loop gave it.
            const QRectF q = getAlignmentBoundingRect(arrangement.at(j));
            if (!r.intersects(q)) {
                ++j;
                continue;
            }
            switch (mode) {
            case ItemAlign::Left:
                r.moveLeft(q.x() + q.width() + 1);
                break;
            case ItemAlign::Right:
                r.moveLeft(q.x() - 1 - r.width());
                break;
            case ItemAlign::Top:
                r.moveTop(q.y() + q.height() + 1);
                break;
            default:
                r.moveTop(q.y() - 1 - r.height());
                break;
            }
            // Pushes go one way only, away from the aligned edge, so a placed item once passed is
            // not met again and the rescans come to an end.
            j = 0;
        }

        // Turns the grown rectangle back into an item centre; the other coordinate is kept. Right,
        // spacing 10, bounds ending at 200, an item placed at 100 to 200: its grown rectangle is
        // 90 to 210. A 50 wide item has r 70 wide, starting at 130, and is pushed to 90 - 1 - 70 =
        // 19. Its centre becomes 19 + 35 + 10 = 64, so it spans 39 to 89.
        QPointF pos = item->worldPos();
        switch (mode) {
        case ItemAlign::Left:
            pos.setX(r.x() + (r.width() - s) * 0.5);
            break;
        case ItemAlign::Right:
            pos.setX(r.x() + r.width() * 0.5 + s);
            break;
        case ItemAlign::Top:
            pos.setY(r.y() + (r.height() - s) * 0.5);
            break;
        default:
            pos.setY(r.y() + r.height() * 0.5 + s);
            break;
        }
        setItemWorldPos(item, pos);
    }
}

void AlignCommand::distribute()
{
    const bool vertical = mode == ItemAlign::DistributeVertical;
    QRectF largest = getAlignmentBoundingRect(arrangement.constFirst());
    for (GraphicsItem* item : std::as_const(arrangement)) {
        const QRectF r = getAlignmentBoundingRect(item);
        if (vertical ? r.height() > largest.height() : r.width() > largest.width())
            largest = r;
    }
    // Taken before the loop, together with largest and first, because the loop moves the very
    // items they are measured from.
    const QRectF current = graphicsItemsBounds(arrangement);
    const QRectF first = arrangement.constFirst()->worldBoundingRect();
    for (qsizetype i = 0; i < arrangement.size(); ++i) {
        // Centres sit one pitch apart, the pitch being the largest grown size, and share the
        // largest item's centre on the other axis. For heights 40 and 100 with spacing 10 the
        // pitch is 110: from a top of 0 the centres are 20 and 130.
        const QPointF pos = vertical
                                ? QPointF(largest.x() + largest.width() / 2,
                                          current.y() + first.height() / 2 + double(i) * largest.height())
                                : QPointF(current.x() + first.width() / 2 + double(i) * largest.width(),
                                          largest.y() + largest.height() / 2);
        setItemWorldPos(arrangement.at(i), pos);
    }
}

void AlignCommand::stack()
{
    for (GraphicsItem* item : std::as_const(arrangement))
        setItemWorldPos(item, bounds.center());
}

void AlignCommand::sort()
{
    const double s = spacing;
    double totalWidth = 0;
    double maxHeight = 0;
    for (GraphicsItem* item : std::as_const(arrangement)) {
        const QRectF r = item->worldBoundingRect();
        totalWidth += r.width();
        maxHeight = qMax(maxHeight, r.height());
    }
    // Rows about as wide as the block is tall.
    const double rowLimit = totalWidth / std::sqrt(totalWidth / maxHeight);

    QPointF cursor = bounds.topLeft();
    double rowWidth = 0;
    for (GraphicsItem* item : std::as_const(arrangement)) {
        const QRectF r = item->worldBoundingRect();
        // The cursor is the top left corner of the next item, so tops line up within a row.
        setItemWorldPos(item, cursor + QPointF(r.width() / 2, r.height() / 2));
        rowWidth += r.width();
        // The limit equals the square root of total width times greatest height: sixteen items of
        // 100 by 100 give 400, hence four rows of four. The item that reaches the limit stays in
        // its row, and spacing is not counted in rowWidth.
        if (rowWidth >= rowLimit) {
            cursor = QPointF(bounds.x(), cursor.y() + maxHeight + s);
            rowWidth = 0;
        } else {
            cursor.rx() += r.width() + s;
        }
    }
}

void AlignCommand::pack()
{
    const double s = spacing;
    double area = 0;
    for (GraphicsItem* item : std::as_const(arrangement)) {
        const QRectF r = item->worldBoundingRect();
        // Each item claims its spacing once per axis, matching the size passed to Insert below.
        area += (r.width() + s) * (r.height() + s);
    }
    area *= PackSlack;
    // A view without a size gives no ratio; square is the neutral choice.
    double ratio = double(aspectRatio);
    // NaN compares false with everything, so ratio <= 0 alone would let it through.
    if (!std::isfinite(ratio) || ratio <= 0)
        ratio = 1;
    // Solves width * height = area for width = ratio * height: an area of 20000 at ratio 2 gives
    // 100 high and 200 wide.
    double binHeight = std::sqrt(area / ratio);
    double binWidth = ratio * binHeight;

    rbp::GuillotineBinPack packer(binWidth, binHeight);
    QList<GraphicsItem*> working = arrangement;
    for (int attempt = 0; attempt < PackAttempts; ++attempt) {
        packer.Init(binWidth, binHeight);
        // The first two attempts keep the diagonal order. From the third on, the longest side goes
        // first; working is a copy, so arrangement keeps its order.
        if (attempt == 2) {
            std::sort(working.begin(), working.end(), [](GraphicsItem* a, GraphicsItem* b) {
                const QRectF ra = a->worldBoundingRect();
                const QRectF rb = b->worldBoundingRect();
                return qMax(ra.width(), ra.height()) > qMax(rb.width(), rb.height());
            });
        }

        bool allPlaced = true;
        double widthOverflow = 0;
        double heightOverflow = 0;
        // A failed item does not end the pass: the rest still run, so that the largest overflow on
        // each axis is known before the bin grows.
        for (GraphicsItem* item : std::as_const(working)) {
            const QRectF r = item->worldBoundingRect();
            const rbp::InsertResult result =
                packer.Insert(r.width() + s, r.height() + s, true, rbp::GuillotineBinPack::BestShortSideFit,
                              rbp::GuillotineBinPack::SplitForSmallerArea);
            // The packed rectangle includes the spacing, left free at the right and bottom: an
            // item 90 wide with spacing 10 in a rectangle at 0 gets its centre at 45.
            setItemWorldPos(item, QPointF(bounds.x() + result.rect.x + (result.rect.width - s) * 0.5,
                                          bounds.y() + result.rect.y + (result.rect.height - s) * 0.5));
            if (result.status == rbp::InsertStatus::Placed)
                continue;
            allPlaced = false;
            if (result.status == rbp::InsertStatus::GrowWidth)
                widthOverflow = qMax(widthOverflow, result.overflow);
            else
                heightOverflow = qMax(heightOverflow, result.overflow);
        }
        if (allPlaced)
            break;

        // The extra margin rises with each attempt. A 200 by 100 bin that overflows by 30 in width
        // on the first attempt becomes 200 + 30 + 4 = 234 wide; an axis without overflow keeps its
        // size.
        const double growth = double(attempt + 1) * 0.02 * qMax(binWidth, binHeight);
        if (widthOverflow > 0)
            binWidth += widthOverflow + growth;
        if (heightOverflow > 0)
            binHeight += heightOverflow + growth;
    }
}
