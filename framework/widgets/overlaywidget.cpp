/*
 * Keeps a floating widget in place by filtering the events of the widget it tracks and of that
 * widget's window. Moves and resizes there, or a resize of its own, queue one reposition for the
 * event loop; showing places it at once. Subclasses supply the rectangle through reposition(). If
 * the tracked widget dies, tracking falls back to the parent.
 */
#include "framework/widgets/overlaywidget.h"

#include <QEvent>
#include <QMetaObject>

OverlayWidget::OverlayWidget(QWidget* parent, QWidget* trackedWidget)
    : QWidget(parent)
    , tracked(trackedWidget)
{
    trackParentWidget();
    setAttribute(Qt::WA_StyledBackground);
    if (trackedWidget) {
        connect(trackedWidget, &QObject::destroyed, this, [this] {
            tracked = nullptr;
            trackParentWidget();
        });
    }
}

QWidget* OverlayWidget::trackedWidget() const
{
    return tracked ? tracked.data() : parentWidget();
}

void OverlayWidget::unwatch(QPointer<QObject>& watched, QMetaObject::Connection& connection)
{
    if (watched)
        watched->removeEventFilter(this);
    // Without this, the old widget's destruction would later clear the pointer to the new one.
    disconnect(connection);
    watched = nullptr;
}

void OverlayWidget::trackParentWidget()
{
    QWidget* widget = trackedWidget();
    // An overlay that is a window of its own watches only the widget, not that widget's window.
    QWidget* window = (widget && !isWindow()) ? widget->window() : nullptr;
    if (watchedWidget == widget && watchedWindow == window)
        return;

    if (watchedWidget && watchedWidget != widget)
        unwatch(watchedWidget, watchedWidgetConnection);
    if (watchedWindow && watchedWindow != window)
        unwatch(watchedWindow, watchedWindowConnection);

    if (widget && watchedWidget != widget) {
        widget->installEventFilter(this);
        watchedWidget = widget;
        watchedWidgetConnection = connect(widget, &QObject::destroyed, this, [this] {
            watchedWidget = nullptr;
            trackParentWidget();
        });
    }
    if (window && window != widget && watchedWindow != window) {
        window->installEventFilter(this);
        watchedWindow = window;
        watchedWindowConnection = connect(window, &QObject::destroyed, this, [this] {
            watchedWindow = nullptr;
            trackParentWidget();
        });
    }
    reshow();
}

void OverlayWidget::reshow()
{
    if (isVisible() && isWindow()) {
        hide();
        // Queued, so the show runs only after control is back in the event loop.
        QMetaObject::invokeMethod(this, &QWidget::show, Qt::QueuedConnection);
    }
}

void OverlayWidget::updatePosition()
{
    queueReposition();
}

void OverlayWidget::queueReposition()
{
    if (!isVisible() || repositionQueued)
        return;
    repositionQueued = true;
    QMetaObject::invokeMethod(this, &OverlayWidget::runQueuedReposition, Qt::QueuedConnection);
}

void OverlayWidget::runQueuedReposition()
{
    if (!repositionQueued)
        return; // a show already placed the overlay
    // The flag stays set while the geometry changes, so the resize this causes queues no second
    // run.
    applyReposition();
    repositionQueued = false;
}

void OverlayWidget::applyReposition()
{
    const QRect current = geometry();
    const QRect wanted = reposition(current);
    if (wanted.isValid() && wanted != current)
        setGeometry(wanted);
}

void OverlayWidget::repositionInternal()
{
    // Places the overlay now, even when it is hidden, and leaves a queued run pending.
    applyReposition();
}

QRect OverlayWidget::reposition(const QRect&)
{
    return QRect();
}

bool OverlayWidget::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    // The new size comes back through resizeEvent(), which queues the matching position.
    if (autoAdjustSize && event->type() == QEvent::LayoutRequest)
        adjustSize();
    return result;
}

bool OverlayWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Changes missed while hidden need no catching up, as showEvent() works out the place anew.
    if (!isVisible())
        return false;
    const QEvent::Type type = event->type();
    if (watched == watchedWidget) {
        if (type == QEvent::Show) {
            trackParentWidget();
            // Tracking may have hidden the overlay through reshow().
            if (isVisible())
                queueReposition();
        } else if (type == QEvent::Move || type == QEvent::Resize) {
            queueReposition();
        }
    } else if (watched == watchedWindow && (type == QEvent::Move || type == QEvent::Resize)) {
        queueReposition();
    }
    return false;
}

void OverlayWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    queueReposition();
}

void OverlayWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Size first, since reposition() may read it. The resize can queue a run; clearing the flag
    // below turns that run into a no-op.
    adjustSize();
    applyReposition();
    repositionQueued = false;
}

void OverlayWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (parentWidget())
        parentWidget()->update();
}
