/*
 * Sends synthetic mouse events through Qt's platform interface and checks what the resulting
 * gestures did to selection, positions and undo groups. mouse() delivers one event and drag()
 * strings them into a complete gesture, so the tests never call the view's move or selection
 * methods themselves.
 */
#include "testutil_view.h"

#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

// Whole gestures through the action system: a press on an item starts a
// selection, and its first movement hands the gesture to a move.
class TestViewGesture : public QObject
{
    Q_OBJECT

private slots:
    void pressAndDragMovesItem();
    void dragOnEmptyCanvasSelectsByBand();
    void dragMovesWholeSelection();
};

namespace {
// Delivered the way the platform does, so that the application's button
// state, which the action system checks, follows.
void mouse(ViewFixture& f, QEvent::Type type, QPointF scenePoint, Qt::MouseButtons held)
{
    // Static, so time keeps growing across gestures and tests. Moves are 5 ms apart; presses and
    // releases come a full second later, too slow to merge into a double click.
    static ulong stamp = 1000;
    stamp += type == QEvent::MouseMove ? 5 : 1000;
    QWidget* top = f.view->window();
    QWindow* window = top->windowHandle();
    // Platform events address the native window, so the viewport point is mapped to the top-level
    // widget first.
    const QPoint inWindow = f.view->viewport()->mapTo(top, f.view->mapFromSceneF(scenePoint).toPoint());
    QWindowSystemInterface::handleMouseEvent(window, stamp, QPointF(inWindow), QPointF(window->mapToGlobal(inWindow)),
                                             held, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, type,
                                             Qt::NoModifier);
    QCoreApplication::processEvents();
    // A second pass handles events that were posted during the first.
    QCoreApplication::processEvents();
}

void drag(ViewFixture& f, QPointF from, QPointF to)
{
    mouse(f, QEvent::MouseMove, from, Qt::NoButton);
    mouse(f, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // From (50, 50) to (90, 70) the moves stop at (60, 55), (70, 60), (80, 65) and (90, 70).
    for (int i = 1; i <= 4; ++i)
        mouse(f, QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::LeftButton);
    mouse(f, QEvent::MouseButtonRelease, to, Qt::NoButton);
}
} // namespace

void TestViewGesture::pressAndDragMovesItem()
{
    ViewFixture f;
    f.view->setActivateSelectedImages(false);
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    QCoreApplication::processEvents();
    drag(f, QPointF(50, 50), QPointF(90, 70));
    QVERIFY(item->isSelected());
    // The full distance of the drag: the movement that triggers the handover is not lost.
    QCOMPARE(item->worldPos(), QPointF(40, 20));
    QCOMPARE(f.commands.groupCount(), 1);
    QVERIFY(!f.view->getCurrentTransformCommand());
    QVERIFY(!f.actions->getActiveContinuousAction());
}

void TestViewGesture::dragOnEmptyCanvasSelectsByBand()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    QCoreApplication::processEvents();
    f.view->setActivateSelectedImages(false);
    // The band covers item 1 and ends at x = 150, well before item 2 at 300. Selecting adds no
    // undo group.
    drag(f, QPointF(-30, -30), QPointF(150, 150));
    QCOMPARE(f.scene->selectedItems().size(), 1);
    QCOMPARE(f.scene->selectedItems().first()->getId(), qint64(1));
    QCOMPARE(f.commands.groupCount(), 0);
}

void TestViewGesture::dragMovesWholeSelection()
{
    ViewFixture f;
    f.view->setActivateSelectedImages(false);
    TestItem* first = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* second = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    first->setSelected(true);
    second->setSelected(true);
    QCoreApplication::processEvents();
    drag(f, QPointF(50, 50), QPointF(70, 90));
    // Pressing an item that is already selected must not reduce the selection to it; both move by
    // (20, 40).
    QVERIFY(first->isSelected());
    QVERIFY(second->isSelected());
    QCOMPARE(first->worldPos(), QPointF(20, 40));
    QCOMPARE(second->worldPos(), QPointF(320, 40));
    QCOMPARE(f.commands.groupCount(), 1);
}

QTEST_MAIN(TestViewGesture)
#include "tst_viewgesture.moc"
