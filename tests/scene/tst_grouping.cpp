/*
 * Checks that groupItems and ungroupItems change the item tree, the stacking order and the undo
 * history together. The fixture gives each test a fresh handler, scene and fake store; addItem and
 * addGroup then fill the scene without leaving an undo step, so any step counted later comes from
 * the call being tested. Stacking is read through topLevelIds, and undo has to bring the earlier
 * order back. The id of a new group comes from the store, so a store that fails must leave both
 * scene and history as they were.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "framework/actions/commandhandler.h"
#include "tests/images/testutil_memoryserializer.h"
#include "testutil_items.h"

#include <QtTest>

namespace {

// Hands out item ids, or fails when told to.
class ItemStore : public MemorySceneSerializer
{
public:
    Result<long long> storeItem(GraphicsItem*, long long) override
    {
        // Checked before nextId moves on, so a failed call uses up no id.
        if (fail)
            return Result<long long>(Error(failureCode()));
        return Result<long long>(nextId++);
    }
    bool fail = false;
    // Starts above the ids from 1 to 11 that the tests assign by hand, so a stored group cannot
    // clash with them in getById.
    long long nextId = 100;
};

} // namespace

class TestGrouping : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void groupThreeItems();
    void groupWhenTheStoreFails();
    void groupNothing();
    void groupWithListedAncestor();
    void groupLeavesNoItemHiddenUnderIt();
    void ungroupTopLevelGroup();
    void ungroupTwoGroupsAtOnce();
    void ungroupOneChild();
    void ungroupTopLevelItem();

private:
    TestItem* addItem(qint64 id, QPointF pos, GraphicsItem* parent = nullptr);
    GraphicsGroupItem* addGroup(qint64 id, const QList<TestItem*>& children);
    QList<qint64> topLevelIds() const;

    CommandHandler* handler = nullptr;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    GraphicsScene* scene = nullptr;
    ItemStore* store = nullptr;
};

// Qt Test runs init before and cleanup after every test function, so ids, undo steps and the fail
// flag never carry over between tests.
void TestGrouping::init()
{
    handler = new CommandHandler();
    sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
    scene = new GraphicsScene(nullptr, *handler, *sceneCommands);
    store = new ItemStore();
}

void TestGrouping::cleanup()
{
    delete handler;
    delete scene;
    delete store;
}

TestItem* TestGrouping::addItem(qint64 id, QPointF pos, GraphicsItem* parent)
{
    auto* item = new TestItem(id);
    item->setPos(pos);
    // An item with a parent reaches the scene only through that parent; its position then counts
    // in the parent's coordinates.
    if (parent)
        item->setParentItem(parent);
    else
        scene->addItem(item, false);
    return item;
}

// Children get their parent and their order values before the group enters the scene, because the
// group fits its bounds around them at that moment. The orders run 1, 2, 3 in list order, as ++i
// raises the counter before it is used.
GraphicsGroupItem* TestGrouping::addGroup(qint64 id, const QList<TestItem*>& children)
{
    auto* group = new GraphicsGroupItem();
    group->setId(id);
    int i = 0;
    for (TestItem* child : children) {
        child->setParentItem(group);
        child->setOrderValue(BigRational(++i));
    }
    scene->addItem(group, false);
    return group;
}

// Gives the ids from bottom to top. The tests compare whole lists, so a wrong stacking order fails
// just as a missing item does.
QList<qint64> TestGrouping::topLevelIds() const
{
    QList<qint64> ids;
    for (GraphicsItem* item : scene->childItems(nullptr))
        ids.append(item->getId());
    return ids;
}

void TestGrouping::groupThreeItems()
{
    TestItem* a = addItem(1, QPointF(0, 0));
    TestItem* b = addItem(2, QPointF(200, 0));
    TestItem* c = addItem(3, QPointF(0, 300));
    const BigRational firstOrder = a->orderValue();
    const QTransform worldB = b->worldTransform();

    const Result<long long> result = groupItems({a, b, c}, *handler, *scene, *store, QTransform(), Qt::red,
                                                GraphicsGroupItem::LockMode::Open);
    // A failing QVERIFY leaves the test function, so value() below is not reached with an error
    // result, and the cast group is checked for null in the same way.
    QVERIFY(result.isSuccess());
    auto* group = qobject_cast<GraphicsGroupItem*>(scene->getById(result.value()));
    QVERIFY(group);
    QCOMPARE(handler->groupCount(), 1);
    // The new group takes over the slot of the first item.
    QCOMPARE(group->orderValue(), firstOrder);
    QCOMPARE(group->getBackgroundColor(), QColor(Qt::red));
    QCOMPARE(group->getLockMode(), GraphicsGroupItem::LockMode::Open);
    QCOMPARE(a->parentItem(), group);
    // The three children are spread evenly between 0 and 3 in steps of 3 / (3 + 1): 3/4, 6/4 and
    // 9/4. Their old top-level order values are not kept.
    QCOMPARE(a->orderValue(), BigRational(3, BigInteger(4)));
    QCOMPARE(b->orderValue(), BigRational(3, BigInteger(2)));
    QCOMPARE(c->orderValue(), BigRational(9, BigInteger(4)));
    // The new parent may change the local transform of b, but b must not move on the canvas.
    QVERIFY(fuzzyEqual(b->worldTransform(), worldB));
    QCOMPARE(scene->selectedItems(), QList<GraphicsItem*>{group});
    // Refitted around its children.
    QCOMPARE(group->worldBoundingRect(), QRectF(-10, -10, 320, 420));

    handler->undo();
    // One undo removes the group and gives the items back their top-level place and old order
    // value.
    QVERIFY(!scene->getById(result.value()));
    QCOMPARE(a->parentItem(), nullptr);
    QCOMPARE(a->orderValue(), firstOrder);
    QVERIFY(fuzzyEqual(b->worldTransform(), worldB));
}

// Items 100 x 100. The picture left in the gap of the grouped ones (4)
// would vanish under the group's background: it comes up just above the
// group, in the same step. The board under them all (5) stays below.
void TestGrouping::groupLeavesNoItemHiddenUnderIt()
{
    auto* board = new TestItem(5);
    board->setPos(QPointF(-50, -50));
    // At six times its size the board covers -50 to 550 on both axes, so the whole group lies on
    // top of it.
    board->setScale(6);
    scene->addItem(board, false);
    TestItem* hidden = addItem(4, QPointF(100, 100));
    TestItem* a = addItem(1, QPointF(0, 0));
    TestItem* b = addItem(2, QPointF(200, 0));
    TestItem* c = addItem(3, QPointF(0, 200));
    // Also lies within the group's area, but it is already above the grouped items and so keeps
    // its place.
    TestItem* above = addItem(6, QPointF(200, 200));
    QCOMPARE(topLevelIds(), (QList<qint64>{5, 4, 1, 2, 3, 6}));

    const Result<long long> result = groupItems({a, b, c}, *handler, *scene, *store, QTransform(), QColor(),
                                                GraphicsGroupItem::LockMode::Closed);
    QVERIFY(result.isSuccess());
    QCOMPARE(handler->groupCount(), 1);
    // The group takes the slot of item 1, which was above item 4. Item 4 is lifted to just over
    // the group, while 5 and 6 stay at the two ends.
    QCOMPARE(topLevelIds(), (QList<qint64>{5, result.value(), 4, 6}));
    QCOMPARE(hidden->parentItem(), nullptr);
    QCOMPARE(hidden->pos(), QPointF(100, 100));
    QCOMPARE(scene->selectedItems(), QList<GraphicsItem*>{scene->getById(result.value())});

    // Lifting item 4 belongs to the same step, so a single undo restores all six places.
    handler->undo();
    QCOMPARE(topLevelIds(), (QList<qint64>{5, 4, 1, 2, 3, 6}));
}

void TestGrouping::groupWhenTheStoreFails()
{
    TestItem* a = addItem(1, QPointF(0, 0));
    store->fail = true;
    const Result<long long> result =
        groupItems({a}, *handler, *scene, *store, QTransform(), QColor(), GraphicsGroupItem::LockMode::Closed);
    QVERIFY(result.isError());
    // The caller gets a general message, with the error of the store kept as its one sub-error.
    QCOMPARE(result.error().message(), QStringLiteral("Failed adding group."));
    QCOMPARE(result.error().subErrors().size(), 1);
    QCOMPARE(handler->groupCount(), 0);
    // A depth other than 0 would mean that an undo step was opened and not closed on the error
    // path.
    QCOMPARE(handler->groupingDepth(), 0);
    QCOMPARE(scene->items().size(), 1);
    QCOMPARE(a->parentItem(), nullptr);
}

void TestGrouping::groupNothing()
{
    addItem(1, QPointF(0, 0));
    const Result<long long> result =
        groupItems({}, *handler, *scene, *store, QTransform(), QColor(), GraphicsGroupItem::LockMode::Closed);
    QVERIFY(result.isSuccess());
    // An empty list counts as success. The caller has to compare the value with InvalidId before
    // looking up a group.
    QCOMPARE(result.value(), GraphicsItem::InvalidId);
    QCOMPARE(handler->groupCount(), 0);
    QCOMPARE(scene->items().size(), 1);
}

void TestGrouping::groupWithListedAncestor()
{
    // The first entry is a child of the second: the group takes the
    // ancestor's place, not the child's.
    TestItem* first = addItem(1, QPointF(-300, 0));
    auto* child = new TestItem(2);
    GraphicsGroupItem* outer = addGroup(10, {child});
    TestItem* last = addItem(3, QPointF(500, 0));
    const BigRational outerOrder = outer->orderValue();

    // The child comes first in the list on purpose: a slot taken from the first entry alone would
    // put the new group inside outer.
    const Result<long long> result = groupItems({child, outer}, *handler, *scene, *store, QTransform(), QColor(),
                                                GraphicsGroupItem::LockMode::Closed);
    QVERIFY(result.isSuccess());
    GraphicsItem* group = scene->getById(result.value());
    QCOMPARE(group->parentItem(), nullptr);
    QCOMPARE(topLevelIds(), QList<qint64>({first->getId(), result.value(), last->getId()}));
    QCOMPARE(outer->parentItem(), group);
    // Only the topmost listed item moves into the new group. The child stays in outer, so the
    // existing nesting survives.
    QCOMPARE(child->parentItem(), outer);
    Q_UNUSED(outerOrder);
}

void TestGrouping::ungroupTopLevelGroup()
{
    TestItem* before = addItem(1, QPointF(-300, 0));
    auto* a = new TestItem(2);
    auto* b = new TestItem(3);
    a->setPos(QPointF(0, 0));
    b->setPos(QPointF(150, 0));
    GraphicsGroupItem* group = addGroup(10, {a, b});
    TestItem* after = addItem(4, QPointF(600, 0));
    const QTransform worldB = b->worldTransform();

    ungroupItems({group}, *handler, *scene);
    QCOMPARE(handler->groupCount(), 1);
    // Items 2 and 3 land in the slot the group held, between 1 and 4, and keep their own order.
    QCOMPARE(topLevelIds(), QList<qint64>({1, 2, 3, 4}));
    QVERIFY(!scene->getById(10));
    QVERIFY(fuzzyEqual(b->worldTransform(), worldB));

    handler->undo();
    QCOMPARE(topLevelIds(), QList<qint64>({1, 10, 4}));
    // Looked up by id, so the check does not depend on undo bringing back the very same group
    // object.
    QCOMPARE(a->parentItem(), scene->getById(10));
    QVERIFY(fuzzyEqual(b->worldTransform(), worldB));
    Q_UNUSED(before);
    Q_UNUSED(after);
}

void TestGrouping::ungroupTwoGroupsAtOnce()
{
    // Each group's items take that group's own slot, in their own order.
    auto* a = new TestItem(2);
    auto* b = new TestItem(3);
    GraphicsGroupItem* first = addGroup(10, {a, b});
    auto* c = new TestItem(4);
    auto* d = new TestItem(5);
    GraphicsGroupItem* second = addGroup(11, {c, d});
    addItem(6, QPointF(900, 0));

    // Passed in reverse stacking order, so the expected 2, 3, 4, 5 can only come from the slots of
    // the groups and not from the order of the list.
    ungroupItems({second, first}, *handler, *scene);
    QCOMPARE(topLevelIds(), QList<qint64>({2, 3, 4, 5, 6}));
    QCOMPARE(handler->groupCount(), 1);
    handler->undo();
    QCOMPARE(topLevelIds(), QList<qint64>({10, 11, 6}));
    handler->redo();
    QCOMPARE(topLevelIds(), QList<qint64>({2, 3, 4, 5, 6}));
}

void TestGrouping::ungroupOneChild()
{
    auto* a = new TestItem(2);
    auto* b = new TestItem(3);
    auto* c = new TestItem(4);
    b->setPos(QPointF(150, 0));
    c->setPos(QPointF(300, 0));
    GraphicsGroupItem* group = addGroup(10, {a, b, c});
    addItem(6, QPointF(900, 0));

    ungroupItems({b}, *handler, *scene);
    // The released child goes directly above the group it left, below item 6.
    QCOMPARE(topLevelIds(), QList<qint64>({10, 3, 6}));
    QCOMPARE(group->childItems(false).size(), 2);
    // Refitted around the two left.
    QCOMPARE(group->worldBoundingRect(), QRectF(-10, -10, 420, 120));
}

void TestGrouping::ungroupTopLevelItem()
{
    addItem(1, QPointF(0, 0));
    addItem(2, QPointF(200, 0));
    const QList<GraphicsItem*> items = scene->childItems(nullptr);
    // Items without a parent group have nothing to leave, so the call must neither change the
    // order nor add an empty undo step.
    ungroupItems(items, *handler, *scene);
    QCOMPARE(topLevelIds(), QList<qint64>({1, 2}));
    QCOMPARE(handler->groupCount(), 0);
    QCOMPARE(handler->groupingDepth(), 0);
}

// The .moc include has to stay below the class: Q_OBJECT in a .cpp file needs the generated code
// in the same translation unit.
QTEST_MAIN(TestGrouping)
#include "tst_grouping.moc"
