/*
 * Relays a window listener's reports as its own signals and sets the main window's level to match.
 * A sighting or a geometry change of the followed window puts the main window above, while a focus
 * change makes the level follow the focus. Minimizing, destruction and errors are passed on
 * without touching the level.
 */
#include "framework/frames/overlayhandler.h"

#include "framework/core/platformutils.h"
#include "framework/frames/windowlistener.h"

#include <QWidget>

OverlayHandler::OverlayHandler(QObject* parent, unsigned long long windowId)
    : QObject(parent)
    , windowId(windowId)
    , window(windowId ? QWidget::find(WId(windowId)) : nullptr)
{
    qRegisterMetaType<UpdateOffsetMode>();
    listener = WindowListener::create(window);

    connect(listener, &WindowListener::foundOverlayWindow, this, [this](const QString& name, const QRect& bounds) {
        emit foundOverlayWindow(name, bounds);
        setAbove(true);
    });
    connect(listener, &WindowListener::windowGeometryChanged, this, [this](const QRect& bounds) {
        emit windowGeometryChanged(bounds, KeepOffset);
        setAbove(true);
    });
    connect(listener, &WindowListener::windowFocusChanged, this, [this](bool focused) {
        emit windowFocusChanged(focused);
        setAbove(focused);
    });
    connect(listener, &WindowListener::windowMinimized, this, &OverlayHandler::windowMinimized);
    connect(listener, &WindowListener::windowDestroyed, this, &OverlayHandler::windowDestroyed);
    // Queued: an error raised while starting below reaches the frame only
    // after the frame has connected to this handler.
    connect(listener, &WindowListener::errorEncountered, this, &OverlayHandler::errorEncountered,
            Qt::QueuedConnection);
    connect(this, &OverlayHandler::startListening, listener, &WindowListener::startListening);
    // Comes last because the listener may report from within this call, and the relays above must
    // be in place by then.
    emit startListening();
}

OverlayHandler::~OverlayHandler()
{
    delete listener;
}

void OverlayHandler::setAbove(bool on)
{
    if (on == above)
        return;
    // It starts out false, so a first report of lost focus asks nothing of the window system.
    above = on;
    PlatformUtils::setAlwaysOnTop(window, on);
}
