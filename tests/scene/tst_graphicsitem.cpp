/*
 * Checks a single scene item and its place in a chain of parents: names, interaction flags,
 * transforms, hierarchy queries, bounds, selection counting and the frame it paints. Qt Test runs
 * each private slot as a test, and one with a matching _data slot runs once per row of that table.
 * Tests of plain item state build items on the stack without a scene. Those that depend on a scene
 * create a command handler, a command factory and the scene in that order, since each takes the
 * earlier ones, and hand it heap items to own.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "testutil_items.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// An item that paints nothing but the frame that images and notes end with.
class FramedItem : public TestItem
{
public:
    using TestItem::TestItem;
    // Style option and widget go unused, so what the item leaves in an image comes from
    // drawBorders alone. That lets frameColour judge the frame by reading a single pixel.
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override { drawBorders(painter); }
};

} // namespace

class TestGraphicsItem : public QObject
{
    Q_OBJECT

private slots:
    void nameAndDisplayName();
    void interactFlagsFollowLockAndSelection();
    void worldTransformIsValidated_data();
    void worldTransformIsValidated();
    void positionsInParentAndWorld();
    void moveOutsideSceneKeepsWorldTransform();
    void hierarchy();
    void boundingRectWithChildren();
    void selectedChildrenAreCounted();
    void setParentItemInSceneAsserts();
    void frameColour_data();
    void frameColour();
    void closesIntersectWithRect_data();
    void closesIntersectWithRect();
};

void TestGraphicsItem::nameAndDisplayName()
{
    TestItem item;
    QCOMPARE(item.getDisplayName(), QString("Untitled"));
    item.setName("two\nwords");
    QCOMPARE(item.getName(), QString("twowords"));
    QCOMPARE(item.getDisplayName(), QString("twowords"));
    QCOMPARE(item.getId(), GraphicsItem::InvalidId);
    QCOMPARE(item.orderValue(), BigRational());
    QCOMPARE(item.zValue(), std::numeric_limits<double>::lowest());
}

void TestGraphicsItem::interactFlagsFollowLockAndSelection()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* item = new TestItem(1);
    scene.addItem(item, false);
    const GraphicsItem::InteractFlags all = GraphicsItem::Pickable | GraphicsItem::Selectable
                                            | GraphicsItem::Packable | GraphicsItem::IncludeInBounds;
    QCOMPARE(item->interactFlags(), all);
    item->setLocked(true);
    // Locking takes away picking, selecting and packing but leaves the item in the bounds.
    // Selecting it from code still works, and gives the locked item its full set of flags back.
    QCOMPARE(item->interactFlags(), GraphicsItem::InteractFlags(GraphicsItem::IncludeInBounds));
    item->setSelected(true);
    QCOMPARE(item->interactFlags(), all);
}

void TestGraphicsItem::worldTransformIsValidated_data()
{
    QTest::addColumn<QTransform>("given");
    QTest::addColumn<QTransform>("expected");

    const double nan = std::nan("");
    QTest::newRow("NaN") << QTransform(nan, 0, 0, 1, 5, 5) << QTransform();
    QTest::newRow("huge scale") << QTransform::fromScale(1e9, 1e9) << QTransform::fromScale(2147483, 2147483);
    // An x axis of length 0 resets the whole linear part, so the usable y scale of 3 goes too;
    // only the translation survives.
    QTest::newRow("zero axis keeps translation") << QTransform(0, 0, 0, 3, 7, 8) << QTransform::fromTranslate(7, 8);
    // The arguments run row by row, so 0.5, 0.25 and 2 are m13, m23 and m33. They are dropped
    // outright: the translation stays 4, 5 and is not divided by m33.
    QTest::newRow("projection dropped") << QTransform(1, 0, 0.5, 0, 1, 0.25, 4, 5, 2) << QTransform::fromTranslate(4, 5);
}

void TestGraphicsItem::worldTransformIsValidated()
{
    QFETCH(QTransform, given);
    QFETCH(QTransform, expected);
    TestItem item;
    item.setWorldTransform(given);
    QVERIFY2(fuzzyEqual(item.worldTransform(), expected), qPrintable(QString("got m11 %1").arg(item.transform().m11())));

    // Local transforms are validated as the world transform they produce.
    TestItem parent;
    parent.setTransform(QTransform::fromScale(2, 2));
    TestItem child;
    child.setParentItem(&parent);
    // The limit applies to the product: 2e9 under a parent scale of 2 would be 4e9 in the world,
    // so the world scale ends at 2147483.
    child.setTransform(QTransform::fromScale(2e9, 2e9));
    QVERIFY(fuzzyEqual(child.worldTransform(), QTransform::fromScale(2147483, 2147483)));
    child.setParentItem(nullptr);
}

void TestGraphicsItem::positionsInParentAndWorld()
{
    TestItem parent;
    // Qt applies the last operation first: points turn by 90 degrees, then shift by 100. Local
    // (10, 0) lands at (100, 10), and after moveBy local (10, 5) lands at (95, 10), because the
    // parent's y axis points along the world's negative x.
    parent.setTransform(QTransform().translate(100, 0).rotate(90));
    TestItem child;
    child.setParentItem(&parent);

    // Local shifts are in the parent's (rotated) axes.
    child.setPos(QPointF(10, 0));
    QCOMPARE(child.pos(), QPointF(10, 0));
    QVERIFY(qAbs(child.worldPos().x() - 100) < 1e-9 && qAbs(child.worldPos().y() - 10) < 1e-9);
    child.moveBy(0, 5);
    QVERIFY(qAbs(child.worldPos().x() - 95) < 1e-9 && qAbs(child.worldPos().y() - 10) < 1e-9);

    // World positions are in world axes.
    child.setWorldPos(QPointF(0, 0));
    QVERIFY(qAbs(child.worldPos().x()) < 1e-9 && qAbs(child.worldPos().y()) < 1e-9);
    QCOMPARE(child.worldBoundingRect().size(), QSizeF(100, 100));
    child.setParentItem(nullptr);
}

void TestGraphicsItem::moveOutsideSceneKeepsWorldTransform()
{
    TestItem parent;
    parent.setTransform(QTransform().translate(40, 60).rotate(45).scale(3, 3));
    TestItem item;
    item.setTransform(QTransform().translate(5, 5).rotate(-20));
    const QTransform world = item.worldTransform();
    // Changing the parent alone would make the item jump by the parent's transform, so the local
    // transform has to be recomputed for the world one to stay.
    item.move(BigRational(7), &parent);
    QCOMPARE(item.parentItem(), &parent);
    QCOMPARE(item.orderValue(), BigRational(7));
    QVERIFY(fuzzyEqual(item.worldTransform(), world));
    item.move(BigRational(1), nullptr);
    QVERIFY(fuzzyEqual(item.worldTransform(), world));
}

void TestGraphicsItem::hierarchy()
{
    GraphicsGroupItem outer;
    auto* inner = new GraphicsGroupItem();
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    auto* c = new TestItem(3);
    inner->setParentItem(&outer);
    a->setParentItem(inner);
    b->setParentItem(inner);
    c->setParentItem(&outer);

    // The recursive list is depth first with each group ahead of its children: inner, its a and b,
    // then c. Without recursion only direct children appear.
    QCOMPARE(outer.childItems(true), QList<GraphicsItem*>({inner, a, b, c}));
    QCOMPARE(outer.childItems(false), QList<GraphicsItem*>({inner, c}));
    QCOMPARE(outer.topParentItem(), nullptr);
    QCOMPARE(a->topParentItem(), &outer);
    QCOMPARE(a->parentItems(), QList<GraphicsItem*>({&outer, inner}));
    QCOMPARE(a->getHierarchyDepth(), 2);
    QVERIFY(a->childOf(&outer));
    QVERIFY(!a->childOf(a));
    QVERIFY(!a->childOf(nullptr));
    QVERIFY(!outer.childOf(a));
}

void TestGraphicsItem::boundingRectWithChildren()
{
    TestItem parent(1, QRectF(0, 0, 10, 10));
    parent.setTransform(QTransform::fromTranslate(100, 0));
    auto* counted = new TestItem(2, QRectF(0, 0, 10, 10));
    counted->setParentItem(&parent);
    counted->setPos(QPointF(50, 50));
    auto* drawing = new TestItem(3, QRectF(0, 0, 1000, 1000), false);
    drawing->setParentItem(&parent);

    QRectF rect;
    QTransform transform;
    // Both arguments are outputs. The parent covers 0 to 10 and counted reaches 50 + 10 = 60,
    // which the parent's shift of 100 turns into (100, 0, 60, 60); drawing was built with false
    // and adds nothing, though it is 1000 wide.
    parent.boundingRectWithChildren(rect, transform);
    QCOMPARE(rect, QRectF(100, 0, 60, 60));
    QCOMPARE(transform, QTransform::fromTranslate(100, 0));
}

void TestGraphicsItem::selectedChildrenAreCounted()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* grandparent = new GraphicsGroupItem();
    grandparent->setId(1);
    auto* parent = new GraphicsGroupItem();
    parent->setId(2);
    auto* child = new TestItem(3);
    parent->setParentItem(grandparent);
    child->setParentItem(parent);
    scene.addItem(grandparent, false);

    child->setSelected(true);
    QVERIFY(parent->childSelected());
    QVERIFY(grandparent->childSelected());
    QVERIFY(child->parentSelected() == false);

    // Selecting and deselecting the parent in between leaves the count alone.
    parent->setSelected(true);
    // The child is still selected, so the count must neither rise to 2 here nor fall to 0 when the
    // parent is deselected.
    QCOMPARE(grandparent->getSelectedChildrenCount(), 1);
    QVERIFY(child->parentSelected());
    parent->setSelected(false);
    QCOMPARE(grandparent->getSelectedChildrenCount(), 1);
    QVERIFY(!child->parentSelected());
    // Any ancestor counts, however far up; a selection elsewhere does not.
    grandparent->setSelected(true);
    QVERIFY(child->parentSelected() && parent->parentSelected());
    grandparent->setSelected(false);
    auto* other = new TestItem(4);
    scene.addItem(other, false);
    other->setSelected(true);
    QVERIFY(!child->parentSelected() && !parent->parentSelected());
    other->setSelected(false);

    child->setSelected(false);
    QVERIFY(!parent->childSelected());
    QVERIFY(!grandparent->childSelected());

    // selectChildren selects the whole selectable subtree.
    grandparent->selectChildren();
    QVERIFY(parent->isSelected() && child->isSelected());
    QCOMPARE(scene.selectedItems(), QList<GraphicsItem*>({parent, child}));
}

void TestGraphicsItem::setParentItemInSceneAsserts()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* item = new TestItem(2);
    scene.addItems({group, item}, false);
    // The message has to be announced before the call, and the test fails if it never comes. The
    // assert only reports: the call still runs on and sets the parent.
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("setParentItem: Assert \\(!scene\\(\\)\\): \"Setting the parent item is "
                                            "only allowed before the item is in the scene. Use move\\(\\) instead.\""));
    item->setParentItem(group);
    QCOMPARE(item->parentItem(), group);
}

void TestGraphicsItem::frameColour_data()
{
    QTest::addColumn<QColor>("selectionColor");
    QTest::addColumn<bool>("selectItem");
    QTest::addColumn<bool>("selectParent");
    QTest::addColumn<QColor>("expected");

    const QColor grey(100, 100, 100);
    const QColor light(200, 200, 200);
    QTest::newRow("selected") << grey << true << false << grey;
    // Relative luminance of linear components: a grey of 100 is dark
    // (0.127) and gets lighter, a grey of 200 is light (0.577) and darker.
    QTest::newRow("parent selected, dark colour") << grey << false << true << grey.lighter(143);
    // darker(121) divides the brightness by 1.21, so 200 becomes about 165; lighter(143) in the
    // row above multiplies it by 1.43, so 100 becomes 143.
    QTest::newRow("parent selected, light colour") << light << false << true << light.darker(121);
    QTest::newRow("nothing selected") << grey << false << false << QColor(Qt::transparent);
}

void TestGraphicsItem::frameColour()
{
    QFETCH(QColor, selectionColor);
    QFETCH(bool, selectItem);
    QFETCH(bool, selectParent);
    QFETCH(QColor, expected);

    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    GraphicsScene::SceneColors colors;
    colors.itemSelectionColor = selectionColor;
    // A colour that no row expects, so a frame drawn in the border colour would fail the test.
    colors.itemBorderColor = Qt::red;
    scene.setSceneColors(colors);
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* item = new FramedItem(2);
    item->setParentItem(group);
    scene.addItem(group, false);
    item->setSelected(selectItem);
    group->setSelected(selectParent);

    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The shift leaves a margin around the item's rectangle; its left edge then lies at x = 10,
    // where the pixel is read.
    painter.translate(10, 10);
    scene.renderItem(&painter, item, QRectF(0, 0, 100, 100));
    painter.end();
    // Compared as 8-bit values: QColor keeps 16 bits per channel, so a colour from lighter() or
    // darker() can differ slightly from the one read back from the image.
    QCOMPARE(image.pixelColor(10, 50).rgba(), expected.rgba());
}

void TestGraphicsItem::closesIntersectWithRect_data()
{
    QTest::addColumn<QLineF>("line");
    QTest::addColumn<QPointF>("expected");

    // All against the rectangle (0, 0, 100, 50).
    QTest::newRow("centre to far right") << QLineF(50, 25, 1000, 25) << QPointF(100, 25);
    // The y axis points down, so the top edge is y = 0: the line from y 25 to -1000 meets it at x
    // 50.
    QTest::newRow("centre to far top") << QLineF(50, 25, 50, -1000) << QPointF(50, 0);
    QTest::newRow("inside, no crossing") << QLineF(10, 10, 20, 20) << QPointF(0, 0);
    QTest::newRow("vertical inside") << QLineF(30, 10, 30, 20) << QPointF(30, 50);
    QTest::newRow("zero length") << QLineF(30, 10, 30, 10) << QPointF(0, 0);
}

void TestGraphicsItem::closesIntersectWithRect()
{
    QFETCH(QLineF, line);
    QFETCH(QPointF, expected);
    QCOMPARE(GraphicsItem::closesIntersectWithRect(line, QRectF(0, 0, 100, 50)), expected);
}

QTEST_MAIN(TestGraphicsItem)
#include "tst_graphicsitem.moc"
