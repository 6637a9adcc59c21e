/*
 * Calls the view's edit handlers directly with made-up pointer positions and checks the running
 * command, the item transforms and the undo stack. A begin call gives the view a current
 * TransformCommand, update calls feed it, and an end call without a next action closes it as one
 * undo group. An end call that names a next action either hands the same command to the following
 * begin or closes it, depending on the kind of edit that follows. The later tests break into a
 * drag with undo, redo, delete or clear, and the pointer calls that still arrive must then change
 * nothing. Every test has its own ViewFixture, so no state carries over.
 */
#include "testutil_viewinput.h"

#include "app/commands/movecommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/scene/graphicsgroupitem.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// The view's slot of the running interactive edit: one drag, one undo step.
class TestViewTransform : public QObject
{
    Q_OBJECT

private slots:
    void dragIsOneStep();
    void pressWithoutMovementLeavesNoStep();
    void snapSwitchKeepsOneStep();
    void moveThenRotateIsTwoSteps();
    void rotateSnapSwitchKeepsOneStep();
    void dropIntoGroup();
    // Qt Test pairs a data function with its test by name, so the two have to be renamed together.
    void refusedDropTargets_data();
    void refusedDropTargets();
    void snappedMoveNeverRegroups();
    void oneShotFlip();
    void pinchScalesSelection_data();
    void pinchScalesSelection();
    void undoDuringDrag();
    void redoDuringDrag();
    void deleteDuringDrag();
    void clearDuringDrag();
    void pointerOnPivot();
};

using namespace viewtest;

namespace {
// Looks at the six affine values and leaves out the projective ones. A single NaN or infinity
// among them would spread to every point mapped through the transform.
bool finite(const QTransform& t)
{
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// A free item 1 at (0, 0) and, away from it, an open group 10 with child 11
// at (400, 0); every item 100 x 100.
struct DropScene
{
    // Plain pointers for the tests to use while the fixture's scene holds the items; nothing is
    // deleted here.
    TestItem* item = nullptr;
    GraphicsGroupItem* group = nullptr;
    TestItem* child = nullptr;

    explicit DropScene(ViewFixture& f)
    {
        item = new TestItem(1);
        group = new GraphicsGroupItem();
        group->setId(10);
        group->setLockMode(GraphicsGroupItem::LockMode::Open);
        child = new TestItem(11);
        child->setParentItem(group);
        // The group itself is not moved, so (400, 0) is the child's place in the group and in the
        // scene alike, and (450, 50) is the child's centre.
        child->setPos(QPointF(400, 0));
        group->updateBounds();
        f.scene->addItems({item, group}, false);
        // The scene rect and any queued events are settled here, before a test turns scene points
        // into global ones.
        f.scene->updateSceneRect();
        QCoreApplication::processEvents();
    }
};
} // namespace

void TestViewTransform::dragIsOneStep()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);

    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    QVERIFY(dynamic_cast<MoveCommand*>(f.view->getCurrentTransformCommand()));
    // After the fixture come the point where the drag began, the previous point and the current
    // one. Every call therefore starts from the point where the one before it stopped.
    f.view->moveUpdate(dragData(f, start, start, QPointF(80, 50)));
    f.view->moveUpdate(dragData(f, start, QPointF(80, 50), QPointF(120, 90)));
    // The pointer went from (50, 50) to (120, 90), and the item by the same (70, 40).
    QCOMPARE(item->worldPos(), QPointF(70, 40));
    // The command reaches the undo stack when the drag ends, not while it runs.
    QCOMPARE(f.commands.groupCount(), 0);
    // The end repeats the last point and so adds no movement; the null action means that no other
    // edit follows.
    f.view->moveEnd(dragData(f, start, QPointF(120, 90), QPointF(120, 90)), nullptr);

    QVERIFY(!f.view->getCurrentTransformCommand());
    QCOMPARE(f.commands.groupCount(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    // A single undo takes back both updates together.
    f.commands.undo();
    QCOMPARE(item->worldPos(), QPointF(0, 0));
    f.commands.redo();
    QCOMPARE(item->worldPos(), QPointF(70, 40));
}

void TestViewTransform::pressWithoutMovementLeavesNoStep()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100))->setSelected(true);
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    const QPointF at(50, 50);
    f.view->moveBegin(global(f, at), nullptr);
    f.view->moveEnd(dragData(f, at, at, at), nullptr);
    QCOMPARE(f.commands.groupCount(), 0);
    // The command without effect is dropped, but the two signals still come as a pair, so a
    // listener that reacted to the start also gets its finish.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestViewTransform::snapSwitchKeepsOneStep()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    Action* move = viewAction(f, "Move Item");
    Action* axis = viewAction(f, "Axis Snapped Move Item");
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    // Kept to compare identity: the same pointer after a switch means that the view went on with
    // its command instead of making a new one.
    TransformCommand* command = f.view->getCurrentTransformCommand();
    f.view->moveUpdate(dragData(f, start, start, QPointF(70, 60)));
    // Shift pressed in mid-drag.
    f.view->moveEnd(dragData(f, start, QPointF(70, 60), QPointF(70, 60)), axis);
    // The two calls describe one switch from both sides: the end names the action that follows,
    // the begin names the one that came before. As both are moves, the command is carried over and
    // just its snap mode changes.
    f.view->moveAxisSnappedBegin(global(f, QPointF(70, 60)), move);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QCOMPARE(static_cast<MoveCommand*>(command)->getSnapMode(), MoveCommand::AxisSnap);
    f.view->transformCommandUpdate(dragData(f, start, QPointF(70, 60), QPointF(150, 65)));
    // Released again.
    f.view->moveEnd(dragData(f, start, QPointF(150, 65), QPointF(150, 65)), move);
    f.view->moveBegin(global(f, QPointF(150, 65)), axis);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QCOMPARE(static_cast<MoveCommand*>(command)->getSnapMode(), MoveCommand::NoSnap);
    // Without a next action the drag ends for good, and all three stretches become one group.
    f.view->moveEnd(dragData(f, start, QPointF(150, 65), QPointF(150, 65)), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
    // Checks that the item moved and not where to, because one stretch was snapped and the exact
    // place is not the point here.
    QVERIFY(item->worldPos() != QPointF(0, 0));
    f.commands.undo();
    QCOMPARE(item->worldPos(), QPointF(0, 0));
}

void TestViewTransform::moveThenRotateIsTwoSteps()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    Action* move = viewAction(f, "Move Item");
    Action* rotate = viewAction(f, "Rotate");
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, QPointF(60, 50)));
    f.view->moveEnd(dragData(f, start, QPointF(60, 50), QPointF(60, 50)), rotate);
    // The end named a next action here too, but a rotation cannot go on in a MoveCommand, so the
    // move is closed at once.
    QCOMPARE(f.commands.groupCount(), 1);
    QCOMPARE(finished.count(), 1);
    f.view->rotateBegin(global(f, QPointF(60, 50)), move);
    QVERIFY(dynamic_cast<RotateCommand*>(f.view->getCurrentTransformCommand()));
    // The rotation is an edit of its own and announces itself again.
    QCOMPARE(started.count(), 2);
    f.view->transformCommandUpdate(dragData(f, start, QPointF(60, 50), QPointF(60, 120)));
    f.view->rotateEnd(dragData(f, start, QPointF(60, 120), QPointF(60, 120)), nullptr);
    QCOMPARE(f.commands.groupCount(), 2);
    QCOMPARE(finished.count(), 2);
}

void TestViewTransform::rotateSnapSwitchKeepsOneStep()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    Action* rotate = viewAction(f, "Rotate");
    Action* snapped = viewAction(f, "Snapped Rotate");
    const QPointF start(150, 50);
    f.view->rotateBegin(global(f, start), nullptr);
    TransformCommand* command = f.view->getCurrentTransformCommand();
    f.view->transformCommandUpdate(dragData(f, start, start, QPointF(150, 80)));
    f.view->rotateEnd(dragData(f, start, QPointF(150, 80), QPointF(150, 80)), snapped);
    f.view->rotateSnappedBegin(global(f, QPointF(150, 80)), rotate);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    f.view->transformCommandUpdate(dragData(f, start, QPointF(150, 80), QPointF(140, 140)));
    // Free and snapped rotation end through the same call and differ in how they begin.
    f.view->rotateEnd(dragData(f, start, QPointF(140, 140), QPointF(140, 140)), rotate);
    f.view->rotateBegin(global(f, QPointF(140, 140)), snapped);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    f.view->rotateEnd(dragData(f, start, QPointF(140, 140), QPointF(140, 140)), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
    QVERIFY(finite(item->worldTransform()));
    // No angle is pinned down; it is enough that the carried-over command left a rotation behind.
    QVERIFY(item->worldTransform() != QTransform());
}

void TestViewTransform::dropIntoGroup()
{
    ViewFixture f;
    DropScene s(f);
    s.item->setSelected(true);
    const QPointF start(50, 50);
    // 400 to the right of the start, which takes the item from (0, 0) to (400, 0), right on top of
    // child 11.
    const QPointF over(450, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, over));
    // The target is chosen and marked while dragging, so the user sees it before letting go.
    QCOMPARE(f.view->getDropTargetId(), qint64(10));
    QVERIFY(s.group->isDropTarget());
    // Read before the drop, so the comparison below uses the order the child had until then.
    const BigRational childOrder = s.child->orderValue();
    f.view->moveEnd(dragData(f, start, over, over), nullptr);

    QCOMPARE(f.view->getDropTargetId(), GraphicsItem::InvalidId);
    QVERIFY(!s.group->isDropTarget());
    QCOMPARE(s.item->parentItem(), static_cast<GraphicsItem*>(s.group));
    // The dropped item lands above the child that was already in the group.
    QVERIFY(childOrder < s.item->orderValue());
    // Changing the parent keeps the item where it was dropped in the scene: 0 + 400 across, 0
    // down.
    QCOMPARE(s.item->worldPos(), QPointF(400, 0));
    // The move and the regrouping are one step.
    QCOMPARE(f.commands.groupCount(), 1);
    f.commands.undo();
    // The null parent shows that undo takes the item out of the group as well as moving it back.
    QCOMPARE(s.item->parentItem(), nullptr);
    QCOMPARE(s.item->worldPos(), QPointF(0, 0));
}

void TestViewTransform::refusedDropTargets_data()
{
    QTest::addColumn<bool>("selectGroup");
    // Dragging a child over its own group: it already holds it.
    QTest::newRow("own group") << false;
    // Dragging a selected group: it never takes itself or its items.
    QTest::newRow("selected group") << true;
}

void TestViewTransform::refusedDropTargets()
{
    QFETCH(bool, selectGroup);
    ViewFixture f;
    DropScene s(f);
    (selectGroup ? static_cast<GraphicsItem*>(s.group) : s.child)->setSelected(true);
    // The centre of child 11, so both rows press at the same place; what differs is whether the
    // child or its group is selected.
    const QPointF start(450, 50);
    f.view->moveBegin(global(f, start), nullptr);
    // A move of (10, 10) keeps the pointer over the group, so the missing target is a refusal and
    // not a miss.
    f.view->moveUpdate(dragData(f, start, start, QPointF(460, 60)));
    QCOMPARE(f.view->getDropTargetId(), GraphicsItem::InvalidId);
    f.view->moveEnd(dragData(f, start, QPointF(460, 60), QPointF(460, 60)), nullptr);
    QCOMPARE(s.child->parentItem(), static_cast<GraphicsItem*>(s.group));
    // Just the regrouping is refused; the move itself still makes its step.
    QCOMPARE(f.commands.groupCount(), 1);
}

void TestViewTransform::snappedMoveNeverRegroups()
{
    ViewFixture f;
    DropScene s(f);
    s.item->setSelected(true);
    const QPointF start(50, 50);
    const QPointF over(450, 50);
    // The same path as in dropIntoGroup. It runs straight along the x axis, so snapping does not
    // keep the item away from the group.
    f.view->moveAxisSnappedBegin(global(f, start), nullptr);
    f.view->transformCommandUpdate(dragData(f, start, start, over));
    f.view->moveEnd(dragData(f, start, over, over), nullptr);
    QCOMPARE(s.item->parentItem(), nullptr);
    QVERIFY(!s.group->isDropTarget());
}

void TestViewTransform::oneShotFlip()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    viewAction(f, "Flip Image Horizontally")->trigger();
    QCOMPARE(f.commands.groupCount(), 1);
    // A negative m11 means mirrored left to right; m22 below says the same for top to bottom.
    QVERIFY(item->worldTransform().m11() < 0);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    // No begin or end call surrounds the action, so it has to leave the view without a running
    // command by itself.
    QVERIFY(!f.view->getCurrentTransformCommand());
    viewAction(f, "Flip Image Vertically")->trigger();
    QVERIFY(item->worldTransform().m22() < 0);
    QCOMPARE(f.commands.groupCount(), 2);
}

void TestViewTransform::pinchScalesSelection_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("changes");
    QTest::newRow("1.5") << 1.5 << true;
    QTest::newRow("0") << 0.0 << false;
    QTest::newRow("-1") << -1.0 << false;
    // Every ordered comparison with NaN is false, so it slips through a plain test for factor <= 0
    // and needs a row of its own.
    QTest::newRow("NaN") << std::nan("") << false;
}

void TestViewTransform::pinchScalesSelection()
{
    QFETCH(double, factor);
    QFETCH(bool, changes);
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    // With navigation off the pinch goes to the selection; the unchanged view transform checked
    // below confirms it.
    f.view->setNavigationEnabled(false);
    f.view->handlePinch(Qt::GestureStarted, 1.0, 1.0, QPointF(100, 100));
    QVERIFY(dynamic_cast<ScaleCommand*>(f.view->getCurrentTransformCommand()));
    f.view->handlePinch(Qt::GestureUpdated, factor, factor, QPointF(100, 100));
    QVERIFY(finite(item->worldTransform()));
    // A factor of 0 would make the determinant 0, and points could no longer be mapped back into
    // the item.
    QVERIFY(item->worldTransform().isInvertible());
    QCOMPARE(f.view->transform(), QTransform());
    f.view->handlePinch(Qt::GestureFinished, factor, 1.0, QPointF(100, 100));
    QVERIFY(!f.view->getCurrentTransformCommand());
    // A refused factor leaves the command without effect, and it is dropped like a press without
    // movement.
    QCOMPARE(f.commands.groupCount(), changes ? 1 : 0);
    QCOMPARE(item->worldTransform() != QTransform(), changes);
}

void TestViewTransform::undoDuringDrag()
{
    ViewFixture f;
    auto* item = new TestItem(1);
    // Passing true records the add as an undo step, which gives the undo below something older
    // that it could take back by mistake.
    f.scene->addItem(item, true);
    QCOMPARE(f.commands.groupCount(), 1);
    item->setSelected(true);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, QPointF(90, 50)));
    // Ctrl+Z while dragging takes back the drag, not the add.
    f.commands.undo();
    QVERIFY(!f.view->getCurrentTransformCommand());
    QCOMPARE(finished.count(), 1);
    // Two groups with the cursor at 1: the drag was first closed as a group and then undone, so it
    // can still be redone.
    QCOMPARE(f.commands.groupCount(), 2);
    QCOMPARE(f.commands.cursorIndex(), 1);
    QCOMPARE(item->scene(), f.scene);
    QCOMPARE(item->worldPos(), QPointF(0, 0));
    // The rest of the drag changes nothing and adds no step.
    f.view->moveUpdate(dragData(f, start, QPointF(90, 50), QPointF(120, 50)));
    f.view->moveEnd(dragData(f, start, QPointF(120, 50), QPointF(120, 50)), nullptr);
    QCOMPARE(f.commands.groupCount(), 2);
    QCOMPARE(item->worldPos(), QPointF(0, 0));
    // Undoing the add now is safe: no command holds the item.
    f.commands.undo();
    QCOMPARE(f.scene->items().size(), 0);
    // The first redo brings the item back, the second repeats its move of 90 - 50 = 40.
    f.commands.redo();
    f.commands.redo();
    QCOMPARE(f.scene->items().size(), 1);
    // Looked up by id and not through the old pointer, as undoing and redoing an add need not give
    // back the same object.
    QCOMPARE(f.scene->getById(1)->worldPos(), QPointF(40, 0));
}

void TestViewTransform::redoDuringDrag()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, QPointF(90, 50)));
    // Even with nothing to redo, the call ends the running drag.
    f.commands.redo();
    // The drag ended as a step of its own; nothing was left to redo.
    QVERIFY(!f.view->getCurrentTransformCommand());
    // f.addItem() leaves no step, so the one group is the drag. The release that follows finds no
    // command and must not add a second.
    QCOMPARE(f.commands.groupCount(), 1);
    QCOMPARE(item->worldPos(), QPointF(40, 0));
    f.view->moveEnd(dragData(f, start, QPointF(90, 50), QPointF(90, 50)), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
}

void TestViewTransform::deleteDuringDrag()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(0, 0, 100, 100));
    item->setSelected(true);
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, QPointF(90, 50)));
    f.view->deleteSelection();
    QVERIFY(!f.view->getCurrentTransformCommand());
    // The drag is closed first and the deletion comes after it. In the other order, undoing would
    // move an item that is not in the scene.
    QCOMPARE(f.commands.groupCount(), 2);
    QCOMPARE(f.scene->items().size(), 0);
    // The pointer is still down, so the rest of the drag arrives although its item has left the
    // scene.
    f.view->moveUpdate(dragData(f, start, QPointF(90, 50), QPointF(120, 50)));
    f.view->moveEnd(dragData(f, start, QPointF(120, 50), QPointF(120, 50)), nullptr);
    QCOMPARE(f.commands.groupCount(), 2);
    f.commands.undo();
    // The first undo brings the item back where the drag had left it, the second returns it to its
    // start.
    QCOMPARE(f.scene->getById(1)->worldPos(), QPointF(40, 0));
    f.commands.undo();
    QCOMPARE(f.scene->getById(1)->worldPos(), QPointF(0, 0));
}

void TestViewTransform::clearDuringDrag()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100))->setSelected(true);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    const QPointF start(50, 50);
    f.view->moveBegin(global(f, start), nullptr);
    f.view->moveUpdate(dragData(f, start, start, QPointF(90, 50)));
    f.scene->clear();
    QVERIFY(!f.view->getCurrentTransformCommand());
    // Cutting the drag short still reports the finish, once.
    QCOMPARE(finished.count(), 1);
    f.view->moveUpdate(dragData(f, start, QPointF(90, 50), QPointF(120, 50)));
    f.view->moveEnd(dragData(f, start, QPointF(120, 50), QPointF(120, 50)), nullptr);
    // Unlike a deletion, clearing drops the running drag without a step, so no command is left for
    // items that are gone.
    QCOMPARE(f.commands.groupCount(), 0);
}

void TestViewTransform::pointerOnPivot()
{
    ViewFixture f;
    // The rectangle is centred on the item's own origin, so (200, 200) is both its position and
    // its middle. The drag starts 100 to the right of that.
    TestItem* item = f.addItem(1, QRectF(-50, -50, 100, 100), QPointF(200, 200));
    item->setSelected(true);
    const QPointF start(300, 200);
    f.view->rotateBegin(global(f, start), nullptr);
    // With the pointer exactly on the pivot, the line between them has no length and so no angle;
    // dividing by that length would give NaN.
    f.view->transformCommandUpdate(dragData(f, start, start, QPointF(200, 200)));
    QVERIFY(finite(item->worldTransform()));
    // The transform is still the plain translation from the start, which is why the release leaves
    // no step.
    QCOMPARE(item->worldTransform(), QTransform::fromTranslate(200, 200));
    f.view->rotateEnd(dragData(f, start, QPointF(200, 200), QPointF(200, 200)), nullptr);
    QCOMPARE(f.commands.groupCount(), 0);
}

QTEST_MAIN(TestViewTransform)
#include "tst_viewtransform.moc"
