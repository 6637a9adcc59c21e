/*
 * Paints the cells of an item view as labels or buttons according to a list of column types, and
 * turns mouse and key input on button columns into buttonPressed. paint() draws the background,
 * narrows the cell and passes it to drawLabel() or drawButton(). sizeHint() measures labels with
 * the same helpers that drawing uses, so the two have to change together. Clicks arrive in
 * editorEvent(), which remembers the pressed cell until the release. Keys also come through an
 * event filter on the parent view, which lets a row with a single button react from its other
 * cells.
 */
#include "framework/widgets/itemviewdelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace {

// The foreground role may hold a brush or a colour.
QColor colorOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    return value.value<QColor>();
}

bool flag(const QModelIndex& index, int role)
{
    return index.data(role).toBool();
}

// The label's text cut into plain and emphasised runs, in order, without
// their places yet.
QList<ItemViewDelegate::LabelFragment> labelPieces(const QString& text, const std::vector<int>& positions)
{
    // Runs of consecutive positions, as [start, end) pairs.
    QList<std::pair<int, int>> runs;
    // Positions are expected in ascending order: a repeated one is absorbed, and so is one that
    // lies before the current run. For "Format" and 0, 1, 1, 4 the runs are [0, 2) and [4, 5),
    // which cut the text into Fo, rm, a and t, with Fo and a emphasised.
    for (int position : positions) {
        if (position < 0 || position >= text.size())
            continue;
        if (!runs.isEmpty() && position <= runs.last().second)
            runs.last().second = qMax(runs.last().second, position + 1);
        else
            runs.append({position, position + 1});
    }
    QList<ItemViewDelegate::LabelFragment> pieces;
    int from = 0;
    for (const auto& run : runs) {
        if (run.first > from)
            pieces.append({text.mid(from, run.first - from), QRect(), false});
        pieces.append({text.mid(run.first, run.second - run.first), QRect(), true});
        from = run.second;
    }
    if (from < text.size())
        pieces.append({text.mid(from), QRect(), false});
    return pieces;
}

// Labels are laid out by advances, each run in its own font; the ink's
// bounding box is narrower by the first and last letters' side bearings, and
// a column sized by it elides the end of its longest label.
int piecesWidth(const QList<ItemViewDelegate::LabelFragment>& pieces, const QFont& font, const QFont& emphasisFont)
{
    int total = 0;
    for (const ItemViewDelegate::LabelFragment& piece : pieces)
        total += QFontMetrics(piece.emphasised ? emphasisFont : font).horizontalAdvance(piece.text);
    return total;
}

// The weight changes the advances, so measuring and drawing must both take the font from here.
QFont emphasisFontOf(const QFont& font)
{
    QFont emphasis = font;
    emphasis.setWeight(QFont::Weight(800));
    return emphasis;
}

} // namespace

// fullColumn takes its size from the parameter, which the move then empties, so it must stay
// declared ahead of columns: members are initialised in the order of their declaration, not of
// this list.
ItemViewDelegate::ItemViewDelegate(QObject* parent, QList<ColumnType> columns)
    : QStyledItemDelegate(parent)
    , ItemViewStyleProperties(ItemViewStyle())
    , fullColumn(columns.size(), false)
    , columns(std::move(columns))
{
    // Without a view as parent there is no filter, and the delegate then sees only the keys that a
    // view passes to editorEvent().
    if (auto* view = qobject_cast<QAbstractItemView*>(parent))
        view->installEventFilter(this);
}

void ItemViewDelegate::setUseFullColumn(int column, bool full)
{
    if (column >= 0 && column < fullColumn.size())
        fullColumn[column] = full;
}

QString ItemViewDelegate::toolTip(const QModelIndex& index)
{
    return index.data(Qt::ToolTipRole).toString();
}

// A model may have more columns than the list; the extra ones count as empty and show only their
// background.
ItemViewDelegate::ColumnType ItemViewDelegate::columnType(int column) const
{
    return column >= 0 && column < columns.size() ? columns.at(column) : EmptyColumn;
}

// Later choices win: the palette's text colour, then the selection colour or, failing that, the
// hover colour, and last the model's own foreground. A disabled row skips selection and hover but
// still takes the model's colour. An invalid colour leaves the earlier choice in place.
QColor ItemViewDelegate::getForegroundColor(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QColor color = option.palette.color(QPalette::WindowText);
    if (!flag(index, DisabledRole)) {
        if ((option.state & QStyle::State_Selected) && getTextSelectedColor().isValid())
            color = getTextSelectedColor();
        else if ((option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) && getTextHoverColor().isValid())
            color = getTextHoverColor();
    }
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.isValid() && colorOf(foreground).isValid())
        color = colorOf(foreground);
    return color;
}

// The outer cells get the row padding at the row's edges, and each column after the first gets the
// spacing on its left. With padding 8, spacing 4 and three columns, the left insets are 8, 4, 4
// and the right ones 0, 0, 8.
void ItemViewDelegate::adjustOptionRect(QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int columnCount = index.model() ? index.model()->columnCount(QModelIndex()) : 1;
    option.rect.adjust(index.column() == 0 ? getRowPadding() : getColumnSpacing(), 0,
                       index.column() == columnCount - 1 ? -getRowPadding() : 0, 0);
}

void ItemViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell = option;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A disabled row keeps its grey text, which the selection's fill would
    // swallow: selected, it shows the selection as an outline instead.
    const bool outlined = (cell.state & QStyle::State_Selected) && flag(index, DisabledRole);
    if (outlined)
        cell.state &= ~QStyle::State_Selected;
    // Drawn before the rectangle is narrowed, so the background also fills padding and spacing.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    if (outlined) {
        constexpr int Width = 2;
        const QRect r = option.rect;
        const QColor color = option.palette.color(QPalette::Active, QPalette::Highlight);
        // Each cell draws its top and bottom strips and only the outer cells the sides, so the
        // cells join into one frame round the row. QRect::right() is the last pixel inside: for
        // left 0 and width 100 it is 99, and the right strip covers 98 and 99.
        painter->fillRect(QRect(r.left(), r.top(), r.width(), Width), color);
        painter->fillRect(QRect(r.left(), r.bottom() + 1 - Width, r.width(), Width), color);
        const int columnCount = index.model() ? index.model()->columnCount(index.parent()) : 1;
        if (index.column() == 0)
            painter->fillRect(QRect(r.left(), r.top(), Width, r.height()), color);
        if (index.column() == columnCount - 1)
            painter->fillRect(QRect(r.right() + 1 - Width, r.top(), Width, r.height()), color);
    }
    painter->setRenderHint(QPainter::Antialiasing, true);

    painter->save();
    adjustOptionRect(cell, index);
    switch (columnType(index.column())) {
    case LabelColumn:
        drawLabel(painter, cell, index, Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case RightLabelColumn:
        drawLabel(painter, cell, index, Qt::AlignRight | Qt::AlignVCenter);
        break;
    case ButtonColumn:
        drawButton(painter, cell, index);
        break;
    case EmptyColumn:
        break;
    }
    painter->restore();
}

// Keeps one icon per path, so the pictures an IconImage has built last from one painting to the
// next. Use the returned reference at once, since adding another path may move the entries.
const IconImage& ItemViewDelegate::cachedIcon(const QString& path) const
{
    auto it = iconCache.find(path);
    if (it == iconCache.end())
        it = iconCache.insert(path, IconImage(path));
    return it.value();
}

QList<ItemViewDelegate::LabelFragment> ItemViewDelegate::labelFragments(const QString& text,
                                                                        const std::vector<int>& positions,
                                                                        const QRect& rect, const QFont& font,
                                                                        const QFont& emphasisFont,
                                                                        Qt::Alignment alignment)
{
    const QList<LabelFragment> pieces = labelPieces(text, positions);

    // A right-aligned label is laid out as one line that ends at the right
    // edge, so its fragments follow one another instead of overlapping.
    QRect room = rect;
    // In a room from 0 to 99 with a total of 60, the left edge moves to 99 + 1 - 60 = 40. A label
    // that does not fit keeps the whole room and is cut at its end, like a left-aligned one.
    if (alignment & Qt::AlignRight) {
        const int total = piecesWidth(pieces, font, emphasisFont);
        if (total < room.width())
            room.setLeft(room.right() + 1 - total);
    }

    QList<LabelFragment> result;
    // Each piece takes its width off the left of the room. With 100 pixels and pieces of 30, 50
    // and 40, they start at 0, 30 and 80, and the last is elided into the remaining 20.
    for (const LabelFragment& piece : pieces) {
        if (piece.text.isEmpty() || room.width() <= 0)
            continue;
        const QFontMetrics metrics(piece.emphasised ? emphasisFont : font);
        // Advances are fractional and horizontalAdvance rounds them: a text
        // given exactly its own width must not lose its end to the fraction.
        const QString elided = metrics.horizontalAdvance(piece.text) <= room.width()
            ? piece.text
            : metrics.elidedText(piece.text, Qt::ElideRight, room.width());
        if (elided.isEmpty())
            break;
        const int width = qMin(room.width(), metrics.horizontalAdvance(elided));
        result.append({elided, QRect(room.left(), room.top(), width, room.height()), piece.emphasised});
        room.setLeft(room.left() + width);
        // An elided fragment used up the room; what follows it is cut off.
        if (elided != piece.text)
            break;
    }
    return result;
}

void ItemViewDelegate::drawLabel(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                 Qt::Alignment alignment) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString iconPath = index.data(IconPathRole).toString();
    if ((text.isEmpty() && iconPath.isEmpty()) || flag(index, HiddenRole))
        return;
    const QColor color = getForegroundColor(option, index);
    const QRect& r = option.rect;
    QRect textRect = r;
    if (!iconPath.isEmpty()) {
        // With height 24 and padding 4 the icon's side is 16, and the text starts 24 - 1 - 4 = 19
        // pixels in, which leaves a gap of 3. A centred icon leaves the text's rectangle as it is.
        const int h = r.height();
        const int side = h - 2 * getIconPadding();
        QRect square(r.left(), r.top() + getIconPadding(), side, side);
        if (flag(index, IconCenteredRole))
            square.moveTopLeft(QPoint(r.left() + (r.width() - side) / 2, r.top() + (h - side) / 2));
        else
            textRect.setLeft(r.left() + h - 1 - getIconPadding());
        cachedIcon(iconPath).draw(painter, color, square, 0, true);
    }
    if (text.isEmpty())
        return;
    // On a disabled row the emphasised letters differ in weight only, so the label keeps one
    // colour.
    QColor emphasis = flag(index, DisabledRole) ? color : getTextHoverColor();
    if (!emphasis.isValid())
        emphasis = color;
    const QFont font = labelFont(option, index);
    const QFont emphasisFont = emphasisFontOf(font);
    const std::vector<int> positions = index.data(HighlightRole).value<std::vector<int>>();
    for (const LabelFragment& fragment : labelFragments(text, positions, textRect, font, emphasisFont, alignment)) {
        painter->setFont(fragment.emphasised ? emphasisFont : font);
        painter->setPen(fragment.emphasised ? emphasis : color);
        painter->drawText(fragment.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fragment.text);
    }
}

// Centres the button in the cell that adjustOptionRect() has narrowed. A text button in a normal
// column hugs its text; an icon button, or one in a full column, fills the cell but for the
// padding.
QRect ItemViewDelegate::buttonRect(const QRect& cell, const QModelIndex& index, const QFontMetrics& metrics) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool iconButton = !index.data(IconPathRole).toString().isEmpty();
    const int w = cell.width();
    const int h = cell.height();
    QSize size;
    if (!iconButton && !fullColumn.value(index.column(), false)) {
        const int textWidth = metrics.horizontalAdvance(text);
        const int textHeight = metrics.height();
        // The padding gives way before the button outgrows the cell. With text 60 wide and padding
        // 10, a cell of 100 gives 60 + 20 = 80 and a cell of 70 gives 60 + 10 = 70; in a cell of
        // 50 the added part is -10 and the button is 50 wide.
        size = QSize(textWidth + qMin(w - textWidth, 2 * getButtonPadding().width()),
                     textHeight + qMin(h - textHeight, 2 * getButtonPadding().height()));
    } else {
        // A cell 16 wide and 24 high with padding 10 x 4 comes to -4 x 16 here, and the width then
        // becomes min(16, 16) = 16.
        size = QSize(w - 2 * getButtonPadding().width(), h - 2 * getButtonPadding().height());
        // A cell narrower than its padding keeps what it has, rather than
        // turning the rectangle inside out (an icon then drew across rows).
        if (size.width() < 1)
            size.setWidth(qMin(w, size.height()));
        size = size.expandedTo(QSize(0, 0));
    }
    QRect button(QPoint(0, 0), size);
    button.moveTopLeft(QPoint(cell.left() + (w - size.width()) / 2, cell.top() + (h - size.height()) / 2));
    return button;
}

void ItemViewDelegate::drawButton(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString iconPath = index.data(IconPathRole).toString();
    if ((text.isEmpty() && iconPath.isEmpty()) || flag(index, HiddenRole))
        return;
    const QRect button = buttonRect(option.rect, index, painter->fontMetrics());
    // keyTarget() marks the row's single button even while another cell of the row is current,
    // because the keys press it from there.
    const bool focused = (option.state & QStyle::State_HasFocus) || keyTarget(option, index);
    const bool hovered = focused || (option.state & QStyle::State_MouseOver);
    QPainterPath shape;
    shape.addRoundedRect(button, getButtonBorderRadius(), getButtonBorderRadius());
    painter->fillPath(shape, hovered ? getButtonHoverBackgroundColor() : getButtonColor());
    QColor content = option.palette.color(QPalette::WindowText);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (foreground.isValid())
        content = colorOf(foreground);
    else if (hovered && getButtonHoverColor().isValid())
        content = getButtonHoverColor();
    if (focused) {
        // A ring in the text colour round the button that Return presses: the
        // hover fill alone is hard to tell from the plain one.
        const QColor ring = getButtonHoverColor().isValid() ? getButtonHoverColor()
                                                            : option.palette.color(QPalette::WindowText);
        QPainterPath outline;
        // Grown by one pixel and stroked two wide, the ring runs from the button's edge to two
        // pixels outside it and leaves the fill uncovered.
        outline.addRoundedRect(QRectF(button).adjusted(-1, -1, 1, 1), getButtonBorderRadius() + 1,
                               getButtonBorderRadius() + 1);
        painter->strokePath(outline, QPen(ring, 2));
    }
    // Such a button keeps its shape and ring but shows no content, and pressButton() ignores it.
    if (flag(index, ButtonEmptyRole))
        return;
    if (iconPath.isEmpty()) {
        painter->setPen(content);
        painter->drawText(button, Qt::AlignCenter | Qt::TextSingleLine, text);
    } else {
        cachedIcon(iconPath).draw(painter, content, button, 4, true);
    }
}

QFont ItemViewDelegate::labelFont(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QVariant fontData = index.data(Qt::FontRole);
    return fontData.isValid() ? fontData.value<QFont>() : option.font;
}

QSize ItemViewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(Qt::DisplayRole).toString();
    QSize size;
    if (columnType(index.column()) == ButtonColumn) {
        const QFontMetrics metrics(option.font);
        size = QSize(metrics.horizontalAdvance(text), metrics.boundingRect(text).height()) + 2 * getButtonPadding();
    } else {
        // Measured as drawLabel lays the text out, so that a column sized to
        // its contents shows its longest label whole.
        const QFont font = labelFont(option, index);
        const QList<LabelFragment> pieces = labelPieces(text, index.data(HighlightRole).value<std::vector<int>>());
        size = QSize(piecesWidth(pieces, font, emphasisFontOf(font)), QFontMetrics(font).boundingRect(text).height());
    }
    const int columnCount = index.model() ? index.model()->columnCount(QModelIndex()) : 1;
    // With several columns this adds what adjustOptionRect() takes off. In the last of three, with
    // padding 8 and spacing 4, a text of 50 asks for 50 + 8 + 4 = 62.
    if (index.column() == 0 || index.column() == columnCount - 1)
        size.rwidth() += getRowPadding();
    if (index.column() > 0)
        size.rwidth() += getColumnSpacing();
    size.setHeight(qMax(size.height(), getRowMinHeight()));
    return size;
}

// Finds the one button that the keys can press from anywhere in the row. Label, button gives
// column 1; label, button, button gives an invalid index, because the choice would be unclear, and
// so does a row without a button. Only the column types count, not whether the cell hides its
// button.
QModelIndex ItemViewDelegate::rowButton(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    QModelIndex found;
    for (int column = 0; column < columns.size(); ++column) {
        if (columns.at(column) != ButtonColumn)
            continue;
        if (found.isValid())
            return {};
        found = index.siblingAtColumn(column);
    }
    return found;
}

// True for the cell whose button the row's keys would press now. The event filter sits on the
// parent view only, so a cell of another view is not marked. Without a current cell rowButton()
// returns an invalid index, which matches no valid cell.
bool ItemViewDelegate::keyTarget(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!view || view != parent() || !view->hasFocus())
        return false;
    return rowButton(view->currentIndex()) == index;
}

// Mouse and keys both end here, so a hidden or empty button stays silent for either; the callers
// still count the event as handled.
void ItemViewDelegate::pressButton(const QModelIndex& index)
{
    if (!flag(index, HiddenRole) && !flag(index, ButtonEmptyRole))
        emit buttonPressed(index);
}

// A click is a left press and a left release on the same cell, and the whole cell reacts, not just
// the drawn rectangle. pressedIndex carries the press over to the release; another mouse button,
// or an event on a column that holds no buttons, cancels it.
bool ItemViewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (!index.isValid() || columnType(index.column()) != ButtonColumn) {
        pressedIndex = QPersistentModelIndex();
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            pressedIndex = QPersistentModelIndex();
            return false;
        }
        pressedIndex = index;
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
            pressedIndex = QPersistentModelIndex();
            return false;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The second press of a double click was taken as a press; its
            // release must not press the button a second time.
            pressedIndex = QPersistentModelIndex();
            return true;
        }
        // A release on another cell than the press presses nothing, so dragging off a button gives
        // it up.
        if (pressedIndex.isValid() && pressedIndex == index) {
            pressButton(index);
            pressedIndex = QPersistentModelIndex();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            pressButton(index);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Returning true keeps the event from the view. The repaint is queued so that it comes after the
// view has handled the key and moved its current cell.
bool ItemViewDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (!view || watched != parent())
        return QStyledItemDelegate::eventFilter(watched, event);
    // The view handles Return and Enter itself without asking the delegate;
    // on a button they press it.
    // The ring follows the focused row: the view repaints only the cells
    // whose own state changed.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut || event->type() == QEvent::KeyPress)
        QMetaObject::invokeMethod(view->viewport(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
    if (event->type() == QEvent::KeyPress && view->model()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = view->currentIndex();
        // Space is left out: on the button itself it goes on to the view, which offers the key to
        // editorEvent() on its own.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()
            && columnType(current.column()) == ButtonColumn) {
            QStyleOptionViewItem option;
            option.rect = view->visualRect(current);
            return editorEvent(event, view->model(), option, current);
        }
        // A row with one button: the keys press it from any cell of the row,
        // as the row's own action.
        const QModelIndex button = rowButton(current);
        // The current cell is excluded, since the branch above or the view serves it. The key is
        // used up here, so Return does not also activate the row.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && button.isValid()
            && button != current) {
            QStyleOptionViewItem option;
            option.rect = view->visualRect(button);
            return editorEvent(event, view->model(), option, button);
        }
    }
    // The view is no editor: the base class would commit and close it on
    // focus changes.
    return false;
}
