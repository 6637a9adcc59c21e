/*
 * Checks how a group measures itself, paints and refits around its children, and which items the
 * group helpers pick from a list. Bounds are the union of the counted children plus a margin of 10
 * on each side. updateParentGroups works from the inside out and moves the origin of a group to
 * its centre, while every child has to stay where it is in the world. The last two tests are table
 * driven: a _data slot supplies rows of item names, and the test of the same name turns them into
 * items and compares the names that come back.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "framework/actions/commandhandler.h"
#include "testutil_items.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// The position is in the parent's coordinates, and the parent owns the item from here on. Without
// a rect the item is 100 x 100, which the expected bounds below build on.
TestItem* childAt(GraphicsItem* parent, qint64 id, QPointF position, QRectF rect = QRectF(0, 0, 100, 100))
{
    auto* item = new TestItem(id, rect);
    item->setParentItem(parent);
    item->setPos(position);
    return item;
}

// Rounds to six decimals, so that noise left by chained transforms, such as 1019.9999999999,
// compares equal to 1020.
QRectF rounded(const QRectF& rect)
{
    auto r = [](double v) { return std::round(v * 1e6) / 1e6; };
    return QRectF(r(rect.x()), r(rect.y()), r(rect.width()), r(rect.height()));
}

} // namespace

class TestGroups : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void boundsAroundCountedChildren();
    void emptyOrUncountedGroupBounds();
    void boundsFitOnEnteringScene();
    void defaults();
    void paintsBackgroundAndSelectionFrame();
    void refitNestedGroups();
    void refitKeepsRotatedGroupsInPlace();
    void groupsWithAllChildren_data();
    void groupsWithAllChildren();
    void packableItems_data();
    void packableItems();

private:
    CommandHandler* handler = nullptr;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    GraphicsScene* scene = nullptr;
};

// Runs before every test function, so no test sees items or colours set by another.
void TestGroups::init()
{
    handler = new CommandHandler();
    sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
    scene = new GraphicsScene(nullptr, *handler, *sceneCommands);
}

void TestGroups::cleanup()
{
    delete scene;
    delete handler;
}

void TestGroups::boundsAroundCountedChildren()
{
    GraphicsGroupItem group;
    childAt(&group, 1, QPointF(0, 0));
    childAt(&group, 2, QPointF(200, 0));
    // A drawing never counts.
    auto* drawing = new TestItem(3, QRectF(0, 0, 5000, 5000), false);
    // The drawing is a real child of the group, and at 5000 x 5000 it would dominate the result if
    // it were counted.
    drawing->setParentItem(&group);
    // This group is in no scene, so nothing has fitted it yet and the bounds must be updated by
    // hand.
    group.updateBounds();
    // The counted children cover 300 x 100 from the origin. boundingRect adds 10 on each side,
    // while groupableChildrenBoundingRect returns the bare union.
    QCOMPARE(group.boundingRect(), QRectF(-10, -10, 320, 120));
    QCOMPARE(group.groupableChildrenBoundingRect(), QRectF(0, 0, 300, 100));
}

void TestGroups::emptyOrUncountedGroupBounds()
{
    GraphicsGroupItem empty;
    empty.updateBounds();
    // With nothing to measure, the group shrinks to its origin plus the margin of 10 each way. It
    // keeps a visible area instead of a null rectangle.
    QCOMPARE(empty.boundingRect(), QRectF(-10, -10, 20, 20));

    GraphicsGroupItem drawingsOnly;
    auto* drawing = new TestItem(3, QRectF(0, 0, 50, 50), false);
    drawing->setParentItem(&drawingsOnly);
    drawingsOnly.updateBounds();
    // Children that do not count give the same result as having no children at all.
    QCOMPARE(drawingsOnly.boundingRect(), QRectF(-10, -10, 20, 20));
}

void TestGroups::boundsFitOnEnteringScene()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    childAt(group, 2, QPointF(0, 0));
    childAt(group, 3, QPointF(50, 300));
    // Adding children alone does not refit the group; its bounds stay zero until it enters a
    // scene.
    QCOMPARE(group->boundingRect(), QRectF(0, 0, 0, 0));
    scene->addItem(group, false);
    // The children span 0 to 150 across and 0 to 400 down, and the margin makes that 170 x 420.
    QCOMPARE(group->boundingRect(), QRectF(-10, -10, 170, 420));
}

void TestGroups::defaults()
{
    GraphicsGroupItem group;
    QCOMPARE(group.getLockMode(), GraphicsGroupItem::LockMode::Closed);
    // An invalid colour stands for no colour of its own; painting then falls back to the colour of
    // the scene.
    QVERIFY(!group.getBackgroundColor().isValid());
    QCOMPARE(group.getDisplayName(), QString("Group"));
    QCOMPARE(group.getItemTypeName(), QString("Group"));
    QCOMPARE(group.childTransformNegationMode(), GraphicsItem::FollowParent);
    group.setName("Moodboard");
    QCOMPARE(group.getDisplayName(), QString("Moodboard"));
    // className() includes any namespace and depends on Q_OBJECT, so moving the class into a
    // namespace or dropping the macro fails here.
    QCOMPARE(QString(group.metaObject()->className()), QString("GraphicsGroupItem"));
}

void TestGroups::paintsBackgroundAndSelectionFrame()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    childAt(group, 2, QPointF(0, 0));
    scene->addItem(group, false);
    GraphicsScene::SceneColors colors;
    colors.itemSelectionColor = Qt::blue;
    colors.itemBackgroundColor = Qt::green;
    scene->setSceneColors(colors);

    auto render = [this, group]() {
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // Shifts the group by 50 so that its margin, which lies at negative coordinates, falls
        // inside the image. Pixel (x, y) shows the group's point (x - 50, y - 50).
        painter.translate(50, 50);
        scene->renderItem(&painter, group, QRectF(0, 0, 200, 200));
        return image;
    };

    // Without a colour of its own the group takes the scene's background.
    QCOMPARE(render().pixelColor(100, 100), QColor(Qt::green));
    group->setBackgroundColor(Qt::red);
    group->setSelected(true);
    const QImage image = render();
    QCOMPARE(image.pixelColor(100, 100), QColor(Qt::red));
    // The selection frame runs along the bounds, 10 outside the child.
    QCOMPARE(image.pixelColor(40, 100), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(20, 100), QColor(Qt::transparent));
}

void TestGroups::refitNestedGroups()
{
    auto* outer = new GraphicsGroupItem();
    outer->setId(1);
    auto* inner = new GraphicsGroupItem();
    inner->setId(2);
    inner->setParentItem(outer);
    auto* a = childAt(inner, 3, QPointF(0, 0));
    auto* b = childAt(inner, 4, QPointF(100, 0));
    auto* c = childAt(outer, 5, QPointF(-300, 0));
    scene->addItem(outer, false);

    // Move a child far away: both groups must grow around it.
    a->setWorldPos(QPointF(1000, 1000));
    const QTransform aWorld = a->worldTransform();
    const QTransform bWorld = b->worldTransform();
    const QTransform cWorld = c->worldTransform();

    QSet<GraphicsItem*> changed;
    // Only a is passed; the function finds inner and then outer by going up through the parents.
    updateParentGroups({a}, changed);

    // The siblings are reported too. When a group's origin moves, its children need new local
    // transforms to stay in place, so b and c change although nobody moved them.
    QCOMPARE(changed, QSet<GraphicsItem*>({outer, inner, a, b, c}));
    QVERIFY(fuzzyEqual(a->worldTransform(), aWorld));
    QVERIFY(fuzzyEqual(b->worldTransform(), bWorld));
    QVERIFY(fuzzyEqual(c->worldTransform(), cWorld));

    // The inner group was refitted first, so the outer one is measured around
    // the inner group's new bounds; each group's origin is its centre.
    QCOMPARE(rounded(inner->worldBoundingRect()), QRectF(90, -10, 1020, 1120));
    // Here c starts at x = -300 and inner now ends at (1110, 1110). The union of 1410 x 1120 from
    // (-300, -10) grows to 1430 x 1140.
    QCOMPARE(rounded(outer->worldBoundingRect()), QRectF(-310, -20, 1430, 1140));
    // The centre of inner is 90 + 510 = 600 and -10 + 560 = 550 in the world, so its local
    // rectangle starts at (-510, -560).
    QCOMPARE(rounded(inner->boundingRect()), QRectF(-510, -560, 1020, 1120));
    QVERIFY(qAbs(inner->worldPos().x() - 600) < 1e-9 && qAbs(inner->worldPos().y() - 550) < 1e-9);
}

void TestGroups::refitKeepsRotatedGroupsInPlace()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    // The negative y scale flips the group, so a refit that only copes with shifts, or loses the
    // sign, would move the children.
    group->setTransform(QTransform().translate(50, 50).rotate(30).scale(2, -2));
    auto* a = childAt(group, 2, QPointF(10, 10));
    auto* b = childAt(group, 3, QPointF(300, -40), QRectF(-20, -20, 40, 40));
    scene->addItem(group, false);
    const QTransform aWorld = a->worldTransform();
    const QTransform bWorld = b->worldTransform();
    const QTransform oldGroupLinear = group->worldTransform();

    QSet<GraphicsItem*> changed;
    // Passing a group refits that group itself, not just the groups above it.
    updateParentGroups({group}, changed);
    QVERIFY(fuzzyEqual(a->worldTransform(), aWorld));
    QVERIFY(fuzzyEqual(b->worldTransform(), bWorld));
    // Rotation, scale and flip of the group stay; only its origin moved.
    const QTransform now = group->worldTransform();
    // m11 and m22 hold rotation and scale without the shift, about 1.732 and -1.732 here, so they
    // must survive the move of the origin.
    QVERIFY(qAbs(now.m11() - oldGroupLinear.m11()) < 1e-9 && qAbs(now.m22() - oldGroupLinear.m22()) < 1e-9);
    const QRectF local = group->boundingRect();
    // In the old local axes the bounds run from (0, -70) to (330, 120), so the origin moves to
    // (165, 25) and the local centre becomes zero.
    QVERIFY(qAbs(local.center().x()) < 1e-9 && qAbs(local.center().y()) < 1e-9);
}

void TestGroups::groupsWithAllChildren_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("includeListed");
    QTest::addColumn<QString>("excluded");
    QTest::addColumn<QStringList>("expected");

    // outer holds inner and x; inner holds a and b; lone holds y.
    QTest::newRow("all children of inner") << QStringList({"a", "b"}) << false << "" << QStringList({"inner"});
    // Coverage climbs: a and b complete inner, and inner together with x then completes outer. The
    // inner group comes first in the result.
    QTest::newRow("everything in outer") << QStringList({"a", "b", "x"}) << false << ""
                                         << QStringList({"inner", "outer"});
    // The listed inner counts as covered even though a and b are not listed, so outer is complete.
    QTest::newRow("listed group not reported") << QStringList({"inner", "x"}) << false << ""
                                               << QStringList({"outer"});
    QTest::newRow("listed group reported") << QStringList({"a", "b", "inner"}) << true << ""
                                           << QStringList({"inner"});
    // Without the exclusion this list would also complete outer, as in the second row.
    QTest::newRow("excluded destination") << QStringList({"a", "b", "x"}) << true << "outer"
                                          << QStringList({"inner"});
    // Only a is listed from inner, so inner is incomplete; y is the one child of lone.
    QTest::newRow("partly covered") << QStringList({"a", "y"}) << false << "" << QStringList({"lone"});
}

void TestGroups::groupsWithAllChildren()
{
    QFETCH(QStringList, listed);
    QFETCH(bool, includeListed);
    QFETCH(QString, excluded);
    QFETCH(QStringList, expected);

    QHash<QString, GraphicsItem*> items;
    auto* outer = new GraphicsGroupItem();
    auto* inner = new GraphicsGroupItem();
    auto* lone = new GraphicsGroupItem();
    inner->setParentItem(outer);
    items["outer"] = outer;
    items["inner"] = inner;
    items["lone"] = lone;
    items["a"] = childAt(inner, 3, QPointF());
    items["b"] = childAt(inner, 4, QPointF());
    items["x"] = childAt(outer, 5, QPointF());
    items["y"] = childAt(lone, 6, QPointF());

    QList<GraphicsItem*> list;
    for (const QString& name : listed)
        list << items[name];
    // value() returns null for a name the hash does not hold and adds no entry, unlike operator[].
    const QList<GraphicsItem*> found = groupsWithAllChildrenInItems(list, includeListed, items.value(excluded));
    QStringList names;
    // The reverse lookup works because each pointer is stored under one name only.
    for (GraphicsItem* group : found)
        names << items.key(group);
    QCOMPARE(names, expected);
    // These groups never enter a scene, so the test frees them itself. Deleting outer also deletes
    // inner and the items below it.
    delete outer;
    delete lone;
}

void TestGroups::packableItems_data()
{
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QStringList>("expected");

    // group holds img1, img2 (locked, not selected) and a drawing.
    QTest::newRow("single group packs its children") << QStringList({"group"}) << QStringList({"img1"});
    // Naming the child as well must not list it twice.
    QTest::newRow("group and its child") << QStringList({"group", "img1"}) << QStringList({"img1"});
    QTest::newRow("plain items") << QStringList({"free", "drawing", "img2"}) << QStringList({"free"});
    // Next to another item the group is packed as one block and is not replaced by its children.
    QTest::newRow("group and another item") << QStringList({"group", "free"}) << QStringList({"group", "free"});
}

void TestGroups::packableItems()
{
    QFETCH(QStringList, given);
    QFETCH(QStringList, expected);

    QHash<QString, GraphicsItem*> items;
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    items["group"] = group;
    items["img1"] = childAt(group, 2, QPointF());
    items["img2"] = childAt(group, 3, QPointF());
    items["img2"]->setLocked(true);
    auto* drawing = new TestItem(4, QRectF(0, 0, 10, 10), false);
    drawing->setParentItem(group);
    items["drawing"] = drawing;
    items["free"] = new TestItem(5);
    // Only the two top-level items are added; the children come in with their group. The scene
    // then owns them all, so nothing is deleted here.
    scene->addItems({group, items["free"]}, false);

    QList<GraphicsItem*> list;
    for (const QString& name : given)
        list << items[name];
    QStringList names;
    for (GraphicsItem* item : getPackableItems(list))
        names << items.key(item);
    QCOMPARE(names, expected);
}

QTEST_MAIN(TestGroups)
#include "tst_groups.moc"
