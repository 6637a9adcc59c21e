// Runs under xvfb-run with the xcb platform: the frame driven by real pointer
// and key events of an X server.

#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/frames/toolwindow.h"

#include <QLabel>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeControl = 37;
constexpr unsigned keycodeQ = 24;

} // namespace

// One FakeInput serves the whole run, while the registry is rebuilt around each test function.
// QSKIP inside initTestCase skips all the tests, so none of them has to check for the X server or
// XTest again.
class TestFramesX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionRegistry> registry;
    std::unique_ptr<FakeInput> input;

    // Returns null when the window does not become active in time, so callers check the result
    // before using it. The expected positions and sizes in the tests build on the geometry set
    // here: origin 100,100 and size 400x300.
    std::unique_ptr<FramedWindow> placeholderWindow()
    {
        auto window = std::make_unique<FramedWindow>();
        auto* label = new QLabel(QStringLiteral("content"));
        window->frame->contentLayout->addWidget(label);
        window->setGeometry(100, 100, 400, 300);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X server (runs under xvfb-run)");
        input = std::make_unique<FakeInput>(20);
        if (!input->isValid())
            QSKIP("XTest is not available");
        // No compositing manager runs under Xvfb.
        QVERIFY(!BaseFrame::translucencyAvailable());
    }

    void init() { registry = std::make_unique<ActionRegistry>(); }

    void cleanup()
    {
        // Override cursors belong to the application, not to a window, so a resize test that fails
        // halfway would otherwise leave its cursor to the next test.
        clearOverrideCursors();
        registry.reset();
    }

    void moveByTheHeader()
    {
        auto window = placeholderWindow();
        QVERIFY(window);
        QWidget* header = window->frame->headerWidget();
        const QPoint grab = header->mapToGlobal(QPoint(header->width() / 2, header->height() / 2));
        // Arriving from one pixel to the left makes the server send a motion event even if the
        // pointer already rested on the grab point.
        input->moveTo(grab - QPoint(1, 0));
        input->moveTo(grab);
        QTRY_VERIFY(window->frame->overHeaderState()->compare(true));
        input->button(1, true);
        input->dragTo(grab, grab + QPoint(120, 60));
        input->button(1, false);
        // The window follows the drag exactly: 100 + 120 and 100 + 60.
        QTRY_COMPARE(window->pos(), QPoint(220, 160));
        QVERIFY(!window->frame->isMoving());
        QCOMPARE(window->size(), QSize(400, 300));
    }

    void moveWithTheRightButton()
    {
        auto window = placeholderWindow();
        QVERIFY(window);
        const QPoint grab = window->mapToGlobal(QPoint(200, 200));
        input->moveTo(grab);
        input->button(3, true);
        input->dragTo(grab, grab + QPoint(-50, 40));
        input->button(3, false);
        QTRY_COMPARE(window->pos(), QPoint(50, 140));
    }

    void resizeAtTheEdge()
    {
        auto window = placeholderWindow();
        QVERIFY(window);
        // Three pixels inside the right edge of the 400 wide window and halfway down, away from
        // the corners, so only the width can be resized.
        const QPoint edge = window->mapToGlobal(QPoint(397, 150));
        input->moveTo(edge - QPoint(20, 0));
        input->moveTo(edge);
        QTRY_VERIFY(window->frame->atResizeEdgeState()->compare(true));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        input->button(1, true);
        input->dragTo(edge, edge + QPoint(80, 30));
        input->button(1, false);
        // The drag was 80,30, but only its horizontal part counts: 400 + 80 wide, still 300 high.
        QTRY_COMPARE(window->geometry(), QRect(100, 100, 480, 300));
        QVERIFY(!window->frame->isResizing());
        // Back inside, the arrow returns.
        input->moveTo(window->mapToGlobal(QPoint(200, 150)));
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }

    void controlQCloses()
    {
        auto window = placeholderWindow();
        QVERIFY(window);
        input->moveTo(window->mapToGlobal(QPoint(200, 150)));
        input->key(keycodeControl, true);
        input->key(keycodeQ, true);
        // Both keys are released again because the server keeps key state between tests.
        input->key(keycodeQ, false);
        input->key(keycodeControl, false);
        QTRY_VERIFY(!window->isVisible());
    }

    void toolWindowTakesNoFocus()
    {
        auto window = placeholderWindow();
        QVERIFY(window);
        ToolWindow tool(window.get());
        tool.getFrame().contentLayout->addWidget(new QLabel(QStringLiteral("tool")));
        tool.resize(150, 60);
        tool.move(window->mapToGlobal(QPoint(100, 100)));
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        // Absence of activation cannot be polled for, so a late focus change gets 200 ms to show
        // up before the checks.
        QTest::qWait(200);
        QVERIFY(tool.isVisible());
        QCOMPARE(QApplication::activeWindow(), window.get());
        QVERIFY(!tool.isActiveWindow());
    }
};

QTEST_MAIN(TestFramesX11)
#include "tst_frames_x11.moc"
