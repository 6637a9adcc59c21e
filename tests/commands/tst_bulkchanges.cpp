// Moving or deleting many items at once: the scene drops its spatial index
// once per step where the items share their leaves with most others (groups
// nested around one picture), keeps it where each item sits in a leaf of its
// own, and finds every item where it is afterwards either way.

#include "testutil_commands.h"

#include "app/commands/deletecommand.h"
#include "app/commands/movecommand.h"
#include "app/scene/indexdepth.h"

#include <limits>

#include <QtTest>

namespace {

constexpr double PictureSide = 64.0;

// A scene of one kind, with the small items whose place is checked.
struct BulkScene
{
    QList<GraphicsItem*> topLevel;
    QList<GraphicsItem*> all;
    QList<GraphicsItem*> pictures;
};

// chains of depth groups, each around the next, with a picture at the
// bottom; the chains stand close enough that their outer groups overlap.
BulkScene nestedChains(SceneFixture& f, int chains, int depth)
{
    BulkScene made;
    qint64 id = 1;
    for (int chain = 0; chain < chains; ++chain) {
        auto* top = new GraphicsGroupItem();
        top->setId(id++);
        top->setPos(QPointF(chain * 200.0, 0));
        GraphicsItem* parent = top;
        made.all << top;
        QList<GraphicsGroupItem*> groups{top};
        for (int level = 1; level < depth; ++level) {
            auto* group = new GraphicsGroupItem();
            group->setId(id++);
            group->setParentItem(parent);
            parent = group;
            made.all << group;
            groups << group;
        }
        auto* picture = new CentredItem(id++, QSizeF(PictureSide, PictureSide), QPointF());
        picture->setParentItem(parent);
        made.all << picture;
        made.pictures << picture;
        for (auto it = groups.crbegin(); it != groups.crend(); ++it)
            (*it)->updateBounds();
        f.scene->addItem(top, false);
        made.topLevel << top;
    }
    return made;
}

// Small pictures on a grid, each alone in its part of the scene.
BulkScene grid(SceneFixture& f, int count)
{
    BulkScene made;
    for (int i = 0; i < count; ++i) {
        CentredItem* item = f.add(i + 1, QSizeF(10, 10), QPointF((i % 20) * 100.0, (i / 20) * 100.0));
        made.topLevel << item;
        made.all << item;
        made.pictures << item;
    }
    return made;
}

// Whether the index lists every picture at its place and none at from, the
// same places shifted back by offset.
bool indexedAt(GraphicsScene* scene, const QList<GraphicsItem*>& pictures, QPointF offset)
{
    for (GraphicsItem* picture : pictures) {
        const QPointF centre = picture->worldBoundingRect().center();
        const QRectF probe(centre - QPointF(1, 1), QSizeF(2, 2));
        if (!scene->items(probe).contains(picture))
            return false;
        if (!offset.isNull() && scene->items(probe.translated(-offset)).contains(picture))
            return false;
    }
    return true;
}

} // namespace

class TestBulkChanges : public QObject
{
    Q_OBJECT

private slots:
    void changesWorthRebuild_data();
    void changesWorthRebuild();
    void moveAndDelete_data();
    void moveAndDelete();
};

void TestBulkChanges::changesWorthRebuild_data()
{
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<double>("listed");
    QTest::addColumn<int>("depth");
    QTest::addColumn<qsizetype>("worth");

    // Each item alone in about one leaf: taking them out one by one costs
    // less than a rebuild even for all of them.
    QTest::newRow("small items") << qsizetype(100000) << 120000.0 << 17 << qsizetype(109227);
    // Items each listed in most of 32 leaves: the leaves are as long as the
    // scene, and two such items cost more than the whole rebuild.
    QTest::newRow("nested groups") << qsizetype(100000) << 2800000.0 << 5 << qsizetype(2);
    QTest::newRow("no items") << qsizetype(0) << 0.0 << 5 << std::numeric_limits<qsizetype>::max();
}

void TestBulkChanges::changesWorthRebuild()
{
    QFETCH(qsizetype, count);
    QFETCH(double, listed);
    QFETCH(int, depth);
    QFETCH(qsizetype, worth);
    QCOMPARE(indexdepth::changesWorthRebuild(count, listed, depth), worth);
}

void TestBulkChanges::moveAndDelete_data()
{
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("everything");
    QTest::addColumn<int>("drops");

    QTest::newRow("nested chains, all selected") << true << true << 1;
    // The top groups alone: their descendants follow and count.
    QTest::newRow("nested chains, top groups") << true << false << 1;
    QTest::newRow("small grid, all selected") << false << true << 0;
    QTest::newRow("small grid, one item") << false << false << 0;
}

void TestBulkChanges::moveAndDelete()
{
    QFETCH(bool, nested);
    QFETCH(bool, everything);
    QFETCH(int, drops);

    SceneFixture f;
    BulkScene made = nested ? nestedChains(f, 6, 40) : grid(f, 400);
    f.scene->updateSceneRect();
    // Qt builds its index at the first look-up.
    QVERIFY(indexedAt(f.scene.get(), made.pictures, QPointF()));

    QList<GraphicsItem*> moving = everything ? made.all : made.topLevel;
    QList<GraphicsItem*> checked = made.pictures;
    if (!nested && !everything) {
        moving = {made.all.first()};
        checked = moving;
    }

    // Each step of the drag, its redo and its undo drop the index at most
    // once, whatever the number of items.
    const QPointF offset(1000, 500);
    int before = f.scene->droppedIndexCount();
    auto* move = f.handler.create<MoveCommand>(nullptr, f.scene.get(), moving, QPointF());
    move->update(offset / 2);
    QCOMPARE(f.scene->droppedIndexCount() - before, drops);
    QVERIFY(indexedAt(f.scene.get(), checked, offset / 2));
    move->update(offset);
    QCOMPARE(f.scene->droppedIndexCount() - before, 2 * drops);
    QVERIFY(indexedAt(f.scene.get(), checked, offset / 2));
    f.run(move);
    QVERIFY(indexedAt(f.scene.get(), checked, offset));

    before = f.scene->droppedIndexCount();
    f.handler.undo();
    QVERIFY(f.scene->droppedIndexCount() - before <= 2 * drops);
    QVERIFY(indexedAt(f.scene.get(), checked, -offset));
    f.handler.redo();
    QVERIFY(indexedAt(f.scene.get(), checked, offset));

    // Deleting leaves nothing behind in the index; undoing brings it all back.
    const qsizetype count = f.scene->items().size();
    before = f.scene->droppedIndexCount();
    f.handler.execute(f.handler.create<DeleteCommand>(f.scene.get(), moving));
    QCOMPARE(f.scene->droppedIndexCount() - before, drops);
    const QList<GraphicsItem*> left = f.scene->items(f.scene->sceneRect());
    for (GraphicsItem* picture : std::as_const(checked)) {
        QVERIFY(!picture->scene());
        QVERIFY(!left.contains(picture));
    }
    QCOMPARE(left.size(), f.scene->items().size());
    f.handler.undo();
    QCOMPARE(f.scene->items().size(), count);
    QVERIFY(indexedAt(f.scene.get(), checked, QPointF()));
}

QTEST_MAIN(TestBulkChanges)
#include "tst_bulkchanges.moc"
