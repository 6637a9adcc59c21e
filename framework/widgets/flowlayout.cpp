/*
 * Breaks items into lines with one routine, doLayout, that serves both measuring and placing.
 * heightForWidth runs it as a test to learn the height a width needs, and setGeometry runs it
 * again to move the items, so both wrap at the same places. Items of a line are collected first
 * and placed when the line ends, since its height is known only then. The layout owns its items
 * and deletes them when it is destroyed.
 */
#include "framework/widgets/flowlayout.h"

#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

namespace {
// An item waiting for its line to end. A width or height of -1 makes flush hand over an invalid
// size instead of the line's height.
struct FlowLayoutItemData
{
    QLayoutItem* item;
    int x;
    int y;
    int width;
    int height;
};

// One negative dimension in the hint discards the whole hint: (80, -1) is replaced by the minimum
// size in both directions.
QSize itemSize(const QLayoutItem* item)
{
    const QSize hint = item->sizeHint();
    return (hint.width() < 0 || hint.height() < 0) ? item->minimumSize() : hint;
}
} // namespace

FlowLayout::FlowLayout(QWidget* parent)
    : QLayout(parent)
{
}

FlowLayout::~FlowLayout()
{
    // QLayout does not delete the items of a subclass. takeAt returns null once the list is empty,
    // which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items.append(item);
}

void FlowLayout::insertWidget(int index, QWidget* widget)
{
    // Takes the widget out of a layout it may already be in and gives it this layout's parent
    // widget.
    addChildWidget(widget);
    auto* item = new QWidgetItem(widget);
    if (index < 0 || index > items.size())
        items.append(item);
    else
        items.insert(index, item);
}

int FlowLayout::count() const
{
    return int(items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return (index >= 0 && index < items.size()) ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return (index >= 0 && index < items.size()) ? items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does not matter, as doLayout reads only the left, top and right edges.
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    if (!expanding)
        return minimumSize();
    QSize size(0, 0);
    int counted = 0;
    for (const QLayoutItem* item : items) {
        if (item->isEmpty())
            continue;
        const QSize s = itemSize(item);
        if (direction == Qt::Horizontal) {
            size.rwidth() += s.width();
            size.setHeight(std::max(size.height(), s.height()));
        } else {
            size.setWidth(std::max(size.width(), s.width()));
            size.rheight() += s.height();
        }
        ++counted;
    }
    // Gaps lie only between items that were counted: three items 50 wide with a spacing of 6 need
    // 162.
    if (direction == Qt::Horizontal && counted > 1)
        size.rwidth() += (counted - 1) * spacing();
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    // The widest width and the tallest height may come from different items. With no items and no
    // margins the result stays the invalid size (-1, -1).
    QSize size(-1, -1);
    for (const QLayoutItem* item : items) {
        const QSize s = item->minimumSize();
        size.setWidth(std::max(size.width(), s.width()));
        size.setHeight(std::max(size.height(), s.height()));
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const int s = spacing();
    const int x0 = rect.left() + m.left();
    // QRect::right() is the last pixel inside, so 1 is added to get the edge behind it. A width of
    // 100 from 0 with margins of 10 gives 10 to 90, 80 available.
    const int right = rect.right() - m.right() + 1;
    const int available = right - x0;
    int x = x0;
    int y = rect.top() + m.top();
    int lineHeight = 0;
    QList<FlowLayoutItemData> line;

    auto flush = [&](int height) {
        if (!testOnly) {
            for (const FlowLayoutItemData& data : std::as_const(line)) {
                if (data.width < 0 || data.height < 0)
                    data.item->setGeometry(QRect(data.x, data.y, -1, -1));
                else
                    data.item->setGeometry(QRect(data.x, data.y, data.width, height));
            }
        }
        line.clear();
    };

    for (QLayoutItem* item : items) {
        if (item->isEmpty())
            continue;
        const QSize size = itemSize(item);
        // The height test keeps the first item of a line from wrapping, however wide it is. With
        // 100 available and a spacing of 5, items of 60 and 50 break, since 65 + 50 exceeds 100;
        // 60 and 35 just fit.
        if (x + size.width() > right && lineHeight > 0) {
            // An item without height at the end of a full line would otherwise be stretched to the
            // line's height.
            if (!line.isEmpty() && line.last().height <= 0) {
                line.last().width = -1;
                line.last().height = -1;
            }
            flush(lineHeight);
            y += lineHeight + s;
            lineHeight = 0;
            x = x0;
        }
        // At the start of a line such an item takes no room: x stays put and the next item begins
        // at the same place.
        if (size.height() <= 0 && x == x0) {
            line.append({item, x0, y, -1, -1});
            continue;
        }
        // An item wider than the line is cut to the available width, while x below advances by its
        // full width, so the next item with a height wraps.
        line.append({item, x, y, std::min(size.width(), available), size.height()});
        x += size.width() + s;
        lineHeight = std::max(lineHeight, size.height());
    }
    flush(lineHeight);
    // Counted from the top of rect, with both margins: two lines of 20 with a spacing of 5 and no
    // margins give 45.
    return y + lineHeight + m.bottom() - rect.top();
}
