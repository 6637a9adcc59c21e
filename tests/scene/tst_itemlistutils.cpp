/*
 * Checks the list helpers for scene items: sorting by depth, order, hierarchy depth and id, adding
 * or dropping children, bounds, type filtering and storing. Most of the tests build small item
 * trees and compare a helper's whole result with a hand-written one; the shared five-item tree
 * comes from buildTree() and lives in the scene that init() makes anew for each test. The random
 * test instead compares the sorts with pairwiseHierarchicalSort(), a reference that judges two
 * entries by their ancestor chains. Storing is checked against FakeStore, which records what it is
 * asked to store and can be told to fail for chosen items.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "framework/actions/commandhandler.h"
#include "testutil_items.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// A store that hands out ids from 100 and fails for the items it is told to.
class FakeStore : public MemorySceneSerializer
{
public:
    Result<qint64> storeItem(GraphicsItem* item, qint64 id) override
    {
        // Recorded before the outcome is decided, so failed attempts show up in calls too.
        calls << item;
        if (failFor.contains(item))
            return Result<qint64>(Error(Error::Code("teststoreerr"), {QStringLiteral("no row")}));
        // An item that already has an id keeps it; a negative id asks for a new one.
        if (id >= 0)
            return Result<qint64>(id);
        // Only a successful store of a new item uses up an id, so a failure leaves no gap: the
        // next new item still gets 100 if nothing was stored before it.
        return Result<qint64>(nextId++);
    }

    QList<GraphicsItem*> calls;
    QSet<GraphicsItem*> failFor;
    qint64 nextId = 100;
};

} // namespace

class TestItemListUtils : public QObject
{
    Q_OBJECT

private slots:
    void sortsMatchPairwiseComparison_data();
    void sortsMatchPairwiseComparison();
    void init();
    void cleanup();

    void emptyLists();
    void sortByOrderKeepsAncestorsFirst();
    void sortsPlaceChildrenWhereTheirGroupIs();
    void hierarchicalSortsWithEqualSiblingKeys();
    void sortByHierarchyDepthAndId();
    void duplicates();
    void bounds();
    void relativeBounds();
    void forEachByHierarchyDepth();
    void filterByType();
    void storeItemsSkipsRefusedAndFailedParents();

private:
    // top level: a (order 1), group (2), b (3); group holds c (1), d (2).
    void buildTree();

    CommandHandler* handler = nullptr;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    GraphicsScene* scene = nullptr;
    // Set by buildTree() and owned by the scene, so these pointers are good only until cleanup()
    // of the same test.
    GraphicsItem* a = nullptr;
    GraphicsGroupItem* group = nullptr;
    GraphicsItem* b = nullptr;
    GraphicsItem* c = nullptr;
    GraphicsItem* d = nullptr;
};

// Qt Test runs this before each test function and each data row, so no test sees items left by
// another. The handler comes first because the factory and the scene are both constructed with it.
void TestItemListUtils::init()
{
    handler = new CommandHandler();
    sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
    scene = new GraphicsScene(nullptr, *handler, *sceneCommands);
}

void TestItemListUtils::cleanup()
{
    // Deletes the items still in the scene as well, and must precede the handler the scene was
    // built with.
    delete scene;
    delete handler;
}

// The ids are a 1, group 2, b 3, c 4 and d 5. The children are attached before the group is added,
// so only the three top-level items are passed to the scene and c and d come along with their
// parent.
void TestItemListUtils::buildTree()
{
    a = new TestItem(1);
    group = new GraphicsGroupItem();
    group->setId(2);
    b = new TestItem(3);
    c = new TestItem(4);
    d = new TestItem(5);
    c->setParentItem(group);
    d->setParentItem(group);
    scene->addItems({a, group, b}, false);
}

void TestItemListUtils::emptyLists()
{
    QList<GraphicsItem*> empty;
    graphicsItemsSortByDepth(empty);
    graphicsItemsSortByOrder(empty, Qt::DescendingOrder);
    graphicsItemsSortByHierarchyDepth(empty, Qt::AscendingOrder);
    graphicsItemsSortById(empty, Qt::AscendingOrder);
    QVERIFY(empty.isEmpty());
    QVERIFY(graphicsItemsBounds(empty).isNull());
    QVERIFY(graphicsItemsRelativeBounds(empty).isNull());
    FakeStore store;
    QList<Error> errors;
    // The callback would accept any item, so the empty result comes from the empty list alone.
    QVERIFY(storeItems({}, [](GraphicsItem*, int) { return true; }, store, errors).isEmpty());
    QVERIFY(errors.isEmpty());
}

void TestItemListUtils::sortByOrderKeepsAncestorsFirst()
{
    // Descending order reverses siblings but never puts a child before its parent: b (3), group
    // (2), then its children d (2) and c (1), and last a (1).
    buildTree();
    QList<GraphicsItem*> list{c, b, group, d, a};
    graphicsItemsSortByOrder(list, Qt::DescendingOrder);
    QCOMPARE(list, QList<GraphicsItem*>({b, group, d, c, a}));
    graphicsItemsSortByOrder(list, Qt::AscendingOrder);
    QCOMPARE(list, QList<GraphicsItem*>({a, group, c, d, b}));

    // Here c goes because its ancestor is in the same list; duplicates() shows that c stays when
    // the group is not listed.
    QList<GraphicsItem*> pair{c, group};
    graphicsItemsRemoveChildren(pair);
    QCOMPARE(pair, QList<GraphicsItem*>({group}));
}

void TestItemListUtils::sortsPlaceChildrenWhereTheirGroupIs()
{
    buildTree();
    // The unlisted group decides where its children go among top-level items.
    QList<GraphicsItem*> list{b, d, a, c};
    // c and d take the group's place, order 2, between a (1) and b (3). Compared by their own
    // values 1 and 2 they would tie with a or mix with the top level.
    graphicsItemsSortByOrder(list, Qt::AscendingOrder);
    QCOMPARE(list, QList<GraphicsItem*>({a, c, d, b}));

    // By depth (z-values 1, 2, 3 for a, group, b; children 3 and 4 after
    // them) the group still stands for its children.
    b->setZValue(0.5);
    // b now lies below a, so the top level runs b (0.5), a (1), group (2), and the group's
    // children close the list.
    list = {c, a, d, b};
    graphicsItemsSortByDepth(list);
    QCOMPARE(list, QList<GraphicsItem*>({b, a, c, d}));
}

void TestItemListUtils::hierarchicalSortsWithEqualSiblingKeys()
{
    buildTree();
    // A pasted copy keeps its original's z-value and siblings may share an
    // order value: with a, group and b tied, the group must still come
    // before its children in every arrangement of the list.
    for (GraphicsItem* item : {a, static_cast<GraphicsItem*>(group), b}) {
        // Both keys are tied, so only the tie-breaking between siblings is left to separate the
        // three.
        item->setZValue(1.0);
        item->setOrderValue(BigRational(1));
    }
    // The first arrangement leaves out d, so the checks below must cope with a child that is not
    // listed.
    const QList<GraphicsItem*> arrangements[] = {
        {a, c, b, group}, {b, d, a, c, group}, {c, d, b, a, group}, {d, a, group, b, c}};
    // Looks at every pair: the list fails as soon as an earlier entry is a descendant of a later
    // one. It needs no expected order, which suits ties whose outcome is not fixed here.
    auto ancestorsFirst = [](const QList<GraphicsItem*>& list) {
        for (int i = 0; i < list.size(); ++i) {
            for (int j = i + 1; j < list.size(); ++j) {
                if (list[i]->childOf(list[j]))
                    return false;
            }
        }
        return true;
    };
    for (const QList<GraphicsItem*>& arrangement : arrangements) {
        QList<GraphicsItem*> list = arrangement;
        graphicsItemsSortByDepth(list);
        QVERIFY2(ancestorsFirst(list), "by depth");
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            list = arrangement;
            graphicsItemsSortByOrder(list, order);
            QVERIFY2(ancestorsFirst(list), "by order");
            // The group's listed children follow it directly.
            const int first = int(list.indexOf(group));
            // With one child listed it must stand at first + 1; with both, they fill first + 1 and
            // first + 2 in either order.
            const int children = int(list.count(c) + list.count(d));
            for (GraphicsItem* child : {c, d}) {
                // indexOf() gives -1 for an unlisted child, which would fail the check below.
                if (list.contains(child))
                    QVERIFY(list.indexOf(child) > first && list.indexOf(child) <= first + children);
            }
        }
    }
}

namespace {

// The hierarchical order as one comparison of two entries by their ancestor
// chains, the way the sorts were first written; the sorts must give exactly
// its order.
void pairwiseHierarchicalSort(QList<GraphicsItem*>& items,
                              const std::function<bool(const GraphicsItem*, const GraphicsItem*)>& before)
{
    // Makes a strict order out of a comparison with ties: equal keys fall back to the address, so
    // two different siblings never compare equal. std::less is used because it orders unrelated
    // pointers consistently, which a plain < does not promise.
    const auto siblingBefore = [&before](const GraphicsItem* x, const GraphicsItem* y) {
        return before(x, y) || (!before(y, x) && std::less<const GraphicsItem*>()(x, y));
    };
    std::sort(items.begin(), items.end(), [&siblingBefore](GraphicsItem* a, GraphicsItem* b) {
        // Null entries sort before all items, and two nulls are equivalent, as std::sort requires.
        if (!a || !b)
            return !a && b;
        // The same item listed twice must not come before itself, and a descendant never precedes
        // its ancestor.
        if (a == b || a->childOf(b))
            return false;
        if (b->childOf(a))
            return true;
        // The chains run from the outermost ancestor to the direct parent. Going backwards through
        // the first one therefore finds the nearest ancestor that both entries share.
        const QList<GraphicsItem*> ancestorsA = a->parentItems();
        const QList<GraphicsItem*> ancestorsB = b->parentItems();
        for (qsizetype i = ancestorsA.size() - 1; i >= 0; --i) {
            const qsizetype j = ancestorsB.indexOf(ancestorsA.at(i));
            if (j < 0)
                continue;
            // Steps down from the shared ancestor to its child on each side, which is the entry
            // itself when the ancestor is its parent. For c and d both chains are {group}, so i +
            // 1 = 1 is past the end and c is compared with d directly.
            const GraphicsItem* ca = i + 1 < ancestorsA.size() ? ancestorsA.at(i + 1) : a;
            const GraphicsItem* cb = j + 1 < ancestorsB.size() ? ancestorsB.at(j + 1) : b;
            return siblingBefore(ca, cb);
        }
        // Without a shared ancestor the two trees are compared by their top-level items: c against
        // b becomes group against b.
        return siblingBefore(ancestorsA.isEmpty() ? a : ancestorsA.first(),
                             ancestorsB.isEmpty() ? b : ancestorsB.first());
    });
}

} // namespace

void TestItemListUtils::sortsMatchPairwiseComparison_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("keys");

    // keys: how many distinct z-values and order values there are; few
    // means many ties between siblings.
    QTest::newRow("small forest, ties") << 1 << 30 << 2;
    QTest::newRow("wide forest") << 2 << 400 << 1000;
    QTest::newRow("deep chains, ties") << 3 << 300 << 3;
    QTest::newRow("mixed") << 4 << 600 << 5;
}

// Builds one forest from the row's seed, then in five rounds sorts a random selection of it with
// the helpers and with the reference, and demands identical lists. The seed is fixed, so a failing
// row fails again with the same forest.
void TestItemListUtils::sortsMatchPairwiseComparison()
{
    QFETCH(int, seed);
    QFETCH(int, count);
    QFETCH(int, keys);

    // A random forest: each item under an earlier one or at the top, with
    // chains made more likely by preferring the latest items as parents.
    QRandomGenerator random{quint32(seed)};
    std::vector<std::unique_ptr<TestItem>> owned;
    QList<GraphicsItem*> all;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<TestItem>(i + 1);
        // z-values run from 0 to keys - 1 and order values from 1 to keys, so with 2 keys about
        // half of all sibling pairs tie.
        item->setZValue(random.bounded(keys));
        item->setOrderValue(BigRational(1 + random.bounded(keys)));
        all << item.get();
        owned.push_back(std::move(item));
    }
    // Children first in `owned` go last, so that parents outlive them.
    for (int i = 1; i < count; ++i) {
        // A quarter of the items stay at the top, a quarter go under any earlier item, and half go
        // under one of the three before them: item 10 under 7, 8 or 9. A parent's index is always
        // lower than its child's, so no cycle can arise.
        const int choice = random.bounded(4);
        if (choice == 0)
            continue;
        const int parent = choice == 1 ? random.bounded(i) : qMax(0, i - 1 - random.bounded(3));
        all.at(i)->setParentItem(all.at(parent));
    }
    // A QGraphicsItem deletes its children when it is destroyed, which would delete them a second
    // time beside their unique_ptr. The guard is declared after owned, so it detaches every item
    // before the vector is destroyed.
    const auto cleanup = qScopeGuard([&] {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            (*it)->setParentItem(nullptr);
    });

    for (int round = 0; round < 5; ++round) {
        // Some items, some twice, a few null entries, shuffled.
        QList<GraphicsItem*> list;
        for (GraphicsItem* item : std::as_const(all)) {
            // Of ten values, 0 lists the item twice, 1 to 4 once and 5 to 9 not at all. Listed
            // children thus often have parents missing from the list.
            const int pick = random.bounded(10);
            if (pick < 5)
                list << item;
            if (pick == 0)
                list << item;
        }
        list << nullptr << nullptr;
        std::shuffle(list.begin(), list.end(), std::mt19937(quint32(seed * 10 + round)));

        QList<GraphicsItem*> got = list;
        QList<GraphicsItem*> expected = list;
        graphicsItemsSortByDepth(got);
        pairwiseHierarchicalSort(expected, [](const GraphicsItem* a, const GraphicsItem* b) {
            return a->zValue() < b->zValue();
        });
        QCOMPARE(got, expected);

        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            got = list;
            expected = list;
            graphicsItemsSortByOrder(got, order);
            // Descending swaps the operands instead of reversing the result, so nulls and
            // ancestors still come first and ties still go by ascending address.
            pairwiseHierarchicalSort(expected, [order](const GraphicsItem* a, const GraphicsItem* b) {
                return order == Qt::AscendingOrder ? a->orderValue() < b->orderValue()
                                                   : b->orderValue() < a->orderValue();
            });
            QCOMPARE(got, expected);

            // Equal depths stay in the order the comparison by depth leaves
            // them in.
            got = list;
            expected = list;
            graphicsItemsSortByHierarchyDepth(got, order);
            // A null entry counts as depth -1, one above the top level: first when ascending, last
            // when descending.
            const auto depth = [](const GraphicsItem* item) { return item ? item->getHierarchyDepth() : -1; };
            // std::sort does not keep ties in their original order, so the expected places depend
            // on the starting list and on each comparison. That is why both sorts start from the
            // same copy of list.
            std::sort(expected.begin(), expected.end(), [&](const GraphicsItem* a, const GraphicsItem* b) {
                return order == Qt::AscendingOrder ? depth(a) < depth(b) : depth(b) < depth(a);
            });
            QCOMPARE(got, expected);
        }
    }
}

void TestItemListUtils::sortByHierarchyDepthAndId()
{
    buildTree();
    QList<GraphicsItem*> list{c, nullptr, a};
    graphicsItemsSortByHierarchyDepth(list, Qt::AscendingOrder);
    QCOMPARE(list, QList<GraphicsItem*>({nullptr, a, c}));
    graphicsItemsSortByHierarchyDepth(list, Qt::DescendingOrder);
    QCOMPARE(list, QList<GraphicsItem*>({c, a, nullptr}));

    // By id alone the tree plays no part: d (5) comes before its parent group (2).
    list = {d, a, group};
    graphicsItemsSortById(list, Qt::DescendingOrder);
    QCOMPARE(graphicsItemsToId(list), QList<qint64>({5, 2, 1}));
}

void TestItemListUtils::duplicates()
{
    buildTree();
    QList<GraphicsItem*> list{a, a, c};
    // Converting to ids and removing children both keep repeated entries, while including children
    // leaves each item once: a and c.
    QCOMPARE(graphicsItemsToId(list), QList<qint64>({1, 1, 4}));
    graphicsItemsRemoveChildren(list);
    QCOMPARE(list, QList<GraphicsItem*>({a, a, c}));
    graphicsItemsIncludeChildren(list);
    QCOMPARE(list.size(), 2);

    QList<GraphicsItem*> withGroup{group};
    graphicsItemsIncludeChildren(withGroup);
    // Compared as sets, so the order in which the children are added is not tested.
    QCOMPARE(QSet<GraphicsItem*>(withGroup.cbegin(), withGroup.cend()), QSet<GraphicsItem*>({group, c, d}));
}

void TestItemListUtils::bounds()
{
    TestItem first(1, QRectF(0, 0, 10, 10));
    TestItem second(2, QRectF(0, 0, 10, 10));
    // Moves the second item to (100, 50) to (110, 60), so the union with the first spans 110 x 60
    // from the origin.
    second.setTransform(QTransform::fromTranslate(100, 50));
    QCOMPARE(graphicsItemsBounds({&first, &second}), QRectF(0, 0, 110, 60));
}

void TestItemListUtils::relativeBounds()
{
    TestItem large(1, QRectF(-100, -50, 200, 100));
    // A single item is measured in its own units: the shift by 1000 and the scale of 2 must not
    // show in the result.
    large.setTransform(QTransform().translate(1000, 0).scale(2, 2));
    QCOMPARE(graphicsItemsRelativeBounds({&large}), QRectF(-100, -50, 200, 100));

    // A small item rotated by 90 degrees, right of the large one, measured in
    // the large item's own units.
    TestItem small(2, QRectF(-10, -20, 20, 40));
    // The centre lies 300 scene units to the right, 150 in the large item's units. Turned, the
    // small item is 40 x 20 in the scene and 20 x 10 in those units, so it spans x 140 to 160 and
    // widens the bounds from 200 to 260. The large item is the reference although it is listed
    // second.
    small.setTransform(QTransform().translate(1000 + 2 * 150, 0).rotate(90));
    const QRectF r = graphicsItemsRelativeBounds({&small, &large});
    QCOMPARE(QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height())),
             QRectF(-100, -50, 260, 100));
}

void TestItemListUtils::forEachByHierarchyDepth()
{
    auto* outer = new GraphicsGroupItem();
    auto* inner = new GraphicsGroupItem();
    inner->setParentItem(outer);
    auto* leaf = new TestItem(1);
    leaf->setParentItem(inner);
    TestItem loose(2);

    // outer is not listed but is visited as an ancestor of leaf and inner, once only, and the null
    // entry is skipped. The two items at depth 0 come first, then inner and leaf.
    QList<GraphicsItem*> visited;
    ::forEachByHierarchyDepth<GraphicsItem>(
        {leaf, &loose, nullptr, inner}, [&visited](GraphicsItem* item) { visited << item; },
        GraphicsItemDepthDirection::ParentsFirst);
    QCOMPARE(visited, QList<GraphicsItem*>({outer, &loose, inner, leaf}));

    // The leaf is no group, so it is not visited itself, yet its ancestors are, from the inside
    // out.
    QList<GraphicsGroupItem*> groups;
    ::forEachByHierarchyDepth<GraphicsGroupItem>(
        {leaf}, [&groups](GraphicsGroupItem* g) { groups << g; }, GraphicsItemDepthDirection::ChildrenFirst);
    QCOMPARE(groups, QList<GraphicsGroupItem*>({inner, outer}));
    delete outer;
}

void TestItemListUtils::filterByType()
{
    buildTree();
    const QList<GraphicsItem*> list{a, group, nullptr, c};
    QCOMPARE((graphicsItemsFilterByType<GraphicsGroupItem, GraphicsGroupItem>(list)),
             QList<GraphicsGroupItem*>({group}));
    QCOMPARE((graphicsItemsFilterByType<GraphicsItem, GraphicsItem>(list, GraphicsItemIterateFlag::TopLevelOnly)),
             QList<GraphicsItem*>({a, group}));

    // The qualified call uses Qt's own item list, whose elements are plain QGraphicsItem pointers;
    // the filter must find the five tree items in it.
    const QList<QGraphicsItem*> qtItems = scene->QGraphicsScene::items(Qt::AscendingOrder);
    QCOMPARE((graphicsItemsFilterByType<GraphicsItem, GraphicsItem, QGraphicsItem>(qtItems)).size(), 5);
}

void TestItemListUtils::storeItemsSkipsRefusedAndFailedParents()
{
    auto* refused = new GraphicsGroupItem();
    auto* refusedChild = new TestItem();
    refusedChild->setParentItem(refused);
    auto* failing = new GraphicsGroupItem();
    auto* failingChild = new TestItem();
    failingChild->setParentItem(failing);
    auto* plain = new TestItem();

    FakeStore store;
    store.failFor.insert(failing);
    QList<Error> errors;
    errors << Error(Error::Code("earliererr"));
    QList<int> indices;
    // A child is passed over once its parent was refused or failed, without even asking the
    // callback. Hence the indices 0, 2 and 4, which are positions in the input list.
    const QList<GraphicsItem*> stored = storeItems(
        {refused, refusedChild, failing, failingChild, plain},
        [&](GraphicsItem* item, int index) {
            indices << index;
            return item != refused;
        },
        store, errors);

    QCOMPARE(stored, QList<GraphicsItem*>({plain}));
    QCOMPARE(plain->getId(), qint64(100));
    QCOMPARE(failing->getId(), GraphicsItem::InvalidId);
    QCOMPARE(indices, QList<int>({0, 2, 4}));
    // The refused group never reaches the store. The failing one does but uses up no id, so plain
    // gets 100.
    QCOMPARE(store.calls, QList<GraphicsItem*>({failing, plain}));
    // The new error is appended to the one already in the list.
    QCOMPARE(errors.size(), 2);
    // Deleting the two groups also deletes their children.
    delete refused;
    delete failing;
    delete plain;
}

QTEST_MAIN(TestItemListUtils)
#include "tst_itemlistutils.moc"
