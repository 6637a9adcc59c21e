#pragma once

// For the tests that drive the real window: a modal dialog runs its own
// event loop inside the key or click that opened it.

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `step` once on the first visible top-level widget of type T, from a
// timer: a modal dialog runs its own event loop, inside the key or click
// that opened it, so the test cannot wait for it in line.
template<typename T>
class WhenShown : public QObject
{
public:
    explicit WhenShown(std::function<void(T*)> step)
        : step(std::move(step))
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* found = qobject_cast<T*>(widget);
                if (!found || !found->isVisible() || done)
                    continue;
                done = true;
                timer.stop();
                this->step(found);
                return;
            }
        });
        timer.start();
    }
    bool done = false;

private:
    std::function<void(T*)> step;
    QTimer timer;
};
