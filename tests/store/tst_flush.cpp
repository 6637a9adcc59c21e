// The delayed flush: merges of in-memory edits into the autosave file.

#include "testutil_failingwrites.h"
#include "testutil_store.h"

#include "app/store/dbflushscheduler.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTest>

namespace {
using AccessMode = SceneSerializer::AccessMode;
using DBType = SceneSerializerSqlite::DBType;
using Items = QMap<qint64, QVariant>;

// Counts the store's reports on the test's thread.
struct SyncCounter
{
    explicit SyncCounter(SceneSerializerSqlite& store)
    {
        QObject::connect(&store, &SceneSerializerSqlite::syncFinished, &context, [this]() {
            ++finished;
            lastFinished.start();
        });
        QObject::connect(&store, &SceneSerializerSqlite::syncFailed, &context, [this](const Error& error) {
            ++failed;
            lastError = error;
            failedAt.append(clock.elapsed());
        });
        clock.start();
    }
    QObject context;
    int finished = 0;
    int failed = 0;
    QElapsedTimer lastFinished;
    Error lastError;
    // Milliseconds since the counter was made, one per failure.
    QList<qint64> failedAt;
    QElapsedTimer clock;
};

Result<EmptyResultType> markDeleted(SceneSerializerSqlite& store, qint64 id)
{
    SceneSerializerSqlite::DBConnectionHandle handle = store.getMemConnection(AccessMode::Write);
    const QSqlError error = query(makeUpsertQueryString(QStringLiteral("items"), QStringLiteral("id"),
                                                        {QStringLiteral("deleted")}),
                                  {id, 1}, handle.database);
    if (error.type() != QSqlError::NoError)
        return sqliteErrorToResult(error, QString());
    return handle.commit();
}

// Makes the autosave's items table unable to take the merge, or able again.
void breakDiskItems(SceneSerializerSqlite& store, bool broken, const QString& table = QStringLiteral("items"),
                    const QString& column = QStringLiteral("name"))
{
    SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(DBType::Disk, AccessMode::Write, nullptr, false);
    QVERIFY(disk.isValid());
    const QString statement = broken ? QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)
                                     : QStringLiteral("ALTER TABLE %1 ADD %2 TEXT").arg(table, column);
    QCOMPARE(query(statement, disk.database).type(), QSqlError::NoError);
    QVERIFY(disk.commit().isSuccess());
}

constexpr int GenerousMs = 20000;
} // namespace

class TestFlush : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void burstGivesOneMerge();
    void steadyStreamIsMergedWithinCap();
    void mergeRules();
    void emptyStoreFlushSucceeds();
    void failedMergeIsRetriedFirst();
    void failureAfterRetriedMergeLeavesConnectionUsable();
    void failedFlushRetriedOnceDiskWrites_data();
    void failedFlushRetriedOnceDiskWrites();
    void pausedAndForcedFlushes();
    void transactionSpanningSwitch_data();
    void transactionSpanningSwitch();
    void endOfEventLoopEndsTheThread();

private:
    std::unique_ptr<StoreFixture> fixture;
};

void TestFlush::initTestCase()
{
    // Passes every write on until a test makes some fail.
    failingwrites::install();
}

void TestFlush::init()
{
    fixture = std::make_unique<StoreFixture>();
}

void TestFlush::cleanup()
{
    failingwrites::stopFailing();
    fixture.reset();
}

void TestFlush::burstGivesOneMerge()
{
    SceneSerializerSqlite& store = *fixture->store;
    SyncCounter sync(store);
    QElapsedTimer sinceLast;
    for (int i = 1; i <= 5; ++i) {
        QVERIFY(writeItem(store, i, QStringLiteral("item %1").arg(i)).isSuccess());
        sinceLast.start();
        QTest::qWait(100);
    }
    QTRY_COMPARE_WITH_TIMEOUT(sync.finished, 1, GenerousMs);
    // Never before the delay after the last commit, give or take the 5 % by
    // which Qt lets a coarse timer fire early.
    QVERIFY2(sinceLast.elapsed() - sync.lastFinished.elapsed() >= DbFlushScheduler::FlushDelayMs * 95 / 100 - 50,
             qPrintable(QString::number(sinceLast.elapsed() - sync.lastFinished.elapsed())));
    QCOMPARE(diskItems(store).size(), 5);
    QVERIFY(!store.isFlushPending());

    // Nothing more to come: no further merge, no further signal.
    QTest::qWait(DbFlushScheduler::FlushDelayMs + 500);
    QCOMPARE(sync.finished, 1);
    QCOMPARE(sync.failed, 0);
}

void TestFlush::steadyStreamIsMergedWithinCap()
{
    SceneSerializerSqlite& store = *fixture->store;
    SyncCounter sync(store);
    // Commits every 250 ms keep restarting the 2000 ms timer; the cap still
    // merges while they go on.
    QElapsedTimer stream;
    stream.start();
    int id = 0;
    while (sync.finished == 0 && stream.elapsed() < 3 * DbFlushScheduler::MaxFlushDelayMs) {
        QVERIFY(writeItem(store, ++id, QStringLiteral("x")).isSuccess());
        QTest::qWait(250);
    }
    QCOMPARE(sync.finished, 1);
    QVERIFY(!diskItems(store).isEmpty());
}

void TestFlush::mergeRules()
{
    SceneSerializerSqlite& store = *fixture->store;
    QVERIFY(writeItem(store, 1, QStringLiteral("one"), 1.0).isSuccess());
    QVERIFY(writeItem(store, 2, QStringLiteral("two"), 2.0).isSuccess());
    QVERIFY(writeItem(store, 3, QStringLiteral("three"), 3.0).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskItems(store), (Items{{1, "one"}, {2, "two"}, {3, "three"}}));

    // NULL keeps the disk value; deleted rows go; a deleted row that never
    // reached the disk changes nothing; a new row keeps NULL.
    QVERIFY(writeItem(store, 1, QVariant(), 10.0).isSuccess());
    QVERIFY(markDeleted(store, 2).isSuccess());
    QVERIFY(markDeleted(store, 99).isSuccess());
    QVERIFY(writeItem(store, 4, QVariant(), 4.0).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskItems(store), (Items{{1, "one"}, {3, "three"}, {4, QVariant()}}));
    SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(AccessMode::Read);
    QCOMPARE(scalar(disk.database, QStringLiteral("SELECT z FROM items WHERE id = 1")).toDouble(), 10.0);
    // The merged database was emptied.
    SceneSerializerSqlite::DBConnectionHandle memory = store.getMemConnection(AccessMode::Read);
    QCOMPARE(scalar(memory.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 0);
}

void TestFlush::emptyStoreFlushSucceeds()
{
    SceneSerializerSqlite& store = *fixture->store;
    SyncCounter sync(store);
    store.retrySync();
    QTRY_COMPARE_WITH_TIMEOUT(sync.finished, 1, GenerousMs);
    QCOMPARE(sync.failed, 0);
}

void TestFlush::failedMergeIsRetriedFirst()
{
    SceneSerializerSqlite& store = *fixture->store;
    SyncCounter sync(store);
    QVERIFY(writeItem(store, 1, QStringLiteral("first")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());

    breakDiskItems(store, true);
    QVERIFY(writeItem(store, 1, QStringLiteral("old")).isSuccess());
    QVERIFY(writeItem(store, 2, QStringLiteral("kept")).isSuccess());
    store.retrySync();
    QTRY_COMPARE_WITH_TIMEOUT(sync.failed, 1, GenerousMs);
    QCOMPARE(sync.finished, 0);

    // Written after the failure, into the other database: newer than what
    // the failed merge left, so it must be merged after it.
    QVERIFY(writeItem(store, 1, QStringLiteral("new")).isSuccess());
    breakDiskItems(store, false);
    store.retrySync();
    QTRY_COMPARE_WITH_TIMEOUT(sync.finished, 1, GenerousMs);
    QCOMPARE(diskItems(store), (Items{{1, "new"}, {2, "kept"}}));
}

void TestFlush::failureAfterRetriedMergeLeavesConnectionUsable()
{
    SceneSerializerSqlite& store = *fixture->store;
    store.setFlushingPaused(true);
    const auto onDisk = [&](const QString& statement) {
        SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(DBType::Disk, AccessMode::Write, nullptr, false);
        QVERIFY(disk.isValid());
        QCOMPARE(query(statement, disk.database).type(), QSqlError::NoError);
        QVERIFY(disk.commit().isSuccess());
    };
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());

    breakDiskItems(store, true);
    QVERIFY(writeItem(store, 1, QStringLiteral("b")).isSuccess());
    QVERIFY(store.flush(true).isError());

    // The left-over merge succeeds, the one after it breaks a constraint.
    breakDiskItems(store, false);
    onDisk(QStringLiteral("CREATE UNIQUE INDEX unique_names ON items(name)"));
    QVERIFY(writeItem(store, 2, QStringLiteral("b")).isSuccess());
    QVERIFY(store.flush(true).isError());
    QCOMPARE(diskItems(store), (Items{{1, "b"}}));

    // This thread's autosave connection still takes new transactions.
    onDisk(QStringLiteral("DROP INDEX unique_names"));
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskItems(store), (Items{{1, "b"}, {2, "b"}}));
}

void TestFlush::failedFlushRetriedOnceDiskWrites_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("full disk") << int(SQLITE_FULL)
                               << QStringLiteral("The disk is full: the last changes are not yet safe.");
    QTest::newRow("failing disk") << int(SQLITE_IOERR_WRITE)
                                  << QStringLiteral("The last changes could not be written to the disk: they are not "
                                                    "yet safe.");
}

void TestFlush::failedFlushRetriedOnceDiskWrites()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    SceneSerializerSqlite& store = *fixture->store;
    QVERIFY(writeItem(store, 1, QStringLiteral("before")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    SyncCounter sync(store);

    // One change, then the disk refuses every write for a while.
    failingwrites::failWrites(store.getFilePath(), 0, -1, code);
    QVERIFY(writeItem(store, 2, QStringLiteral("typed")).isSuccess());
    QTRY_VERIFY_WITH_TIMEOUT(sync.failed >= 3, 4 * GenerousMs);
    QCOMPARE(sync.lastError.message(), message);
    QCOMPARE(sync.finished, 0);
    // Each retry waits twice as long as the one before.
    QVERIFY2(sync.failedAt.at(2) - sync.failedAt.at(1) >= (sync.failedAt.at(1) - sync.failedAt.at(0)) * 3 / 2,
             qPrintable(QString::number(sync.failedAt.at(1) - sync.failedAt.at(0)) + QLatin1Char(' ')
                        + QString::number(sync.failedAt.at(2) - sync.failedAt.at(1))));
    QCOMPARE(diskItems(store), (Items{{1, "before"}}));

    // The disk takes writes again and nothing more is changed: the change
    // still reaches it.
    failingwrites::stopFailing();
    QTRY_COMPARE_WITH_TIMEOUT(sync.finished, 1, 2 * DbFlushScheduler::MaxRetryDelayMs + GenerousMs);
    QCOMPARE(diskItems(store), (Items{{1, "before"}, {2, "typed"}}));
}

void TestFlush::pausedAndForcedFlushes()
{
    SceneSerializerSqlite& store = *fixture->store;
    SyncCounter sync(store);
    store.setFlushingPaused(true);
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    // The delayed flush finds flushing paused: nothing merged, still pending.
    QTRY_VERIFY_WITH_TIMEOUT(sync.finished >= 1, GenerousMs);
    QCOMPARE(sync.failed, 0);
    QVERIFY(store.isFlushPending());
    QVERIFY(diskItems(store).isEmpty());

    // A forced flush merges while paused and leaves the pending flag alone.
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskItems(store).size(), 1);
    QVERIFY(store.isFlushPending());

    QVERIFY(writeItem(store, 2, QStringLiteral("b")).isSuccess());
    store.setFlushingPaused(false);
    QTRY_COMPARE_WITH_TIMEOUT(diskItems(store).size(), 2, GenerousMs);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isFlushPending(), GenerousMs);
}

void TestFlush::transactionSpanningSwitch_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("committed") << true;
    QTest::newRow("reverted") << false;
}

void TestFlush::transactionSpanningSwitch()
{
    QFETCH(bool, commit);
    SceneSerializerSqlite& store = *fixture->store;
    store.setFlushingPaused(true); // only the merge this test starts

    QVERIFY(store.transaction().isSuccess());
    QVERIFY(writeItem(store, 1, QStringLiteral("before switch")).isSuccess());

    // A merge on another thread switches databases and then waits for this
    // transaction.
    Result<EmptyResultType> flushed;
    std::unique_ptr<QThread> flusher(QThread::create([&]() { flushed = store.flush(true); }));
    flusher->start();
    QTRY_COMPARE_WITH_TIMEOUT(store.currentMemoryDatabase(), 1, GenerousMs);
    QVERIFY(!flusher->wait(200)); // held up by the open transaction

    QVERIFY(writeItem(store, 2, QStringLiteral("after switch")).isSuccess());
    if (commit)
        QVERIFY(store.commit().isSuccess());
    else
        store.revert();
    QVERIFY(flusher->wait(GenerousMs));
    QVERIFY(flushed.isSuccess());

    const Items expected = commit ? Items{{1, "before switch"}, {2, "after switch"}} : Items();
    QCOMPARE(diskItems(store), expected);
    // Nothing of the transaction went into the database made current meanwhile.
    QVERIFY(store.flush(true).isSuccess());
    QCOMPARE(diskItems(store), expected);
}

// A command run ends the event loop without closing the window, so the store
// outlives the loop. No merge runs after the loop has ended: one merging
// while the process ends met the libraries' data already torn down.
void TestFlush::endOfEventLoopEndsTheThread()
{
    SceneSerializerSqlite& store = *fixture->store;
    QVERIFY(writeItem(store, 1, QStringLiteral("due")).isSuccess());
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCOMPARE(QCoreApplication::exec(), 0);

    QVERIFY(writeItem(store, 2, QStringLiteral("after")).isSuccess());
    QTest::qWait(DbFlushScheduler::MaxFlushDelayMs + 500);
    QVERIFY(diskItems(store).isEmpty());
}

QTEST_GUILESS_MAIN(TestFlush)
#include "tst_flush.moc"

