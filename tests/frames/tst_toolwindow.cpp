/*
 * Checks a ToolWindow's flags and frame, where move() puts it in relation to the pointer, the
 * screen's edges and an avoided area, and which events hide it. Each test creates its tool on the
 * stack as a child of the shared parent, so the tool is gone before cleanup() destroys the parent
 * and then the registry.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/core/screenutils.h"
#include "framework/frames/toolwindow.h"

#include <QScreen>
#include <QtTest>

class TestToolWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionRegistry> registry;
    std::unique_ptr<QWidget> parent;

private slots:
    // When a check in initTestCase() fails, Qt Test runs none of the other tests, so a different
    // screen shows up here and not as wrong positions.
    void initTestCase()
    {
        // The examples assume the first screen's area and a 16 pixel cursor.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
        QCOMPARE(cursorSizeOnScreen(QGuiApplication::primaryScreen()), QSize(16, 16));
    }

    void init()
    {
        registry = std::make_unique<ActionRegistry>();
        parent = std::make_unique<QWidget>();
        parent->setGeometry(100, 100, 300, 200);
    }

    void cleanup()
    {
        parent.reset();
        registry.reset();
    }

    void setUp()
    {
        ToolWindow tool(parent.get());
        QVERIFY(tool.isWindow());
        QVERIFY(tool.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(tool.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(tool.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(tool.getFrame().getFrameVisibility(), BaseFrame::FrameVisibility(BaseFrame::Margins));
        QVERIFY(tool.getFrame().headerWidget()->isHidden());
        QCOMPARE(tool.getFrame().resizableState()->getState(), QVariant(false));
        QCOMPARE(tool.getFrame().getHeaderText().context(), QStringLiteral("ToolWindow"));
        QCOMPARE(tool.getFrame().getHeaderText().sourceText(), QStringLiteral("Tooltip"));
    }

    void placement_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("avoid");
        QTest::addColumn<QPoint>("expected");
        // x is 500 plus the 16 pixel cursor plus 2, giving 518; y stays at the pointer.
        QTest::newRow("right of the pointer") << QPoint(500, 400) << QRect() << QPoint(518, 400);
        // 1868 + 200 would pass 1920, so x is held at 1920 - 200 = 1720 and y drops to 400 + 18 =
        // 418.
        QTest::newRow("near the right edge: below") << QPoint(1850, 400) << QRect() << QPoint(1720, 418);
        // Neither right nor below fits: x becomes 1850 - 200 - 17 = 1633, and y is held at 1080 -
        // 100 = 980.
        QTest::newRow("near the bottom right: left")
            << QPoint(1850, 1070) << QRect() << QPoint(1633, 980);
        QTest::newRow("last rows stay on screen") << QPoint(500, 1075) << QRect() << QPoint(518, 980);
        // The gap is measured from the area, not the pointer: 600 - 200 - 17 = 383.
        QTest::newRow("left of an avoided area")
            << QPoint(650, 350) << QRect(QPoint(600, 300), QPoint(799, 499)) << QPoint(383, 350);
        // The area's last column is 799, and 799 + 18 = 817.
        QTest::newRow("right of an avoided area")
            << QPoint(750, 450) << QRect(QPoint(600, 300), QPoint(799, 499)) << QPoint(817, 450);
        // No side is free, yet the tool must stay on screen: it ends at 1701 + 200 = 1901 and 961
        // + 100 = 1061.
        QTest::newRow("avoided area filling the screen")
            << QPoint(50, 50) << QRect(QPoint(0, 0), QPoint(1919, 1079)) << QPoint(1701, 961);
    }

    void placement()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, avoid);
        QFETCH(QPoint, expected);
        ToolWindow tool(parent.get());
        tool.resize(200, 100);
        // The expected positions hold only for this exact size, so a size limit must not have
        // altered it.
        QCOMPARE(tool.size(), QSize(200, 100));
        tool.setAvoidRect(avoid);
        // move() takes the pointer's position and works out the place itself, so size and avoided
        // area have to be set first.
        tool.move(pointer);
        QCOMPARE(tool.pos(), expected);
        QVERIFY(QRect(0, 0, 1920, 1080).contains(tool.geometry()));
    }

    void hiding()
    {
        ToolWindow tool(parent.get());
        tool.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tool));
        QTest::keyClick(&tool, Qt::Key_Escape);
        QVERIFY(!tool.isVisible());

        tool.show();
        QEvent activate(QEvent::WindowActivate);
        // Activating the parent hides the tool even though the tool itself received no event.
        QCoreApplication::sendEvent(parent.get(), &activate);
        QVERIFY(!tool.isVisible());

        tool.setCloseOnApplicationDeactivate(false);
        tool.show();
        QEvent deactivate(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(&tool, &deactivate);
        QVERIFY(tool.isVisible());
        tool.setCloseOnApplicationDeactivate(true);
        QCoreApplication::sendEvent(&tool, &deactivate);
        QVERIFY(!tool.isVisible());
    }
};

MIRABO_TWO_SCREEN_TEST_MAIN(TestToolWindow)
#include "tst_toolwindow.moc"
