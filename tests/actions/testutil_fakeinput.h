#pragma once

// For tests that run under xvfb-run with the xcb platform. Include it after
// the Qt headers: Xlib's macros (KeyPress, None, Bool) would hide Qt's names.

#include <QLibrary>
#include <QPoint>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <initializer_list>
#include <iterator>

// XTest makes the server believe in pointer moves, button and key presses,
// as if a user made them in whichever window is in front. The library is
// opened at run time so that a machine without it skips the test instead of
// failing to start it.
class FakeInput
{
public:
    // After each event the server is synced; a settle time above zero also
    // lets the application handle what the event caused before the next one.
    explicit FakeInput(int settleMs = 0)
        : library(QStringLiteral("Xtst"), 6),
          settleMs(settleMs)
    {
        fakeMotion = reinterpret_cast<FakeMotionFunction>(library.resolve("XTestFakeMotionEvent"));
        fakeButton = reinterpret_cast<FakeButtonFunction>(library.resolve("XTestFakeButtonEvent"));
        fakeKey = reinterpret_cast<FakeKeyFunction>(library.resolve("XTestFakeKeyEvent"));
        display = XOpenDisplay(nullptr);
    }
    ~FakeInput()
    {
        if (display)
            XCloseDisplay(display);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    bool isValid() const { return display && fakeMotion && fakeButton && fakeKey; }

    void moveTo(QPoint global)
    {
        fakeMotion(display, -1, global.x(), global.y(), 0);
        flush();
    }
    void button(unsigned button, bool press)
    {
        fakeButton(display, button, press, 0);
        flush();
    }
    // delayMs: the server takes the event that much later, as a hand would,
    // while the application is left to itself.
    void key(unsigned keycode, bool press, unsigned long delayMs = 0)
    {
        fakeKey(display, keycode, press, delayMs);
        flush();
    }
    // A left click at the point.
    void click(QPoint global)
    {
        moveTo(global);
        button(1, true);
        button(1, false);
    }
    // Gives the window the keyboard focus at the server, as a window manager
    // does, whatever the window manager thinks of the application asking.
    void focus(unsigned long window)
    {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        flush();
    }
    // Presses the keys in order and lets them go in reverse, as a hand does
    // with a chord.
    void chord(std::initializer_list<unsigned> keycodes)
    {
        for (unsigned keycode : keycodes)
            key(keycode, true);
        for (auto it = std::rbegin(keycodes); it != std::rend(keycodes); ++it)
            key(*it, false);
    }
    // Moves in small steps, as a hand does.
    void dragTo(QPoint from, QPoint to)
    {
        const int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            QTest::qWait(15);
        }
    }
    // Repeats of a held key start soon and come often, so that a short drag
    // sees many; the server itself repeats the key.
    void repeatKeys()
    {
        XAutoRepeatOn(display);
        XkbSetAutoRepeatRate(display, XkbUseCoreKbd, 100, 20);
        XSync(display, False);
    }

private:
    void flush()
    {
        XSync(display, False);
        if (settleMs > 0)
            QTest::qWait(settleMs);
    }

    using FakeMotionFunction = int (*)(Display*, int, int, int, unsigned long);
    using FakeButtonFunction = int (*)(Display*, unsigned, int, unsigned long);
    using FakeKeyFunction = int (*)(Display*, unsigned, int, unsigned long);
    QLibrary library;
    const int settleMs;
    FakeMotionFunction fakeMotion = nullptr;
    FakeButtonFunction fakeButton = nullptr;
    FakeKeyFunction fakeKey = nullptr;
    Display* display = nullptr;
};
