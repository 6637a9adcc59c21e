#include "app/view/framepacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

FramePacer::FramePacer(QWidget* widget, int intervalMs)
    : QObject(widget)
    , widget(widget)
    , intervalMs(intervalMs)
{
    releaseTimer.setSingleShot(true);
    connect(&releaseTimer, &QTimer::timeout, this, &FramePacer::releaseHeld);
}

FramePacer::~FramePacer()
{
    if (window)
        window->removeEventFilter(this);
}

void FramePacer::setActive(bool on)
{
    if (on == active)
        return;
    active = on;
    if (active) {
        watchWindow();
    } else {
        releaseTimer.stop();
        releaseHeld();
    }
}

void FramePacer::watchWindow()
{
    // The widget may have changed windows since it was last paced.
    QWidget* current = widget ? widget->window() : nullptr;
    if (current == window)
        return;
    if (window)
        window->removeEventFilter(this);
    window = current;
    if (window)
        window->installEventFilter(this);
}

bool FramePacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    if (!active || !lastFrame.isValid() || lastFrame.elapsed() >= intervalMs) {
        lastFrame.start();
        return false;
    }
    // Held: Qt asks for no other frame until this request is taken, and keeps
    // adding what changes meanwhile to the regions it will paint then.
    held = true;
    if (!releaseTimer.isActive())
        releaseTimer.start(int(qMax<qint64>(0, intervalMs - lastFrame.elapsed())));
    return true;
}

void FramePacer::releaseHeld()
{
    if (!held || !window)
        return;
    held = false;
    lastFrame.invalidate();
    // As Qt posts its own requests.
    QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}
