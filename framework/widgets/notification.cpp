/*
 * Stacks notifications through a shared static list: construction appends, destruction removes,
 * and each placement adds up the heights of the visible entries before its own. Showing, hiding or
 * destroying one therefore asks the other visible ones to move, through the queued reposition of
 * OverlayWidget. The order of the list fixes the order of the stack.
 */
#include "framework/widgets/notification.h"

#include "framework/widgets/overlaylayoutprovider.h"
#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QFrame>

QList<Notification*> Notification::notifications;

Notification::Notification(QWidget* parent, OverlayLayoutProvider* provider)
    : OverlayPanel(parent, nullptr)
    , layoutProvider(provider)
{
    if (provider)
        connect(provider, &OverlayLayoutProvider::availableRectChanged, this, &OverlayWidget::updatePosition);
    m_notificationFrame = new QFrame;
    m_notificationLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_notificationFrame);
    contentLayout()->addWidget(m_notificationFrame);
    fader()->setDuration(500);
    updatePadding();
    notifications.append(this);
}

Notification::~Notification()
{
    // Leaves the list before the others are asked to move, so their sums no longer reach this
    // half-destroyed object.
    notifications.removeOne(this);
    for (Notification* other : std::as_const(notifications))
        if (other->isVisible())
            other->updatePosition();
}

void Notification::setMargin(int value)
{
    margin = value;
    updatePosition();
}

void Notification::setPadding(int value)
{
    padding = value;
    updatePadding();
}

void Notification::setSpacing(int value)
{
    spacing = value;
    updatePadding();
}

void Notification::updatePadding()
{
    m_notificationLayout->setContentsMargins(padding, padding, padding, padding);
    m_notificationLayout->setSpacing(spacing);
}

void Notification::updateOtherNotificationPositions()
{
    for (Notification* other : std::as_const(notifications))
        if (other != this && other->isVisible())
            other->updatePosition();
}

QRect Notification::reposition(const QRect&)
{
    raise();
    const QRect available = layoutProvider ? layoutProvider->availableOverlayRect() : QRect();
    int offset = 0;
    const qsizetype index = notifications.indexOf(this);
    // Only earlier entries push this one up. An outer height holds two shadow margins and one is
    // taken off, so with a shadow of 10 a 60 high content (80 outside) adds 70 and leaves a gap of
    // 10 between the contents.
    for (qsizetype i = 0; i < index; ++i) {
        Notification* before = notifications.at(i);
        if (before->isVisible())
            offset += before->height() - getDropShadow();
    }
    const QSize current = contentFrame()->size();
    const QSize hint = m_notificationFrame->sizeHint();
    // right() and bottom() name the last pixel inside, hence the + 1.
    const QRect content(available.right() - margin - current.width() + 1,
                        available.bottom() - offset - margin - current.height() + 1, hint.width(), hint.height());
    return OverlayPanel::reposition(content);
}

void Notification::showEvent(QShowEvent* event)
{
    OverlayPanel::showEvent(event);
    updateOtherNotificationPositions();
}

void Notification::hideEvent(QHideEvent* event)
{
    OverlayPanel::hideEvent(event);
    updateOtherNotificationPositions();
}
