// Runs under xvfb-run with the xcb platform: the window listener against a
// real X server. The test plays the window manager itself: it announces the
// standard names on the root window, sets the active window, and moves,
// hides and destroys a window of its own made on a connection of its own.

#include "framework/frames/overlayhandler.h"
#include "framework/frames/windowlistener.h"

#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <vector>

namespace {

class FakeWindowManager
{
public:
    FakeWindowManager()
        : display(XOpenDisplay(nullptr))
    {
        if (!display)
            return;
        root = DefaultRootWindow(display);
        // Requests to change a window's state are sent to the root.
        XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
        XSync(display, False);
    }

    ~FakeWindowManager()
    {
        if (!display)
            return;
        for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"})
            XDeleteProperty(display, root, atom(name));
        if (check)
            XDestroyWindow(display, check);
        XCloseDisplay(display);
    }

    bool isValid() const { return display != nullptr; }

    Atom atom(const char* name) { return XInternAtom(display, name, False); }

    // Announces a manager; stale: the check window does not confirm it.
    void announce(bool activeWindowSupported, bool stale = false)
    {
        check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        Window self = stale ? root : check;
        setWindow(root, "_NET_SUPPORTING_WM_CHECK", check);
        setWindow(check, "_NET_SUPPORTING_WM_CHECK", self);
        std::vector<Atom> supported{atom("_NET_WM_STATE"), atom("_NET_WM_STATE_ABOVE"), atom("_NET_FRAME_EXTENTS")};
        if (activeWindowSupported)
            supported.push_back(atom("_NET_ACTIVE_WINDOW"));
        XChangeProperty(display, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported.data()), int(supported.size()));
        XSync(display, False);
    }

    // A mapped window with the properties a program gives its windows; pid
    // 0 leaves _NET_WM_PID out.
    Window createWindow(QRect geometry, long pid, const QByteArray& wmClass)
    {
        Window window = XCreateSimpleWindow(display, root, geometry.x(), geometry.y(), unsigned(geometry.width()),
                                            unsigned(geometry.height()), 0, 0, 0);
        if (pid) {
            XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&pid), 1);
        }
        XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(wmClass.constData()), int(wmClass.size()));
        const long extents[4] = {2, 3, 20, 4};
        XChangeProperty(display, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(extents), 4);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }

    void activate(Window window) { setWindow(root, "_NET_ACTIVE_WINDOW", window); }

    void move(Window window, QPoint to)
    {
        XMoveWindow(display, window, to.x(), to.y());
        XSync(display, False);
    }

    void setHidden(Window window, bool hidden)
    {
        const Atom state = atom("_NET_WM_STATE_HIDDEN");
        XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state), hidden ? 1 : 0);
        XSync(display, False);
    }

    void destroy(Window window)
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    // Requests to add (1) or remove (0) the above state, in order, since
    // the last forgetRequests.
    QList<long> aboveRequests()
    {
        XSync(display, False);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == atom("_NET_WM_STATE")
                && Atom(event.xclient.data.l[1]) == atom("_NET_WM_STATE_ABOVE"))
                requests.append(event.xclient.data.l[0]);
        }
        return requests;
    }

    void forgetRequests()
    {
        aboveRequests();
        requests.clear();
    }

private:
    void setWindow(Window on, const char* property, Window value)
    {
        XChangeProperty(display, on, atom(property), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display, False);
    }

    Display* display = nullptr;
    Window root = 0;
    Window check = 0;
    QList<long> requests;
};

// The bounds the listener reports for a window of the fake manager: its
// place widened by the frame extents 2, 3, 20, 4.
QRect decorated(QRect geometry)
{
    return geometry.adjusted(-2, -20, 3, 4);
}

} // namespace

class TestOverlayX11 : public QObject
{
    Q_OBJECT

private slots:
    void followsWindowOfAnotherProgram();
    void unsupportedGivesError_data();
    void unsupportedGivesError();
    void clickOnNothingEndsTheWait();
};

void TestOverlayX11::followsWindowOfAnotherProgram()
{
    FakeWindowManager wm;
    QVERIFY(wm.isValid());
    wm.announce(true);

    QWidget main;
    main.setGeometry(700, 500, 300, 200);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    OverlayHandler handler(nullptr, main.winId());
    QSignalSpy found(&handler, &OverlayHandler::foundOverlayWindow);
    QSignalSpy moved(&handler, &OverlayHandler::windowGeometryChanged);
    QSignalSpy focus(&handler, &OverlayHandler::windowFocusChanged);
    QSignalSpy minimized(&handler, &OverlayHandler::windowMinimized);
    QSignalSpy destroyed(&handler, &OverlayHandler::windowDestroyed);
    QSignalSpy errors(&handler, &OverlayHandler::errorEncountered);
    QCoreApplication::processEvents();
    QCOMPARE(errors.size(), 0);
    wm.forgetRequests();

    // Our own windows are never taken: the main window, and another window
    // of this process.
    wm.activate(Window(main.winId()));
    const Window ours = wm.createWindow(QRect(10, 10, 100, 100), long(getpid()), QByteArrayLiteral("own\0Own\0"));
    wm.activate(ours);

    const QRect place(300, 200, 400, 300);
    const Window target =
        wm.createWindow(place, long(getpid()) + 1, QByteArrayLiteral("xterm\0XTerm\0"));
    wm.activate(target);
    QVERIFY(found.wait(10000));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().at(0).toString(), QStringLiteral("XTerm"));
    QCOMPARE(found.first().at(1).toRect(), decorated(place));
    QTRY_COMPARE(moved.size(), 1);
    QCOMPARE(moved.last().at(0).toRect(), decorated(place));
    QVERIFY(handler.isAbove());

    // Moves.
    wm.move(target, QPoint(350, 260));
    QTRY_VERIFY_WITH_TIMEOUT(moved.last().at(0).toRect() == decorated(QRect(350, 260, 400, 300)), 10000);

    // Another program, then our own window: the target's program lost the
    // focus once; another window of its program brings it back.
    const Window other = wm.createWindow(QRect(20, 20, 100, 100), 0, QByteArrayLiteral("other\0Other\0"));
    wm.activate(other);
    QVERIFY(focus.wait(10000));
    QCOMPARE(focus.last().at(0).toBool(), false);
    wm.activate(Window(main.winId()));
    const Window sibling =
        wm.createWindow(QRect(30, 30, 100, 100), long(getpid()) + 1, QByteArrayLiteral("xterm\0XTerm\0"));
    wm.activate(sibling);
    QVERIFY(focus.wait(10000));
    QCOMPARE(focus.size(), 2);
    QCOMPARE(focus.last().at(0).toBool(), true);
    QCOMPARE(found.size(), 1);

    // The above state was asked for on changes only: on taking, off on
    // losing the focus, on again.
    QTRY_COMPARE_WITH_TIMEOUT(wm.aboveRequests(), (QList<long>{1, 0, 1}), 10000);

    // Hiding and showing again.
    wm.setHidden(target, true);
    QVERIFY(minimized.wait(10000));
    const int movesBefore = moved.size();
    wm.setHidden(target, false);
    QTRY_VERIFY_WITH_TIMEOUT(moved.size() > movesBefore, 10000);
    QCOMPARE(focus.last().at(0).toBool(), true);

    // Closing.
    wm.destroy(target);
    QVERIFY(destroyed.wait(10000));
    QCOMPARE(errors.size(), 0);
}

void TestOverlayX11::unsupportedGivesError_data()
{
    QTest::addColumn<int>("manager");
    QTest::newRow("no manager") << 0;
    QTest::newRow("no active window") << 1;
    QTest::newRow("stale check window") << 2;
}

void TestOverlayX11::unsupportedGivesError()
{
    QFETCH(int, manager);
    FakeWindowManager wm;
    QVERIFY(wm.isValid());
    if (manager == 1)
        wm.announce(false);
    else if (manager == 2)
        wm.announce(true, true);

    QWidget main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    OverlayHandler handler(nullptr, main.winId());
    QSignalSpy errors(&handler, &OverlayHandler::errorEncountered);
    QVERIFY(errors.wait(10000));
    const Error error = errors.first().at(0).value<Error>();
    QCOMPARE(error.code().key(), "overlayerr");
    QCOMPARE(error.subErrors().first().code().key(), "overlayunsupported");
}

void TestOverlayX11::clickOnNothingEndsTheWait()
{
    // A click on the desktop, or through XWayland on a Wayland window,
    // leaves no X11 window active.
    FakeWindowManager wm;
    QVERIFY(wm.isValid());
    wm.announce(true);
    QWidget main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    wm.activate(Window(main.winId()));

    OverlayHandler handler(nullptr, main.winId());
    QSignalSpy found(&handler, &OverlayHandler::foundOverlayWindow);
    QSignalSpy errors(&handler, &OverlayHandler::errorEncountered);

    // Passing through none on the way to a window is no such click.
    wm.activate(Window(0));
    const Window target = wm.createWindow(QRect(300, 200, 400, 300), long(getpid()) + 1,
                                          QByteArrayLiteral("xterm\0XTerm\0"));
    wm.activate(target);
    QVERIFY(found.wait(10000));
    QTest::qWait(600);
    QCOMPARE(errors.size(), 0);

    OverlayHandler waiting(nullptr, main.winId());
    QSignalSpy waitingErrors(&waiting, &OverlayHandler::errorEncountered);
    wm.activate(Window(main.winId()));
    wm.activate(Window(0));
    QVERIFY(waitingErrors.wait(10000));
    const Error error = waitingErrors.first().at(0).value<Error>();
    QCOMPARE(error.code().key(), "overlayerr");
    QCOMPARE(error.subErrors().first().code().key(), "overlaynothing");
}

QTEST_MAIN(TestOverlayX11)
#include "tst_overlay_x11.moc"
