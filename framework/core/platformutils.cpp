#include "framework/core/platformutils.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

std::function<void(const QString&)>& fileExplorerHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// Changes one window hint without recreating the native window: going
// through QWidget::setWindowFlag would hide the window and show it again.
QString& platformNameOverride()
{
    static QString name;
    return name;
}

std::function<bool(QWindow*, Qt::Edges)>& systemMoveResizeHandler()
{
    static std::function<bool(QWindow*, Qt::Edges)> handler;
    return handler;
}

void setWindowHint(QWidget* widget, Qt::WindowType hint, bool on)
{
    if (!widget)
        return;
    QWidget* window = widget->window();
    const Qt::WindowFlags flags = window->windowFlags();
    const Qt::WindowFlags wanted = on ? (flags | hint) : (flags & ~hint);
    if (QWindow* handle = window->windowHandle()) {
        window->overrideWindowFlags(wanted);
        if (handle->flags() != wanted)
            handle->setFlags(wanted);
    } else if (wanted != flags) {
        // No native window yet: the hint takes effect when it is created.
        window->setWindowFlags(wanted);
    }
}

void openFolder(const QString& folder)
{
    // An argument list, never a command line: the path is one argument
    // whatever it contains.
    QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

void revealWithFileManager(const QString& path)
{
    // Callers pass what the user clicked: a path or a file:// address.
    const QUrl url = QUrl::fromUserInput(path);
    const QFileInfo info(url.isLocalFile() ? url.toLocalFile() : path);
    const QString absolute = info.absoluteFilePath();
    const QString folder = info.isDir() ? absolute : info.absolutePath();

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // Asynchronous, so that a slow or missing file manager never blocks the
    // interface; without one the folder is opened instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, folder]() {
        if (watcher->isError())
            openFolder(folder);
        watcher->deleteLater();
    });
}

} // namespace

namespace PlatformUtils {

void showNormal(QWidget*)
{
}

void setMinimized(QWidget* window, bool minimized)
{
    if (!window)
        return;
    if (minimized)
        window->showMinimized();
    else
        window->showNormal();
}

void setMaximized(QWidget* window, const QRect&, bool maximized)
{
    if (!window)
        return;
    if (maximized) {
        window->showMaximized();
        return;
    }
    const bool wasFullScreen = window->isFullScreen();
    window->showNormal();
    if (wasFullScreen) {
        // Leaving full screen can leave the window behind others.
        window->activateWindow();
        window->raise();
    }
}

void setAlwaysOnTop(QWidget* window, bool on)
{
    setWindowHint(window, Qt::WindowStaysOnTopHint, on);
}

void setAlwaysOnBottom(QWidget* window, bool on)
{
    setWindowHint(window, Qt::WindowStaysOnBottomHint, on);
}

void setTransparentToMouse(QWidget* window, bool transparent)
{
    setWindowHint(window, Qt::WindowTransparentForInput, transparent);
}

bool hasWindowFeature(WindowFeature feature)
{
    const bool wayland = platformName() == QLatin1String("wayland");
    switch (feature) {
    case WindowFeature::StackingLevel:
    case WindowFeature::MouseTransparency:
    case WindowFeature::WindowOpacity:
        return !wayland;
    }
    return true;
}

QString platformName()
{
    if (!platformNameOverride().isEmpty())
        return platformNameOverride();
    return qGuiApp ? QGuiApplication::platformName() : QString();
}

void setPlatformNameOverride(const QString& name)
{
    platformNameOverride() = name;
}

bool isWaylandSession()
{
    if (platformName() == QLatin1String("wayland"))
        return true;
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool startSystemMoveResize(QWidget* window, Qt::Edges edges)
{
    QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    if (!handle)
        return false;
    if (const auto& handler = systemMoveResizeHandler())
        return handler(handle, edges);
    // Qt asks an X11 window manager for a drag held with the left button;
    // one held with another button would not end at its release there. A
    // Wayland compositor's X11 side ends it when every button is up.
    if (platformName() == QLatin1String("xcb") && !isWaylandSession()
        && QGuiApplication::mouseButtons() != Qt::LeftButton)
        return false;
    return edges.toInt() != 0 ? handle->startSystemResize(edges) : handle->startSystemMove();
}

void setSystemMoveResizeHandler(std::function<bool(QWindow*, Qt::Edges)> handler)
{
    systemMoveResizeHandler() = std::move(handler);
}

void openInFileExplorer(const QString& path)
{
    if (const auto& handler = fileExplorerHandler()) {
        handler(path);
        return;
    }
    revealWithFileManager(path);
}

void setFileExplorerHandler(std::function<void(const QString&)> handler)
{
    fileExplorerHandler() = std::move(handler);
}

} // namespace PlatformUtils
