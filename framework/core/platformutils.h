#pragma once

#include <QRect>
#include <QString>
#include <Qt>

#include <functional>

class QWidget;
class QWindow;

// Window operations the window frame uses for its modes, and revealing a file
// in the file manager. The stacking modes are expressed as window hints that
// the window manager honours (_NET_WM_STATE_ABOVE / _BELOW on X11).
namespace PlatformUtils {

// Nothing to do on this platform; kept so that the frame's calls stay
// platform-neutral.
void showNormal(QWidget* window);
void setMinimized(QWidget* window, bool minimized);
// The rectangle is not needed here: the window manager knows the maximised
// geometry.
void setMaximized(QWidget* window, const QRect& geometry, bool maximized);
// Keep the window above all others, or give that up.
void setAlwaysOnTop(QWidget* window, bool on);
// Keep the window below all others, or give that up.
void setAlwaysOnBottom(QWidget* window, bool on);
// Let mouse input pass through the window to whatever lies below.
void setTransparentToMouse(QWidget* window, bool transparent);

// What a program may do to its own windows. An X window manager honours all
// of it; a Wayland compositor keeps the stacking, the input region and the
// opacity of a window to itself, and says so only by ignoring the request.
enum class WindowFeature {
    StackingLevel, // always on top or on bottom
    MouseTransparency,
    WindowOpacity,
};
bool hasWindowFeature(WindowFeature feature);

// The windowing platform's name as Qt gives it ("xcb", "wayland",
// "offscreen"), or the one set below.
QString platformName();
// Makes the functions here answer as on the named platform; an empty name
// restores the real one. For tests.
void setPlatformNameOverride(const QString& name);

// Whether the desktop session is a Wayland one, also for a program that
// runs on X11 through XWayland: other programs' windows, their input and the
// screen's pixels are then out of reach.
bool isWaylandSession();

// Hands a move or resize that the person began with the pointer to the
// window system, which moves the window (the only way on Wayland) and snaps
// it as the desktop does. Empty edges ask for a move. False when the
// platform cannot: the caller then moves the window itself.
bool startSystemMoveResize(QWidget* window, Qt::Edges edges);
// Replaces what the system is asked, for tests; an empty function restores it.
void setSystemMoveResizeHandler(std::function<bool(QWindow*, Qt::Edges)> handler);

// Shows the file selected in the desktop's file manager when it offers that
// (org.freedesktop.FileManager1 over D-Bus), else opens its folder. Runs no
// shell; returns at once and reports nothing.
void openInFileExplorer(const QString& path);

// Replaces what openInFileExplorer does, for tests and embedders; an empty
// function restores the desktop behaviour.
void setFileExplorerHandler(std::function<void(const QString&)> handler);

} // namespace PlatformUtils
