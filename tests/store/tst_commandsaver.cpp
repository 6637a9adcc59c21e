// The command saver and its writers: what each command writes, one store
// transaction per step, the saved flag, and retrying a failed step.

#include "testutil_storecaches.h"

#include "app/commands/addcommand.h"
#include "app/commands/deletecommand.h"
#include "app/commands/groupcolorcommand.h"
#include "app/commands/namecommand.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/scenecommandfactory.h"
#include "app/commands/transformcommand.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/store/commandsaver.h"
#include "app/store/unsavedchangesinterface.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

// The real commands, seen from the saver: subclasses without a meta-object
// of their own keep their base's class name, which is what the saver keys
// its writers by.
class MoveStandIn : public TransformCommand
{
public:
    explicit MoveStandIn(QList<GraphicsItem*> items)
        : TransformCommand(std::move(items), QPointF())
    {
    }
    // Puts an item into the base's set of items that move along without being listed in the
    // command. The "move" rows expect such an item to be written after the listed ones.
    void addIndirectlyChanged(GraphicsItem* item) { indirectlyChangedItems.insert(item); }
};

// The name and group colour commands over any items, changing nothing
// themselves; they keep the real classes' names.
class NameStandIn : public NameCommand
{
public:
    // The list must not be empty, because the base constructor is handed its first item. The body
    // then replaces the base's items with the whole list, which is still intact because the move
    // happens after the base is built.
    explicit NameStandIn(QList<GraphicsItem*> list)
        : NameCommand(list.first(), QStringLiteral("stand-in"))
    {
        items = std::move(list);
    }
    void execute() override { BaseCommand::execute(); }
    void undo() override { BaseCommand::undo(); }
    // Answers true although execute changed nothing, so that a caller asking about it does not
    // take the step for an empty one.
    bool hasChanged() const override { return true; }
};

class GroupColorStandIn : public GroupColorCommand
{
public:
    // The base gets empty lists and an invalid colour, and the items are filled in afterwards.
    // Unlike NameStandIn, this accepts an empty list.
    explicit GroupColorStandIn(QList<GraphicsItem*> list)
        : GroupColorCommand({}, {}, QColor())
    {
        items = std::move(list);
    }
    void execute() override { BaseCommand::execute(); }
    void undo() override { BaseCommand::undo(); }
    bool hasChanged() const override { return true; }
};

// An order change as it stands after its execute: the item already moved
// and the groups it emptied given.
class OrderChangeStandIn : public OrderChangeCommand
{
public:
    // The null pointers and the two rationals merely satisfy the base constructor. The tests hand
    // this command to the saver without executing it, so the caller must already have moved the
    // items and must pass the emptied groups itself.
    OrderChangeStandIn(QList<GraphicsItem*> moved, QList<GraphicsItem*> deleted)
        : OrderChangeCommand(nullptr, {}, nullptr, BigRational(0), BigRational(1))
    {
        items = std::move(moved);
        deletedGroups = std::move(deleted);
    }
};

// Q_OBJECT gives this class a meta-object and so a class name of its own. Without the macro it
// would report its base's name, and the assertion text that the test compares would differ.
class UnknownCommand : public ItemBaseCommand
{
    Q_OBJECT
public:
    using ItemBaseCommand::ItemBaseCommand;
};

// Derives from BaseCommand directly and so has no items; the saver turns it down with a different
// message from the one for an item command without a writer.
class NotAnItemCommand : public BaseCommand
{
    Q_OBJECT
};

namespace {
// Lives outside the test class because recordAssertion is a free function and has no test object
// to reach. init() empties it, so counts start from zero in each test and data row.
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

// Records every call of the saver and its writers as one line; fails the
// call whose line starts with `failOn`.
class RecordingStore : public MemorySceneSerializer
{
public:
    // Items appear in the log by name, so a test has to give its items distinct names to tell
    // their writes apart.
    Result<EmptyResultType> updateItem(GraphicsItem* item) override
    {
        return record(QStringLiteral("update %1").arg(item->getName()));
    }
    Result<EmptyResultType> removeItem(GraphicsItem* item) override
    {
        return record(QStringLiteral("remove %1").arg(item->getName()));
    }
    // Names and values are paired by index. A name without a value is logged as "name=" because
    // QList::value() returns a default QVariant beyond the end.
    Result<EmptyResultType> updateItemAttributes(GraphicsItem* item, QList<QString> names,
                                                 QList<QVariant> values) override
    {
        QStringList pairs;
        for (int i = 0; i < names.size(); ++i) {
            QString value = values.value(i).toString();
            // Long values are shortened to a mark: "T" when the text equals the item's present
            // transform, "?" otherwise. A sort order goes through the same comparison, so it shows
            // as "?" and the expected lines need not know the number.
            if (names.at(i).contains(QLatin1String("transform")) || names.at(i) == QLatin1String("sort_order"))
                value = value == qvariantToString(QVariant::fromValue(item->transform())) ? QStringLiteral("T")
                                                                                          : QStringLiteral("?");
            pairs.append(names.at(i) + QLatin1Char('=') + value);
        }
        return record(QStringLiteral("attributes %1 %2").arg(item->getName(), pairs.join(QLatin1Char(','))));
    }
    Result<EmptyResultType> transaction() override { return record(QStringLiteral("transaction")); }
    // The result of record() is dropped because this call returns nothing, so a failOn that
    // matches it is logged but cannot make the saver see a failure.
    void flushSoon() override { record(QStringLiteral("flush soon")); }
    Result<EmptyResultType> commit() override { return record(QStringLiteral("commit")); }
    void revert() override { record(QStringLiteral("revert")); }
    Result<EmptyResultType> markSaved(bool saved) override
    {
        return record(QStringLiteral("saved %1").arg(saved ? QStringLiteral("true") : QStringLiteral("false")));
    }

    QStringList calls;
    QString failOn;

private:
    // The call is logged before it is failed, so a failing call is the last line ahead of any
    // "revert". Matching is by prefix: "update" fails the update of any item, "update first" just
    // those whose name begins that way. The empty check is needed because every string starts with
    // an empty one, which would fail every call. The error carries the line as an argument for
    // tests to look up.
    Result<EmptyResultType> record(const QString& call)
    {
        calls.append(call);
        if (!failOn.isEmpty() && call.startsWith(failOn))
            return Result<EmptyResultType>(Error(failureCode(), {call}));
        return Result<EmptyResultType>();
    }
};

// Unsaved exactly when the history stands away from the recorded cursor.
class SaveState : public UnsavedChangesInterface
{
public:
    // Takes the position at construction as the saved one, so a fresh history counts as saved
    // until a step moves the cursor. The handler is held by reference and must be alive whenever
    // hasUnsavedChanges() or markSaved() is called.
    explicit SaveState(CommandHandler& handler)
        : handler(handler)
        , savedCursor(handler.cursorId())
    {
    }
    bool hasUnsavedChanges() const override { return handler.cursorId() != savedCursor; }
    void markSaved() { savedCursor = handler.cursorId(); }

    CommandHandler& handler;
    QUuid savedCursor;
};

// With a parent, the new item belongs to that parent and is deleted with it. Without one, the
// caller has to take ownership, through a smart pointer, a command or a scene.
GraphicsGroupItem* group(const QString& name, GraphicsItem* parent = nullptr)
{
    auto* item = new GraphicsGroupItem();
    item->setName(name);
    item->setParentItem(parent);
    return item;
}
} // namespace

class TestCommandSaver : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and around each data row, so no
    // history, log or remembered failure carries over.
    void init();
    void cleanup();

    void writers_data();
    void writers();
    void firstFailureStopsTheWriter();
    void unsupportedCommandsChangeNothing_data();
    void unsupportedCommandsChangeNothing();
    void savedFlagFollowsTheHistory();
    void failedBatchIsRemembered_data();
    void failedBatchIsRemembered();
    void retryWritesTheSameStep();
    void retryRefusedAfterHistoryMoved();
    void retryAfterCommandsWereDeleted();
    void batchIsAllOrNothingInTheStore();
    void stepsReachTheAutosave();
    void editInProgress_data();
    void editInProgress();

private:
    std::unique_ptr<CommandHandler> handler;
    std::unique_ptr<SaveState> saveState;
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<CommandSaver> saver;
};

void TestCommandSaver::init()
{
    assertions.clear();
    // Sends failed assertions to the list, where tests can count them and compare their text.
    ovassertCallback = recordAssertion;
    handler = std::make_unique<CommandHandler>();
    saveState = std::make_unique<SaveState>(*handler);
    store = std::make_unique<RecordingStore>();
    // Built last because it is given the other three objects; cleanup() takes it down first for
    // the same reason.
    saver = std::make_unique<CommandSaver>(*handler, *store, *saveState);
}

void TestCommandSaver::cleanup()
{
    saver.reset();
    handler.reset();
    store.reset();
    saveState.reset();
    ovassertCallback = nullptr;
}

void TestCommandSaver::writers_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("calls");

    // The commands in these rows name just g. The children are expected too, after their parent,
    // so a group is written or removed together with what it holds.
    const QStringList groupAdded{"update g", "update c1", "update c2"};
    const QStringList groupRemoved{"remove g", "remove c1", "remove c2"};
    // Wraps the expected writes in the calls that surround a successful step. The flag stays at
    // "saved true" in these rows because writers() bypasses the handler, which leaves the cursor
    // where SaveState recorded it.
    const auto batch = [](const QStringList& writes, bool saved = true) {
        return QStringList{"transaction"} + writes
               + QStringList{saved ? QStringLiteral("saved true") : QStringLiteral("saved false"), "commit"};
    };
    // Types 0 and 2 write the added items and type 1 removes them again. Delete is the mirror
    // image: its type 0 gives the removals and its type 1 the updates.
    for (int type : {0, 2})
        QTest::addRow("add, type %d", type) << "add" << type << batch(groupAdded);
    QTest::newRow("add, undone") << "add" << 1 << batch(groupRemoved);
    QTest::newRow("delete") << "delete" << 0 << batch(groupRemoved);
    QTest::newRow("delete, undone") << "delete" << 1 << batch(groupAdded);
    // A transform command writes the transform the items have at that moment, so the direction
    // makes no difference to the expected calls.
    for (int type : {0, 1, 2}) {
        QTest::addRow("move (a transform command), type %d", type)
            << "move" << type << batch({"attributes g transform=T", "attributes side transform=T"});
    }
    QTest::newRow("name of a group, not its children") << "name" << 0 << batch({"attributes g name=g"});
    // An invalid QColor has to arrive as an empty value, hence nothing after the equals sign.
    QTest::newRow("cleared group colour") << "colour" << 0 << batch({"attributes g background_color="});
    // The emptied group goes with its child "inner", before the moved item is written. The parent
    // is -1 because c1 now stands at the top level.
    QTest::newRow("order change") << "order" << 0
                                  << batch({"remove emptied", "remove inner",
                                            "attributes c1 parent=-1,sort_order=?,transform=T"});
    // Undoing brings the emptied groups back as whole rows, while the moved item gets the same
    // three attributes, read from where it stands now.
    QTest::newRow("order change undone") << "order" << 1
                                         << batch({"update emptied", "update inner",
                                                   "attributes c1 parent=-1,sort_order=?,transform=T"});
    // A step without commands still opens a transaction, writes the saved flag and commits.
    QTest::newRow("empty step") << "none" << 0 << batch({});
}

void TestCommandSaver::writers()
{
    QFETCH(QString, command);
    QFETCH(int, type);
    QFETCH(QStringList, calls);

    // Held by a raw pointer at first because its owner depends on the row: the add command takes
    // it over, and in the other rows "owner" does.
    GraphicsGroupItem* g = group(QStringLiteral("g"));
    group(QStringLiteral("c1"), g);
    group(QStringLiteral("c2"), g);
    std::unique_ptr<GraphicsGroupItem> side(group(QStringLiteral("side")));
    std::unique_ptr<GraphicsGroupItem> emptied(group(QStringLiteral("emptied")));
    group(QStringLiteral("inner"), emptied.get());
    std::unique_ptr<GraphicsGroupItem> owner;
    std::unique_ptr<GraphicsItem> movedOut;
    // Declared after the items' owners, so it is destroyed before them and the items a command
    // points to outlive it.
    std::unique_ptr<BaseCommand> made;
    if (command == QLatin1String("add")) {
        made = std::make_unique<AddCommand>(nullptr, g); // owns g while never executed
    } else if (command == QLatin1String("delete")) {
        owner.reset(g);
        made = std::make_unique<DeleteCommand>(nullptr, QList<GraphicsItem*>{g});
    } else if (command == QLatin1String("move")) {
        owner.reset(g);
        // Kept as its own type until the side item is added, since that method is not part of
        // BaseCommand.
        auto* move = new MoveStandIn(QList<GraphicsItem*>{g});
        move->addIndirectlyChanged(side.get());
        made.reset(move);
    } else if (command == QLatin1String("name")) {
        owner.reset(g);
        made = std::make_unique<NameStandIn>(QList<GraphicsItem*>{g});
    } else if (command == QLatin1String("colour")) {
        owner.reset(g);
        g->setBackgroundColor(QColor());
        made = std::make_unique<GroupColorStandIn>(QList<GraphicsItem*>{g});
    } else if (command == QLatin1String("order")) {
        // c1 left g for the top level, which emptied the group "emptied".
        owner.reset(g);
        // Takes c1, the first child, out of g before the end of the test. Once it has no parent, g
        // no longer deletes it and movedOut is its single owner.
        movedOut.reset(g->childItems().first());
        movedOut->setParentItem(nullptr);
        made = std::make_unique<OrderChangeStandIn>(QList<GraphicsItem*>{movedOut.get()},
                                                    QList<GraphicsItem*>{emptied.get()});
    } else {
        owner.reset(g);
    }
    QList<BaseCommand*> commands;
    if (made)
        commands.append(made.get());
    // Calls the saver directly, without a step in the handler's history, so that the type can be
    // chosen freely for each row.
    saver->saveCommand(commands, CommandHandler::ExecuteType(type));
    QCOMPARE(store->calls, calls);
    QVERIFY(!saver->hasFailedCommands());
    QVERIFY2(assertions.isEmpty(), qPrintable(assertions.join(QLatin1Char('\n'))));
}

void TestCommandSaver::firstFailureStopsTheWriter()
{
    GraphicsGroupItem* first = group(QStringLiteral("first"));
    GraphicsGroupItem* second = group(QStringLiteral("second"));
    AddCommand add(nullptr, QList<GraphicsItem*>{first, second});
    store->failOn = QStringLiteral("update first");
    QSignalSpy failed(saver.get(), &CommandSaver::saveFailed);
    saver->saveCommand({&add}, CommandHandler::Execute);
    // "update second" is absent: the writer stops at the first error, and the open transaction is
    // reverted without the flag being written.
    QCOMPARE(store->calls, (QStringList{"transaction", "update first", "revert"}));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().first().value<Error>().arguments().contains(QStringLiteral("update first")));
}

void TestCommandSaver::unsupportedCommandsChangeNothing_data()
{
    QTest::addColumn<bool>("itemCommand");
    QTest::addColumn<QString>("message");
    QTest::newRow("no item command") << false
                                     << "The command writer only supports writing item commands, not "
                                        "'NotAnItemCommand'";
    QTest::newRow("no writer") << true << "No database writer function was found for command type 'UnknownCommand'";
}

void TestCommandSaver::unsupportedCommandsChangeNothing()
{
    QFETCH(bool, itemCommand);
    QFETCH(QString, message);
    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    NameStandIn name(QList<GraphicsItem*>{g.get()});
    UnknownCommand unknown(QList<GraphicsItem*>{g.get()});
    NotAnItemCommand plain;
    // The cast is needed because the two branches have unrelated pointer types; with one of them a
    // BaseCommand pointer, the other converts to it.
    BaseCommand* odd = itemCommand ? static_cast<BaseCommand*>(&unknown) : &plain;
    QSignalSpy failed(saver.get(), &CommandSaver::saveFailed);
    // The supported command comes first, so that a write has already been made when the odd one is
    // met and the revert has something to take back.
    saver->saveCommand({&name, odd}, CommandHandler::Execute);
    QCOMPARE(store->calls, (QStringList{"transaction", "attributes g name=g", "revert"}));
    // An unsupported command is reported by the assertion alone: no saveFailed signal, and nothing
    // is remembered for a retry.
    QCOMPARE(failed.size(), 0);
    QVERIFY(!saver->hasFailedCommands());
    QCOMPARE(assertions.size(), 1);
    QVERIFY2(assertions.first().endsWith(message), qPrintable(assertions.first()));
}

void TestCommandSaver::savedFlagFollowsTheHistory()
{
    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    saveState->markSaved();
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    store->calls.clear();
    // The cursor returns to the id recorded by markSaved(), so the undo itself is written with
    // "saved true".
    handler->undo(); // back where it was saved
    QCOMPARE(store->calls, (QStringList{"transaction", "attributes g name=g", "saved true", "commit"}));
    store->calls.clear();
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    // Index 2 follows "transaction" and the attribute write. The new step has a cursor id of its
    // own, so the scene counts as unsaved again although the history is as long as before the
    // undo.
    QCOMPARE(store->calls.at(2), QStringLiteral("saved false"));
}

void TestCommandSaver::failedBatchIsRemembered_data()
{
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QStringList>("calls");
    // No "revert" is expected when the transaction could not be opened, as there is nothing to
    // take back.
    QTest::newRow("transaction") << "transaction" << QStringList{"transaction"};
    QTest::newRow("second writer") << "attributes b"
                                   << QStringList{"transaction", "attributes a name=a", "attributes b name=b",
                                                  "revert"};
    QTest::newRow("saved flag") << "saved"
                                << QStringList{"transaction", "attributes a name=a", "attributes b name=b",
                                               "saved true", "revert"};
    // A failed commit is the last call; the saver does not add a "revert" after it, unlike after a
    // failed write or flag.
    QTest::newRow("commit") << "commit"
                            << QStringList{"transaction", "attributes a name=a", "attributes b name=b", "saved true",
                                           "commit"};
}

void TestCommandSaver::failedBatchIsRemembered()
{
    QFETCH(QString, failOn);
    QFETCH(QStringList, calls);
    std::unique_ptr<GraphicsGroupItem> a(group(QStringLiteral("a")));
    std::unique_ptr<GraphicsGroupItem> b(group(QStringLiteral("b")));
    NameStandIn first(QList<GraphicsItem*>{a.get()});
    NameStandIn second(QList<GraphicsItem*>{b.get()});
    store->failOn = failOn;
    QSignalSpy failed(saver.get(), &CommandSaver::saveFailed);
    saver->saveCommand({&first, &second}, CommandHandler::Redo);
    QCOMPARE(store->calls, calls);
    QCOMPARE(failed.size(), 1);
    QVERIFY(saver->hasFailedCommands());
}

void TestCommandSaver::retryWritesTheSameStep()
{
    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    // A retry with nothing remembered raises one assertion and leaves the store alone. The count
    // is still 1 at the end, which shows that the real retry raised none.
    saver->retry(); // nothing remembered
    QCOMPARE(assertions.size(), 1);
    QVERIFY(store->calls.isEmpty());

    store->failOn = QStringLiteral("attributes");
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    QVERIFY(saver->hasFailedCommands());
    store->failOn.clear();
    store->calls.clear();
    saver->retry();
    // The flag is "saved false" because the step went into the history even though writing it
    // failed, so the cursor stands one step past the saved position.
    QCOMPARE(store->calls, (QStringList{"transaction", "attributes g name=g", "saved false", "commit"}));
    QCOMPARE(assertions.size(), 1);
}

void TestCommandSaver::retryRefusedAfterHistoryMoved()
{
    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    store->failOn = QStringLiteral("attributes");
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    store->failOn.clear();
    // This second step is written successfully, but the earlier failure stays remembered. Retrying
    // it now would write an old step after a newer one, so it must be refused.
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    store->calls.clear();
    saver->retry();
    QVERIFY(store->calls.isEmpty());
    QCOMPARE(assertions.size(), 1);
    QVERIFY(assertions.first().contains(QLatin1String("the command history has changed since the failure")));

    // A failed undo is not retried: the cursor stands before its step.
    assertions.clear();
    store->failOn = QStringLiteral("attributes");
    handler->undo();
    store->failOn.clear();
    store->calls.clear();
    saver->retry();
    QVERIFY(store->calls.isEmpty());
    QCOMPARE(assertions.size(), 1);
}

void TestCommandSaver::retryAfterCommandsWereDeleted()
{
    // The failed step is undone and a new step drops it from the history:
    // the undo stack deletes its commands. The retry must not touch them
    // (this test is run under AddressSanitizer too).
    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    store->failOn = QStringLiteral("attributes");
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    QVERIFY(saver->hasFailedCommands());
    store->failOn.clear();
    handler->undo();
    // A successful undo does not clear the remembered failure, so the saver still has one on
    // record when the next step deletes the commands behind it.
    QVERIFY(saver->hasFailedCommands());
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    store->calls.clear();
    saver->retry();
    QVERIFY(store->calls.isEmpty());
    QCOMPARE(assertions.size(), 1);

    // The same after the history is cleared.
    assertions.clear();
    store->failOn = QStringLiteral("attributes");
    handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    store->failOn.clear();
    // Clearing the history is the second way for the failed step's commands to go away while the
    // failure is still remembered.
    handler->clear();
    store->calls.clear();
    saver->retry();
    QVERIFY(store->calls.isEmpty());
    QCOMPARE(assertions.size(), 1);
}

void TestCommandSaver::batchIsAllOrNothingInTheStore()
{
    // The real store: the second command of a step fails, and neither its
    // nor the first command's rows nor the saved flag remain.
    saver.reset();
    // Declared ahead of the saver that uses its store, so the store is destroyed after that saver.
    StoreFixture fixture;
    SceneSerializerSqlite& real = *fixture.store;
    CommandSaver realSaver(*handler, real, *saveState);

    std::unique_ptr<GraphicsGroupItem> a(group(QStringLiteral("a")));
    a->setId(1);
    a->setTransform(QTransform::fromTranslate(3, 4));
    MoveStandIn move(QList<GraphicsItem*>{a.get()});
    {
        SceneSerializerSqlite::DBConnectionHandle memory = real.getMemConnection(SceneSerializer::AccessMode::Write);
        // Dropping the column makes the group colour write fail with a genuine SQL error. The
        // change is committed and the handle released before the saver opens its own transaction.
        QCOMPARE(query(QStringLiteral("ALTER TABLE items_groups DROP COLUMN background_color"), memory.database).type(),
                 QSqlError::NoError);
        QVERIFY(memory.commit().isSuccess());
    }
    std::unique_ptr<GraphicsGroupItem> c(group(QStringLiteral("c")));
    c->setId(3);
    GroupColorStandIn failing(QList<GraphicsItem*>{c.get()});
    QSignalSpy failed(&realSaver, &CommandSaver::saveFailed);
    realSaver.saveCommand({&move, &failing}, CommandHandler::Execute);
    QCOMPARE(failed.size(), 1);
    // An empty record means that no row was found. The move had already written item 1 inside the
    // transaction, so its absence shows that the revert took it back.
    QVERIFY(memoryRow(real, QStringLiteral("items"), 1).isEmpty());
    QVERIFY(memoryRow(real, QStringLiteral("metadata"), 0).isEmpty());

    // Without the failing command the step lands whole, with its flag.
    realSaver.saveCommand({&move}, CommandHandler::Execute);
    // The count is still 1 from the first attempt, so this save reported no failure.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(memoryRow(real, QStringLiteral("items"), 1).value(QStringLiteral("transform")).toString(),
             qvariantToString(QVariant::fromValue(a->transform())));
    const QSqlRecord metadata = memoryRow(real, QStringLiteral("metadata"), 0);
    // The flag is 1 because the commands went to the saver directly and the handler's cursor has
    // not moved since SaveState was built.
    QCOMPARE(metadata.value(QStringLiteral("saved")).toInt(), 1);
    QCOMPARE(metadata.value(QStringLiteral("application_version")).toString(), QStringLiteral("2.0.3"));
}

void TestCommandSaver::stepsReachTheAutosave()
{
    // Real commands on a real scene and store: a group with its child is
    // added, deleted and the delete undone, each step merged and read back.
    saver.reset();
    StoreFixture fixture;
    SceneSerializerSqlite& real = *fixture.store;
    // The saver from init() has been reset, so steps executed on the handler are written by this
    // one alone.
    CommandSaver realSaver(*handler, real, *saveState);
    SceneCommandFactory sceneCommands(*handler);
    GraphicsScene scene(nullptr, *handler, sceneCommands);

    GraphicsGroupItem* g = group(QStringLiteral("g"));
    GraphicsGroupItem* child = group(QStringLiteral("child"), g);
    // The items take over the ids of their stored rows, so that the later delete and undo act on
    // those rows.
    g->setId(real.storeItem(g, -1).value());
    child->setId(real.storeItem(child, -1).value());
    scene.addItem(g, true);
    // Steps are committed in memory first; the flush merges them into the file, which is what
    // diskItems() reads.
    QVERIFY(real.flush(true).isSuccess());
    QCOMPARE(diskItems(real).size(), 2);

    handler->execute(new DeleteCommand(&scene, QList<GraphicsItem*>{g}));
    QVERIFY(real.flush(true).isSuccess());
    QCOMPARE(diskItems(real).size(), 0);
    handler->undo();
    QVERIFY(real.flush(true).isSuccess());
    QCOMPARE(diskItems(real).size(), 2);

    // These are new items built from the stored rows, separate from g and child. The group comes
    // first and its child second, with the parent link restored.
    const Result<QList<GraphicsItem*>> items = real.getAllItems();
    QCOMPARE(items.value().size(), 2);
    QCOMPARE(items.value().at(1)->parentItem(), items.value().at(0));
    // Deleting the group deletes its child as well, so the second entry of the list must not be
    // deleted again.
    delete items.value().first();
    scene.clear();
}

void TestCommandSaver::editInProgress_data()
{
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QString>("failOn");
    QTest::addColumn<QStringList>("calls");

    // "flush soon" follows the commit in the rows that succeed and is missing from those that
    // fail, as nothing new is there to merge.
    QTest::newRow("scene as saved") << false << QString()
                                    << QStringList{"transaction", "update g", "saved true", "commit", "flush soon"};
    QTest::newRow("scene changed") << true << QString()
                                   << QStringList{"transaction", "update g", "saved false", "commit", "flush soon"};
    QTest::newRow("write fails") << true << "update" << QStringList{"transaction", "update g", "revert"};
    QTest::newRow("no transaction") << true << "transaction" << QStringList{"transaction"};
}

void TestCommandSaver::editInProgress()
{
    // An edit that the undo stack has not heard of yet (a note being
    // edited) writes its items' whole rows (a new note's place in the scene
    // is in none of its own columns), with the saved flag, and has them
    // merged into the autosave file at once. A failure is only logged: the
    // step itself is written, and a failure reported, when the edit ends.
    QFETCH(bool, unsaved);
    QFETCH(QString, failOn);
    QFETCH(QStringList, calls);

    std::unique_ptr<GraphicsGroupItem> g(group(QStringLiteral("g")));
    // A step through the handler moves the cursor off the saved position; its own calls are
    // cleared from the log below.
    if (unsaved)
        handler->execute(new NameStandIn(QList<GraphicsItem*>{g.get()}));
    // Remembered to show that writing an edit in progress adds no step to the undo history.
    const int steps = handler->groupCount();
    store->calls.clear();
    store->failOn = failOn;
    QSignalSpy failed(saver.get(), &CommandSaver::saveFailed);
    // Qt Test fails the test if the announced warning does not come, so this also checks that the
    // failure is logged.
    if (!failOn.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^An edit in progress could not be written")));

    NameStandIn edit(QList<GraphicsItem*>{g.get()});
    // The same kind of command gives "attributes g name=g" through saveCommand(); here the whole
    // item is expected, as "update g". The return value is true just when no failure was set up.
    QCOMPARE(saver->saveInProgress(&edit), failOn.isEmpty());
    QCOMPARE(store->calls, calls);
    QCOMPARE(handler->groupCount(), steps);
    QCOMPARE(failed.size(), 0);
    QVERIFY(!saver->hasFailedCommands());
}

QTEST_MAIN(TestCommandSaver)
#include "tst_commandsaver.moc"
