/*
 * Mirrors one current action out of a list and turns mouse input into triggering it or opening a
 * menu. An action's change passes through onActionChanged to updateFromAction, which copies its
 * icon, state and tooltip to the button. A press records the part hit, and a release on the same
 * part emits clicked, which onClicked resolves using pressedPartAtClick. With several actions, a
 * popup holds one single-action button for each, and paintEvent draws an arrow strip unless the
 * type is Popup.
 */
#include "framework/widgets/toolbarbutton.h"

#include "framework/actions/action.h"
#include "framework/core/trstring.h"
#include "framework/widgets/flowlayout.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbar.h"

#include <QCursor>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

ToolbarButton::ToolbarButton(QWidget* parent, Action* action)
    : ToolbarButton(parent, QList<Action*>{action}, PopupWithArrow)
{
}

ToolbarButton::ToolbarButton(QWidget* parent, const QList<Action*>& actionList, MultiActionType type)
    : IconButton(QString(), parent)
    , actions(actionList)
    , type(type)
{
    setFocusPolicy(Qt::NoFocus);
    if (actions.size() >= 2) {
        arrowIcon = IconImage(QStringLiteral(":/ov/icons/arrow_down.svg"));
        QWidget* menuParent = parent ? parent->parentWidget() : nullptr;
        overflowMenu = new PopupWidget(menuParent, this);
        overflowMenu->setObjectName(QStringLiteral("toolbarOverflow"));
        auto* frame = new QFrame;
        auto* layout = new FlowLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setExpanding(true);
        // Each inner button gets a list of one action, so its constructor skips this branch and
        // the nesting ends here.
        for (Action* action : std::as_const(actions))
            layout->addWidget(new ToolbarButton(overflowMenu, QList<Action*>{action}, PopupWithArrow));
        overflowMenu->setContentWidget(frame);
    }
    // value(0) gives null for an empty list, which is why later uses test currentAction first.
    currentAction = actions.value(0);
    for (Action* action : std::as_const(actions)) {
        connect(action, &QAction::changed, this, [this, action] { onActionChanged(action); });
        connect(action, &QObject::destroyed, this, &ToolbarButton::onActionDestroyed);
    }
    updateFromAction();
    connect(this, &QAbstractButton::clicked, this, &ToolbarButton::onClicked);
}

ToolbarButton::~ToolbarButton()
{
    // The QPointer reads null if the popup has already been destroyed, and deleting null does
    // nothing.
    delete overflowMenu.data();
}

QList<Action*> ToolbarButton::getActions() const
{
    return actions;
}

bool ToolbarButton::hasArrowPart() const
{
    return actions.size() >= 2 && type != Popup;
}

void ToolbarButton::forceHide(bool hide)
{
    // The flag is stored so that updateFromAction won't show the button again when the action
    // changes. Lifting it restores the action's own visibility, and a button without a current
    // action stays hidden.
    forceHidden = hide;
    setVisible(!hide && currentAction && currentAction->isVisible());
}

void ToolbarButton::setOverflowDirection(Qt::Orientation orientation)
{
    if (!overflowMenu)
        return;
    auto* frame = overflowMenu->popupContentFrame()->findChild<QFrame*>();
    if (frame)
        if (auto* layout = dynamic_cast<FlowLayout*>(frame->layout()))
            layout->setDirection(orientation);
}

// Returns 0 outside the button, 1 for the main part and 2 for the arrow of a split button. With
// width 55 and dropdownWidth 15 the arrow starts at x = 40, so 39 gives 1 and 40 gives 2.
int ToolbarButton::getPressedPart(const QPoint& pos) const
{
    if (!hitButton(pos))
        return 0;
    if (actions.size() < 2 || type != SplitButton)
        return 1;
    return pos.x() >= width() - dropdownWidth ? 2 : 1;
}

void ToolbarButton::updateFromAction()
{
    // This comes before the early return, so a change in any of the actions closes the open menu
    // even when updateFromActiveChild is off.
    if (overflowMenu)
        overflowMenu->hide();
    if (!updateFromActiveChild || !currentAction)
        return;
    Action* action = currentAction;
    setIconPath(action->getIconPath());
    // A button that only opens a menu must not take over these states: a disabled or hidden
    // current action would otherwise block the way to the others.
    if (actions.size() == 1 || type == SplitButton) {
        setCheckable(action->isCheckable());
        setChecked(action->isChecked());
        setEnabled(action->isEnabled());
        if (!forceHidden)
            setVisible(action->isVisible());
    }
    QString name = action->getToolTip().tr();
    if (name.isEmpty())
        name = action->getDisplayName().tr();
    QString tip = QStringLiteral("<b>") + name + QStringLiteral("</b>");
    if (action->hasShortcut())
        tip += QStringLiteral("<br>(%0)").arg(action->getShortcutString());
    const QString description = action->getDescription().tr();
    if (!description.isEmpty())
        tip += QStringLiteral("<p>") + description + QStringLiteral("</p>");
    setToolTip(tip);
    // The text also serves sizeHint for the label and paintEvent when there is no icon.
    setText(action->getDisplayName().tr());
}

void ToolbarButton::onActionChanged(Action* action)
{
    // Only an action that is now checked takes over as current. One that becomes unchecked leaves
    // the choice as it is.
    if (action != currentAction && action->isChecked())
        currentAction = action;
    updateFromAction();
}

void ToolbarButton::onActionDestroyed(QObject* object)
{
    // Only the address is compared: the object is no longer an Action here.
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (static_cast<QObject*>(actions.at(i)) == object) {
            actions.removeAt(i);
            break;
        }
    }
    // The list was pruned first, so value(0) picks a surviving action, or null when none is left.
    if (static_cast<QObject*>(currentAction) == object)
        currentAction = actions.value(0);
}

void ToolbarButton::onClicked()
{
    // Part 2 is seen only while mouseReleaseEvent emits clicked. A click() made from code finds 0
    // here, so a split button then triggers its current action instead of opening the menu.
    if (pressedPartAtClick == 2 || (actions.size() > 1 && type != SplitButton)) {
        if (overflowMenu)
            overflowMenu->popup(this, bar(), popupDirection);
        return;
    }
    if (currentAction)
        currentAction->trigger(Action::Other);
    popup();
}

QWidget* ToolbarButton::bar() const
{
    // The popup stays clear of the whole bar, its frame included, not only
    // of the row of buttons; a button inside another popup keeps to its row.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* toolbar = qobject_cast<Toolbar*>(up))
            return toolbar;
        if (qobject_cast<PopupWidget*>(up))
            break;
    }
    return parentWidget();
}

void ToolbarButton::popup()
{
    if (!currentAction)
        return;
    // The nearest widget above the action decides: if it is a PopupWidget, the click toggles that
    // popup, otherwise nothing opens.
    QObject* up = currentAction->parent();
    while (up && !up->isWidgetType())
        up = up->parent();
    auto* popupWidget = qobject_cast<PopupWidget*>(up);
    if (!popupWidget)
        return;
    if (popupWidget->isVisible()) {
        popupWidget->close();
        return;
    }
    QWidget* avoid = bar();
    if (auto* toolbar = qobject_cast<Toolbar*>(avoid))
        popupWidget->popup(this, toolbar->keepClearArea(), popupDirection);
    else
        popupWidget->popup(this, avoid, popupDirection);
}

void ToolbarButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (hitButton(pos)) {
        pressedPart = getPressedPart(pos);
        setDown(true);
        emit pressed();
        event->accept();
    } else {
        pressedPart = 0;
        event->ignore();
    }
}

void ToolbarButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int part = getPressedPart(event->position().toPoint());
    const int pressed = pressedPart;
    pressedPart = 0;
    setDown(false);
    // Pressing the main part and releasing on the arrow, or outside, gives no click.
    if (pressed != 0 && pressed == part) {
        pressedPartAtClick = part;
        emit released();
        // Emitting the signal directly leaves the checked state alone; that follows the action
        // through updateFromAction.
        emit clicked(false);
        pressedPartAtClick = 0;
        event->accept();
    }
}

void ToolbarButton::mouseMoveEvent(QMouseEvent* event)
{
    // The highlight depends on which part the pointer is over, so moving within the button needs a
    // repaint too.
    if (type == SplitButton && actions.size() >= 2)
        update();
    IconButton::mouseMoveEvent(event);
}

QSize ToolbarButton::sizeHint() const
{
    const QSize base = IconButton::sizeHint();
    int width = base.width();
    // The arrow strip overlaps half the padding: with base width 40, padding 4 and dropdownWidth
    // 15 the total is 53. paintEvent subtracts the same 13 to get back the 40 for the icon.
    if (hasArrowPart())
        width += dropdownWidth - getPadding() / 2;
    // The text is centred in the whole button, so the space added for the icon must be matched on
    // the other side. Base 40, text 60 and padding 4 give 156, leaving 48 on each side.
    if (showLabel)
        width += fontMetrics().horizontalAdvance(text()) + base.width() + 4 * getPadding();
    return QSize(width, base.height());
}

void ToolbarButton::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    const int pad = getPadding();
    const bool arrowPart = hasArrowPart();
    const QRect arrowRect(w - dropdownWidth, 0, dropdownWidth, h);
    const int iconAreaWidth = arrowPart ? w - (dropdownWidth - pad / 2) : w;

    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    bool overArrow = false;
    if (type == SplitButton && arrowPart && underMouse()) {
        const QPoint pointer = mapFromGlobal(QCursor::pos());
        if (hitButton(pointer) && arrowRect.contains(pointer)) {
            overArrow = true;
            // Limits the style's drawing to the arrow strip while the pointer is over it. The clip
            // is lifted afterwards, or the icon would be cut off as well.
            painter.setClipRect(arrowRect);
        }
    }
    // Text and icon are cleared so the style paints only the button itself; both are drawn below
    // in the chosen colours.
    option.text.clear();
    option.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    painter.setClipping(false);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QColor normal = option.palette.color(QPalette::Text);
    const QColor highlight = getHoverColor();
    const bool enabled = isEnabled();
    const bool checked = isChecked();
    const bool hover = option.state & QStyle::State_MouseOver;
    const bool focus = option.state & QStyle::State_HasFocus;
    // Checked or focus lights both parts, while hover on a split button lights only the part under
    // the pointer.
    const bool iconHighlighted = enabled && (checked || focus || (!overArrow && hover));
    bool arrowHighlighted;
    if (type == SplitButton)
        arrowHighlighted = enabled && (checked || focus || (overArrow && hover));
    else
        arrowHighlighted = enabled && (checked || hover || focus);
    const QColor iconColor = iconHighlighted ? highlight : normal;
    const QColor arrowColor = arrowHighlighted ? highlight : normal;

    int iconWidth = iconAreaWidth;
    if (showLabel) {
        painter.setPen(iconColor);
        painter.drawText(rect(), Qt::AlignCenter, text());
        iconWidth = h;
    }
    // The button's own icon, so that the colours given to its parts show.
    if (iconImage().isValid()) {
        iconImage().draw(&painter, iconColor, QRectF(0, 0, iconWidth, h), pad, getForceSquare());
    } else if (!showLabel) {
        // No icon: the name itself becomes the icon, scaled to fit.
        const QRectF area(pad, pad, iconWidth - 2 * pad, h - 2 * pad);
        QFont bold = font();
        bold.setWeight(QFont::Bold);
        const int advance = fontMetrics().horizontalAdvance(text());
        // Text wider than the icon area shrinks to the padded width: advance 80, iconWidth 40 and
        // pad 4 give 32 / 80 = 0.4. Shorter text scales by height, 32 / 40 = 0.8 for h = 40.
        const double scale = advance > iconWidth ? area.width() / advance : area.height() / double(h);
        painter.save();
        painter.setFont(bold);
        painter.setPen(iconColor);
        // Moving the centre to the origin and back makes the scaling work around the middle of the
        // area.
        painter.translate(area.center());
        painter.scale(scale, scale);
        painter.translate(-area.center());
        painter.drawText(area, Qt::AlignCenter, text());
        painter.restore();
    }
    if (arrowPart)
        arrowIcon.draw(&painter, arrowColor, QRectF(arrowRect), dropdownPadding, true);
}
