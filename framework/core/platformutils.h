#pragma once

#include <QRect>
#include <QString>

#include <functional>

class QWidget;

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

// Shows the file selected in the desktop's file manager when it offers that
// (org.freedesktop.FileManager1 over D-Bus), else opens its folder. Runs no
// shell; returns at once and reports nothing.
void openInFileExplorer(const QString& path);

// Replaces what openInFileExplorer does, for tests and embedders; an empty
// function restores the desktop behaviour.
void setFileExplorerHandler(std::function<void(const QString&)> handler);

} // namespace PlatformUtils
