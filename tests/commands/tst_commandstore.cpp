// Scene commands run through the undo stack reach the autosave database:
// each execute and each undo leaves the columns the command changed as the
// items hold them.

#include "testutil_commands.h"

#include "app/commands/aligncommand.h"
#include "app/commands/depthchangecommand.h"
#include "app/commands/movecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/rotatecommand.h"
#include "app/scene/grouputils.h"
#include "app/store/commandsaver.h"
#include "app/store/unsavedchangesinterface.h"
#include "tests/store/testutil_store.h"

#include <QtTest>

namespace {

// Compares what scene commands leave in the autosave file with what the items hold. Each test
// stores its items to get ids, runs commands through the handler that CommandSaver was built on,
// calls flush(), and then reads single columns back from the file. The same comparison follows
// undo and redo. Reading the file before flush() would not show the latest changes reliably. The
// stub here reports unsaved changes at all times, so that answer stays fixed throughout the tests.
class AlwaysUnsaved : public UnsavedChangesInterface
{
public:
    bool hasUnsavedChanges() const override { return true; }
};

// Gives the live transform in the text form of qvariantToString(), so that it can be compared
// directly with the column's text.
QString transformText(GraphicsItem* item)
{
    return qvariantToString(QVariant::fromValue(item->transform()));
}

// Compares the order value as text too, which keeps the comparison exact instead of going through
// a rounded number.
QString orderText(GraphicsItem* item)
{
    return qvariantToString(QVariant::fromValue(item->orderValue()));
}

} // namespace

class TestCommandStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test slot, so both tests start with a
    // new scene and a new store.
    void init();
    void cleanup();

    void transformsReachTheAutosave();
    void orderAndDepthReachTheAutosave();

private:
    // The autosave file's value of one column of an item's row.
    QVariant disk(GraphicsItem* item, const QString& column);
    // QVERIFY returns only from the function it stands in. A failed flush marks the test as
    // failed, but the caller carries on.
    void flush();
    CentredItem* addStored(QSizeF size, QPointF centre, GraphicsItem* parent = nullptr);

    std::unique_ptr<SceneFixture> scene;
    std::unique_ptr<StoreFixture> store;
    std::unique_ptr<AlwaysUnsaved> unsaved;
    // Declared after the objects it was built with, so it is destroyed before them even if
    // cleanup() did not run.
    std::unique_ptr<CommandSaver> saver;
};

void TestCommandStore::init()
{
    scene = std::make_unique<SceneFixture>();
    store = std::make_unique<StoreFixture>();
    unsaved = std::make_unique<AlwaysUnsaved>();
    // Takes the handler, the store and the stub from the fixtures, so those three have to exist
    // first.
    saver = std::make_unique<CommandSaver>(scene->handler, *store->store, *unsaved);
}

void TestCommandStore::cleanup()
{
    // The saver goes first, while the handler and the store it was given still exist. The stub
    // stays until the next init() replaces it.
    saver.reset();
    scene.reset();
    store.reset();
}

QVariant TestCommandStore::disk(GraphicsItem* item, const QString& column)
{
    return diskRow(*store->store, QStringLiteral("items"), item->getId()).value(column);
}

void TestCommandStore::flush()
{
    QVERIFY(store->store->flush(true).isSuccess());
}

CentredItem* TestCommandStore::addStored(QSizeF size, QPointF centre, GraphicsItem* parent)
{
    CentredItem* item = scene->add(GraphicsItem::InvalidId, size, centre, parent);
    // The store hands out the id, so the item joins the scene with InvalidId and gets its real id
    // here. Without it disk() could not find the row.
    item->setId(store->store->storeItem(item, -1).value());
    return item;
}

void TestCommandStore::transformsReachTheAutosave()
{
    CentredItem* a = addStored(QSizeF(100, 100), QPointF(0, 0));
    CentredItem* b = addStored(QSizeF(50, 80), QPointF(300, 10));
    flush();
    const QString aStart = transformText(a);
    const QString bStart = transformText(b);
    QCOMPARE(disk(a, QStringLiteral("transform")).toString(), aStart);

    CommandHandler& handler = scene->handler;
    auto* move = handler.create<MoveCommand>(nullptr, scene->scene.get(), QList<GraphicsItem*>{a}, QPointF(0, 0));
    move->update(QPointF(30, 40));
    scene->run(move);
    auto* rotate = handler.create<RotateCommand>(QList<GraphicsItem*>{b}, QPointF(300, -100));
    // The pointer goes from straight above b's centre (300, 10) to straight right of it, a quarter
    // turn.
    rotate->update(QPointF(400, 10));
    scene->run(rotate);
    scene->run(handler.create<AlignCommand>(QList<GraphicsItem*>{a, b}, AlignCommand::ItemAlign::Stack, 0, 1.0f,
                                            Qt::AscendingOrder));
    // One step per command. The undo and redo calls below count on this.
    QCOMPARE(handler.groupCount(), 3);
    flush();
    QCOMPARE(disk(a, QStringLiteral("transform")).toString(), transformText(a));
    QCOMPARE(disk(b, QStringLiteral("transform")).toString(), transformText(b));
    const QString aStacked = transformText(a);

    handler.undo(); // the arrangement
    flush();
    QCOMPARE(disk(a, QStringLiteral("transform")).toString(), transformText(a));
    QCOMPARE(disk(b, QStringLiteral("transform")).toString(), transformText(b));
    // Without this, an undo that did nothing would pass, since the file and the item would still
    // agree.
    QVERIFY(transformText(a) != aStacked);
    handler.undo(); // the rotation
    handler.undo(); // the move
    // One flush after two undos: the file has to end at the last state, equal to the starting
    // text.
    flush();
    QCOMPARE(disk(a, QStringLiteral("transform")).toString(), aStart);
    QCOMPARE(disk(b, QStringLiteral("transform")).toString(), bStart);

    handler.redo();
    handler.redo();
    handler.redo();
    flush();
    QCOMPARE(disk(a, QStringLiteral("transform")).toString(), aStacked);
}

void TestCommandStore::orderAndDepthReachTheAutosave()
{
    auto* group = new GraphicsGroupItem();
    scene->scene->addItem(group, false);
    // The group is stored before its child, so that the child's row can name the group's id as its
    // parent.
    group->setId(store->store->storeItem(group, -1).value());
    CentredItem* only = addStored(QSizeF(40, 40), QPointF(500, 0), group);
    CentredItem* a = addStored(QSizeF(100, 100), QPointF(0, 0));
    CentredItem* b = addStored(QSizeF(100, 100), QPointF(50, 50));
    QSet<GraphicsItem*> fitted;
    // Fitting the group to its child may change both items outside any command, so their rows are
    // updated by hand before the starting values are read.
    updateParentGroups({only}, fitted);
    QVERIFY(store->store->updateItem(group).isSuccess());
    QVERIFY(store->store->updateItem(only).isSuccess());
    flush();
    const QVariant onlyParent = disk(only, QStringLiteral("parent"));
    const QString onlyOrder = orderText(only);
    const QString onlyTransform = transformText(only);
    QCOMPARE(onlyParent.toLongLong(), group->getId());
    QCOMPARE(disk(only, QStringLiteral("sort_order")).toString(), onlyOrder);

    // Out of its group, which the move empties and so removes.
    CommandHandler& handler = scene->handler;
    // No parent is given, and the new order has to lie between b's order and that value plus one.
    handler.execute(handler.create<OrderChangeCommand>(scene->scene.get(), QList<GraphicsItem*>{only}, nullptr,
                                                       b->orderValue(), b->orderValue() + BigRational(1)));
    flush();
    QCOMPARE(disk(only, QStringLiteral("parent")), QVariant(GraphicsItem::InvalidId));
    QCOMPARE(disk(only, QStringLiteral("sort_order")).toString(), orderText(only));
    QVERIFY(orderText(only) != onlyOrder);
    // A transform is relative to the parent, so this column has to follow the change of parent as
    // well.
    QCOMPARE(disk(only, QStringLiteral("transform")).toString(), transformText(only));
    QVERIFY(diskRow(*store->store, QStringLiteral("items"), group->getId()).isEmpty());

    handler.undo();
    flush();
    QCOMPARE(disk(only, QStringLiteral("parent")), onlyParent);
    QCOMPARE(disk(only, QStringLiteral("sort_order")).toString(), onlyOrder);
    QCOMPARE(disk(only, QStringLiteral("transform")).toString(), onlyTransform);
    // The undo brings the group's row back under its old id, which the child's parent column
    // refers to.
    QCOMPARE(disk(group, QStringLiteral("id")).toLongLong(), group->getId());

    // a is below b; bringing it to the front gives it a new z.
    const double aZ = a->zValue();
    handler.execute(handler.create<DepthChangeCommand>(scene->scene.get(), QList<GraphicsItem*>{a},
                                                       DepthChangeCommand::BringToFront));
    flush();
    QVERIFY(a->zValue() > b->zValue());
    QCOMPARE(disk(a, QStringLiteral("z")).toDouble(), a->zValue());
    handler.undo();
    flush();
    QCOMPARE(disk(a, QStringLiteral("z")).toDouble(), aZ);
}

QTEST_MAIN(TestCommandStore)
#include "tst_commandstore.moc"
