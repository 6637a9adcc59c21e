#include "app/saveload/autosaveselecttabledelegate.h"

#include "app/saveload/autosaverecoverydialog.h"
#include "framework/core/colorutils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

using Entry = AutoSaveRecoveryDialog::AutoSaveRestoreEntry;

// The foreground role may hold a brush or a colour.
QColor colorOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QBrush)
        return value.value<QBrush>().color();
    return value.value<QColor>();
}

} // namespace

AutoSaveSelectTableDelegate::AutoSaveSelectTableDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    if (auto* view = qobject_cast<QAbstractItemView*>(parent))
        view->installEventFilter(this);
}

bool AutoSaveSelectTableDelegate::pressable(const QModelIndex& index)
{
    return index.isValid() && index.column() == ButtonColumn
           && !index.data(AutoSaveRecoveryDialog::BusyRole).toBool()
           && !index.data(AutoSaveRecoveryDialog::DisabledRole).toBool();
}

void AutoSaveSelectTableDelegate::adjustOptionRect(QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int columns = index.model() ? index.model()->columnCount(index.parent()) : 1;
    option.rect.adjust(index.column() == 0 ? rowPadding : columnSpacing, 0,
                       index.column() == columns - 1 ? -rowPadding : 0, 0);
}

QSize AutoSaveSelectTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(option.font);
    const int height = qMax(rowMinHeight, metrics.height() + 2 * buttonPadding.height() + 8);
    const int columns = index.model() ? index.model()->columnCount(index.parent()) : 1;
    const int inset = (index.column() == 0 ? rowPadding : columnSpacing)
                      + (index.column() == columns - 1 ? rowPadding : 0);
    int width = inset;
    if (index.column() == ButtonColumn)
        width += metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * buttonPadding.width();
    else
        width += metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    return QSize(width, height);
}

void AutoSaveSelectTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    paintCell(painter, option, index);
    if (index.column() == ButtonColumn)
        paintSpinner(painter, option, index);
}

void AutoSaveSelectTableDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const bool hovered = option.state & QStyle::State_MouseOver;
    if (hovered && hoverColor.isValid())
        painter->fillRect(option.rect, hoverColor);
    if (index.data(AutoSaveRecoveryDialog::DisabledRole).toBool())
        return;

    QStyleOptionViewItem cell = option;
    adjustOptionRect(cell, index);
    QColor foreground = colorOf(index.data(Qt::ForegroundRole));
    if (!foreground.isValid())
        foreground = option.palette.color(QPalette::Text);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setFont(option.font);

    if (index.column() == ButtonColumn) {
        if (!index.data(AutoSaveRecoveryDialog::BusyRole).toBool()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const QFontMetrics metrics(option.font);
            QRect button(0, 0, metrics.horizontalAdvance(text) + 2 * buttonPadding.width(),
                         metrics.height() + 2 * buttonPadding.height());
            button.moveCenter(cell.rect.center());
            button = button.intersected(cell.rect);
            const QColor border = buttonColor.isValid() ? buttonColor : option.palette.color(QPalette::ButtonText);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), buttonBorderRadius,
                                 buttonBorderRadius);
            QColor textColor = border;
            if (hovered) {
                painter->fillPath(shape, buttonHoverBackgroundColor.isValid()
                                             ? buttonHoverBackgroundColor
                                             : option.palette.color(QPalette::Button));
                if (buttonHoverColor.isValid())
                    textColor = buttonHoverColor;
            }
            painter->setPen(border);
            painter->drawPath(shape);
            painter->setPen(textColor);
            painter->drawText(button, Qt::AlignCenter, text);
        }
        painter->restore();
        return;
    }

    const QString iconPath = index.data(AutoSaveRecoveryDialog::IconPathRole).toString();
    if (!iconPath.isEmpty()) {
        QFile file(iconPath);
        if (file.open(QIODevice::ReadOnly)) {
            const QString svg =
                replaceSvgColor(QString::fromUtf8(file.readAll()), QStringLiteral("fill"), foreground, NoAlpha);
            QSvgRenderer renderer(svg.toUtf8());
            const int side = qMax(0, qMin(cell.rect.width(), cell.rect.height() - 2 * iconPadding));
            QRect area(0, 0, side, side);
            if (index.data(AutoSaveRecoveryDialog::IconCenteredRole).toBool())
                area.moveCenter(cell.rect.center());
            else
                area.moveTopLeft(QPoint(cell.rect.left(), cell.rect.center().y() - side / 2));
            if (renderer.isValid())
                renderer.render(painter, area);
        }
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        QColor textColor = foreground;
        if (hovered && textHoverColor.isValid())
            textColor = textHoverColor;
        else if ((option.state & QStyle::State_Selected) && textSelectedColor.isValid())
            textColor = textSelectedColor;
        painter->setPen(textColor);
        const QString elided = QFontMetrics(option.font).elidedText(text, Qt::ElideRight, cell.rect.width());
        painter->drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter, elided);
    }
    painter->restore();
}

void AutoSaveSelectTableDelegate::paintSpinner(QPainter* painter, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    const auto* entry = index.data(AutoSaveRecoveryDialog::EntryRole).value<Entry*>();
    if (!entry || !entry->restorable || !entry->restoring || !entry->spinner)
        return;
    painter->save();
    QStyleOptionViewItem cell = option;
    adjustOptionRect(cell, index);
    const int w = cell.rect.width();
    const int h = cell.rect.height();
    const double x = (w - h) * 0.5;
    const int left = cell.rect.x() + int(4 + x);
    const int right = cell.rect.x() + w + int(-4 - x);
    entry->spinner->render(painter, QRectF(left, cell.rect.y() + 4, right - left, h - 8));
    painter->restore();
}

bool AutoSaveSelectTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                              const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (index.column() != ButtonColumn)
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && pressable(index))
            pressedIndex = index;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        const bool same = pressedIndex.isValid() && pressedIndex == index;
        pressedIndex = QPersistentModelIndex();
        if (same && pressable(index) && option.rect.contains(mouse->position().toPoint()))
            emit buttonPressed(index);
        return true;
    }
    case QEvent::MouseButtonDblClick:
        // The second click of a double click arrives as this event; it must
        // neither press the button again nor reach the view.
        return true;
    default:
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
}

bool AutoSaveSelectTableDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    if (!view || watched != parent()) {
        // The base class filters the editors it creates (there are none).
        return QStyledItemDelegate::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            const QModelIndex current = view->currentIndex();
            if (pressable(current)) {
                emit buttonPressed(current);
                return true;
            }
        }
    }
    // The view is no editor: the base class would commit and close it on
    // focus changes.
    return false;
}
