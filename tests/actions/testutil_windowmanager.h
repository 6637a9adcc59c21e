#pragma once

// For tests that run under xvfb-run with the xcb platform and need what a
// desktop adds: a window manager that frames, places and focuses windows.
// Include it after the Qt headers: Xlib's macros would hide Qt's names.

#include "testutil_fakeinput.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Starts a reparenting window manager (openbox) on the test's display and
// stops it again. Tests skip where none is installed.
class WindowManager
{
public:
    WindowManager()
    {
        display = XOpenDisplay(nullptr);
        process.setProgram(QStringLiteral("openbox"));
        process.setArguments({QStringLiteral("--sm-disable")});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (display && process.waitForStarted())
            running = QTest::qWaitFor([this] { return managing(); }, 20000);
    }
    ~WindowManager()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        if (display)
            XCloseDisplay(display);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool isRunning() const { return running; }

    // Where the server has the top-left corner of a window, whatever the
    // toolkit believes.
    QPoint serverPos(WId window) const
    {
        int x = 0;
        int y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, ::Window(window), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QPoint(x, y);
    }

private:
    // A manager announces itself on the root window once it manages it.
    bool managing() const
    {
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &count, &after, &data);
        if (data)
            XFree(data);
        return status == Success && count == 1;
    }

    Display* display = nullptr;
    QProcess process;
    bool running = false;
};

// What a test of keys typed into real windows needs: the keyboard, with
// key repeat on as on a desktop, and a window manager. Gives why the test
// has to skip (no X server, no XTest, no window manager), or nothing; the
// caller skips, as a QSKIP here would return from this function alone.
inline QString startDesktopKeyboard(std::unique_ptr<FakeInput>& input, std::unique_ptr<WindowManager>& manager)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QStringLiteral("Needs an X server (runs under xvfb-run)");
    input = std::make_unique<FakeInput>(30);
    if (!input->isValid())
        return QStringLiteral("XTest is not available");
    input->repeatKeys();
    manager = std::make_unique<WindowManager>();
    if (!manager->isRunning())
        return QStringLiteral("No window manager (openbox) to run");
    return QString();
}
