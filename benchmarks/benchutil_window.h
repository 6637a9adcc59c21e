#pragma once

#include "app/mainwindow/mainwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <functional>

// Runs events until `done` holds; false on time-out.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A ticking timer wakes the wait, so that checking costs no busy core
    // while the pool decodes.
    QTimer tick;
    tick.start(1);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs events until the window has loaded nothing for quietMs.
inline bool waitIdle(MainWindow* window, int timeoutMs, int quietMs)
{
    QElapsedTimer idle;
    return runUntil(
        [&] {
            if (window->isLoading()) {
                idle.invalidate();
                return false;
            }
            if (!idle.isValid())
                idle.start();
            return idle.elapsed() >= quietMs;
        },
        timeoutMs);
}
