#pragma once

#include "framework/core/error.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QWidget;
class WindowListener;

// The frame's view of another application's window while "Always on top
// of..." is on: it owns the platform's listener, passes its reports on, and
// keeps the main window above the followed window while that window's
// application is active, an ordinary window otherwise.
class OverlayHandler : public QObject
{
    Q_OBJECT

public:
    // How a new position of the followed window moves the main window.
    enum UpdateOffsetMode : int {
        // To the followed window's corner plus the stored offset.
        KeepOffset = 0,
        // The offset is taken from where the main window is; it stays there.
        TakeOffsetAndPlace = 1,
        // The offset is taken and the window not moved at all.
        TakeOffset = 2,
    };
    Q_ENUM(UpdateOffsetMode)

    // windowId: the native handle of the main window (QWidget::winId).
    // Starts listening at once; an error arrives after the caller has
    // connected, from the event loop.
    OverlayHandler(QObject* parent, unsigned long long windowId);
    ~OverlayHandler() override;

    WindowListener* getListener() const { return listener; }
    // Whether the main window is kept above the other windows.
    bool isAbove() const { return above; }

signals:
    void foundOverlayWindow(const QString& name, const QRect& bounds);
    void windowGeometryChanged(const QRect& bounds, OverlayHandler::UpdateOffsetMode mode);
    void windowFocusChanged(bool focused);
    void windowMinimized();
    void windowDestroyed();
    void errorEncountered(const Error& error);
    void startListening();

private:
    // Asks the window system only when the level changes.
    void setAbove(bool on);

    unsigned long long windowId;
    QPointer<QWidget> window;
    WindowListener* listener = nullptr;
    bool above = false;
};
