/*
 * Exercises the scene as a whole: how it orders items and hands out z values, which signals it
 * sends, and how its id table, selection list, canvas rectangle and spatial index keep up as items
 * come, move and go. init gives each test an empty scene with its own command handler and factory.
 * Some tests attach a SignalLog once their setup is done and compare its lines with the expected
 * sequence; others count how often items are measured or read the depth of the index. Additions
 * made with true can be undone through the handler.
 */
#include "app/commands/deletecommand.h"
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "testutil_items.h"

#include <QGraphicsView>
#include <QPointer>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Whole numbers keep their denominator, so an order of 2 reads 2/1, and fractions come reduced: 1
// + 2/4 reads 3/2.
QStringList orderValues(const QList<GraphicsItem*>& items)
{
    QStringList values;
    for (const GraphicsItem* item : items)
        values << item->orderValue().toString();
    return values;
}

BigRational frac(int n, int d)
{
    return BigRational(n, BigInteger(d));
}

// Records the scene's signals as readable lines, in emission order.
class SignalLog : public QObject
{
public:
    // The connections are direct, so a line is written while the scene is still inside the
    // operation, and the order of lines is the order of the signals. Using the log as context
    // object cuts the connections when it goes out of scope, before cleanup deletes the scene.
    explicit SignalLog(GraphicsScene& scene)
    {
        auto name = [](GraphicsItem* item) { return item ? QString::number(item->getId()) : QStringLiteral("null"); };
        connect(&scene, &GraphicsScene::aboutToClear, this, [this] { lines << "aboutToClear"; });
        connect(&scene, &GraphicsScene::clearedChanged, this,
                [this](bool cleared) { lines << QString("clearedChanged %1").arg(cleared); });
        connect(&scene, &GraphicsScene::itemCountChanged, this,
                [this](int count) { lines << QString("itemCountChanged %1").arg(count); });
        connect(&scene, &GraphicsScene::itemAboutToBeAdded, this, [this, name](int index, GraphicsItem* parent) {
            lines << QString("itemAboutToBeAdded %1 %2").arg(index).arg(name(parent));
        });
        connect(&scene, &GraphicsScene::itemAdded, this,
                [this, name](GraphicsItem* item) { lines << "itemAdded " + name(item); });
        connect(&scene, &GraphicsScene::itemAboutToBeRemoved, this,
                [this, name](GraphicsItem* item) { lines << "itemAboutToBeRemoved " + name(item); });
        connect(&scene, &GraphicsScene::itemRemoved, this,
                [this, name](GraphicsItem* item) { lines << "itemRemoved " + name(item); });
        // The two move signals carry opposite ends of the move: itemAboutToMove names the index
        // and parent the item is going to, itemMoved the ones it came from.
        connect(&scene, &GraphicsScene::itemAboutToMove, this,
                [this, name](GraphicsItem* item, int index, GraphicsItem* parent) {
                    lines << QString("itemAboutToMove %1 %2 %3").arg(name(item)).arg(index).arg(name(parent));
                });
        connect(&scene, &GraphicsScene::itemMoved, this, [this, name](GraphicsItem* item, int index, GraphicsItem* parent) {
            lines << QString("itemMoved %1 %2 %3").arg(name(item)).arg(index).arg(name(parent));
        });
        connect(&scene, &GraphicsScene::itemSelected, this, [this, name](GraphicsItem* item, bool selected) {
            lines << QString("itemSelected %1 %2").arg(name(item)).arg(selected);
        });
    }

    QStringList lines;
};

// A test item that counts how often its bounds are asked for.
class CountingItem : public TestItem
{
public:
    // The counter belongs to the test and is shared by its items, so it sums the calls over the
    // whole scene. The bounds are a 10 by 10 square at the given position.
    CountingItem(qint64 id, const QPointF& position, int& asked)
        : TestItem(id, QRectF(0, 0, 10, 10))
        , asked(asked)
    {
        setPos(position);
    }
    QRectF boundingRect() const override
    {
        ++asked;
        return TestItem::boundingRect();
    }
    int& asked;
};

// Paints the scene's background as a view's repaint does.
struct BackgroundPainter : GraphicsScene
{
    // drawBackground is reached through a pointer to member named via this derived struct, which
    // is how C++ lets a protected method be named; the call then works on a plain GraphicsScene,
    // and no BackgroundPainter is ever created. The image is discarded: the tests want only the
    // effect that painting has on the scene.
    static void paint(GraphicsScene* scene)
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        QPainter painter(&image);
        (scene->*(&BackgroundPainter::drawBackground))(&painter, QRectF(0, 0, 4, 4));
    }
};

} // namespace

class TestGraphicsScene : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before and cleanup after each test function, and again for each row of a
    // data table, so no row sees items from the one before.
    void init();
    void cleanup();

    void addGivesOrderAndZValues();
    void addKeepsGivenValues();
    void addEmitsSignalsInOrder();
    void removeEmitsSignalsInOrder();
    void equalOrderValueGoesInFront();
    void itemsMovedBetweenNeighbours_data();
    void itemsMovedBetweenNeighbours();
    void moveWithinParentSignalsIndices();
    void moveToSameIndexDoesNothing();
    void moveKeepsWorldTransform();
    void moveRefusesImpossibleParents();
    void duplicateIdIsRefused();
    void duplicateIdInSubtreeIsRefused();
    void deletingAnItemUnregistersIt();
    void clearWithoutView();
    void clearResetsTheViewTransform();
    void lookups();
    void selectionKeepsOrder();
    void ordersSurviveManyRemovals();
    void sceneRectGrowsAndOptimizes();
    void itemsBoundingRectIsQtsUnion_data();
    void itemsBoundingRectIsQtsUnion();
    void sceneRectFollowsTheItemsLeft_data();
    void sceneRectFollowsTheItemsLeft();
    void isolateItems();
    void canvasColourFillsTheBackground();
    void repaintsWhileItemsArriveMeasureOnlyTheNewOnes();
    void indexGrowsWithTheItems();
    void indexStaysShallowForItemsSpanningTheScene();

private:
    CommandHandler* handler = nullptr;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    GraphicsScene* scene = nullptr;
};

void TestGraphicsScene::init()
{
    handler = new CommandHandler();
    sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
    scene = new GraphicsScene(nullptr, *handler, *sceneCommands);
}

void TestGraphicsScene::cleanup()
{
    // The scene goes before the handler it was given.
    delete scene;
    delete handler;
    // Removed items may still be waiting for a deferred delete. With no event loop running between
    // tests they would stay alive unless the events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestGraphicsScene::addGivesOrderAndZValues()
{
    QList<GraphicsItem*> items{new TestItem(1), new TestItem(2), new TestItem(3)};
    scene->addItems(items, false);
    // Order values start at 1 and rise by 1, and the z value follows the order value.
    QCOMPARE(orderValues(scene->topLevelItems()), QStringList({"1/1", "2/1", "3/1"}));
    QCOMPARE(items[0]->zValue(), 1.0);
    QCOMPARE(items[2]->zValue(), 3.0);
    QCOMPARE(scene->getHighestZValue(), 3.0);
    QVERIFY(!scene->isCleared());

    // The first child of a group gets 1, the next its sibling's value + 1.
    auto* group = new GraphicsGroupItem();
    group->setId(10);
    auto* first = new TestItem(11);
    auto* second = new TestItem(12);
    first->setParentItem(group);
    second->setParentItem(group);
    scene->addItem(group, false);
    // The top level goes on from 3 to 4, while the children of the group start at 1 again: each
    // parent numbers its own children.
    QCOMPARE(group->orderValue(), BigRational(4));
    QCOMPARE(orderValues(scene->childItems(group)), QStringList({"1/1", "2/1"}));
    QCOMPARE(scene->items().size(), 6);
    QCOMPARE(scene->getById(12), second);
}

void TestGraphicsScene::addKeepsGivenValues()
{
    scene->addItems({new TestItem(1), new TestItem(2), new TestItem(3)}, false);

    auto* high = new TestItem(4);
    high->setZValue(10);
    scene->addItem(high, false);
    QCOMPARE(scene->getHighestZValue(), 10.0);

    auto* low = new TestItem(5);
    low->setZValue(2);
    scene->addItem(low, false);
    QCOMPARE(scene->getHighestZValue(), 10.0);
    QCOMPARE(low->zValue(), 2.0);

    auto* last = new TestItem(6);
    last->setOrderValue(BigRational(9));
    scene->addItem(last, false);
    auto* seven = new TestItem(7);
    seven->setOrderValue(BigRational(7));
    scene->addItem(seven, false);
    QCOMPARE(seven->orderValue(), BigRational(7));
    // Five items with smaller orders are in front of 7, hence index 5, ahead of the 9 that was
    // added earlier. Position comes from the order value, not from the time of adding.
    QCOMPARE(scene->topLevelItems().indexOf(seven), 5);
    QCOMPARE(scene->topLevelItems().last(), last);
}

void TestGraphicsScene::addEmitsSignalsInOrder()
{
    SignalLog log(*scene);
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* child = new TestItem(2);
    child->setParentItem(group);
    scene->addItem(group, false);
    // The group is finished before its child begins, so a listener that mirrors the tree knows the
    // parent by then. The count goes up item by item, and the change of the cleared state comes
    // once, after the whole subtree.
    QCOMPARE(log.lines, QStringList({"itemAboutToBeAdded 0 null", "itemAdded 1", "itemCountChanged 1",
                                     "itemAboutToBeAdded 0 1", "itemAdded 2", "itemCountChanged 2",
                                     "clearedChanged 0"}));
}

void TestGraphicsScene::removeEmitsSignalsInOrder()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* child = new TestItem(2);
    child->setParentItem(group);
    auto* other = new TestItem(3);
    scene->addItems({group, other}, false);
    // Selected so that the removal has to deselect it first: that signal must come before the
    // removal is announced.
    group->setSelected(true);

    SignalLog log(*scene);
    // Calls Qt's own method past GraphicsScene; the signals and lists must follow all the same.
    // Afterwards the group belongs to the test until it is added again.
    scene->QGraphicsScene::removeItem(group);
    QCOMPARE(log.lines, QStringList({"itemSelected 1 0", "itemAboutToBeRemoved 1", "itemRemoved 1",
                                     "itemCountChanged 2", "itemAboutToBeRemoved 2", "itemRemoved 2",
                                     "itemCountChanged 1"}));
    QVERIFY(scene->selectedItems().isEmpty());
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({other}));
    QCOMPARE(scene->getById(2), nullptr);

    // Back in, the group brings its child along under the same values.
    scene->addItem(group, false);
    // The group comes back with the order 1 it had, so it lands in front of the other item
    // although it was added later.
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({group, other}));
    QCOMPARE(scene->childItems(group), QList<GraphicsItem*>({child}));
    QCOMPARE(scene->getById(2), child);
}

void TestGraphicsScene::equalOrderValueGoesInFront()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    scene->addItems({a, b}, false);
    auto* c = new TestItem(3);
    c->setOrderValue(BigRational(2));
    scene->addItem(c, false);
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({a, c, b}));
}

void TestGraphicsScene::itemsMovedBetweenNeighbours_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one") << 1 << QStringList({"3/2"});
    // With begin at 1 and end at 2 the gap is 1, so three items get 1 + 1/4, 1 + 2/4 and 1 + 3/4.
    // Rational arithmetic keeps these exact, where a double would run out of digits after many
    // such splits.
    QTest::newRow("three") << 3 << QStringList({"5/4", "3/2", "7/4"});
    QTest::newRow("four") << 4 << QStringList({"6/5", "7/5", "8/5", "9/5"});
}

void TestGraphicsScene::itemsMovedBetweenNeighbours()
{
    QFETCH(int, n);
    QFETCH(QStringList, expected);

    auto* begin = new TestItem(1);
    auto* end = new TestItem(2);
    scene->addItems({begin, end}, false);
    QList<GraphicsItem*> moved;
    for (int i = 0; i < n; ++i)
        moved << new TestItem(10 + i);
    scene->addItems(moved, false);
    QCOMPARE(moved.last()->orderValue(), BigRational(2 + n));

    // The i-th of n items between b and e gets b + (i+1)(e-b)/(n+1).
    const BigRational b = begin->orderValue();
    const BigRational e = end->orderValue();
    for (int i = 0; i < n; ++i)
        scene->move(moved[i], b + BigRational(i + 1) * (e - b) / BigRational(n + 1), nullptr);

    QList<GraphicsItem*> expectedOrder{begin};
    expectedOrder << moved << end;
    QCOMPARE(scene->topLevelItems(), expectedOrder);
    QCOMPARE(orderValues(moved), expected);
}

void TestGraphicsScene::moveWithinParentSignalsIndices()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    auto* c = new TestItem(3);
    scene->addItems({a, b, c}, false);
    SignalLog log(*scene);
    scene->move(a, frac(5, 2), nullptr);
    // The target index 2 is counted while the item is still in the list: it goes in front of c,
    // which is at index 2. Once a is gone from index 0 it ends at index 1. The last line gives
    // index 0, the place it left.
    QCOMPARE(log.lines, QStringList({"itemAboutToMove 1 2 null", "itemMoved 1 0 null"}));
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({b, a, c}));
    QCOMPARE(orderValues(scene->topLevelItems()), QStringList({"2/1", "5/2", "3/1"}));
}

void TestGraphicsScene::moveToSameIndexDoesNothing()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    auto* c = new TestItem(3);
    scene->addItems({a, b, c}, false);
    SignalLog log(*scene);
    // 3/2 lies between a's 1 and c's 3, so b would stay at index 1. The move then has no effect at
    // all: no signal, and the order stays 2, so a caller cannot rely on the value it asked for
    // being stored.
    scene->move(b, frac(3, 2), nullptr);
    QVERIFY(log.lines.isEmpty());
    QCOMPARE(b->orderValue(), BigRational(2));
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({a, b, c}));
}

void TestGraphicsScene::moveKeepsWorldTransform()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    group->setTransform(QTransform().translate(300, 40).rotate(30).scale(2, 2));
    auto* inner = new TestItem(2);
    inner->setParentItem(group);
    auto* loose = new TestItem(3);
    loose->setTransform(QTransform().translate(-20, 70).rotate(-10));
    scene->addItems({group, loose}, false);

    loose->setSelected(true);
    const QTransform looseWorld = loose->worldTransform();
    SignalLog log(*scene);
    // Called on an item in a scene, move sends the scene's signals and keeps its lists up to date.
    // Order 1 equals that of inner, which puts loose in front at index 0; its old place was index
    // 1 at the top level.
    loose->move(BigRational(1), group);
    QCOMPARE(log.lines, QStringList({"itemAboutToMove 3 0 1", "itemMoved 3 1 null"}));
    QCOMPARE(loose->parentItem(), group);
    QVERIFY(fuzzyEqual(loose->worldTransform(), looseWorld));
    QCOMPARE(scene->childItems(group), QList<GraphicsItem*>({loose, inner}));
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({group}));
    // A selected child moved in counts for its new parent.
    QVERIFY(group->childSelected());

    // And back out to the top level, still in place.
    const QTransform innerWorld = inner->worldTransform();
    scene->move(inner, BigRational(5), nullptr);
    QVERIFY(fuzzyEqual(inner->worldTransform(), innerWorld));
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({group, inner}));
    QCOMPARE(scene->items().size(), 3);
}

void TestGraphicsScene::moveRefusesImpossibleParents()
{
    auto* outer = new GraphicsGroupItem();
    outer->setId(1);
    auto* inner = new GraphicsGroupItem();
    inner->setId(2);
    inner->setParentItem(outer);
    scene->addItem(outer, false);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Moving an item under a parent that cannot hold it"));
    // inner lies inside outer, so the move would close a loop of parents. It is refused and leaves
    // the tree as it was, as the three checks show.
    scene->move(outer, BigRational(1), inner);
    QCOMPARE(outer->parentItem(), nullptr);
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({outer}));
    QCOMPARE(scene->childItems(outer), QList<GraphicsItem*>({inner}));
}

void TestGraphicsScene::duplicateIdIsRefused()
{
    auto* first = new TestItem(5);
    scene->addItem(first, false);
    auto* second = new TestItem(5);
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("registerItem: Assert \\(.*\\): \"Trying to register an item with an id "
                                            "that already exists!\""));
    // The refused item stays out of the scene and with the caller, and the table still answers
    // with the first holder of the id.
    scene->addItem(second, false);
    QCOMPARE(second->scene(), nullptr);
    QCOMPARE(scene->getById(5), first);
    QCOMPARE(scene->items(), QList<GraphicsItem*>({first}));
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({first}));

    // Removing the registered item leaves the table empty, and the other item
    // can then enter under the id.
    scene->QGraphicsScene::removeItem(first);
    QCOMPARE(scene->getById(5), nullptr);
    scene->addItem(second, false);
    QCOMPARE(scene->getById(5), second);
    delete first;
}

void TestGraphicsScene::duplicateIdInSubtreeIsRefused()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    scene->addItem(group, false);
    auto* taken = new TestItem(7);
    scene->addItem(taken, false);

    // A group carrying a child whose id is taken stays out altogether.
    auto* other = new GraphicsGroupItem();
    other->setId(8);
    auto* clash = new TestItem(7);
    clash->setParentItem(other);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("an id that already exists"));
    // Id 8 is free and only the child's 7 is taken. The refusal has to cover the whole subtree, or
    // 8 would be left behind in the table.
    scene->addItem(other, false);
    QCOMPARE(other->scene(), nullptr);
    QCOMPARE(clash->scene(), nullptr);
    QCOMPARE(scene->getById(8), nullptr);

    // Attaching under a parent in the scene is refused the same way.
    auto* loose = new TestItem(7);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("an id that already exists"));
    // Qt puts an item into the scene of its new parent, so attaching is a second way in. A refusal
    // here has to leave the item without the parent link as well, not just out of the table.
    loose->setParentItem(group);
    QCOMPARE(loose->parentItem(), nullptr);
    QCOMPARE(scene->getById(7), taken);
    QCOMPARE(scene->items().size(), 2);
    delete other;
    delete loose;
}

void TestGraphicsScene::deletingAnItemUnregistersIt()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* child = new TestItem(2);
    child->setParentItem(group);
    auto* other = new TestItem(3);
    scene->addItems({group, other}, false);
    child->setSelected(true);

    // The item is destroyed directly, not removed first, so the scene has to drop it and its
    // selected child from the id table, the item lists and the selection as part of the deletion.
    delete group;
    QCOMPARE(scene->items(), QList<GraphicsItem*>({other}));
    QCOMPARE(scene->getById(1), nullptr);
    QCOMPARE(scene->getById(2), nullptr);
    QVERIFY(scene->selectedItems().isEmpty());
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({other}));
}

void TestGraphicsScene::clearWithoutView()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* a = new TestItem(2);
    auto* b = new TestItem(3);
    a->setParentItem(group);
    b->setParentItem(group);
    scene->addItem(group, false);
    // The item is a QObject as well, so the pointer turns null when it is deleted; that shows the
    // deletion is deferred, not skipped.
    QPointer<GraphicsItem> watch(a);

    SignalLog log(*scene);
    scene->clear();
    // The count is 0 from the first removal on, though more items are still being reported: a
    // listener cannot count down with it. aboutToClear opens the sequence and clearedChanged
    // closes it, after the last item is gone.
    QCOMPARE(log.lines,
             QStringList({"aboutToClear", "itemAboutToBeRemoved 1", "itemRemoved 1", "itemCountChanged 0",
                          "itemAboutToBeRemoved 2", "itemRemoved 2", "itemCountChanged 0", "itemAboutToBeRemoved 3",
                          "itemRemoved 3", "itemCountChanged 0", "clearedChanged 1"}));
    QVERIFY(scene->topLevelItems().isEmpty());
    QVERIFY(scene->isEmpty());
    QCOMPARE(scene->getById(1), nullptr);
    QCOMPARE(scene->getHighestZValue(), 0.0);
    QCOMPARE(scene->getLowestZValue(), -1.0);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1, 1));

    // The removed items are deleted later, children with their group.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(watch.isNull());

    // The scene is usable again at once.
    auto* fresh = new TestItem(1);
    scene->addItem(fresh, false);
    QCOMPARE(fresh->orderValue(), BigRational(1));
    QCOMPARE(fresh->zValue(), 1.0);
}

void TestGraphicsScene::clearResetsTheViewTransform()
{
    QGraphicsView view;
    scene->setParent(&view);
    view.setScene(scene);
    view.setTransform(QTransform::fromScale(3, 3));
    scene->clear();
    QVERIFY(view.transform().isIdentity());
    // The scene was made a child of the view, which lives on the stack. Without this step the view
    // would delete the scene when the test returns, and cleanup would delete it again.
    scene->setParent(nullptr);
    view.setScene(nullptr);
}

void TestGraphicsScene::lookups()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    auto* c = new TestItem(3);
    scene->addItems({a, b, c}, false);
    // The result follows the order of the ids asked for, and the unknown 99 is left out without a
    // null in its place.
    QCOMPARE(scene->itemsFromIds({3, 99, 1}), QList<GraphicsItem*>({c, a}));
    QCOMPARE(scene->selectedItemsOrAllTopLevel(), QList<GraphicsItem*>({a, b, c}));
    QVERIFY(scene->childItems(a).isEmpty());
}

void TestGraphicsScene::selectionKeepsOrder()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* child = new TestItem(2);
    child->setParentItem(group);
    auto* other = new TestItem(3);
    other->setTransform(QTransform::fromTranslate(500, 0));
    scene->addItems({group, other}, false);

    SignalLog log(*scene);
    other->setSelected(true);
    child->setSelected(true);
    // Selection order is the order of selecting, not of stacking: item 3 was selected first.
    QCOMPARE(scene->selectedItems(), QList<GraphicsItem*>({other, child}));
    QCOMPARE(scene->selectedItemsOrAllTopLevel(), QList<GraphicsItem*>({other, child}));
    QCOMPARE(log.lines, QStringList({"itemSelected 3 1", "itemSelected 2 1"}));
    QCOMPARE(scene->selectionBounds(), QRectF(0, 0, 600, 100));
    other->setSelected(false);
    QCOMPARE(scene->selectedItems(), QList<GraphicsItem*>({child}));
}

void TestGraphicsScene::ordersSurviveManyRemovals()
{
    // Enough items that the lists are compacted while items leave, not only
    // when they are read.
    const int count = 300;
    QList<GraphicsItem*> all;
    for (int i = 0; i < count; ++i)
        all << new TestItem(i + 1);
    scene->addItems(all, false);
    for (int i = count - 1; i >= 0; --i)
        all.at(i)->setSelected(true);
    QList<GraphicsItem*> expectedSelection(all.crbegin(), all.crend());

    // Every other item leaves the selection, from the front and the back
    // alternately; the count and first entry are right at every step.
    for (int i = 0; i < count / 2; ++i) {
        // i = 0, 1, 2, 3 gives the indices 0, 298, 2, 296. After 150 rounds all even indices are
        // out and the 150 odd ones remain, with the item at 299 as first entry throughout.
        const int index = i % 2 ? count - 1 - i : i;
        if (index % 2)
            continue;
        all.at(index)->setSelected(false);
        expectedSelection.removeOne(all.at(index));
        QCOMPARE(scene->selectedCount(), int(expectedSelection.size()));
        QCOMPARE(scene->firstSelected(), expectedSelection.constFirst());
    }
    QCOMPARE(scene->selectedItems(), expectedSelection);
    // An item selected again goes to the end and not back to its old place.
    all.at(0)->setSelected(true);
    expectedSelection << all.at(0);
    QCOMPARE(scene->selectedItems(), expectedSelection);

    // Deleted items leave both lists; the rest keep the order they came in.
    QList<GraphicsItem*> expectedItems = all;
    // Takes the indices 299, 296 and so on down to 2, which is 100 items, 50 of them odd and so
    // still selected: 151 selected entries become 101.
    for (int i = count - 1; i >= 0; i -= 3) {
        expectedItems.removeOne(all.at(i));
        expectedSelection.removeOne(all.at(i));
        delete all.at(i);
    }
    QCOMPARE(scene->items(), expectedItems);
    QCOMPARE(scene->selectedItems(), expectedSelection);
    QCOMPARE(scene->selectedCount(), int(expectedSelection.size()));

    scene->clearSelection();
    QCOMPARE(scene->selectedCount(), 0);
    QCOMPARE(scene->firstSelected(), nullptr);
    QVERIFY(scene->selectedItems().isEmpty());
}

void TestGraphicsScene::sceneRectGrowsAndOptimizes()
{
    QCOMPARE(scene->optimizeCanvas(), QPointF(0, 0));
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1, 1));

    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    b->setTransform(QTransform::fromTranslate(900, 0));
    scene->addItems({a, b}, false);
    scene->updateSceneRect();
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1000, 100));

    // Growing never shrinks; optimising fits the items exactly.
    b->setPos(QPointF(200, 0));
    scene->updateSceneRect();
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1000, 100));
    QCOMPARE(scene->optimizeCanvas(), QPointF(0, 0));
    // setPos replaced the shift of 900 that setTransform had given, rather than adding to it, so
    // the right edge is at 200 + 100 = 300.
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 300, 100));
}

void TestGraphicsScene::itemsBoundingRectIsQtsUnion_data()
{
    QTest::addColumn<QTransform>("groupTransform");
    QTest::addColumn<int>("depth");
    QTest::newRow("one item") << QTransform() << 0;
    // Each level adds its shift to the one before, so the twelfth leaf sits in a group moved by
    // (-360, 540) in all.
    QTest::newRow("moved groups") << QTransform::fromTranslate(-30, 45) << 12;
    QTest::newRow("turned groups") << QTransform().rotate(17).translate(5, -8) << 12;
    QTest::newRow("scaled and sheared groups") << QTransform(1.5, 0.2, 0.1, 0.75, 3, 4) << 6;
}

void TestGraphicsScene::itemsBoundingRectIsQtsUnion()
{
    QFETCH(QTransform, groupTransform);
    QFETCH(int, depth);
    // A chain of groups, each placed by the same transform, with an item at
    // every level, beside items on the top level; what the scene reports
    // must be what QGraphicsScene reports for the same items.
    qint64 id = 1;
    auto* top = new TestItem(id++, QRectF(-10, -20, 40, 30));
    GraphicsItem* parent = nullptr;
    GraphicsItem* root = nullptr;
    for (int level = 0; level < depth; ++level) {
        auto* group = new GraphicsGroupItem();
        group->setId(id++);
        group->setTransform(groupTransform);
        if (parent)
            group->setParentItem(parent);
        else
            root = group;
        auto* leaf = new TestItem(id++, QRectF(level * 3, -level, 20 + level, 10));
        leaf->setParentItem(group);
        parent = group;
    }
    auto* far = new TestItem(id++, QRectF(0, 0, 15, 15));
    far->setPos(QPointF(700, -250));
    scene->addItems({top, far}, false);
    if (root)
        scene->addItem(root, false);

    // itemsBoundingRect is not virtual in QGraphicsScene, so the cast picks Qt's version, while
    // the comparison below calls it on the scene's own type.
    const QRectF expected = static_cast<QGraphicsScene*>(scene)->itemsBoundingRect();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(scene->itemsBoundingRect(), expected);
    scene->updateSceneRect();
    // The scene began with (0, 0, 1, 1) and the update only grows it, so that square is still part
    // of the result.
    QCOMPARE(scene->sceneRect(), expected | QRectF(0, 0, 1, 1));
}

void TestGraphicsScene::sceneRectFollowsTheItemsLeft_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QRectF>("expected");
    const QRectF both(0, 0, 1000, 100);
    const QRectF withPaste(0, 0, 1000, 1100);
    // A paste lower down, then: what the rectangle is after one more step.
    QTest::newRow("undo of the paste") << "undo" << both;
    QTest::newRow("undo and redo of the paste") << "redo" << withPaste;
    QTest::newRow("delete of the pasted item") << "delete" << both;
    // With the first item gone the rest span x 500 to 1000 and y 0 to 1100. The corner at the
    // origin is given up as well, so after a removal the rectangle is fitted anew to the items
    // that are left.
    QTest::newRow("delete of the item at the origin") << "delete first" << QRectF(500, 0, 500, 1100);
    // A move is no item leaving: the rectangle keeps what it grew to, as
    // before, until the canvas is optimised.
    QTest::newRow("move of the pasted item") << "move" << withPaste;
}

void TestGraphicsScene::sceneRectFollowsTheItemsLeft()
{
    QFETCH(QString, step);
    QFETCH(QRectF, expected);
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    b->setPos(QPointF(900, 0));
    scene->addItems({a, b}, false);
    scene->updateSceneRect();
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1000, 100));

    auto* pasted = new TestItem(3);
    pasted->setPos(QPointF(500, 1000));
    // true puts the addition into the undo history, which undo and redo below depend on.
    scene->addItems({pasted}, true);
    scene->updateSceneRect();
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 1000, 1100));

    if (step == QLatin1String("undo")) {
        handler->undo();
    } else if (step == QLatin1String("redo")) {
        handler->undo();
        // Updating between the two steps lets the rectangle shrink first, so the redo has to make
        // it grow again.
        scene->updateSceneRect();
        handler->redo();
    } else if (step == QLatin1String("delete")) {
        handler->execute(handler->create<DeleteCommand>(scene, QList<GraphicsItem*>{pasted}));
    } else if (step == QLatin1String("delete first")) {
        handler->execute(handler->create<DeleteCommand>(scene, QList<GraphicsItem*>{a}));
    } else {
        // Any command that takes nothing away, run after the move.
        pasted->setPos(QPointF(500, 0));
        handler->execute(new BaseCommand());
    }
    scene->updateSceneRect();
    QCOMPARE(scene->sceneRect(), expected);
}

void TestGraphicsScene::canvasColourFillsTheBackground()
{
    scene->addItem(new TestItem(1), false);
    const QRectF area = scene->sceneRect();
    const auto backgroundOf = [&] {
        QImage image(16, 16, QImage::Format_ARGB32);
        // White plays the viewport here: if it is still there after rendering, the scene painted
        // no background.
        image.fill(Qt::white);
        QPainter painter(&image);
        scene->render(&painter, QRectF(image.rect()), area);
        return image.pixelColor(8, 8);
    };
    // No theme yet: the canvas is left to the viewport's own background
    // rather than filled black.
    QCOMPARE(backgroundOf(), QColor(Qt::white));
    GraphicsScene::SceneColors colors = scene->getSceneColors();
    colors.canvasColor = QColor(20, 40, 60);
    scene->setSceneColors(colors);
    QCOMPARE(backgroundOf(), QColor(20, 40, 60));
}

void TestGraphicsScene::repaintsWhileItemsArriveMeasureOnlyTheNewOnes()
{
    // Items arriving one by one with a repaint after each, as a scene opens.
    int asked = 0;
    constexpr int Count = 200;
    QList<GraphicsItem*> items;
    for (int i = 0; i < Count; ++i) {
        // Twenty columns 50 apart and ten rows 40 apart: the last item starts at (950, 360) and
        // ends at (960, 370), which gives the rectangle expected after the loop.
        items << new CountingItem(i + 1, QPointF((i % 20) * 50, (i / 20) * 40), asked);
        scene->addItem(items.last(), false);
        // The repaint also brings the scene rectangle up to date. Measuring all items each time
        // would add up to 200 * 201 / 2 = 20,100 calls; the limit after the loop is 400.
        BackgroundPainter::paint(scene);
    }
    // Each item measured about once, not once for every later repaint.
    QVERIFY2(asked <= 2 * Count, qPrintable(QString::number(asked)));
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 960, 370));

    // An item that leaves makes the next repaint measure everything again,
    // and the rectangle follows the items as before.
    auto* far = new CountingItem(Count + 1, QPointF(2000, 2000), asked);
    scene->addItem(far, false);
    BackgroundPainter::paint(scene);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 2010, 2010));
    handler->execute(handler->create<DeleteCommand>(scene, QList<GraphicsItem*>{far}));
    BackgroundPainter::paint(scene);
    QCOMPARE(scene->sceneRect(), QRectF(0, 0, 960, 370));

    // A move between repaints with no item leaving keeps what the rectangle
    // grew to, as an explicit update does.
    items.first()->setPos(QPointF(-100, -100));
    handler->execute(new BaseCommand());
    BackgroundPainter::paint(scene);
    // Left and top go to -100 while right and bottom stay at 960 and 370, hence 1060 by 470.
    QCOMPARE(scene->sceneRect(), QRectF(-100, -100, 1060, 470));
}

void TestGraphicsScene::indexGrowsWithTheItems()
{
    // Items arrive one by one and the index is used while they do, as while
    // a scene loads and paints: Qt's index is built for the first few.
    constexpr int Columns = 100;
    constexpr int Count = 5000;
    const auto place = [](int i) { return QPointF((i % Columns) * 20.0, (i / Columns) * 20.0); };
    for (int i = 0; i < 4; ++i) {
        auto* item = new TestItem(i + 1, QRectF(0, 0, 10, 10));
        item->setPos(place(i));
        scene->addItem(item, false);
    }
    // Fixes the rectangle for all 5,000 places in advance, 2000 by 1000, so that later changes of
    // the depth come from the item count and not from a growing scene.
    scene->setSceneRect(QRectF(0, 0, Columns * 20.0, (Count / Columns) * 20.0));
    // The query makes Qt build its index, here for four items; depth 5 means 2^5 = 32 leaves.
    QCOMPARE(scene->items(QRectF(0, 0, 15, 15)).size(), 1);
    QCOMPARE(scene->bspTreeDepth(), 5);
    for (int i = 4; i < Count; ++i) {
        auto* item = new TestItem(i + 1, QRectF(0, 0, 10, 10));
        item->setPos(place(i));
        scene->addItem(item, false);
    }

    // Each leaf of the index is scanned whole when one of its items moves or
    // leaves: with 32 leaves for 5,000 items, moving every item cost the
    // square of their number. The depth grows with the count, to about one
    // leaf per item or more.
    const QList<GraphicsItem*> corner = scene->items(QRectF(0, 0, 35, 35));
    QCOMPARE(corner.size(), 4);
    // At least 2,500 leaves are asked for: depth 11 has 2,048 and fails, depth 12 has 4,096 and
    // passes.
    QVERIFY2((1 << scene->bspTreeDepth()) >= Count / 2, qPrintable(QString::number(scene->bspTreeDepth())));

    // The index still finds every item where it is, also after a move.
    GraphicsItem* moved = scene->getById(Count);
    moved->setPos(QPointF(-500, -500));
    QCOMPARE(scene->items(QRectF(-505, -505, 20, 20)), QList<GraphicsItem*>{moved});
    QCOMPARE(scene->items(QRectF(0, 0, Columns * 20.0, (Count / Columns) * 20.0)).size(), Count - 1);
}

void TestGraphicsScene::indexStaysShallowForItemsSpanningTheScene()
{
    // Groups nested around one picture each span most of the scene: at the
    // depth for their count every item is listed in a share of all leaves,
    // and the index grows with the square of the count (10,000 of them held
    // hundreds of megabytes). They arrive first and get their extent with
    // the scene's rectangle, as a chain added at once does.
    constexpr int Count = 3000;
    for (int i = 0; i < Count; ++i) {
        const double inset = 10.0 * i;
        // The innermost item has an inset of 29,990 and a side of 60,064 - 59,980 = 84. So all
        // squares keep a positive size and share the centre (30032, 30032), where one small query
        // hits all of them.
        const double side = 20.0 * Count + 64;
        scene->addItem(new TestItem(i + 1, QRectF(inset, inset, side - 2 * inset, side - 2 * inset)), false);
    }
    scene->updateSceneRect();
    const QPointF centre = scene->sceneRect().center();
    QCOMPARE(scene->items(QRectF(centre, QSizeF(1, 1))).size(), Count);
    // The same 32 leaves as for the four items in the test before, though 3,000 are present: the
    // count alone must not set the depth.
    QCOMPARE(scene->bspTreeDepth(), 5);

    // The index still finds each item where it is, also after a move.
    QCOMPARE(scene->items(QRectF(15, 15, 1, 1)).size(), 2);
    GraphicsItem* moved = scene->getById(Count);
    moved->setPos(QPointF(-100000, -100000));
    // The item's rectangle starts at its inset and not at its origin, so after the move its left
    // edge is at 29,990 - 100,000 = -70,010. The place to query is therefore read from the item,
    // not taken from the position just set.
    const QPointF inside = moved->sceneBoundingRect().center();
    QCOMPARE(scene->items(QRectF(inside, QSizeF(1, 1))), QList<GraphicsItem*>{moved});
    QCOMPARE(scene->items(QRectF(centre, QSizeF(1, 1))).size(), Count - 1);
}

void TestGraphicsScene::isolateItems()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* a = new TestItem(2);
    auto* b = new TestItem(3);
    a->setParentItem(group);
    b->setParentItem(group);
    auto* other = new TestItem(4);
    scene->addItems({group, other}, false);

    // The group has to stay visible because Qt hides the children of a hidden item; hiding it
    // would take a along.
    scene->isolateItems({a});
    QVERIFY(a->isVisible());
    QVERIFY(group->isVisible());
    QVERIFY(!b->isVisible());
    QVERIFY(!other->isVisible());
    // An empty list ends the isolation and brings the hidden items back.
    scene->isolateItems({});
    QVERIFY(b->isVisible() && other->isVisible());
}

// Supplies main with the application object that widgets need. The moc output follows because the
// Q_OBJECT classes are declared in this source file, not in a header.
QTEST_MAIN(TestGraphicsScene)
#include "tst_graphicsscene.moc"
