/*
 * Lays out a row of buttons, separators and widgets, and moves those that do not fit into a popup
 * behind a More button. The row and popup are made by buildFrame on first need, and a content
 * builder, if set, runs once, at the latest when the toolbar is shown. m_items keeps the entries
 * in their logical order with a stored width and whether they sit in the popup; reposition reads
 * that list, places the panel and shifts widgets between the two layouts. Show and Hide of watched
 * widgets queue refreshWidths, which measures again and asks for a new position.
 */
#include "framework/widgets/toolbar.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/trstring.h"
#include "framework/widgets/flowlayout.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbarframe.h"
#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QEvent>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QStyle>

#include <cmath>

Toolbar::Toolbar(QWidget* parent, QWidget* tracked)
    : OverlayPanel(parent, tracked)
{
    // The action is registered now, with the toolbar's other actions; its
    // popup and button come with the row (buildFrame).
    // A keyless trigger binding: the handler refuses a binding
    // without a type, and the button alone opens the popup.
    if (ActionHandler::instance) {
        moreAction = ActionHandler::instance->createAction(
            QStringLiteral("Toolbar overflow menu"), TrString(QStringLiteral("Action"), QStringLiteral("More")),
            TrString(), this, ActionBinding(ActionBinding::Trigger));
    } else {
        // Without the application's handler (tests, tools) the action is not
        // registered for key bindings but works the same from the button.
        moreAction = new Action(QStringLiteral("Toolbar overflow menu"), ActionBinding(), TrString(), this);
        moreAction->setDisplayName(TrString(QStringLiteral("Action"), QStringLiteral("More")));
    }
    moreAction->setIconPath(QStringLiteral(":/ov/icons/arrow_down.svg"));

    fader()->setDuration(500);
    fader()->setIdleTimeout(5000);
    setAutoAdjustSize(false);
}

void Toolbar::buildFrame()
{
    if (m_frame)
        return;
    m_frame = new ToolbarFrame(this, contentFrame());
    m_frameLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_frame);
    m_frameLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding));

    m_separator = new QWidget(m_frame);
    m_separator->setObjectName(QStringLiteral("verticalSeparator"));
    m_separator->hide();
    m_frameLayout->addWidget(m_separator);

    m_overflowPopup = new PopupWidget(parentWidget(), this);
    m_overflowPopup->setObjectName(QStringLiteral("toolbarOverflow"));
    m_overflowPopup->setPopupDirection(PopupWidget::Down);
    auto* overflowFrame = new QFrame;
    m_overflowLayout = new FlowLayout(overflowFrame);
    m_overflowLayout->setContentsMargins(0, 0, 0, 0);
    m_overflowLayout->setExpanding(true);
    m_overflowPopup->setContentWidget(overflowFrame);
    // The popup is the action's widget: the More button opens it through
    // the action.
    moreAction->setParent(m_overflowPopup.data());

    m_moreButton = new ToolbarButton(m_frame, moreAction);
    m_moreButton->forceHide(true);
    m_frameLayout->addWidget(m_moreButton);
    m_frame->setMoreButton(m_moreButton);
    contentLayout()->addWidget(m_frame);

    if (shrinkDirection != Qt::RightToLeft) {
        // Spacer, separator and More button lead the row, as
        // setShrinkDirection would have moved them.
        QLayoutItem* last = m_frameLayout->takeAt(2);
        QLayoutItem* middle = m_frameLayout->takeAt(1);
        QLayoutItem* first = m_frameLayout->takeAt(0);
        m_frameLayout->insertItem(0, last);
        m_frameLayout->insertItem(1, first);
        m_frameLayout->insertItem(2, middle);
    }

    fader()->addNoFadeHoverWidget(m_overflowPopup);
    // Margins and spacing may have been set before the row existed, when updateMargins had nothing
    // to apply them to.
    updateMargins();
}

Toolbar::~Toolbar()
{
    // Deleting the popup also deletes the More action, which buildFrame made its child; without a
    // row the pointer is null and nothing happens.
    delete m_overflowPopup.data();
}

ToolbarButton* Toolbar::addButton(Action* action)
{
    return addButton(QList<Action*>{action}, ToolbarButton::PopupWithArrow);
}

ToolbarButton* Toolbar::addButton(const QList<Action*>& actions, ToolbarButton::MultiActionType type)
{
    auto* button = new ToolbarButton(this, actions, type);
    if (actions.size() > 1 && button->getOverflowMenu())
        fader()->addNoFadeHoverWidget(button->getOverflowMenu());
    if (!actions.isEmpty() && actions.first())
        button->setObjectName(actions.first()->getName());
    insertItem(button, Button);
    button->installEventFilter(this);
    return button;
}

// Separators get no event filter: reposition shows and hides them itself, and their Show and Hide
// need not queue a width refresh.
QWidget* Toolbar::addSeparator()
{
    auto* separator = new QWidget;
    separator->setObjectName(QStringLiteral("verticalSeparator"));
    insertItem(separator, Separator);
    return separator;
}

void Toolbar::addWidget(QWidget* widget)
{
    insertItem(widget, Widget);
    widget->installEventFilter(this);
}

void Toolbar::addWidget(QWidget* widget, WidgetType type)
{
    insertItem(widget, type);
}

// Where the next item goes in the row, behind the existing items and, when the fixed entries lead,
// behind those three too. With two items that is index 2 or 5.
int Toolbar::insertionIndex() const
{
    return int(m_items.size()) + (shrinkDirection == Qt::RightToLeft ? 0 : 3);
}

void Toolbar::insertItem(QWidget* widget, WidgetType type)
{
    buildFrame();
    m_frameLayout->insertWidget(insertionIndex(), widget);
    // Appended after the index was computed, since insertionIndex counts the items already there.
    // The width is stored so that reposition can add up items without asking each widget.
    m_items.append({itemWidth(widget), widget, type, false});
}

int Toolbar::itemWidth(QWidget* widget)
{
    return std::max(widget->sizeHint().width(), widget->minimumSize().width());
}

void Toolbar::setContentBuilder(std::function<void()> builder)
{
    contentBuilder = std::move(builder);
}

void Toolbar::ensureContent()
{
    buildFrame();
    if (!contentBuilder)
        return;
    // Taken first: the builder may show or measure the toolbar, which comes
    // back here.
    const std::function<void()> builder = std::move(contentBuilder);
    contentBuilder = nullptr;
    builder();
}

void Toolbar::setVisible(bool visible)
{
    if (visible)
        ensureContent();
    OverlayPanel::setVisible(visible);
}

void Toolbar::setFadeMode(FadeMode mode)
{
    if (mode == None)
        fader()->setFadeOptions({});
    else if (mode == OnIdle)
        fader()->setFadeOptions(WidgetFader::FadeOptions(0x1A));
}

// A negative count means no limit, as calcSize reads it; separators are not counted.
void Toolbar::setMaxVisibleButtons(int count)
{
    maxVisibleButtons = count;
    updatePosition();
}

void Toolbar::setShrinkDirection(Qt::LayoutDirection direction)
{
    if (direction == shrinkDirection)
        return;
    shrinkDirection = direction;
    // Without its row yet, the row is made in this order.
    if (!m_frameLayout)
        return;
    if (direction == Qt::RightToLeft) {
        QLayoutItem* third = m_frameLayout->takeAt(2);
        QLayoutItem* second = m_frameLayout->takeAt(1);
        QLayoutItem* first = m_frameLayout->takeAt(0);
        m_frameLayout->addItem(third);
        m_frameLayout->addItem(second);
        m_frameLayout->addItem(first);
    } else {
        const int n = int(m_items.size());
        QLayoutItem* last = m_frameLayout->takeAt(n + 2);
        QLayoutItem* middle = m_frameLayout->takeAt(n + 1);
        QLayoutItem* first = m_frameLayout->takeAt(n);
        m_frameLayout->insertItem(0, last);
        m_frameLayout->insertItem(1, first);
        m_frameLayout->insertItem(2, middle);
    }
}

// Style sheet rules chosen by object name are not looked up again by a rename alone, so the widget
// is polished anew.
void Toolbar::setName(const QString& name)
{
    setObjectName(name);
    style()->unpolish(this);
    style()->polish(this);
}

void Toolbar::setButtonsMargin(int value)
{
    buttonsMargin = value;
    updateMargins();
}

void Toolbar::setButtonsSpacing(int value)
{
    buttonsSpacing = value;
    updateMargins();
}

void Toolbar::updateMargins()
{
    if (!m_frameLayout)
        return;
    m_frameLayout->setContentsMargins(buttonsMargin, buttonsMargin, buttonsMargin, buttonsMargin);
    m_frameLayout->setSpacing(buttonsSpacing);
    m_overflowLayout->setSpacing(buttonsSpacing);
}

// Adds up margins, item widths and the gaps between them. With margin 2, spacing 4 and three
// buttons of 30 that is 4 + 90 + 8 = 102. Limited to two buttons it is 4 + 60 + 4 = 68, plus the
// More button, the separator and two more gaps.
QSize Toolbar::calcSize(bool limited) const
{
    int width = 2 * buttonsMargin;
    const int height = m_frame ? m_frame->QFrame::sizeHint().height() : 0;
    int counted = 0;
    int buttons = 0;
    const bool limit = limited && maxVisibleButtons >= 0;
    for (int i = 0; i < m_items.size(); ++i) {
        const WidgetData& item = m_items.at(i);
        // A button in the closed popup is invisible but not hidden, so it still counts.
        bool counts = !item.widget->isHidden();
        // reposition hides separators for layout reasons, so a hidden one still counts unless it
        // directly follows another; the size then does not depend on the last pass.
        if (!counts && item.type == Separator)
            counts = i == 0 || m_items.at(i - 1).type != Separator;
        if (!counts)
            continue;
        if (limit && item.type != Separator && buttons >= maxVisibleButtons)
            break;
        width += item.width;
        ++counted;
        if (item.type != Separator)
            ++buttons;
    }
    if (limit && counted < 2)
        return QSize(width, height);
    if (counted > 1)
        width += (counted - 1) * buttonsSpacing;
    if (limit && buttons >= maxVisibleButtons && m_moreButton)
        width += m_moreButton->sizeHint().width() + m_separator->width() + 2 * buttonsSpacing;
    return QSize(width, height);
}

QRect Toolbar::parentBounds() const
{
    const QWidget* parent = parentWidget();
    return parent ? QRect(0, 0, parent->width(), parent->height()) : QRect();
}

QRect Toolbar::trackBounds() const
{
    QWidget* tracked = trackedWidget();
    const QWidget* parent = parentWidget();
    if (!tracked || !parent)
        return QRect();
    return QRect(parent->mapFromGlobal(tracked->mapToGlobal(QPoint(0, 0))), tracked->size());
}

QRect Toolbar::keepClearArea() const
{
    return QRect(mapToGlobal(QPoint(0, 0)), size());
}

// Works in three stages: size the panel and keep it inside the padded parent, apply the alignment
// to the tracked widget if one is set, then decide which items fit and move only those whose place
// changes.
QRect Toolbar::reposition(const QRect& current)
{
    // Nothing to place before the row exists; it is made before any show.
    if (!m_frame)
        return QRect();
    const QRect track = trackBounds();
    const QRect bounds = parentBounds();
    const int pad = parentPadding;
    const int paddedWidth = bounds.width() - 2 * pad;
    const int paddedHeight = bounds.height() - 2 * pad;

    QRect content(current.topLeft(), calcSize(true));
    if (content.left() < bounds.left() + pad)
        content.moveLeft(bounds.left() + pad);
    if (content.top() < bounds.top() + pad)
        content.moveTop(bounds.top() + pad);
    if (content.right() > bounds.right() - pad) {
        // A toolbar narrower than the padded parent slides left: with a parent 400 wide, padding
        // 10 and a width of 120, it ends at x 389 and starts at 270. A wider one is cut to the
        // padded width, but not below the frame's minimum, and what no longer fits is left to the
        // overflow pass.
        if (content.width() < paddedWidth) {
            content.moveRight(bounds.right() - pad);
        } else {
            content.setLeft(bounds.left() + pad);
            content.setWidth(std::max(m_frame->minimumSizeHint().width(), paddedWidth));
        }
    }
    if (content.bottom() > bounds.bottom() - pad && content.height() < paddedHeight)
        content.moveBottom(bounds.bottom() - pad);

    // An alignment replaces the position found above, so only the size carries over from there;
    // the offsets are added last.
    if (m_alignment) {
        auto centre = [](int low, int high, int size) {
            return (low + high) / 2 - int(std::lround(size * 0.5));
        };
        int x;
        // QRect::right() is the last pixel inside, hence the + 1 below: a right edge of 799 and a
        // width of 300 give x 500.
        if (m_alignment & Qt::AlignLeft)
            x = std::max(track.left(), bounds.left());
        else if (m_alignment & Qt::AlignRight)
            x = std::min(track.right() + 1, bounds.right() + 1) - content.width();
        else
            x = centre(track.left(), track.right(), content.width());
        int y;
        if (m_alignment & Qt::AlignTop)
            y = std::max(track.top(), bounds.top());
        else if (m_alignment & Qt::AlignBottom)
            y = std::min(track.bottom() + 1, bounds.bottom() + 1) - content.height();
        else
            y = centre(track.top(), track.bottom(), content.height());
        content.moveTopLeft(QPoint(x + xOffset, y + yOffset));
    }

    const int inner = content.width() - 2 * buttonsMargin;
    // Both layouts rest while widgets move and change visibility, so they do not rearrange a
    // half-moved row. The guard switches them on again when the method returns, and invalidating
    // drops the sizes they had cached.
    m_frameLayout->setEnabled(false);
    m_overflowLayout->setEnabled(false);
    auto enableLayouts = qScopeGuard([this] {
        m_frameLayout->setEnabled(true);
        m_overflowLayout->setEnabled(true);
        m_frameLayout->invalidate();
        m_overflowLayout->invalidate();
    });

    const int natural = m_frame->sizeHint().width() - 2 * buttonsMargin;
    const bool overflowing = natural > inner;
    // Only an overflowing row gives up room for the More button and its separator.
    const int available = overflowing
        ? inner - (m_moreButton->sizeHint().width() + m_separator->width() + buttonsSpacing)
        : inner;

    const int n = int(m_items.size());
    // Items earlier in this order keep their place longer: from the first item on when shrinking
    // right to left, else from the last one back.
    QList<int> order;
    for (int i = 0; i < n; ++i)
        order.append(shrinkDirection == Qt::RightToLeft ? i : n - 1 - i);

    QList<bool> overflow(n, false);
    QList<bool> hideSeparator(n, false);
    int sum = 0;
    bool previousSeparator = false;
    int lastFittingSeparator = -1;
    bool noneFits = true;
    int overflowCount = 0;
    for (int index : std::as_const(order)) {
        const WidgetData& item = m_items.at(index);
        const bool separator = item.type == Separator;
        // Passed over without touching previousSeparator, so two separators with nothing but
        // hidden items between them count as adjacent.
        if (item.widget->isHidden() && !separator)
            continue;
        if (separator && previousSeparator) {
            // Hidden, it takes no room: counting it would push the row's last
            // item out although the natural size, which leaves it out, fits.
            hideSeparator[index] = true;
            overflow[index] = sum > available;
            continue;
        }
        // The last item has no gap behind it. With 100 available, spacing 4 and right-to-left
        // shrinking, three buttons of 30 sum to 34, 68 and 98 and all fit; with a fourth the sums
        // are 34, 68, 102 and 132, and the last two overflow.
        sum += item.width + (index == n - 1 ? 0 : buttonsSpacing);
        overflow[index] = sum > available;
        previousSeparator = separator;
        if (!overflow[index]) {
            // Set only while the newest fitting item is a separator. With nothing fitting after
            // it, it would end the row next to the More button, so it is hidden further down.
            lastFittingSeparator = separator ? index : -1;
            noneFits = false;
        } else if (!separator) {
            ++overflowCount;
        }
    }
    Q_UNUSED(noneFits);

    // A "More" popup holding a single button is worse than none: a second
    // one joins it.
    if (overflowCount == 1) {
        // Walking back from the second-to-last item, the first remaining one
        // joins; separators met on the way go along, so the row never ends on
        // one, and the walk stops at the next remaining item.
        bool joined = false;
        for (int index = n - 2; index >= 0; --index) {
            const WidgetData& item = m_items.at(index);
            if (overflow[index])
                continue;
            if (item.type == Separator && !hideSeparator[index]) {
                overflow[index] = true;
                lastFittingSeparator = index;
                continue;
            }
            if (item.type != Separator && item.widget->isHidden())
                continue;
            if (joined)
                break;
            overflow[index] = true;
            lastFittingSeparator = -1;
            joined = true;
        }
    }
    if (lastFittingSeparator >= 0)
        hideSeparator[lastFittingSeparator] = true;

    int staying = 0;
    bool anyFits = false;
    for (int index : std::as_const(order)) {
        WidgetData& item = m_items[index];
        if (item.type == Separator)
            item.widget->setVisible(!hideSeparator[index]);
        if (!overflow[index]) {
            anyFits = true;
        }
        if (overflow[index] != item.inOverflow) {
            item.inOverflow = overflow[index];
            // Read before the move, since a change of parent hides the widget. Separators are left
            // out, as hideSeparator decides on them.
            const bool wasHidden = item.widget->isHidden() && item.type != Separator;
            if (item.inOverflow) {
                m_frameLayout->removeWidget(item.widget);
                // In this order the staying items come first, so their count gives the offset into
                // the popup: with items 0 to 2 staying, item 3 goes to 0 and item 4 to 1.
                if (shrinkDirection == Qt::RightToLeft)
                    m_overflowLayout->insertWidget(index - staying, item.widget);
                else
                    m_overflowLayout->insertWidget(-1, item.widget);
            } else {
                m_overflowLayout->removeWidget(item.widget);
                // When the fixed entries lead, they take 0 to 2. The pass then runs from the last
                // item back, so an item inserted at 3 lands in front of its successors.
                m_frameLayout->insertWidget(shrinkDirection == Qt::RightToLeft ? index : 3, item.widget);
            }
            // A widget its owner hid stays hidden in its new place.
            if (!wasHidden && !(item.type == Separator && hideSeparator[index]))
                item.widget->show();
        }
        if (!overflow[index])
            ++staying;
    }

    m_separator->setVisible(overflowing && anyFits);
    m_moreButton->setVisible(overflowing);
    return OverlayPanel::reposition(content);
}

void Toolbar::refreshWidths()
{
    // Cleared first, so that Show or Hide events raised by the new placement can queue another
    // pass.
    widthsRefreshQueued = false;
    for (WidgetData& item : m_items)
        item.width = itemWidth(item.widget);
    updatePosition();
}

bool Toolbar::event(QEvent* event)
{
    const bool result = OverlayPanel::event(event);
    if (event->type() == QEvent::PolishRequest) {
        for (const WidgetData& item : std::as_const(m_items)) {
            item.widget->style()->unpolish(item.widget);
            item.widget->style()->polish(item.widget);
        }
    }
    return result;
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    // Several widgets shown or hidden in one go share a single queued refresh, which runs after
    // their events are done. The event itself is passed on.
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !widthsRefreshQueued) {
        widthsRefreshQueued = true;
        QMetaObject::invokeMethod(this, &Toolbar::refreshWidths, Qt::QueuedConnection);
    }
    return OverlayPanel::eventFilter(watched, event);
}

void Toolbar::showEvent(QShowEvent* event)
{
    raise();
    OverlayWidget::showEvent(event);
}
