/*
 * Checks that adding and deleting scene items can be done, undone and redone without losing,
 * doubling or leaking an item. Each test gets a new handler, factory and scene. Some tests run
 * commands through the handler, which then owns them and drives undo and redo; others build a
 * command directly to control its lifetime. Ownership follows the command's state: an item belongs
 * to the scene while it is in it, and to the command that keeps it out.
 */
#include "app/commands/addcommand.h"
#include "app/commands/deletecommand.h"
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "tests/scene/testutil_items.h"

#include <QPointer>
#include <QtTest>

namespace {

// The parent item owns the new child, and the child joins the scene together with that parent.
TestItem* childAt(GraphicsItem* parent, qint64 id, QPointF position)
{
    auto* item = new TestItem(id);
    item->setParentItem(parent);
    item->setPos(position);
    return item;
}

} // namespace

class TestItemCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addListsOnlyTopmostItems();
    void addThroughTheSceneIsUndoable();
    void addOfItemAlreadyInSceneRestoresTransform();
    void emptyCommands();
    void deletingAllChildrenDeletesTheGroup();
    void deletingOneChildRefitsTheGroup();
    void repeatedUndoRedoKeepsOneCopy();
    void addCommandOwnsItemsWhileNotDone();
    void deleteCommandOwnsItemsWhileDone();
    void classNamesForTheStore();

private:
    // A rotated, scaled group (id 1) holding a, b, c (ids 2, 3, 4).
    GraphicsGroupItem* buildGroup();

    CommandHandler* handler = nullptr;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    GraphicsScene* scene = nullptr;
};

// Qt Test calls init() before each test function and cleanup() after it, so no history or item
// carries over. The handler comes first because the factory takes it, and the scene takes both.
void TestItemCommands::init()
{
    handler = new CommandHandler();
    sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
    scene = new GraphicsScene(nullptr, *handler, *sceneCommands);
}

void TestItemCommands::cleanup()
{
    delete handler; // the history owns commands that may own items
    delete scene;
}

GraphicsGroupItem* TestItemCommands::buildGroup()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    // With rotation and scale, a child's local and world transforms differ, so a restore that
    // confuses the two shows up.
    group->setTransform(QTransform().translate(500, 200).rotate(20).scale(1.5, 1.5));
    childAt(group, 2, QPointF(0, 0));
    childAt(group, 3, QPointF(150, 0));
    childAt(group, 4, QPointF(0, 150));
    scene->addItem(group, false);
    return group;
}

void TestItemCommands::addListsOnlyTopmostItems()
{
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    auto* child = childAt(group, 2, QPointF(10, 10));
    // The child is listed ahead of its group, so the filter has to work in either order. The group
    // alone stays listed because its child travels with it.
    auto* command = handler->create<AddCommand>(scene, QList<GraphicsItem*>{child, group});
    QCOMPARE(command->getItems(), QList<GraphicsItem*>({group}));
    handler->execute(command);
    QCOMPARE(scene->getById(1), group);
    QCOMPARE(scene->getById(2), child);

    handler->undo();
    QCOMPARE(group->scene(), nullptr);
    QCOMPARE(child->scene(), nullptr);
    QVERIFY(scene->isEmpty());
    handler->redo();
    QCOMPARE(scene->items().size(), 2);
    QCOMPARE(child->parentItem(), group);
}

void TestItemCommands::addThroughTheSceneIsUndoable()
{
    auto* a = new TestItem(1);
    auto* b = new TestItem(2);
    QSignalSpy executed(handler, &CommandHandler::commandsExecuted);
    // One call with two items must reach the handler as a single execution, so that one undo
    // removes both.
    scene->addItems({a, b}, true);
    QCOMPARE(executed.size(), 1);
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({a, b}));
    QVERIFY(handler->canUndo());
    handler->undo();
    QVERIFY(scene->isEmpty());
    handler->redo();
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({a, b}));
    QCOMPARE(a->orderValue(), BigRational(1));
}

void TestItemCommands::addOfItemAlreadyInSceneRestoresTransform()
{
    auto* item = new TestItem(1);
    item->setTransform(QTransform::fromTranslate(10, 20));
    scene->addItem(item, false);
    // The command records the item's transform when it is built, at (10, 20). Executing puts the
    // item back there after the move to (300, 300), without entering it in the scene a second
    // time.
    AddCommand command(scene, item);
    item->setPos(QPointF(300, 300));
    command.execute();
    QCOMPARE(item->worldPos(), QPointF(10, 20));
    QCOMPARE(scene->items().size(), 1);
    command.undo();
    // Undone, the command owns the item again and deletes it with itself.
}

// An empty list is valid input: execute() and undo() must run through and leave the scene empty.
void TestItemCommands::emptyCommands()
{
    AddCommand add(scene, QList<GraphicsItem*>{});
    add.execute();
    add.undo();
    DeleteCommand del(scene, QList<GraphicsItem*>{});
    del.execute();
    del.undo();
    QVERIFY(del.getItems().isEmpty());
    QVERIFY(scene->isEmpty());
}

// Listing every child of a group stands for deleting the group, which would otherwise stay behind
// empty. The swap happens on construction: getItems() already gives the group before the command
// runs.
void TestItemCommands::deletingAllChildrenDeletesTheGroup()
{
    GraphicsGroupItem* group = buildGroup();
    auto* loose = new TestItem(9);
    scene->addItem(loose, false);
    const QList<GraphicsItem*> children = scene->childItems(group);
    QList<QTransform> worlds;
    for (GraphicsItem* child : children)
        worlds << child->worldTransform();
    const QTransform groupWorld = group->worldTransform();

    auto* command = handler->create<DeleteCommand>(scene, children);
    QCOMPARE(command->getItems(), QList<GraphicsItem*>({group}));
    handler->execute(command);
    QCOMPARE(scene->items(), QList<GraphicsItem*>({loose}));
    QCOMPARE(scene->getById(1), nullptr);

    handler->undo();
    QCOMPARE(scene->items().size(), 5);
    QCOMPARE(scene->topLevelItems(), QList<GraphicsItem*>({group, loose}));
    QCOMPARE(scene->childItems(group), children);
    QVERIFY(fuzzyEqual(group->worldTransform(), groupWorld));
    for (int i = 0; i < children.size(); ++i) {
        QCOMPARE(children[i]->parentItem(), group);
        QVERIFY(fuzzyEqual(children[i]->worldTransform(), worlds[i]));
    }
}

void TestItemCommands::deletingOneChildRefitsTheGroup()
{
    GraphicsGroupItem* group = buildGroup();
    GraphicsItem* a = scene->getById(2);
    GraphicsItem* b = scene->getById(3);
    GraphicsItem* c = scene->getById(4);
    const QTransform aWorld = a->worldTransform();
    const QTransform bWorld = b->worldTransform();
    const QRectF fullBounds = group->worldBoundingRect();

    auto* command = handler->create<DeleteCommand>(scene, QList<GraphicsItem*>{c});
    handler->execute(command);
    QCOMPARE(c->scene(), nullptr);
    QCOMPARE(scene->childItems(group), QList<GraphicsItem*>({a, b}));
    // Only a and b remain: (0..250, 0..100) in group units, with the margin.
    QCOMPARE(group->boundingRect().size(), QSizeF(270, 120));
    // The refit changes the group's own geometry, so the children's local placement has to make up
    // for it and keep them where they are in the world.
    QVERIFY(fuzzyEqual(a->worldTransform(), aWorld));
    QVERIFY(fuzzyEqual(b->worldTransform(), bWorld));
    // These items were touched by the refit, not listed for deletion. Comparing sets leaves their
    // order open.
    const QList<GraphicsItem*> changed = command->getIndirectlyChangedItems();
    QCOMPARE(QSet<GraphicsItem*>(changed.cbegin(), changed.cend()), QSet<GraphicsItem*>({group, a, b}));

    handler->undo();
    QCOMPARE(c->parentItem(), group);
    // With c back at y = 150 the children span 250 both ways, and a margin of 10 on each side
    // makes 270.
    QCOMPARE(group->boundingRect().size(), QSizeF(270, 270));
    const QRectF restored = group->worldBoundingRect();
    QVERIFY(qAbs(restored.width() - fullBounds.width()) < 1e-6 && qAbs(restored.x() - fullBounds.x()) < 1e-6);
}

void TestItemCommands::repeatedUndoRedoKeepsOneCopy()
{
    GraphicsGroupItem* group = buildGroup();
    GraphicsItem* a = scene->getById(2);
    const QTransform aWorld = a->worldTransform();
    handler->execute(handler->create<DeleteCommand>(scene, QList<GraphicsItem*>{a}));
    // The command starts out done, so each round undoes it and then redoes it. Repetition brings
    // out a transform that drifts or a child that is listed twice.
    for (int i = 0; i < 5; ++i) {
        handler->undo();
        QCOMPARE(scene->items().size(), 4);
        QCOMPARE(scene->childItems(group).count(a), 1);
        QVERIFY(fuzzyEqual(a->worldTransform(), aWorld));
        handler->redo();
        QCOMPARE(scene->items().size(), 3);
    }
}

void TestItemCommands::addCommandOwnsItemsWhileNotDone()
{
    auto* neverRun = new TestItem(1);
    // A QPointer turns null when its object is destroyed, which shows whether deleting the command
    // freed the item.
    QPointer<GraphicsItem> watchNeverRun(neverRun);
    delete new AddCommand(scene, neverRun);
    QVERIFY(watchNeverRun.isNull());

    auto* group = new GraphicsGroupItem();
    group->setId(2);
    QPointer<GraphicsItem> watchChild(childAt(group, 3, QPointF()));
    auto* undone = new AddCommand(scene, group);
    undone->execute();
    undone->undo();
    delete undone;
    QVERIFY(watchChild.isNull());

    auto* kept = new TestItem(4);
    auto* done = new AddCommand(scene, kept);
    done->execute();
    // After execute() the scene owns the item, so deleting the command must leave it there.
    delete done;
    QCOMPARE(scene->getById(4), kept);
}

void TestItemCommands::deleteCommandOwnsItemsWhileDone()
{
    auto* item = new TestItem(1);
    scene->addItem(item, false);
    QPointer<GraphicsItem> watch(item);

    // A delete command that has not run has no claim on the item, so dropping it must leave the
    // item in the scene.
    delete new DeleteCommand(scene, item);
    QVERIFY(!watch.isNull());
    QCOMPARE(scene->getById(1), item);

    auto* done = new DeleteCommand(scene, item);
    done->execute();
    delete done;
    QVERIFY(watch.isNull());
    QVERIFY(scene->isEmpty());
}

// The names come from each class's own metaobject. A command class without Q_OBJECT would report
// its base class's name here, and renaming a class changes the string.
void TestItemCommands::classNamesForTheStore()
{
    AddCommand add(scene, QList<GraphicsItem*>{});
    DeleteCommand del(scene, QList<GraphicsItem*>{});
    ItemBaseCommand base({});
    QCOMPARE(QString(add.metaObject()->className()), QString("AddCommand"));
    QCOMPARE(QString(del.metaObject()->className()), QString("DeleteCommand"));
    QCOMPARE(QString(base.metaObject()->className()), QString("ItemBaseCommand"));
}

QTEST_MAIN(TestItemCommands)
#include "tst_itemcommands.moc"
