#pragma once

#include "framework/core/error.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// Watches the windows of other applications for "Always on top of...": the
// first window of another application that becomes active after
// startListening is the target; from then on the listener reports the
// target's moves and resizes (bounds in global coordinates, including the
// window manager's decoration), whether its application is the active one,
// its minimising and restoring, and its closing. The main window's own
// windows and this process's are never taken.
//
// On X11 this needs a window manager that reports the active window; where
// there is none, or no X server at all, startListening reports an error.
class WindowListener : public QObject
{
    Q_OBJECT

public:
    // window: the main window.
    explicit WindowListener(QWidget* window);
    ~WindowListener() override;

    // What overlay handlers create: the platform's listener, or what a
    // test installs to drive the reports by hand. An empty factory brings
    // the platform's back.
    using Factory = std::function<WindowListener*(QWidget* window)>;
    static void setFactory(Factory factory);
    static WindowListener* create(QWidget* window);

    QWidget* getMainWindow() const { return mainWindow; }

public slots:
    virtual void startListening();

signals:
    void foundOverlayWindow(const QString& name, const QRect& bounds);
    void windowGeometryChanged(const QRect& bounds);
    void windowFocusChanged(bool focused);
    void windowMinimized();
    void windowDestroyed();
    void errorEncountered(const Error& error);

private:
    struct Native;
    friend struct Native;

    QPointer<QWidget> mainWindow;
    std::unique_ptr<Native> native;
};
