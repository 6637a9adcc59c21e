// Saved flag, remembered paths and the scene state: the metadata row, and
// the saver that follows the view.

#include "testutil_store.h"

#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/store/playbacknotifierinterface.h"
#include "app/store/scenestatesaver.h"
#include "app/store/scenestateviewinterface.h"
#include "app/store/tabledefinitions.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// A real QGraphicsView with the view's two reports.
class StateView : public QGraphicsView, public SceneStateViewInterface, public PlaybackNotifierInterface
{
    Q_OBJECT
public:
    using QGraphicsView::QGraphicsView;

    QGraphicsView& stateView() override { return *this; }
    // The context object bounds the connection: Qt drops it when the context is destroyed, so the
    // handler cannot run after its owner is gone.
    QMetaObject::Connection connectVisibleSceneRectChanged(QObject* context, std::function<void()> handler) override
    {
        return connect(this, &StateView::visibleSceneRectChanged, context, std::move(handler));
    }
    // The view is its own notifier, so an emitted playbackUpdated reaches whoever connected
    // through this pointer.
    PlaybackNotifierInterface* playbackNotifier() override { return this; }
    QMetaObject::Connection connectPlaybackUpdated(QObject* context,
                                                   std::function<void(QList<GraphicsImageItem*>)> handler) override
    {
        return connect(this, &StateView::playbackUpdated, context, std::move(handler));
    }

signals:
    // Nothing in this class emits the two signals. A test changes the view first and then emits by
    // hand, which lets it decide exactly when the saver hears of a change.
    void visibleSceneRectChanged();
    void playbackUpdated(QList<GraphicsImageItem*> items);
};

namespace {
// Lives at file scope because the callback is a plain function with no object to write to. init()
// empties it so that texts from one test do not carry over to the next.
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

// Records when the saver writes, and can fail its writes.
class StateStore : public MemorySceneSerializer
{
public:
    // The state and time are recorded before the failure check, so stored.size() counts attempts
    // and not successes. failedSaveIsRetried relies on that to see the failed writes.
    Result<EmptyResultType> storeSceneState(const SceneStateData& state) override
    {
        stored.append(state);
        storedAt.append(clock.elapsed());
        if (failing)
            return Result<EmptyResultType>(Error(failureCode()));
        return Result<EmptyResultType>();
    }
    Result<EmptyResultType> updateItemAttributes(GraphicsItem* item, QList<QString> names,
                                                 QList<QVariant> values) override
    {
        // One text per call, in the form "id names=values", for example "5
        // playback_state,playback_frame,playback_speed=0,0,2". A test can then compare item,
        // columns and values in a single step.
        attributes.append(QStringLiteral("%1 %2=%3").arg(item->getId()).arg(names.join(QLatin1Char(','))).arg(
            [&] {
                QStringList texts;
                for (const QVariant& value : values)
                    texts.append(value.toString());
                return texts.join(QLatin1Char(','));
            }()));
        return Result<EmptyResultType>();
    }

    // Tests that compare times start it once the saver exists and before the first change, so
    // storedAt and their own elapsed() readings share one origin.
    QElapsedTimer clock;
    QList<SceneStateData> stored;
    QList<qint64> storedAt;
    QStringList attributes;
    // Affects storeSceneState only; updateItemAttributes succeeds either way.
    bool failing = false;
};

// Taken from the saver so that waits and timeouts follow its real delay. The 500 ms steps in
// burstGivesOneSave do not follow it and must stay shorter than it.
constexpr int Delay = SceneStateSaver::SaveDelayMs;
} // namespace

class TestSceneState : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rememberedPaths();
    void thumbnailIsWritten();
    void markSavedByThread();
    void markSavedOnAnotherFile();
    void storedStateIsReadAfterMerge();
    void missingStateIsInvalid();
    void isValid_data();
    void isValid();
    void createFromSceneAndView();

    void burstGivesOneSave();
    void clearedSceneSchedulesNothing();
    void pausing();
    void failedSaveIsRetried();
    void playbackIsWrittenAtEverySave();

private:
    std::unique_ptr<StoreFixture> fixture;
};

// QtTest calls this before each test function and each data row, so every run gets a fresh store.
// The callback is set before the fixture is built so that assertions raised during construction
// are recorded too.
void TestSceneState::init()
{
    assertions.clear();
    ovassertCallback = recordAssertion;
    fixture = std::make_unique<StoreFixture>();
}

void TestSceneState::cleanup()
{
    // The fixture goes first, while the callback is still in place, so assertions raised by its
    // teardown are still recorded.
    fixture.reset();
    ovassertCallback = nullptr;
}

void TestSceneState::rememberedPaths()
{
    SceneSerializerSqlite& store = *fixture->store;
    // With nothing stored yet the result is a success holding an empty text, not an error.
    QCOMPARE(store.getLastLoadChecksum().value(), QString());
    QVERIFY(store.getLastLoadChecksum().isSuccess());

    QVERIFY(store.storeLastSavePath(QStringLiteral("/saved.mrb")).isSuccess());
    QVERIFY(store.storeLastLoadPath(QStringLiteral("/loaded.mrb")).isSuccess());
    QVERIFY(store.storeLastLoadChecksum(QStringLiteral("abc")).isSuccess());
    // Changed behind the store's back: the remembered value still answers.
    writeDisk(store, QStringLiteral("UPDATE metadata SET last_save_path='/other.mrb', last_load_path='', "
                                    "last_load_checksum='x'"));
    QCOMPARE(store.getLastSavePath().value(), QStringLiteral("/saved.mrb"));
    QCOMPARE(store.getLastLoadPath().value(), QStringLiteral("/loaded.mrb"));
    QCOMPARE(store.getLastLoadChecksum().value(), QStringLiteral("abc"));

    // An empty text is not remembered: the file answers.
    QVERIFY(store.storeLastSavePath(QString()).isSuccess());
    writeDisk(store, QStringLiteral("UPDATE metadata SET last_save_path='/from-file.mrb'"));
    // Storing the empty text also dropped "/saved.mrb". Had the old value been kept, it would
    // answer here in place of the one just written to the file.
    QCOMPARE(store.getLastSavePath().value(), QStringLiteral("/from-file.mrb"));

    // After clearConnections everything comes from the file again.
    store.clearConnections();
    // The first direct update set this column to an empty text. That only shows now, because the
    // remembered "/loaded.mrb" hid it until the connections were cleared.
    QCOMPARE(store.getLastLoadPath().value(), QString());
    QCOMPARE(store.getLastLoadChecksum().value(), QStringLiteral("x"));

    // From other threads too.
    QString fromThread;
    runOnOtherThread([&]() { fromThread = store.getLastLoadChecksum().value(); });
    QCOMPARE(fromThread, QStringLiteral("x"));
}

void TestSceneState::thumbnailIsWritten()
{
    SceneSerializerSqlite& store = *fixture->store;
    // The length is given because the data holds a zero byte after PNG. Without it QByteArray
    // would stop there and keep 4 of the 10 bytes, and a store that cut the value at the zero
    // would go unnoticed.
    QVERIFY(store.storeThumbnail(QByteArray("\x89PNG\0bytes", 10)).isSuccess());
    QCOMPARE(diskRow(store, QStringLiteral("metadata"), 0).value(QStringLiteral("thumbnail")).toByteArray(),
             QByteArray("\x89PNG\0bytes", 10));
}

void TestSceneState::markSavedByThread()
{
    SceneSerializerSqlite& store = *fixture->store;
    // The store's own thread: memory first, the file at the next merge.
    QVERIFY(store.markSaved(true).isSuccess());
    // An empty record means that no metadata row has reached the file, although markSaved has
    // already reported success.
    QVERIFY(diskRow(store, QStringLiteral("metadata"), 0).isEmpty());
    QVERIFY(store.flush(true).isSuccess());
    QSqlRecord row = diskRow(store, QStringLiteral("metadata"), 0);
    QCOMPARE(row.value(QStringLiteral("saved")).toInt(), 1);
    QCOMPARE(row.value(QStringLiteral("application_version")).toString(), QStringLiteral("2.0.3"));

    // Another thread: the file at once, the version rewritten.
    writeDisk(store, QStringLiteral("UPDATE metadata SET application_version='1.0'"));
    // Declared out here because the lambda fills it on the other thread; it is read only after
    // runOnOtherThread has returned.
    Result<EmptyResultType> result;
    runOnOtherThread([&]() { result = store.markSaved(false); });
    QVERIFY(result.isSuccess());
    // The version was set to 1.0 just before, so finding 2.0.3 shows that this call rewrote it. No
    // flush comes in between, so the write went straight to the file.
    row = diskRow(store, QStringLiteral("metadata"), 0);
    QCOMPARE(row.value(QStringLiteral("saved")).toInt(), 0);
    QCOMPARE(row.value(QStringLiteral("application_version")).toString(), QStringLiteral("2.0.3"));
}

void TestSceneState::markSavedOnAnotherFile()
{
    SceneSerializerSqlite& store = *fixture->store;
    QTemporaryDir dir;
    const QString scene = dir.filePath(QStringLiteral("scene.mrb"));
    // Gives the second file its metadata table, which markSaved needs. The bare.mrb case below
    // skips this step and gets an error.
    QVERIFY(store.migrate(scene).isSuccess());
    QVERIFY(store.markSaved(scene, true).isSuccess());
    {
        // The inner block ends the life of this handle before removeDatabase is called. Qt warns
        // that a connection is still in use if a QSqlDatabase copy outlives its removal.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        database.setDatabaseName(scene);
        QVERIFY(database.open());
        QCOMPARE(scalar(database, QStringLiteral("SELECT saved FROM metadata WHERE id=0")).toInt(), 1);
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    // A file without the table gives the statement's error.
    const Result<EmptyResultType> bare = store.markSaved(dir.filePath(QStringLiteral("bare.mrb")), true);
    QVERIFY(bare.isError());
    QCOMPARE(bare.error().code().key(), QStringLiteral("sqliteerr"));
}

void TestSceneState::storedStateIsReadAfterMerge()
{
    SceneSerializerSqlite& store = *fixture->store;
    SceneStateData state;
    state.sceneRect = QRectF(-10, -20, 300, 400);
    // Scaling before translating gives offsets of 2*5=10 and 3*6=18. All four numbers differ, so a
    // swapped or lost matrix element would fail the comparison after the round trip.
    state.viewTransform = QTransform::fromScale(2, 3).translate(5, 6);
    state.horizontalScroll = 17;
    state.verticalScroll = -4;
    QVERIFY(store.storeSceneState(state).isSuccess());
    QVERIFY(!store.getSceneState().value().isValid()); // not merged yet
    QVERIFY(store.flush(true).isSuccess());

    // The next item id comes from the counter, low 32 bits.
    writeDisk(store, QStringLiteral("INSERT INTO items(id) VALUES(?)"), {(1LL << 32) + 41});
    QVERIFY(store.getAllItems().isSuccess());
    const Result<SceneStateData> read = store.getSceneState();
    QVERIFY(read.isSuccess());
    QCOMPARE(read.value().sceneRect, state.sceneRect);
    QCOMPARE(read.value().viewTransform, state.viewTransform);
    QCOMPARE(read.value().horizontalScroll, 17);
    QCOMPARE(read.value().verticalScroll, -4);
    // The inserted id is 4294967296 + 41. Its low 32 bits are 41, so the next id is 42. The stored
    // state never set nextItemId, so the value cannot come from there.
    QCOMPARE(read.value().nextItemId, 42);
    QVERIFY(read.value().isValid());
}

void TestSceneState::missingStateIsInvalid()
{
    SceneSerializerSqlite& store = *fixture->store;
    // A missing row is not an error: the read succeeds with default values, and nextItemId -1
    // together with the empty rectangle makes isValid() false.
    const Result<SceneStateData> read = store.getSceneState();
    QVERIFY(read.isSuccess());
    QCOMPARE(read.value().nextItemId, -1);
    QCOMPARE(read.value().sceneRect, QRectF(0, 0, 0, 0));
    QVERIFY(read.value().viewTransform.isIdentity());
    QCOMPARE(read.value().horizontalScroll, 0);
    QVERIFY(!read.value().isValid());

    // Values that do not decode give an empty rectangle and the identity.
    writeDisk(store, QStringLiteral("INSERT INTO metadata(id, scene_rect, view_transform) VALUES(0, 'junk', 'x')"));
    const Result<SceneStateData> junk = store.getSceneState();
    QVERIFY(junk.isSuccess());
    QVERIFY(junk.value().sceneRect.isEmpty());
    QVERIFY(junk.value().viewTransform.isIdentity());
}

void TestSceneState::isValid_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("nextItemId");
    QTest::addColumn<bool>("valid");
    // The one valid row sits on the lower limits. Each later row changes a single field, so a
    // failing row names the condition that broke.
    QTest::newRow("1 by 1, id 0") << QRectF(0, 0, 1, 1) << 0 << true;
    QTest::newRow("width 0") << QRectF(0, 0, 0, 1) << 0 << false;
    QTest::newRow("height 0") << QRectF(0, 0, 1, 0) << 0 << false;
    QTest::newRow("id -1") << QRectF(0, 0, 1, 1) << -1 << false;
}

void TestSceneState::isValid()
{
    QFETCH(QRectF, rect);
    QFETCH(int, nextItemId);
    QFETCH(bool, valid);
    SceneStateData state;
    state.sceneRect = rect;
    state.nextItemId = nextItemId;
    QCOMPARE(state.isValid(), valid);
}

void TestSceneState::createFromSceneAndView()
{
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    StateView view(&scene);
    view.resize(200, 200);
    // Only the scene is passed in, so the transform and scroll values checked below have to be
    // found through the view attached to it.
    SceneStateData empty = createSceneStateData(scene);
    QCOMPARE(empty.nextItemId, 0);
    QVERIFY(empty.topLevelItems.isEmpty());

    auto* image = new GraphicsImageItem();
    // With a single item of id 12 the expected next id is 13. Counting items would give 1, so the
    // test tells highest id plus one from a count.
    image->setId(12);
    scene.addItem(image, false);
    // At scale 2 this is 10000 pixels across in a 200 pixel view, which gives the scroll bar a
    // range to move in. The transform is set before the scroll value because changing it can move
    // the scroll bars.
    scene.setSceneRect(QRectF(0, 0, 5000, 5000));
    view.setTransform(QTransform::fromScale(2, 2));
    view.horizontalScrollBar()->setValue(30);
    const SceneStateData state = createSceneStateData(scene);
    QCOMPARE(state.nextItemId, 13);
    QCOMPARE(state.topLevelItems, QList<GraphicsItem*>{image});
    QCOMPARE(state.sceneRect, QRectF(0, 0, 5000, 5000));
    QCOMPARE(state.viewTransform, QTransform::fromScale(2, 2));
    // Compared with the bar's current value, not with 30, so the check holds even if the bar
    // adjusted what it was given.
    QCOMPARE(state.horizontalScroll, view.horizontalScrollBar()->value());
    QVERIFY(state.thumbnail.isNull());
}

void TestSceneState::burstGivesOneSave()
{
    StateStore store;
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    // A cleared scene schedules no save, as clearedSceneSchedulesNothing shows, so the tests that
    // expect one switch the flag off first.
    scene.setCleared(false);
    StateView view(&scene);
    view.resize(300, 300);
    // Declared last so that it is destroyed first, while the store, view and scene it was given
    // still exist.
    SceneStateSaver saver(store, view, scene);
    store.clock.start();

    qint64 lastChange = 0;
    for (int i = 0; i < 4; ++i) {
        view.setTransform(QTransform::fromScale(1 + i, 1 + i));
        // Read before the signal goes out, so the measured gap cannot come out shorter than the
        // saver's real wait.
        lastChange = store.clock.elapsed();
        emit view.visibleSceneRectChanged();
        QTest::qWait(500);
        QVERIFY(store.stored.isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(store.stored.size(), 1, 2 * Delay);
    // The 50 ms of slack allow for a timer that fires slightly early.
    QVERIFY(store.storedAt.first() - lastChange >= Delay - 50);
    // Scale 4 belongs to the last of the four changes, so the single save holds the final view and
    // not the one that started the burst.
    QCOMPARE(store.stored.first().viewTransform, QTransform::fromScale(4, 4));
    // Waits past one more full delay to show that the earlier changes left no second save behind.
    QTest::qWait(Delay + 300);
    QCOMPARE(store.stored.size(), 1);
    QVERIFY(!saver.isDirty());
}

void TestSceneState::clearedSceneSchedulesNothing()
{
    StateStore store;
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    scene.setCleared(true);
    StateView view(&scene);
    SceneStateSaver saver(store, view, scene);
    emit view.visibleSceneRectChanged();
    // The change is dropped, not postponed: the saver does not even become dirty.
    QVERIFY(!saver.isDirty());
    QTest::qWait(Delay + 300);
    QVERIFY(store.stored.isEmpty());
}

void TestSceneState::pausing()
{
    StateStore store;
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    scene.setCleared(false);
    StateView view(&scene);
    SceneStateSaver saver(store, view, scene);
    store.clock.start();

    // Pausing with a save pending writes it at once.
    emit view.visibleSceneRectChanged();
    saver.setPaused(true);
    // Checked without running the event loop, so the write must have happened inside setPaused.
    QCOMPARE(store.stored.size(), 1);

    // Changes while paused wait for the resume, then the whole delay.
    emit scene.sceneRectChanged(QRectF(0, 0, 7, 7));
    QVERIFY(saver.isDirty());
    QTest::qWait(Delay + 300);
    QCOMPARE(store.stored.size(), 1);
    const qint64 resumed = store.clock.elapsed();
    saver.setPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(store.stored.size(), 2, 2 * Delay);
    QVERIFY(store.storedAt.last() - resumed >= Delay - 50);
    // setSceneRect is never called in this test, so the rectangle can only have come from the
    // signal's argument. It also shows that the saver listens to the scene as well as the view.
    QCOMPARE(store.stored.last().sceneRect, QRectF(0, 0, 7, 7));

    // Resuming with nothing changed starts nothing.
    saver.setPaused(true);
    saver.setPaused(false);
    QTest::qWait(Delay + 300);
    // The count also covers the second pause: with nothing dirty, pausing writes nothing either.
    QCOMPARE(store.stored.size(), 2);
}

void TestSceneState::failedSaveIsRetried()
{
    StateStore store;
    store.failing = true;
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    scene.setCleared(false);
    StateView view(&scene);
    SceneStateSaver saver(store, view, scene);
    store.clock.start();
    emit view.visibleSceneRectChanged();
    // No further change is emitted, so the second attempt is the saver's own retry. The attempts
    // fall near one and two delays, which the three-delay timeout covers.
    QTRY_COMPARE_WITH_TIMEOUT(store.stored.size(), 2, 3 * Delay);
    QVERIFY(store.storedAt.at(1) - store.storedAt.at(0) >= Delay - 50);
    QVERIFY(saver.isDirty());
    // Switched after the second failure, so the third attempt succeeds and clears the dirty flag.
    store.failing = false;
    QTRY_COMPARE_WITH_TIMEOUT(store.stored.size(), 3, 2 * Delay);
    QVERIFY(!saver.isDirty());
}

void TestSceneState::playbackIsWrittenAtEverySave()
{
    StateStore store;
    CommandHandler handler;
    SceneCommandFactory sceneCommands(handler);
    GraphicsScene scene(nullptr, handler, sceneCommands);
    scene.setCleared(false);
    StateView view(&scene);
    SceneStateSaver saver(store, view, scene);
    auto* image = new GraphicsImageItem();
    image->setId(5);
    image->setPlaybackSpeed(2.0f);
    scene.addItem(image, false);

    emit view.playbackUpdated({image});
    saver.setPaused(true); // writes now
    saver.setPaused(false);
    // The item's playback values are written along with the scene state; state and frame are still
    // 0, and the speed 2.0 turns into the text "2".
    QCOMPARE(store.attributes, QStringList{"5 playback_state,playback_frame,playback_speed=0,0,2"});
    emit view.visibleSceneRectChanged();
    saver.setPaused(true);
    // playbackUpdated was not emitted again, so the saver still remembers the item and writes it
    // with a save that only the view caused.
    QCOMPARE(store.attributes.size(), 2);
}

// Creates the application object that the view and the timers need. The moc include after it is
// required because the Q_OBJECT classes are declared in a source file and not in a header.
QTEST_MAIN(TestSceneState)
#include "tst_scenestate.moc"
