/*
 * Wraps a content frame in a transparent margin as wide as the drop shadow and ties the two
 * together: the fader's aboutToShow shows the panel, and an explicit hide of the frame hides it.
 * Subclasses work out where the content goes and the panel adds the margin around it. Mouse events
 * that land on the margin are sent to the window while the panel is briefly transparent to the
 * mouse.
 */
#include "framework/widgets/overlaypanel.h"

#include "framework/widgets/widgetfader.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QWindow>

OverlayPanel::OverlayPanel(QWidget* parent, QWidget* tracked)
    : OverlayWidget(parent, tracked)
{
    outerLayout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_contentFrame = new QFrame(this);
    m_contentFrame->installEventFilter(this);
    outerLayout->addWidget(m_contentFrame);
    m_contentLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_contentFrame);
    m_contentLayout->setSpacing(0);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_fader = new WidgetFader(m_contentFrame);
    m_fader->setDuration(fadeDuration);
    connect(m_fader, &WidgetFader::aboutToShow, this, &QWidget::show);
    // Needs both the outer layout and the fader, so it comes last.
    updateDropShadow();
}

void OverlayPanel::setDropShadow(int value)
{
    dropShadow = value;
    updateDropShadow();
}

void OverlayPanel::setDropShadowOffset(const QPoint& value)
{
    dropShadowOffset = value;
    updateDropShadow();
}

void OverlayPanel::setDropShadowColor(const QColor& value)
{
    dropShadowColor = value;
    updateDropShadow();
}

void OverlayPanel::setFadeDuration(int value)
{
    fadeDuration = value;
    updateFadeDuration();
}

QSize OverlayPanel::contentSize() const
{
    return m_contentFrame->sizeHint();
}

void OverlayPanel::updateDropShadow()
{
    outerLayout->setContentsMargins(dropShadow, dropShadow, dropShadow, dropShadow);
    m_fader->setDropShadow(dropShadow, dropShadowOffset, dropShadowColor);
    // The window frame counts the transparent margin as resize border.
    setProperty("resizePadding", dropShadow);
}

void OverlayPanel::updateFadeDuration()
{
    m_fader->setDuration(fadeDuration);
}

QRect OverlayPanel::reposition(const QRect& content)
{
    // Takes the rectangle of the content, not the panel's own geometry: with a shadow of 10, 200 x
    // 50 at (100, 100) becomes 220 x 70 at (90, 90).
    return content.adjusted(-dropShadow, -dropShadow, dropShadow, dropShadow);
}

bool OverlayPanel::event(QEvent* event)
{
    auto* mouseEvent = dynamic_cast<QMouseEvent*>(event);
    QWidget* window = this->window();
    if (mouseEvent && !forwarding && window && window->windowHandle()) {
        const int s = dropShadow;
        // Both corners lie inside the rectangle: a 100 wide panel with a shadow of 10 keeps x from
        // 10 to 89.
        const QRect inner(QPoint(s, s), QPoint(width() - 1 - s, height() - 1 - s));
        if (!inner.contains(mouseEvent->position().toPoint())) {
            // The flag stops a forwarded event that comes back here from being forwarded again;
            // the attribute makes the window's search for a target skip this panel. The guard
            // resets both however the block is left.
            forwarding = true;
            setAttribute(Qt::WA_TransparentForMouseEvents, true);
            auto restore = qScopeGuard([this] {
                setAttribute(Qt::WA_TransparentForMouseEvents, false);
                forwarding = false;
            });
            const QPointF global = mouseEvent->globalPosition();
            const QPointF local = window->mapFromGlobal(global);
            QMouseEvent forwarded(mouseEvent->type(), local, local, global, mouseEvent->button(),
                                  mouseEvent->buttons(), mouseEvent->modifiers(),
                                  QPointingDevice::primaryPointingDevice());
            forwarded.setTimestamp(mouseEvent->timestamp());
            QCoreApplication::instance()->notify(window->windowHandle(), &forwarded);
        }
    }
    return OverlayWidget::event(event);
}

bool OverlayPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_contentFrame) {
        // A frame also gets Hide when an ancestor is hidden. isHidden() is true only if the frame
        // itself was hidden, so hiding the window does not leave the panel hidden afterwards.
        if (event->type() == QEvent::Hide && hideOnContentHide && m_contentFrame->isHidden())
            hide();
        return false;
    }
    return OverlayWidget::eventFilter(watched, event);
}

void OverlayPanel::showEvent(QShowEvent* event)
{
    m_fader->showInstantly();
    OverlayWidget::showEvent(event);
}
