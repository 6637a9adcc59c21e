/*
 * Paints a menu row by row in place of QMenu's own painting and keeps the width of the shortcut
 * column up to date. A change to the actions reaches actionEvent, which measures the texts from
 * shortcutText and stores the width that the style reads when it sizes items. On a repaint,
 * paintEvent draws the rounded panel, prepares the options of all actions, and passes those in the
 * exposed area to paintItem. The margins and colours are properties, so the geometry follows the
 * style sheet.
 */
#include "framework/widgets/contextmenu.h"

#include "framework/actions/action.h"
#include "framework/actions/proxyaction.h"
#include "framework/core/trstring.h"

#include <QActionEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

ContextMenu::ContextMenu(QWidget* parent)
    : QMenu(parent)
{
    // The rounded panel needs a window without frame or system shadow and with a translucent
    // background; otherwise its corners would show as filled squares.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
}

QString ContextMenu::shortcutText(QAction* action, bool frameworkOnly)
{
    // A framework action without a binding returns empty here and does not fall back to its
    // QAction shortcut. With frameworkOnly a plain QAction gives nothing: QMenu::initStyleOption
    // can already put its shortcut into the item text after a tab.
    if (auto* frameworkAction = qobject_cast<Action*>(action)) {
        const ActionBinding binding = frameworkAction->getBinding(0);
        return binding.isEmpty() ? QString() : binding.toString();
    }
    if (auto* proxy = qobject_cast<ProxyAction*>(action)) {
        const ActionBinding binding = proxy->getBinding();
        return binding.isEmpty() ? QString() : binding.toString();
    }
    if (frameworkOnly)
        return QString();
    return action->shortcut().toString(QKeySequence::NativeText);
}

void ContextMenu::actionEvent(QActionEvent* event)
{
    int widest = 0;
    const QFontMetrics metrics(font());
    const QList<QAction*> all = actions();
    bool anyVisible = false;
    for (QAction* action : all) {
        // The removed action is still listed while its removal is handled.
        if (event->type() == QEvent::ActionRemoved && action == event->action())
            continue;
        widest = std::max(widest, metrics.horizontalAdvance(shortcutText(action, false)));
        anyVisible = anyVisible || action->isVisible();
    }
    // Stored before QMenu::actionEvent, which may lay the items out again and so needs the new
    // width. The widest text of 48 pixels gives 78; without any shortcut the column is still 30
    // wide.
    reservedShortcutWidth = widest + 30;
    // The entry in a parent menu disappears with the last visible item.
    menuAction()->setVisible(anyVisible);
    QMenu::actionEvent(event);
}

void ContextMenu::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), borderRadius, borderRadius);
    painter.setClipPath(clip);

    QStyleOptionMenuItem panel;
    panel.initFrom(this);
    panel.state = QStyle::State_None;
    panel.checkType = QStyleOptionMenuItem::NotCheckable;
    panel.maxIconWidth = 0;
    panel.reservedShortcutWidth = 0;
    style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);

    // All options are built before the first row is painted, because one checkable item shifts the
    // text of every row. With the default metrics the text then starts at 15 + 10 = 25 pixels
    // instead of 15.
    const QList<QAction*> all = actions();
    QList<QStyleOptionMenuItem> options(all.size());
    bool hasCheckable = false;
    for (int i = 0; i < all.size(); ++i) {
        initStyleOption(&options[i], all.at(i));
        hasCheckable = hasCheckable || options[i].checkType != QStyleOptionMenuItem::NotCheckable;
    }
    for (int i = 0; i < all.size(); ++i) {
        QAction* action = all.at(i);
        const QRect geometry = actionGeometry(action);
        if (!geometry.intersects(event->rect()))
            continue;
        // Replaces the clip of the row before, so text drawn with TextDontClip cannot run into
        // neighbouring rows.
        painter.setClipRect(geometry);
        QStyleOptionMenuItem& option = options[i];
        // The row of an embedded widget never takes the hover background.
        if (qobject_cast<QWidgetAction*>(action))
            option.state &= ~QStyle::State_Selected;
        if (auto* frameworkAction = qobject_cast<Action*>(action))
            option.text = frameworkAction->getDisplayName().tr();
        else if (auto* proxy = qobject_cast<ProxyAction*>(action))
            option.text = proxy->getDisplayName();
        // initStyleOption fills in the rectangle of the whole menu, so the row's own must be set
        // before painting.
        option.rect = geometry;
        option.icon = QIcon();
        paintItem(&option, &painter, action, hasCheckable);
    }
}

void ContextMenu::paintItem(QStyleOptionMenuItem* option, QPainter* painter, QAction* action, bool hasCheckable)
{
    const QRect r = option->rect;
    const int L = itemHMargin;
    const int C = hasCheckable ? itemCheckExtraSpace : 0;
    const QColor secondary = option->palette.color(QPalette::Disabled, QPalette::WindowText);
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool selected = option->state & QStyle::State_Selected;

    // A disabled row is not filled and lets the panel show through.
    if (enabled)
        painter->fillRect(r, selected ? QBrush(hoverBackgroundColor) : palette().brush(QPalette::Button));

    if (option->menuItemType == QStyleOptionMenuItem::Separator) {
        const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(secondary);
        const double y = r.top() + separatorHeight * 0.5;
        painter->drawLine(QPointF(r.left() + separatorHMargin, y), QPointF(r.right() - separatorHMargin, y));
        painter->setRenderHint(QPainter::Antialiasing, antialiased);
        return;
    }

    if (option->checkType != QStyleOptionMenuItem::NotCheckable && option->checked) {
        QStyleOptionMenuItem check = *option;
        check.state = QStyle::State_None;
        // State_On tells the style that the row is selected, not that it is checked; unchecked
        // rows do not get this far.
        if (selected)
            check.state |= QStyle::State_On;
        if (enabled)
            check.state |= QStyle::State_Enabled;
        const int P = itemCheckPadding;
        // With the default metrics and a left edge of 0 the mark spans 5 to 10 + 15 - 5 - 1 = 19,
        // both included, which leaves 5 pixels before the text at 25.
        check.rect = QRect(QPoint(r.left() + P, r.top() + P), QPoint(r.left() + C + L - P - 1, r.bottom() - P));
        style()->drawPrimitive(QStyle::PE_IndicatorMenuCheckMark, &check, painter, this);
    }

    QColor pen = selected ? hoverColor : option->palette.color(QPalette::ButtonText);
    // Disabled wins over selected, so this test comes last.
    if (!enabled)
        pen = secondary;

    if (!option->text.isEmpty()) {
        const QString shortcut = shortcutText(action, true);
        painter->save();
        // Name and binding share this rectangle, one aligned left and one right; only the reserved
        // width keeps them apart.
        const QRect textRect(QPoint(r.left() + C + L, r.top()), QPoint(r.right() - L, r.bottom()));
        QFont font = option->font;
        if (option->menuItemType == QStyleOptionMenuItem::DefaultItem)
            font.setWeight(QFont::Bold);
        painter->setFont(font);
        painter->setPen(pen);
        const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
        painter->drawText(textRect, Qt::AlignLeft | flags, option->text);
        if (!shortcut.isEmpty()) {
            painter->setPen(secondary);
            painter->drawText(textRect, Qt::AlignRight | flags, shortcut);
        }
        painter->restore();
    }

    if (option->menuItemType == QStyleOptionMenuItem::SubMenu) {
        const int h = r.height() / 2;
        QStyleOptionMenuItem arrow = *option;
        arrow.state = enabled ? QStyle::State_Enabled : QStyle::State_None;
        // The arrow's box is half the row height wide. For a row 26 high ending at 199 with a
        // margin of 15 it covers 171 to 183, 13 pixels.
        arrow.rect = QRect(QPoint(r.right() - h - L, r.top()), QPoint(r.right() - L - 1, r.bottom()));
        if (selected)
            arrow.palette.setColor(QPalette::ButtonText, arrow.palette.color(QPalette::HighlightedText));
        style()->drawPrimitive(layoutDirection() == Qt::RightToLeft ? QStyle::PE_IndicatorArrowLeft
                                                                    : QStyle::PE_IndicatorArrowRight,
                               &arrow, painter, this);
    }
}

void ContextMenu::mouseReleaseEvent(QMouseEvent* event)
{
    QAction* action = actionAt(event->position().toPoint());
    // Dropping the release keeps the menu open when a disabled item, a separator or an embedded
    // widget's row is clicked. A release over no action still goes to QMenu.
    if (action && (!action->isEnabled() || action->isSeparator() || qobject_cast<QWidgetAction*>(action)))
        return;
    QMenu::mouseReleaseEvent(event);
}
