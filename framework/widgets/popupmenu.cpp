/*
 * Lays out, paints and tracks the rows of a menu of actions. Adding an action raises an action
 * event, which marks the layout stale; the next call that needs row positions measures them again
 * through updateActionRects(). Painting, hit testing and the size hint then read the same
 * rectangles, indexed like the action list. A left release on an enabled row triggers its action
 * and closes the menu.
 */
#include "framework/widgets/popupmenu.h"

#include "framework/actions/action.h"
#include "framework/core/trstring.h"

#include <QActionEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

PopupMenuContent::PopupMenuContent(PopupMenu* menu)
    : QFrame(menu)
    , menu(menu)
{
    // Without tracking, moves would arrive only with a button held and rows would not light up on
    // hover.
    setMouseTracking(true);
}

void PopupMenuContent::addMenuAction(Action* action)
{
    // Appended before addAction(), whose ActionAdded event arrives at once and marks the
    // rectangles stale for the longer list.
    actionList.append(action);
    addAction(action);
}

QList<Action*> PopupMenuContent::menuActions() const
{
    QList<Action*> result;
    for (const QPointer<Action>& action : actionList)
        result.append(action.data());
    return result;
}

void PopupMenuContent::updateActionRects() const
{
    if (!dirty)
        return;
    rects = QList<QRect>(actionList.size());
    const QFontMetrics metrics(font());
    int widest = 0;
    QList<QSize> sizes(actionList.size());
    // First pass: measure. A hidden or deleted action keeps an invalid size. With the default
    // margins, text 80 wide with an icon gives 80 + 15 + 6 + 2 * 15 = 131, and a 16 high font
    // gives 16 + 2 * 6 = 28.
    for (int i = 0; i < actionList.size(); ++i) {
        Action* action = actionList.at(i);
        if (!action || !action->isVisible())
            continue;
        const QString text = action->getLongDisplayName().tr();
        int width = metrics.boundingRect(text).width();
        if (!action->getIconPath().isEmpty())
            width += menu->getIconWidth() + menu->getIconMargin();
        width += 2 * menu->getItemHMargin();
        const int height = metrics.height() + 2 * menu->getItemVMargin();
        if (width <= 0 || height <= 0)
            continue;
        sizes[i] = QSize(width, height);
        widest = std::max(widest, width);
    }
    int y = 0;
    // Second pass: stack the rows, each as wide as the widest, so a click beside a short name
    // still hits. Skipped actions keep a null rectangle and take no height; two 28 high rows start
    // at 0 and 28.
    for (int i = 0; i < actionList.size(); ++i) {
        if (!sizes[i].isValid() || sizes[i].isEmpty())
            continue;
        rects[i] = QRect(0, y, widest, sizes[i].height());
        y += sizes[i].height();
    }
    dirty = false;
}

QRect PopupMenuContent::actionRect(Action* action) const
{
    updateActionRects();
    const qsizetype index = actionList.indexOf(action);
    return index < 0 ? QRect() : rects.at(index);
}

QSize PopupMenuContent::sizeHint() const
{
    updateActionRects();
    // Starting at -1 gives 0 x 0 for a menu without rows; otherwise adding 1 turns the last pixel
    // into a size, 130 into 131.
    int right = -1;
    int bottom = -1;
    for (const QRect& rect : std::as_const(rects)) {
        if (rect.isNull())
            continue;
        right = std::max(right, rect.right());
        bottom = std::max(bottom, rect.bottom());
    }
    return QSize(right + 1, bottom + 1);
}

bool PopupMenuContent::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        dirty = true;
        break;
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        dirty = true;
        update();
        // The size hint may have changed, so layouts have to ask for it again.
        updateGeometry();
        break;
    default:
        break;
    }
    return QFrame::event(event);
}

void PopupMenuContent::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    updateActionRects();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < actionList.size(); ++i) {
        Action* action = actionList.at(i);
        const QRect row = rects.at(i);
        if (!action || row.isNull() || !event->region().intersects(row))
            continue;
        QColor color;
        // Disabled is tested first, so hovering does not light up a disabled row.
        if (!isEnabled() || !action->isEnabled())
            color = palette().color(QPalette::Disabled, QPalette::WindowText);
        else if (action == hovered)
            color = menu->getHoverColor();
        else
            color = palette().color(QPalette::ButtonText);
        painter.setPen(color);

        int textLeft = row.left() + menu->getItemHMargin();
        const QString iconPath = action->getIconPath();
        if (!iconPath.isEmpty()) {
            // Images are kept by path, so repaints and rows sharing an icon reuse them.
            auto it = icons.find(iconPath);
            if (it == icons.end())
                it = icons.insert(iconPath, IconImage(iconPath));
            it->draw(&painter, color, QRectF(textLeft, row.top(), menu->getIconWidth(), row.height()), 0, true);
            textLeft += menu->getIconWidth() + menu->getIconMargin();
        }
        const QRect textRect(QPoint(textLeft, row.top()), QPoint(row.right(), row.bottom()));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         action->getLongDisplayName().tr());
    }
}

Action* PopupMenuContent::actionAt(const QPoint& pos) const
{
    updateActionRects();
    if (!rect().contains(pos))
        return nullptr;
    for (int i = 0; i < actionList.size(); ++i)
        if (!rects.at(i).isNull() && rects.at(i).contains(pos))
            return actionList.at(i);
    return nullptr;
}

void PopupMenuContent::repaintAction(Action* action)
{
    if (action)
        update(actionRect(action));
}

void PopupMenuContent::mouseMoveEvent(QMouseEvent* event)
{
    // Both rows need a repaint, and the old one must be marked before hovered is overwritten.
    repaintAction(hovered);
    hovered = actionAt(event->position().toPoint());
    repaintAction(hovered);
    QFrame::mouseMoveEvent(event);
}

void PopupMenuContent::leaveEvent(QEvent* event)
{
    repaintAction(hovered);
    hovered = nullptr;
    QFrame::leaveEvent(event);
}

void PopupMenuContent::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A release that hits no row skips the trigger and just closes the menu.
    if (Action* action = actionAt(event->position().toPoint())) {
        // Disabled rows and separators keep the menu open.
        if (!action->isEnabled() || action->isSeparator())
            return;
        action->trigger(Action::Other);
    }
    menu->close();
}

PopupMenu::PopupMenu(QWidget* parent, QWidget* tracked)
    : PopupWidget(parent, tracked)
{
    menuContentWidget = new PopupMenuContent(this);
    setContentWidget(menuContentWidget);
}

void PopupMenu::addAction(Action* action)
{
    // Goes to the content widget, since only its own list of actions becomes rows.
    menuContentWidget->addMenuAction(action);
}
