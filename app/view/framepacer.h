#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Bounds how often a widget's window paints while something changes it many
// times a second (items arriving one by one during a load). Qt paints a
// window when it takes the window's update request; while pacing, a request
// that comes sooner than the interval after the last frame is held back and
// taken once the interval has passed. The regions marked for repainting
// meanwhile add up, so that one frame shows every change. Stopping the pacing
// lets a held frame through at once.
class FramePacer : public QObject
{
public:
    static constexpr int DefaultIntervalMs = 40;

    explicit FramePacer(QWidget* widget, int intervalMs = DefaultIntervalMs);
    ~FramePacer() override;

    void setActive(bool active);
    bool isActive() const { return active; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    void releaseHeld();

    QPointer<QWidget> widget;
    QPointer<QWidget> window;
    QElapsedTimer lastFrame;
    QTimer releaseTimer;
    const int intervalMs;
    bool active = false;
    bool held = false;
};
