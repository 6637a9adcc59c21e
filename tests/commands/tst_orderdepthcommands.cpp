// Moving items among siblings and into or out of groups, and bringing them
// to the front or sending them to the back.

#include "testutil_commands.h"

#include "app/commands/depthchangecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/scene/grouputils.h"

#include <QPointer>
#include <QtTest>

// Each test builds its own SceneFixture on the stack, so scene and history end with the test and
// no init() or cleanup() is needed.
class TestOrderDepthCommands : public QObject
{
    Q_OBJECT

private slots:
    void valuesSpacedEvenlyAndReusedOnRedo();
    void emptiedGroupLeavesAndReturns();
    void newParentIsNeverRemoved();
    void bringToFront();
    void sendToBack();
    // Qt Test pairs a slot ending in _data with the slot of the same name and runs the latter once
    // for each row.
    void changesThatChangeNothingLeaveNoStep_data();
    void changesThatChangeNothingLeaveNoStep();
    void stackingDecidesWhetherAnythingChanged_data();
    void stackingDecidesWhetherAnythingChanged();
    void classNamesForTheStore();
};

// An order change splits the gap between the two given bounds into one more part than there are
// items, and gives out the inner points in list order. Redo must bring back the same fractions.
void TestOrderDepthCommands::valuesSpacedEvenlyAndReusedOnRedo()
{
    SceneFixture f;
    QList<GraphicsItem*> items;
    for (int i = 0; i < 4; ++i)
        items.append(f.add(i + 1, QSizeF(10, 10), QPointF(i * 20, 0)));
    // One item is rotated to show that reordering leaves transforms alone. Its parent does not
    // change, so the later check asks for equality and not just fuzzyEqual().
    items.at(2)->setTransform(QTransform().translate(40, 0).rotate(30));
    const QTransform rotated = items.at(2)->worldTransform();
    const QList<GraphicsItem*> reversed{items.at(3), items.at(2), items.at(1), items.at(0)};

    // A null parent means the top level. Four items between 0 and 1 get 1/5, 2/5, 3/5 and 4/5.
    auto* command = f.handler.create<OrderChangeCommand>(f.scene.get(), reversed, nullptr, BigRational(0),
                                                         BigRational(1));
    f.handler.execute(command);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(reversed.at(i)->orderValue(), BigRational(i + 1, 5));
    QCOMPARE(f.scene->topLevelItems(), reversed);
    QCOMPARE(items.at(2)->worldTransform(), rotated);

    f.handler.undo();
    // Undo returns the values 1 to 4 that the items got when they were added.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(items.at(i)->orderValue(), BigRational(i + 1));
    QCOMPARE(f.scene->topLevelItems(), items);
    f.handler.redo();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(reversed.at(i)->orderValue(), BigRational(i + 1, 5));

    // Three between 1 and 2.
    f.handler.execute(f.handler.create<OrderChangeCommand>(
        f.scene.get(), QList<GraphicsItem*>{items.at(0), items.at(1), items.at(2)}, nullptr, BigRational(1),
        BigRational(2)));
    // Three items cut the gap from 1 to 2 into quarters: 1 + 1/4 = 5/4, 1 + 2/4 = 3/2 and 1 + 3/4
    // = 7/4.
    QCOMPARE(items.at(0)->orderValue(), BigRational(5, 4));
    QCOMPARE(items.at(1)->orderValue(), BigRational(3, 2));
    QCOMPARE(items.at(2)->orderValue(), BigRational(7, 4));
}

// The inner group loses its only child to the top level, so the command takes the group out as
// well. The outer group stays, since it still holds the sibling.
void TestOrderDepthCommands::emptiedGroupLeavesAndReturns()
{
    SceneFixture f;
    auto* outer = new GraphicsGroupItem();
    outer->setId(1);
    f.scene->addItem(outer, false);
    auto* inner = new GraphicsGroupItem();
    inner->setId(2);
    inner->setParentItem(outer);
    CentredItem* sibling = f.add(3, QSizeF(50, 50), QPointF(-100, 0), outer);
    CentredItem* only = f.add(4, QSizeF(50, 50), QPointF(200, 40), inner);
    QSet<GraphicsItem*> fitted;
    // Fit the groups to their children before anything is recorded, so that the values compared
    // later come from groups already in their settled shape.
    updateParentGroups({only, sibling}, fitted);
    const BigRational innerOrder = inner->orderValue();
    const BigRational onlyOrder = only->orderValue();
    const QTransform onlyWorld = only->worldTransform();
    QPointer<GraphicsGroupItem> watched(inner);

    auto* command = f.handler.create<OrderChangeCommand>(f.scene.get(), QList<GraphicsItem*>{only}, nullptr,
                                                         BigRational(5), BigRational(6));
    f.handler.execute(command);
    QCOMPARE(command->getDeletedGroups(), QList<GraphicsItem*>{inner});
    QCOMPARE(inner->scene(), nullptr);
    QCOMPARE(only->parentItem(), nullptr);
    QVERIFY(fuzzyEqual(only->worldTransform(), onlyWorld));
    // The removed group must also be gone from the lookup by id, and undo has to enter it there
    // again.
    QCOMPARE(f.scene->getById(2), nullptr);
    // The sibling is not listed, but it counts as changed because its group has lost part of its
    // content.
    QVERIFY(command->getIndirectlyChangedItems().contains(sibling));

    f.handler.undo();
    // Undo has to restore the whole chain: the inner group under the outer one with its old order
    // value, and the child under the inner group.
    QCOMPARE(inner->parentItem(), outer);
    QCOMPARE(inner->orderValue(), innerOrder);
    QCOMPARE(only->parentItem(), inner);
    QCOMPARE(only->orderValue(), onlyOrder);
    QVERIFY(fuzzyEqual(only->worldTransform(), onlyWorld));
    QCOMPARE(f.scene->getById(2), inner);

    // Done and then dropped from the history, the command frees the group.
    f.handler.redo();
    f.handler.clear();
    QVERIFY(watched.isNull());
}

void TestOrderDepthCommands::newParentIsNeverRemoved()
{
    SceneFixture f;
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    f.scene->addItem(group, false);
    CentredItem* a = f.add(2, QSizeF(50, 50), QPointF(0, 0), group);
    CentredItem* b = f.add(3, QSizeF(50, 50), QPointF(100, 0), group);
    auto* other = new GraphicsGroupItem();
    other->setId(4);
    f.scene->addItem(other, false);
    // This is the only child of its group, so moving it away empties that group.
    CentredItem* c = f.add(5, QSizeF(50, 50), QPointF(300, 0), other);

    // Reordering all of a group's children inside it keeps the group.
    auto* reorder = f.handler.create<OrderChangeCommand>(f.scene.get(), QList<GraphicsItem*>{b, a}, group,
                                                         BigRational(0), BigRational(1));
    f.handler.execute(reorder);
    // Both children are listed, which would count as emptying the group if it were not also their
    // new parent.
    QVERIFY(reorder->getDeletedGroups().isEmpty());
    QCOMPARE(f.scene->childItems(group), (QList<GraphicsItem*>{b, a}));

    // A listed group with all its children: the children move, the group goes.
    auto* regroup = f.handler.create<OrderChangeCommand>(f.scene.get(), QList<GraphicsItem*>{other, c}, group,
                                                         BigRational(1), BigRational(2));
    // The list is settled on construction. Where add and delete commands keep the group and drop
    // its children, an order change with all children listed keeps the children and drops the
    // group.
    QCOMPARE(regroup->getItems(), QList<GraphicsItem*>{c});
    f.handler.execute(regroup);
    QCOMPARE(regroup->getDeletedGroups(), QList<GraphicsItem*>{other});
    QCOMPARE(c->parentItem(), group);
    QCOMPARE(other->scene(), nullptr);
    f.handler.undo();
    QCOMPARE(c->parentItem(), other);
    QCOMPARE(other->scene(), f.scene.get());
}

void TestOrderDepthCommands::bringToFront()
{
    SceneFixture f;
    CentredItem* a = f.add(1, QSizeF(10, 10), QPointF());
    CentredItem* b = f.add(2, QSizeF(10, 10), QPointF());
    CentredItem* c = f.add(3, QSizeF(10, 10), QPointF());
    auto* group = new GraphicsGroupItem();
    group->setId(4);
    f.scene->addItem(group, false);
    CentredItem* inside = f.add(5, QSizeF(10, 10), QPointF(), group);
    CentredItem* top = f.add(6, QSizeF(10, 10), QPointF());
    // The newest top-level item holds the highest value, so a raise has to go beyond it.
    const double highest = f.scene->getHighestZValue();
    QCOMPARE(top->zValue(), highest);

    // Three stacked items keep their order among themselves, above the rest.
    auto* raise = f.handler.create<DepthChangeCommand>(f.scene.get(), QList<GraphicsItem*>{c, a, b},
                                                       DepthChangeCommand::BringToFront);
    f.handler.execute(raise);
    // The list was given as c, a, b. The command sorts it by current stacking, and that order
    // decides who gets highest + 1, + 2 and + 3.
    QCOMPARE(raise->getItems(), (QList<GraphicsItem*>{a, b, c}));
    QCOMPARE(a->zValue(), highest + 1);
    QCOMPARE(b->zValue(), highest + 2);
    QCOMPARE(c->zValue(), highest + 3);

    // A group's child raises its group among the top-level items too.
    const double groupZ = group->zValue();
    const double insideZ = inside->zValue();
    auto* raiseChild = f.handler.create<DepthChangeCommand>(f.scene.get(), QList<GraphicsItem*>{inside},
                                                            DepthChangeCommand::BringToFront);
    f.handler.execute(raiseChild);
    // The group was not listed but is added ahead of its child, so it takes highest + 4 and the
    // child highest + 5.
    QCOMPARE(raiseChild->getItems(), (QList<GraphicsItem*>{group, inside}));
    QCOMPARE(group->zValue(), highest + 4);
    QCOMPARE(inside->zValue(), highest + 5);

    // Undo restores every changed value, ancestors included; the next raise
    // still goes above everything.
    f.handler.undo();
    QCOMPARE(group->zValue(), groupZ);
    QCOMPARE(inside->zValue(), insideZ);
    // The scene's highest value does not drop back on undo. It stays at highest + 5, although no
    // item holds that value now.
    QCOMPARE(f.scene->getHighestZValue(), highest + 5);
    f.handler.undo();
    QCOMPARE(a->zValue(), 1.0);
    f.handler.redo();
    // Redo applies the values of the first run again: c returns to highest + 3 and does not get a
    // new value above highest + 5.
    QCOMPARE(c->zValue(), highest + 3);
}

void TestOrderDepthCommands::sendToBack()
{
    SceneFixture f;
    // This item lies below the other three. Without it they would already be at the bottom, and
    // sending them back would change nothing.
    f.add(7, QSizeF(10, 10), QPointF());
    CentredItem* a = f.add(1, QSizeF(10, 10), QPointF());
    CentredItem* b = f.add(2, QSizeF(10, 10), QPointF());
    CentredItem* c = f.add(3, QSizeF(10, 10), QPointF());
    auto* group = new GraphicsGroupItem();
    group->setId(4);
    f.scene->addItem(group, false);
    CentredItem* first = f.add(5, QSizeF(10, 10), QPointF(), group);
    CentredItem* second = f.add(6, QSizeF(10, 10), QPointF(), group);
    // Unlike the highest value, which an item already holds, the lowest is the next one to hand
    // out: the first item sent back gets it as it is.
    const double lowest = f.scene->getLowestZValue();

    // Sent to the back, the three end in reverse of their former stacking.
    f.handler.execute(f.handler.create<DepthChangeCommand>(f.scene.get(), QList<GraphicsItem*>{b, c, a},
                                                           DepthChangeCommand::SendToBack));
    QCOMPARE(a->zValue(), lowest);
    QCOMPARE(b->zValue(), lowest - 1);
    QCOMPARE(c->zValue(), lowest - 2);
    // Three values were used up, lowest to lowest - 2, so the next one to hand out is lowest - 3.
    QCOMPARE(f.scene->getLowestZValue(), lowest - 3);

    // A child sinks within its group; the group stays where it is.
    const double groupZ = group->zValue();
    f.handler.execute(f.handler.create<DepthChangeCommand>(f.scene.get(), QList<GraphicsItem*>{second},
                                                           DepthChangeCommand::SendToBack));
    // Qt compares z values among siblings, so it is enough for the child to fall below the other
    // child. Raising a child changes its ancestors too; lowering it does not.
    QVERIFY(second->zValue() < first->zValue());
    QCOMPARE(group->zValue(), groupZ);

    f.handler.undo();
    f.handler.undo();
    // The item with id 7 was added first and has the value 1, so a, b and c return to 2, 3 and 4.
    QCOMPARE(a->zValue(), 2.0);
    QCOMPARE(c->zValue(), 4.0);
}

void TestOrderDepthCommands::changesThatChangeNothingLeaveNoStep_data()
{
    // The enum travels as an int, so the column needs no metatype of its own; the test casts it
    // back.
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("indexes");

    // The indexes point into three items with the values 1, 2 and 3, so 1 and 2 are the top pair,
    // and 0 and 1 the bottom pair.
    QTest::newRow("front: already on top") << int(DepthChangeCommand::BringToFront) << QList<int>{1, 2};
    QTest::newRow("back: already at the bottom") << int(DepthChangeCommand::SendToBack) << QList<int>{0, 1};
    QTest::newRow("front: nothing") << int(DepthChangeCommand::BringToFront) << QList<int>{};
    QTest::newRow("back: nothing") << int(DepthChangeCommand::SendToBack) << QList<int>{};
}

void TestOrderDepthCommands::changesThatChangeNothingLeaveNoStep()
{
    QFETCH(int, type);
    QFETCH(QList<int>, indexes);

    SceneFixture f;
    QList<GraphicsItem*> all;
    for (int i = 0; i < 3; ++i)
        all.append(f.add(i + 1, QSizeF(10, 10), QPointF()));
    QList<GraphicsItem*> items;
    for (int i : indexes)
        items.append(all.at(i));
    const double highest = f.scene->getHighestZValue();
    f.handler.execute(
        f.handler.create<DepthChangeCommand>(f.scene.get(), items, DepthChangeCommand::ChangeType(type)));
    // Adding the items leaves no step either, so the count has to be exactly zero after a change
    // without effect.
    QCOMPARE(f.handler.groupCount(), 0);
    // A raise that does nothing must not use up a value from the scene's counter.
    QCOMPARE(f.scene->getHighestZValue(), highest);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(all.at(i)->zValue(), double(i + 1));
}

// A raise counts by what the user sees: the stacking order. New values that
// leave it as it was make no undo step and leave every value alone.
void TestOrderDepthCommands::stackingDecidesWhetherAnythingChanged_data()
{
    // The layout string selects which scene the test builds, and the other column says whether the
    // raise should leave an undo step.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("changes");

    // A top-level item in front of its siblings, while the child of a group
    // further back has a greater value.
    QTest::newRow("in front, outnumbered by a child elsewhere") << "child elsewhere" << false;
    // A copy that came with its original's value stands in front of it.
    QTest::newRow("in front of an equal value") << "tie, later" << false;
    QTest::newRow("behind an equal value") << "tie, earlier" << true;
    QTest::newRow("behind another") << "behind" << true;
}

// Builds the layout, notes the stacking and the values, raises one item and compares. Either the
// item ends up in front with one undo step, or nothing at all is different.
void TestOrderDepthCommands::stackingDecidesWhetherAnythingChanged()
{
    QFETCH(QString, layout);
    QFETCH(bool, changes);

    SceneFixture f;
    GraphicsItem* raised = nullptr;
    if (layout == QLatin1String("child elsewhere")) {
        auto* group = new GraphicsGroupItem();
        group->setId(1);
        f.scene->addItem(group, false);
        raised = f.add(2, QSizeF(10, 10), QPointF());
        CentredItem* child = f.add(3, QSizeF(10, 10), QPointF(), group);
        // The child's value is the greater one, but it counts only inside its group. At the top
        // level the raised item is compared with the group itself.
        child->setZValue(raised->zValue() + 5);
    } else if (layout.startsWith(QLatin1String("tie"))) {
        CentredItem* original = f.add(1, QSizeF(10, 10), QPointF());
        auto* copy = new CentredItem(2, QSizeF(10, 10), QPointF());
        copy->setZValue(original->zValue());
        f.scene->addItem(copy, false);
        // The tie rows depend on the scene keeping a value set before the item was added, so this
        // is checked first. Among siblings with equal values, Qt puts the later one in front.
        QCOMPARE(copy->zValue(), original->zValue());
        raised = layout.endsWith(QLatin1String("later")) ? static_cast<GraphicsItem*>(copy) : original;
    } else {
        raised = f.add(1, QSizeF(10, 10), QPointF());
        f.add(2, QSizeF(10, 10), QPointF());
    }
    // The call names the base class because GraphicsScene has an items() of its own. Ascending
    // order runs from back to front, so the last entry is the frontmost item.
    const QList<QGraphicsItem*> before = f.scene->QGraphicsScene::items(Qt::AscendingOrder);
    QList<double> values;
    for (QGraphicsItem* item : before)
        values.append(item->zValue());
    const double highest = f.scene->getHighestZValue();

    f.handler.execute(f.handler.create<DepthChangeCommand>(f.scene.get(), QList<GraphicsItem*>{raised},
                                                           DepthChangeCommand::BringToFront));
    QCOMPARE(f.handler.groupCount(), changes ? 1 : 0);
    const QList<QGraphicsItem*> after = f.scene->QGraphicsScene::items(Qt::AscendingOrder);
    if (changes) {
        QCOMPARE(after.constLast(), raised);
        f.handler.undo();
        // Comparing the whole list also shows that undo brings back the original order of two
        // items with equal values.
        QCOMPARE(f.scene->QGraphicsScene::items(Qt::AscendingOrder), before);
    } else {
        QCOMPARE(after, before);
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(before.at(i)->zValue(), values.at(i));
        QCOMPARE(f.scene->getHighestZValue(), highest);
    }
}

void TestOrderDepthCommands::classNamesForTheStore()
{
    SceneFixture f;
    OrderChangeCommand order(f.scene.get(), {}, nullptr, BigRational(0), BigRational(1));
    DepthChangeCommand depth(f.scene.get(), {}, DepthChangeCommand::BringToFront);
    QCOMPARE(order.metaObject()->className(), "OrderChangeCommand");
    QCOMPARE(depth.metaObject()->className(), "DepthChangeCommand");
    // The store reads the emptied groups by name.
    QList<GraphicsItem*> groups{nullptr};
    // A call by name works only if the method is known to the metaobject and its return type
    // matches the name given here; otherwise invokeMethod() returns false.
    QVERIFY(QMetaObject::invokeMethod(&order, "getDeletedGroups", Qt::DirectConnection,
                                      Q_RETURN_ARG(QList<GraphicsItem*>, groups)));
    QVERIFY(groups.isEmpty());
}

QTEST_MAIN(TestOrderDepthCommands)
#include "tst_orderdepthcommands.moc"
