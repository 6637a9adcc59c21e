/*
 * Drives a real GraphicsView with simulated presses, drags and one-shot commands, then checks
 * which item ids are selected and how many undo groups were made. Each test builds its own
 * ViewFixture, so no selection or command history carries over between tests. Helpers fill the
 * scene with a row of items or a group, convert scene points to the global positions that the
 * select calls take, and issue hover, begin, update and end in the order of a mouse gesture. Later
 * tests call align, sort, resize, depth, delete and pack commands directly and read f.commands for
 * the outcome.
 */
#include "testutil_view.h"

#include "app/commands/depthchangecommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/itemlistutils.h"

#include <QRubberBand>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Clicks and rubber bands on the canvas, and the one-shot commands on the
// selection.
class TestViewSelection : public QObject
{
    Q_OBJECT

private slots:
    void pressOnEmptyCanvasClears();
    void pressOnItemSelectsOnlyIt();
    void clickNarrowsMultipleSelection();
    // Qt Test runs a slot named with the _data suffix first, then calls the slot of the plain name
    // once for each row it added.
    void continuousClickToggles_data();
    void continuousClickToggles();
    void rectangleFollowsBand();
    void rectangleSelectsClosedGroupWhole();
    void rectangleInsideOpenGroupStaysInside();
    void rectangleSkipsLockedItems();
    void zeroWidthBandStillQueries();
    void activateSelectedImages_data();
    void activateSelectedImages();
    void selectAll_data();
    void selectAll();
    void alignArrangesTopLevelWithoutSelection();
    void tooFewPackableItemsMakeNoCommand();
    void sortOrderToggles();
    void normalizeUsesSource();
    void deleteAndDepth();
    void packAll();
    void packWithoutViewHeight();
};

namespace {
// The result depends on the view's current scroll and zoom, so take it just before use: a position
// kept from before a fitting or a resize would point at another scene spot.
QPointF global(ViewFixture& f, QPointF scenePoint)
{
    return QPointF(f.view->mapToGlobal(f.view->mapFromSceneF(scenePoint)));
}

// All three points are given in scene coordinates and converted here. The begin point must stay
// the same through one drag, while each update passes the last current point as the previous one.
Action::ContinuousUpdateData dragData(ViewFixture& f, QPointF from, QPointF previous, QPointF to)
{
    Action::ContinuousUpdateData data;
    data.beginPos = global(f, from);
    data.previousPos = global(f, previous);
    data.currentPos = global(f, to);
    return data;
}

// The pointer hovers the scene point, as a mouse move would report it.
void hover(ViewFixture& f, QPointF scenePoint)
{
    // This call takes view coordinates, unlike selectBegin and the drag data, which take global
    // ones.
    f.view->updateActionStates(f.view->mapFromSceneF(scenePoint), Qt::NoModifier);
}

// Begin, previous and current are the same point and no update comes between, so the release
// counts as a click and not as the end of a band.
void click(ViewFixture& f, QPointF at)
{
    hover(f, at);
    f.view->selectBegin(global(f, at), nullptr);
    f.view->selectEnd(dragData(f, at, at, at), nullptr);
}

// Leaves the drag open after one update. The caller can go on with selectUpdate from the same
// start point, or finish with selectEnd.
void band(ViewFixture& f, QPointF from, QPointF to)
{
    hover(f, from);
    f.view->selectBegin(global(f, from), nullptr);
    f.view->selectUpdate(dragData(f, from, from, to));
}

// Sorted, so that comparisons don't depend on the order in which the scene returns its selected
// items.
QList<qint64> selectedIds(ViewFixture& f)
{
    QList<qint64> ids = graphicsItemsToId(f.scene->selectedItems());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Three 100 x 100 items in a row, 1 at x 0, 2 at x 200, 3 at x 400.
void addRow(ViewFixture& f)
{
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(200, 0));
    f.addItem(3, QRectF(0, 0, 100, 100), QPointF(400, 0));
    // Lets events queued by the additions run before the test acts on the items.
    QCoreApplication::processEvents();
}

// A group 10 with children 11 at (0, 0) and 12 at (200, 0), and a free item
// 20 at (0, 300).
GraphicsGroupItem* addGroup(ViewFixture& f, GraphicsGroupItem::LockMode mode)
{
    auto* group = new GraphicsGroupItem();
    group->setId(10);
    group->setLockMode(mode);
    auto* first = new TestItem(11);
    first->setParentItem(group);
    auto* second = new TestItem(12);
    second->setParentItem(group);
    second->setPos(QPointF(200, 0));
    // Comes after both children are parented and placed, so that the group's bounds are taken from
    // their final positions.
    group->updateBounds();
    auto* free = new TestItem(20);
    free->setPos(QPointF(0, 300));
    f.scene->addItems({group, free}, false);
    f.scene->updateSceneRect();
    QCoreApplication::processEvents();
    return group;
}
} // namespace

void TestViewSelection::pressOnEmptyCanvasClears()
{
    ViewFixture f;
    addRow(f);
    f.scene->getById(1)->setSelected(true);
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    QSignalSpy finished(f.view, &GraphicsView::updateFinished);
    // x 150 lies in the gap between item 1, which ends at 100, and item 2, which starts at 200.
    hover(f, QPointF(150, 50));
    f.view->selectBegin(global(f, QPointF(150, 50)), nullptr);
    QVERIFY(f.scene->selectedItems().isEmpty());
    f.view->selectEnd(dragData(f, QPointF(150, 50), QPointF(150, 50), QPointF(150, 50)), nullptr);
    QVERIFY(f.scene->selectedItems().isEmpty());
    // Press and release together make one update: one start matched by one finish.
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
}

void TestViewSelection::pressOnItemSelectsOnlyIt()
{
    ViewFixture f;
    addRow(f);
    f.scene->getById(1)->setSelected(true);
    hover(f, QPointF(250, 50));
    // There is no release here: pressing an unselected item replaces the selection at once, so
    // that a drag starting now would move only item 2.
    f.view->selectBegin(global(f, QPointF(250, 50)), nullptr);
    QCOMPARE(selectedIds(f), QList<qint64>{2});
}

void TestViewSelection::clickNarrowsMultipleSelection()
{
    ViewFixture f;
    addRow(f);
    for (qint64 id : {1, 2, 3})
        f.scene->getById(id)->setSelected(true);
    hover(f, QPointF(250, 50));
    f.view->selectBegin(global(f, QPointF(250, 50)), nullptr);
    // Still all three at the press, so that a drag would move them all.
    QCOMPARE(selectedIds(f), (QList<qint64>{1, 2, 3}));
    // The release without movement is what reduces the selection to the item under the pointer.
    f.view->selectEnd(dragData(f, QPointF(250, 50), QPointF(250, 50), QPointF(250, 50)), nullptr);
    QCOMPARE(selectedIds(f), QList<qint64>{2});
}

void TestViewSelection::continuousClickToggles_data()
{
    QTest::addColumn<bool>("selectedBefore");
    QTest::newRow("selected") << true;
    QTest::newRow("unselected") << false;
}

void TestViewSelection::continuousClickToggles()
{
    QFETCH(bool, selectedBefore);
    ViewFixture f;
    addRow(f);
    f.scene->getById(1)->setSelected(true);
    f.scene->getById(2)->setSelected(selectedBefore);
    const QPointF at(250, 50);
    hover(f, at);
    // The press alone changes nothing; the item flips at the release. Item 1 stays selected in
    // both rows, since this kind of click adds to or takes from the selection instead of replacing
    // it.
    f.view->continuousSelectBegin(global(f, at), nullptr);
    QCOMPARE(f.scene->getById(2)->isSelected(), selectedBefore);
    f.view->continuousSelectEnd(dragData(f, at, at, at), nullptr);
    QCOMPARE(f.scene->getById(2)->isSelected(), !selectedBefore);
    QVERIFY(f.scene->getById(1)->isSelected());
}

void TestViewSelection::rectangleFollowsBand()
{
    ViewFixture f;
    addRow(f);
    const QPointF from(-20, -20);
    // The band spans x -20 to 250 and so covers only half of item 2, which runs from 200 to 300.
    // Touching an item is enough to select it.
    band(f, from, QPointF(250, 50));
    QCOMPARE(selectedIds(f), (QList<qint64>{1, 2}));
    f.view->selectUpdate(dragData(f, from, QPointF(250, 50), QPointF(450, 50)));
    QCOMPARE(selectedIds(f), (QList<qint64>{1, 2, 3}));
    // Shrinking deselects what the band no longer touches.
    f.view->selectUpdate(dragData(f, from, QPointF(450, 50), QPointF(50, 50)));
    QCOMPARE(selectedIds(f), QList<qint64>{1});
    f.view->selectEnd(dragData(f, from, QPointF(50, 50), QPointF(50, 50)), nullptr);
    QCOMPARE(selectedIds(f), QList<qint64>{1});
}

void TestViewSelection::rectangleSelectsClosedGroupWhole()
{
    ViewFixture f;
    addGroup(f, GraphicsGroupItem::LockMode::Closed);
    // Starts outside the group and ends over child 11. The selection reports the closed group 10
    // in place of the child that was touched.
    const QPointF from(-40, 120);
    band(f, from, QPointF(50, 50));
    QCOMPARE(selectedIds(f), QList<qint64>{10});
    f.view->selectEnd(dragData(f, from, QPointF(50, 50), QPointF(50, 50)), nullptr);

    // With a child selected, its siblings can be selected one by one.
    f.scene->clearSelection();
    f.scene->getById(11)->setSelected(true);
    // Started on the group's background, between its children.
    const QPointF inside(150, 50);
    f.view->continuousSelectBegin(global(f, inside), nullptr);
    f.view->selectUpdate(dragData(f, inside, inside, QPointF(250, 50)));
    QVERIFY(f.scene->getById(12)->isSelected());
    QVERIFY(!f.scene->getById(10)->isSelected());
}

void TestViewSelection::rectangleInsideOpenGroupStaysInside()
{
    ViewFixture f;
    addGroup(f, GraphicsGroupItem::LockMode::Open);
    // Starts on the group's background between its children.
    const QPointF from(150, 50);
    // The band from (150, 50) to (50, 420) spans x 50 to 150 and y 50 to 420, so it touches child
    // 11 and also the free item 20 below the group. Group 10, on whose background the drag began,
    // is not selected itself. It is remembered as the start group until the release, which resets
    // it to null.
    f.view->continuousSelectBegin(global(f, from), nullptr);
    QCOMPARE(f.view->getSelectStartGroup(), f.scene->getById(10));
    f.view->selectUpdate(dragData(f, from, from, QPointF(50, 420)));
    QCOMPARE(selectedIds(f), (QList<qint64>{11, 20}));
    f.view->continuousSelectEnd(dragData(f, from, QPointF(50, 420), QPointF(50, 420)), nullptr);
    QCOMPARE(f.view->getSelectStartGroup(), nullptr);
    QCOMPARE(selectedIds(f), (QList<qint64>{11, 20}));
}

void TestViewSelection::rectangleSkipsLockedItems()
{
    ViewFixture f;
    addRow(f);
    f.scene->getById(2)->setLocked(true);
    // The band reaches all three items, so only the lock explains why 2 is absent.
    band(f, QPointF(-20, -20), QPointF(450, 50));
    QCOMPARE(selectedIds(f), (QList<qint64>{1, 3}));
}

void TestViewSelection::zeroWidthBandStillQueries()
{
    ViewFixture f;
    addRow(f);
    // The band is a vertical line at x 50 that enters item 1 at y 0. A QRectF of width 0
    // intersects nothing, so used unchanged it would select no item.
    band(f, QPointF(50, -20), QPointF(50, 50));
    QCOMPARE(selectedIds(f), QList<qint64>{1});
}

void TestViewSelection::activateSelectedImages_data()
{
    QTest::addColumn<bool>("activate");
    QTest::addColumn<bool>("tied");
    // The number of undo groups that a single click should leave behind.
    QTest::addColumn<int>("steps");
    QTest::newRow("on") << true << false << 1;
    QTest::newRow("off") << false << false << 0;
    // A pasted copy keeps its original's value and stands in front of it:
    // selecting it raises nothing, so it makes no undo step.
    QTest::newRow("on, in front of an equal value") << true << true << 0;
}

void TestViewSelection::activateSelectedImages()
{
    QFETCH(bool, activate);
    QFETCH(bool, tied);
    QFETCH(int, steps);
    ViewFixture f;
    addRow(f);
    f.view->setActivateSelectedImages(activate);
    QPointF at(50, 50);
    qint64 id = 1;
    if (tied) {
        auto* copy = new TestItem(4, QRectF(0, 0, 100, 100));
        copy->setPos(QPointF(0, 300));
        // Takes the same z value as item 3 but is added after it, so it is stacked in front of its
        // equal. It sits at (0, 300), which makes (50, 350) its centre.
        copy->setZValue(f.scene->getById(3)->zValue());
        f.scene->addItem(copy, false);
        f.scene->updateSceneRect();
        QCoreApplication::processEvents();
        at = QPointF(50, 350);
        id = 4;
    }
    // Item 1 is below the others: selecting it brings it up.
    click(f, at);
    QCOMPARE(selectedIds(f), QList<qint64>{id});
    QCOMPARE(f.commands.groupCount(), steps);
    // With no step expected there is no group 0 to look into.
    if (steps)
        QVERIFY(dynamic_cast<DepthChangeCommand*>(f.commands.groupAt(0).commandList().first()));
}

void TestViewSelection::selectAll_data()
{
    QTest::addColumn<int>("lockMode");
    QTest::addColumn<QList<qint64>>("expected");
    // With child 11 selected in a closed group, selecting all stays among its siblings and leaves
    // out both the group and item 20. In an open group it takes everything, the group included.
    QTest::newRow("closed") << int(GraphicsGroupItem::LockMode::Closed) << QList<qint64>{11, 12};
    QTest::newRow("open") << int(GraphicsGroupItem::LockMode::Open) << QList<qint64>{10, 11, 12, 20};
}

void TestViewSelection::selectAll()
{
    QFETCH(int, lockMode);
    QFETCH(QList<qint64>, expected);
    ViewFixture f;
    addGroup(f, GraphicsGroupItem::LockMode(lockMode));
    f.scene->getById(11)->setSelected(true);
    f.view->selectAll();
    QCOMPARE(selectedIds(f), expected);
}

void TestViewSelection::alignArrangesTopLevelWithoutSelection()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100), QPointF(0, 0));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(200, 300));
    // Nothing is selected, so the command falls back to the top-level items. They start at x 0 and
    // 200 and must end on one x, within a single undo group.
    f.view->alignSelectionLeft();
    QCOMPARE(f.commands.groupCount(), 1);
    QCOMPARE(f.scene->getById(1)->worldPos().x(), f.scene->getById(2)->worldPos().x());
}

void TestViewSelection::tooFewPackableItemsMakeNoCommand()
{
    ViewFixture f;
    // One selected item is a selection, so there is no fallback to all items as there is with
    // none. Item 2 is not drawn in, and each command returns before it announces an update.
    f.addItem(1, QRectF(0, 0, 100, 100))->setSelected(true);
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(200, 300));
    QSignalSpy started(f.view, &GraphicsView::updateStarted);
    f.view->alignSelectionLeft();
    f.view->packSelection();
    f.view->setSelectionSameWidth();
    QCOMPARE(f.commands.groupCount(), 0);
    QCOMPARE(started.count(), 0);
}

void TestViewSelection::sortOrderToggles()
{
    ViewFixture f;
    TestItem* b = f.addItem(1, QRectF(0, 0, 100, 100), QPointF(0, 0));
    b->setName(QStringLiteral("b"));
    TestItem* a = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    a->setName(QStringLiteral("a"));
    QCOMPARE(f.view->getNextSortOrder(), Qt::AscendingOrder);
    // Item 2 carries the name "a", so ascending order moves it from x 300 to the left of item 1.
    // Each sort then flips the order that the next one will use.
    f.view->alignSelectionSortName();
    QVERIFY(a->worldPos().x() < b->worldPos().x());
    QCOMPARE(f.view->getNextSortOrder(), Qt::DescendingOrder);
    f.view->alignSelectionSortName();
    QVERIFY(b->worldPos().x() < a->worldPos().x());
    QCOMPARE(f.view->getNextSortOrder(), Qt::AscendingOrder);
    // Sorting by path shares the toggle with sorting by name: it uses up the ascending turn and
    // leaves descending next.
    f.view->alignSelectionSortPath();
    QCOMPARE(f.view->getNextSortOrder(), Qt::DescendingOrder);
    // Anything else in between starts over ascending.
    a->setSelected(true);
    b->setSelected(true);
    // The selection change has to reset the order, which was descending. Without the reset the
    // next sort would put "b" on the left again.
    QCoreApplication::processEvents();
    QCOMPARE(f.view->getNextSortOrder(), Qt::AscendingOrder);
    f.view->alignSelectionSortName();
    QVERIFY(a->worldPos().x() < b->worldPos().x());
}

void TestViewSelection::normalizeUsesSource()
{
    ViewFixture f;
    TestItem* small = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* large = f.addItem(2, QRectF(0, 0, 300, 300), QPointF(400, 0));
    // An item without width has no factor that could bring it to the common width; dividing by 0
    // would spoil its transform. It must keep its position and an invertible transform while the
    // other two are scaled.
    TestItem* empty = f.addItem(3, QRectF(0, 0, 0, 0), QPointF(800, 0));
    f.view->setSelectionSameWidth();
    QCOMPARE(f.commands.groupCount(), 1);
    QVERIFY(qAbs(small->worldBoundingRect().width() - large->worldBoundingRect().width()) < 1e-6);
    QVERIFY(empty->worldTransform().isInvertible());
    QCOMPARE(empty->worldPos(), QPointF(800, 0));
    // One undo takes the whole resize back, as it was recorded as one group.
    f.commands.undo();
    QCOMPARE(small->worldBoundingRect().width(), 100.0);

    // From the first item: the others take its size.
    f.setting(QStringLiteral("General Settings"), QStringLiteral("NormalizeSizeSource"))->set(1);
    small->setSelected(true);
    large->setSelected(true);
    f.view->setSelectionSameWidth();
    // The large item shrinks from 300 to 100, a factor of 1/3 that floating point can't hold
    // exactly, hence the tolerance.
    QVERIFY(qAbs(large->worldBoundingRect().width() - 100.0) < 1e-6);
    QVERIFY(qAbs(small->worldBoundingRect().width() - 100.0) < 1e-6);
}

void TestViewSelection::deleteAndDepth()
{
    ViewFixture f;
    addRow(f);
    // Nothing is selected yet, so neither command may leave an undo step.
    f.view->deleteSelection();
    f.view->sendToFront();
    QCOMPARE(f.commands.groupCount(), 0);
    f.scene->getById(1)->setSelected(true);
    f.view->sendToFront();
    QCOMPARE(f.commands.groupCount(), 1);
    // Item 1 is already in front, so raising it again adds no step and the count stays at 1.
    f.view->sendToFront();
    QCOMPARE(f.commands.groupCount(), 1);
    f.view->deleteSelection();
    QCOMPARE(f.commands.groupCount(), 2);
    QVERIFY(!f.scene->getById(1));
}

void TestViewSelection::packAll()
{
    ViewFixture f;
    // An empty scene gives nothing to pack or to fit: no command is made and the view keeps its
    // identity transform.
    f.view->packAll();
    QCoreApplication::processEvents();
    QCOMPARE(f.commands.groupCount(), 0);
    QCOMPARE(f.view->transform(), QTransform());

    f.addItem(1, QRectF(0, 0, 1000, 1000), QPointF(-3000, 0));
    f.addItem(2, QRectF(0, 0, 1000, 1000), QPointF(3000, 2000));
    f.view->packAll();
    QCOMPARE(f.commands.groupCount(), 1);
    // The view is checked only after the event loop has run. The margin of one scene unit on each
    // side absorbs rounding in the fit.
    QCoreApplication::processEvents();
    const QRectF visible = f.view->visibleSceneRect().adjusted(-1, -1, 1, 1);
    QVERIFY(visible.contains(f.scene->sceneRect()));
}

void TestViewSelection::packWithoutViewHeight()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(500, 500));
    // With a height of 0, a width-to-height ratio of this view would divide by zero. The pack must
    // still make its command and give every item a finite position, since an infinite or NaN
    // coordinate would spread into the scene's bounds.
    f.view->setGeometry(0, 0, 800, 0);
    f.view->packSelection();
    QCOMPARE(f.commands.groupCount(), 1);
    for (GraphicsItem* item : f.scene->items()) {
        const QPointF p = item->worldPos();
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
}

// Supplies a main with a QApplication, which the widgets in the tests need. The moc output is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestViewSelection)
#include "tst_viewselection.moc"
