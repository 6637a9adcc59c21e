// The store's errors, its autosave file, and the connection layer: locks,
// handles, transactions and the one SQLite the process uses.

#include "testutil_store.h"
#include "tests/core/testutil_deletionwatch.h"

#include "app/store/dbflushscheduler.h"
#include "framework/core/ovassert.h"


#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>

namespace {
// Texts of failed ovassert calls, filled through the callback that init installs. The tests read
// it by size as well as by text, so one unexpected assertion is enough to fail a comparison.
// Unlike the warnings below it has no mutex: read it when no other thread can be asserting.
QStringList assertions;
void recordAssertion(const QString& text)
{
    assertions.append(text);
}

using AccessMode = SceneSerializer::AccessMode;
using DBType = SceneSerializerSqlite::DBType;

// Warnings from any thread, for a test that waits for a thread's report.
QMutex warningsLock;
// Guarded by warningsLock for reading as well as writing. init does not empty it, so a test that
// installs recordWarning has to clear it first.
QStringList warnings;
// Qt message handler that keeps warnings and drops every other message. It does not pass anything
// on to the handler it replaced, so install it for as short a stretch as possible and put the
// previous one back.
void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtWarningMsg)
        return;
    QMutexLocker locker(&warningsLock);
    warnings.append(message);
}

// True for a refusal caused by lockAccess and for no other failure. Key, type and the empty
// argument list are all compared, so an SQLite error such as a busy file, which converts to
// "sqlitelocked", is not mistaken for it.
bool isLocked(const SceneSerializerSqlite::DBConnectionHandle& handle)
{
    return handle.result.isError() && handle.result.error().code().key() == QLatin1String("dblocked")
           && handle.result.error().type() == Error::DatabaseLocked && handle.result.error().arguments().isEmpty();
}
} // namespace

// Each test builds its own StoreFixture, so no store or connection is shared between tests;
// assertions, warnings and the message handler are the state that is. Qt Test calls init and
// cleanup around each test, and once per row where a _data function supplies rows.
class TestSceneSerializerSqlite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorConversion_data();
    void errorConversion();
    void errorCodesAreRegistered();

    void autosaveNames_data();
    void autosaveNames();
    void autosavePathIsKept();
    void clearDiscardsAutosaveAndJournal();
    void clearAfterFailedFlushReportsOnce();
    void discardGoesBeforeTheLock_data();
    void discardGoesBeforeTheLock();
    void autosaveNamesAreRegistered();

    void otherThreadsAreLockedOutAtOnce_data();
    void otherThreadsAreLockedOutAtOnce();
    void lockNesting();
    void nestedWriteHandlesRollBackTogether();
    void commitSchedulesFlushOnlyForMemory();
    void externalTransaction();
    void connectionsAreHardened();
    void threadsShareTheMemoryDatabase();
    void readersTogetherWriterAlone();
    void mainThreadDiskUseIsReported();
    void oneSqliteInTheProcess();
    void failedOpenIsRetried();
};

void TestSceneSerializerSqlite::init()
{
    // Runs before each data row too, so a row that asserts cannot raise the count seen by the next
    // one.
    assertions.clear();
    ovassertCallback = recordAssertion;
}

void TestSceneSerializerSqlite::cleanup()
{
    // Qt Test runs this after a failed test as well, so the recorder never stays installed past
    // the test it was set for.
    ovassertCallback = nullptr;
}

// Rows pair a driver error with the expected conversion. In these rows type 1 goes with
// "sqlitelocked" and type 4 with "sqliteerr"; codeArgument is the number that must be reported in
// the raw sub-error.
void TestSceneSerializerSqlite::errorConversion_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("native");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("errorType");
    QTest::addColumn<QString>("codeArgument");
    QTest::addColumn<bool>("asserts");

    // An int rather than the enum, because the type streamed into a row must match the type its
    // column was declared with.
    const int statement = QSqlError::StatementError;
    QTest::newRow("busy") << statement << "5" << "sqlitelocked" << 1 << "5" << false;
    // SQLite keeps the primary code in the low byte of an extended one: 517 is 2 * 256 + 5, so it
    // must be treated like 5, while the report still shows the full 517.
    QTest::newRow("extended busy") << statement << "517" << "sqlitelocked" << 1 << "517" << false;
    QTest::newRow("read-only") << statement << "8" << "sqlitelocked" << 1 << "8" << false;
    QTest::newRow("cannot open") << int(QSqlError::ConnectionError) << "14" << "sqlitelocked" << 1 << "14" << false;
    QTest::newRow("full") << statement << "13" << "sqlitelocked" << 1 << "13" << false;
    // With an unknown error type the native code is not consulted: the 5 that means busy two rows
    // of thought away from here must neither select "sqlitelocked" nor be reported, and the
    // argument becomes 1.
    QTest::newRow("unknown type ignores code") << int(QSqlError::UnknownError) << "5" << "sqliteerr" << 4 << "1" << false;
    // Code 6 is a conflict inside the process, unlike 5, where another connection holds the file.
    // It is reported as a plain error and asserts as well.
    QTest::newRow("locked asserts") << statement << "6" << "sqliteerr" << 4 << "6" << true;
    QTest::newRow("abort asserts") << statement << "4" << "sqliteerr" << 4 << "4" << true;
    QTest::newRow("constraint") << statement << "19" << "sqliteerr" << 4 << "19" << false;
    // 2067 is 8 * 256 + 19, an extended form of the constraint error in the row before.
    QTest::newRow("extended constraint") << statement << "2067" << "sqliteerr" << 4 << "2067" << false;
    // Code text that does not parse as an integer, here and in the next two rows, is reported as 0
    // and falls into the general error.
    QTest::newRow("empty code") << statement << "" << "sqliteerr" << 4 << "0" << false;
    QTest::newRow("not a number") << statement << "x5" << "sqliteerr" << 4 << "0" << false;
    // 4294967301 is 2^32 + 5. Cut down to 32 bits it would be 5 and pass for busy, so this row
    // makes sure that an overflowing number is rejected rather than truncated.
    QTest::newRow("beyond 32 bits") << statement << "4294967301" << "sqliteerr" << 4 << "0" << false;
    QTest::newRow("not a database") << statement << "26" << "sqliteerr" << 4 << "26" << false;
}

void TestSceneSerializerSqlite::errorConversion()
{
    QFETCH(int, type);
    QFETCH(QString, native);
    QFETCH(QString, code);
    QFETCH(int, errorType);
    QFETCH(QString, codeArgument);
    QFETCH(bool, asserts);

    const QSqlError error(QStringLiteral("driver"), QStringLiteral("database says no"), QSqlError::ErrorType(type),
                          native);
    const Result<EmptyResultType> result = sqliteErrorToResult(error, QStringLiteral("/tmp/x.mrb"));
    QVERIFY(result.isError());
    QCOMPARE(QString::fromLatin1(result.error().code().key()), code);
    QCOMPARE(int(result.error().type()), errorType);
    // The outer error carries the general kind, and its single sub-error carries the details:
    // database text, code and file path, in that order.
    QCOMPARE(result.error().subErrors().size(), 1);
    const Error raw = result.error().subErrors().first();
    QCOMPARE(QString::fromLatin1(raw.code().key()), QStringLiteral("sqliterawerr"));
    QCOMPARE(raw.arguments(), (QList<QString>{QStringLiteral("database says no"), codeArgument,
                                              QStringLiteral("/tmp/x.mrb")}));
    // Case is ignored so that a message whose first letter has been capitalised still matches.
    QVERIFY(raw.message().startsWith(QStringLiteral("database says no"), Qt::CaseInsensitive));
    // Counted before the success check at the end, and exactly one is required: a conversion that
    // asserted twice would fail as well.
    QCOMPARE(assertions.size(), asserts ? 1 : 0);
    if (asserts)
        QVERIFY(assertions.first().startsWith(QStringLiteral("Assert (false): Encountered sqlite error database says no"),
                                             Qt::CaseInsensitive));

    // No error is success, whatever the code says.
    QVERIFY(sqliteErrorToResult(QSqlError(QString(), QString(), QSqlError::NoError, QStringLiteral("5")), QString())
                .isSuccess());
}

void TestSceneSerializerSqlite::errorCodesAreRegistered()
{
    const QString json = Error::errorMessagesToJson();
    // Each code is searched for with its quotes, so that it cannot be found as a piece of a longer
    // word. The code is also the failure text, which tells which one is missing.
    for (const char* code : {"sqlitelocked", "sqliteerr", "sqliterawerr", "recovernofounderr", "recoveropenerr",
                             "vererror", "dblocked"})
        QVERIFY2(json.contains(QStringLiteral("\"%1\"").arg(QLatin1String(code))), code);
}

// The names in "taken" lack the server's key, which the test adds. The expected order of choice is
// the plain name, then 0- up to 99-.
void TestSceneSerializerSqlite::autosaveNames_data()
{
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("root");

    QTest::newRow("plain") << QStringList() << "AutoSave.mrb" << QString();
    QTest::newRow("plain taken") << QStringList{"AutoSave.mrb"} << "0-AutoSave.mrb" << QString();
    QTest::newRow("plain and 0 taken") << QStringList{"AutoSave.mrb", "0-AutoSave.mrb"} << "1-AutoSave.mrb"
                                       << QString();
    // An underscore also separates the key from the name, so one in the folder path must not
    // disturb how the name is put together or numbered.
    QTest::newRow("underscore in root") << QStringList{"AutoSave.mrb"} << "0-AutoSave.mrb" << "under_score_root";
    // Together with the loop this gives 100 names: the plain one and 0- to 98-, which leaves 99-
    // as the last free one.
    QStringList upTo98{QStringLiteral("AutoSave.mrb")};
    for (int i = 0; i <= 98; ++i)
        upTo98.append(QStringLiteral("%1-AutoSave.mrb").arg(i));
    QTest::newRow("up to 98 taken") << upTo98 << "99-AutoSave.mrb" << QString();
    // The stream operator appends to upTo98 itself. The row before already holds its own copy, but
    // a row added below this one would see all 101 names. With nothing free the store settles for
    // 99- although that file exists.
    QTest::newRow("all taken") << (upTo98 << QStringLiteral("99-AutoSave.mrb")) << "99-AutoSave.mrb" << QString();
}

void TestSceneSerializerSqlite::autosaveNames()
{
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    QFETCH(QString, root);

    // The server's folder follows this variable, so it is changed before the fixture is built and
    // put back after the fixture has gone.
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    if (!root.isEmpty())
        qputenv("XDG_DATA_HOME", QDir::temp().filePath(root).toLocal8Bit());
    {
        StoreFixture fixture;
        // Files in the folder are told apart by the key of the instance that owns them, so the
        // blocking files need this server's key to count as taken.
        const QString prefix = fixture.server->getTempFolderPath() + QLatin1Char('/') + fixture.server->getKey()
                               + QLatin1Char('_');
        if (!root.isEmpty())
            QVERIFY(prefix.contains(root));
        for (const QString& name : std::as_const(taken)) {
            QFile file(prefix + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The blocking files have to exist before this call, since the path is kept once it has
        // been chosen.
        QCOMPARE(fixture.store->getFilePath(), prefix + expected);
        for (const QString& name : std::as_const(taken))
            QFile::remove(prefix + name);
    }
    qputenv("XDG_DATA_HOME", savedDataHome);
}

void TestSceneSerializerSqlite::autosavePathIsKept()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    // The first connection chooses the path and creates the file.
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    // writeItem commits to the memory database; it takes the flush to bring the item into the file
    // examined below.
    QVERIFY(store.flush(true).isSuccess());
    const QString path = store.getFilePath();
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(path.endsWith(fixture.server->getKey() + QStringLiteral("_AutoSave.mrb")));
    // It holds the whole scene: this user's alone, whatever the umask lets through.
    struct stat info{};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask removes the file type bits: a regular file with mode 0100600 gives 0600, which is
    // read and write for the owner and nothing for group or others.
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // Deleted behind the store's back: the cached path is still answered.
    store.clearConnections();
    QVERIFY(QFile::remove(path));
    QCOMPARE(store.getFilePath(), path);
}

void TestSceneSerializerSqlite::clearDiscardsAutosaveAndJournal()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;

    // A store that never opened a connection deletes nothing.
    store.clear();
    // The pattern is limited to this server's key, so files of other instances in the same folder
    // do not count.
    QVERIFY(QDir(fixture.server->getTempFolderPath())
                .entryList({fixture.server->getKey() + QStringLiteral("_*")}, QDir::Files)
                .isEmpty());

    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    const QString path = store.getFilePath();
    QVERIFY(QFileInfo::exists(path));
    // A journal left by a merge that died.
    {
        // The block closes the journal before clear runs, so what the store finds is an ordinary
        // leftover file.
        QFile journal(path + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
    }
    // Created after the flush, so the signals counted here can come from clear alone.
    QSignalSpy finished(&store, &SceneSerializerSqlite::syncFinished);
    store.clear();
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
    // Everything had been flushed, so there is no failed merge to report.
    // clearAfterFailedFlushReportsOnce covers the opposite case.
    QCOMPARE(finished.count(), 0);

    // After clearing, the store starts over with empty databases.
    QVERIFY(diskItems(store).isEmpty());
    SceneSerializerSqlite::DBConnectionHandle memory = store.getMemConnection(AccessMode::Read);
    QCOMPARE(scalar(memory.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 0);
}

void TestSceneSerializerSqlite::discardGoesBeforeTheLock_data()
{
    QTest::addColumn<bool>("inBackground");
    QTest::addColumn<bool>("removable");
    QTest::newRow("on the caller's thread") << false << true;
    QTest::newRow("in the background") << true << true;
    QTest::newRow("refused, on the caller's thread") << false << false;
    QTest::newRow("refused, in the background") << true << false;
}

// Another instance takes an autosave whose lock is gone for the remains of
// a crash and offers it back: the lock may only go once the autosave has.
// A removal that fails is reported in the same words wherever it ran.
void TestSceneSerializerSqlite::discardGoesBeforeTheLock()
{
    QFETCH(bool, inBackground);
    QFETCH(bool, removable);

    // Held by pointer so that the test can destroy the server and store midway and then look at
    // what was deleted. Key, path and name are copied out first for the checks that follow.
    auto fixture = std::make_unique<StoreFixture>();
    SceneSerializerSqlite& store = *fixture->store;
    const QString key = fixture->server->getKey();
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    const QString path = store.getFilePath();
    const QString name = QFileInfo(path).fileName();
    {
        QFile journal(path + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
    }
    if (!removable) {
        // A folder with content in the autosave's place: no unlink takes it,
        // not even root's.
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    }

    // Started after the preparations, because in the refused rows the test itself removes the
    // autosave and that deletion must not be recorded.
    DeletionWatch watch(fixture->server->getTempFolderPath());
    QVERIFY(watch.isValid());
    {
        QMutexLocker locker(&warningsLock);
        warnings.clear();
    }
    // Stays installed until the fixture is gone, since a background removal may report its failure
    // as late as the fixture's destruction.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    // Must come before clear, which is the call that starts the discard.
    store.setDiscardInBackground(inBackground);
    store.clear();
    // Destroying the fixture releases the lock file, and by the time it returns a discard in the
    // background must be over. The checks below do no waiting of their own.
    fixture.reset();
    qInstallMessageHandler(previous);

    QStringList ours;
    for (const QString& deleted : watch.deleted()) {
        // The lock is named after the key with no underscore, so the bare key is the prefix that
        // catches journal, autosave and lock alike.
        if (deleted.startsWith(key))
            ours.append(deleted);
    }
    // Order matters in this list. The journal goes first, then the autosave, then the lock. When
    // the autosave cannot be removed its entry is missing, but journal and lock still go.
    QStringList expected = {name + QStringLiteral("-journal")};
    if (removable)
        expected.append(name);
    expected.append(key + QStringLiteral(".lock"));
    QCOMPARE(ours, expected);

    QStringList reported;
    {
        QMutexLocker locker(&warningsLock);
        // The filter returns a copy, so the checks below can run after the mutex is released.
        reported = warnings.filter(QStringLiteral("Failed to discard autosave"));
    }
    if (removable) {
        QVERIFY(reported.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
    } else {
        QCOMPARE(reported.size(), 1);
        QVERIFY2(reported.first().startsWith(QStringLiteral("Failed to discard autosave '%1': ").arg(path)),
                 qPrintable(reported.first()));
        // Something must follow the colon: a report without the reason for the failure does not
        // pass.
        QVERIFY(reported.first().size() > QStringLiteral("Failed to discard autosave '%1': ").arg(path).size());
        // The store could not remove this folder, so the test does it with its content.
        QVERIFY(QDir(path).removeRecursively());
    }
}

void TestSceneSerializerSqlite::clearAfterFailedFlushReportsOnce()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.flush(true).isSuccess());
    {
        // A disk table the merge cannot write into.
        SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(DBType::Disk, AccessMode::Write, nullptr, false);
        // The merge writes the items' names, so a disk table without that column makes the next
        // flush fail while the memory database stays intact.
        QCOMPARE(query(QStringLiteral("ALTER TABLE items DROP COLUMN name"), disk.database).type(), QSqlError::NoError);
        // Needed because a write handle that goes out of scope without a commit rolls back, and
        // the column would be there again.
        QVERIFY(disk.commit().isSuccess());
    }
    QVERIFY(writeItem(store, 2, QStringLiteral("b")).isSuccess());
    QVERIFY(store.flush(true).isError());

    // Created after the failed flush, whose own signal is therefore not counted.
    QSignalSpy finished(&store, &SceneSerializerSqlite::syncFinished);
    store.clear();
    // Item 2 never reached the disk, so clear reports once. The second clear has nothing left to
    // lose and must stay silent.
    QCOMPARE(finished.count(), 1);
    store.clear();
    QCOMPARE(finished.count(), 1);
}

void TestSceneSerializerSqlite::autosaveNamesAreRegistered()
{
    StoreFixture fixture;
    LocalServer& server = *fixture.server;
    // Database and journal wait for recovery after a crash; the rest goes.
    QCOMPARE(server.resolveResourceName(QStringLiteral("AutoSave.mrb")), QStringLiteral("AutoSave.mrb"));
    // The number put in front to avoid a clash is stripped, so one registered name covers all the
    // variants: "3-AutoSave.mrb" resolves to "AutoSave.mrb".
    QCOMPARE(server.resolveResourceName(QStringLiteral("3-AutoSave.mrb")), QStringLiteral("AutoSave.mrb"));
    QCOMPARE(server.resolveResourceName(QStringLiteral("AutoSave.mrb-journal")),
             QStringLiteral("AutoSave.mrb-journal"));
    QCOMPARE(server.resolveResourceName(QStringLiteral("3-AutoSave.mrb-journal")),
             QStringLiteral("AutoSave.mrb-journal"));
    QCOMPARE(server.resolveResourceName(QStringLiteral("AutoSave.mrb.tmpmrb")), QStringLiteral("AutoSave.mrb.tmpmrb"));

    // What the clean-up of a dead instance does with them.
    const QString root = server.getTempFolderPath();
    // A made-up key in the place of an instance that is no longer running.
    const QString dead = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QStringList kept{dead + QStringLiteral("_AutoSave.mrb"), dead + QStringLiteral("_AutoSave.mrb-journal"),
                           dead + QStringLiteral("_0-AutoSave.mrb"), dead + QStringLiteral("_0-AutoSave.mrb-journal")};
    // The first name is registered but not kept for recovery. The second has its number in the
    // wrong place, so it is not an autosave name and goes too.
    const QStringList deleted{dead + QStringLiteral("_AutoSave.mrb.tmpmrb"), dead + QStringLiteral("_AutoSave.12.mrb")};
    for (const QString& name : kept + deleted) {
        QFile file(root + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    server.cleanupStaleResources(dead);
    // The clean-up runs in the fixture's thread pool. Checking before the pool is idle could find
    // files that are still about to be deleted; polling with a zero timeout keeps events running
    // in between.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.pool.waitForDone(0), 60000);
    for (const QString& name : kept)
        QVERIFY2(QFileInfo::exists(root + QLatin1Char('/') + name), qPrintable(name));
    for (const QString& name : deleted)
        QVERIFY2(!QFileInfo::exists(root + QLatin1Char('/') + name), qPrintable(name));
    // The clean-up leaves these on purpose, so the test takes them away itself.
    for (const QString& name : kept)
        QFile::remove(root + QLatin1Char('/') + name);
}

// A lock for writing alone still lets other threads read; a lock for both modes turns away readers
// and writers.
void TestSceneSerializerSqlite::otherThreadsAreLockedOutAtOnce_data()
{
    QTest::addColumn<int>("lockModes");
    QTest::addColumn<int>("requestMode");
    QTest::addColumn<bool>("locked");

    // The modes are bit flags, passed as one int and turned back with fromInt in the test.
    const int both = int(AccessMode::Read) | int(AccessMode::Write);
    QTest::newRow("both, read") << both << int(AccessMode::Read) << true;
    QTest::newRow("both, write") << both << int(AccessMode::Write) << true;
    QTest::newRow("write, read") << int(AccessMode::Write) << int(AccessMode::Read) << false;
    QTest::newRow("write, write") << int(AccessMode::Write) << int(AccessMode::Write) << true;
}

void TestSceneSerializerSqlite::otherThreadsAreLockedOutAtOnce()
{
    QFETCH(int, lockModes);
    QFETCH(int, requestMode);
    QFETCH(bool, locked);

    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    store.lockAccess(SceneSerializer::AccessModes::fromInt(lockModes));
    // The locking thread itself keeps full access.
    {
        // The handle lives in its own block so that it is released before the other thread asks
        // for a connection.
        SceneSerializerSqlite::DBConnectionHandle own = store.getMemConnection(AccessMode::Write);
        QVERIFY(own.isValid());
        // Marks a handle given to the thread that owns the lock, as opposed to one given because
        // no lock was in the way.
        QVERIFY(own.heldByLocker);
    }
    for (DBType type : {DBType::Memory, DBType::Disk}) {
        bool refused = false;
        bool valid = false;
        // Results are carried out in locals and checked on the test's thread, because a failing
        // QVERIFY inside the lambda would merely return from the lambda.
        runOnOtherThread([&]() {
            SceneSerializerSqlite::DBConnectionHandle handle =
                store.getConnection(type, AccessMode(requestMode), nullptr, false);
            refused = isLocked(handle);
            valid = handle.isValid();
        });
        // Both values are compared: an invalid handle alone could come from any failure, and
        // isLocked ties it to the lock.
        QCOMPARE(refused, locked);
        QCOMPARE(valid, !locked);
    }
    store.unlockAccess();

    bool valid = false;
    // The same request succeeds once the lock is gone, so the refusal above left nothing behind.
    runOnOtherThread([&]() { valid = store.getMemConnection(AccessMode(requestMode)).isValid(); });
    QVERIFY(valid);
}

void TestSceneSerializerSqlite::lockNesting()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    // Opens a write handle on another thread and drops it at once. While the lock is held this
    // answers false without waiting.
    const auto otherThreadMayWrite = [&]() {
        bool valid = false;
        runOnOtherThread([&]() { valid = store.getMemConnection(AccessMode::Write).isValid(); });
        return valid;
    };

    store.lockAccess(AccessMode::Write);
    store.lockAccess(AccessMode::Write);
    store.unlockAccess();
    // Locks are counted: two calls to lockAccess and one to unlockAccess leave one outstanding, so
    // the other thread is still shut out.
    QVERIFY(!otherThreadMayWrite());
    store.unlockAccess();
    QVERIFY(otherThreadMayWrite());
    QVERIFY(assertions.isEmpty());
}

void TestSceneSerializerSqlite::nestedWriteHandlesRollBackTogether()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    {
        SceneSerializerSqlite::DBConnectionHandle outer = store.getMemConnection(AccessMode::Write);
        QVERIFY(outer.isValid());
        // The first write handle on a thread owns the transaction. One opened while it lives joins
        // in and is not outermost.
        QVERIFY(outer.outermost);
        QCOMPARE(query(QStringLiteral("INSERT INTO items(id, name) VALUES(1, 'outer')"), outer.database).type(),
                 QSqlError::NoError);
        {
            SceneSerializerSqlite::DBConnectionHandle inner = store.getMemConnection(AccessMode::Write);
            QVERIFY(inner.isValid());
            QVERIFY(!inner.outermost);
            QCOMPARE(query(QStringLiteral("INSERT INTO items(id, name) VALUES(2, 'inner')"), inner.database).type(),
                     QSqlError::NoError);
            // Succeeds without making anything permanent: the decision stays with the outer
            // handle. That one leaves its block without a commit, so both rows are rolled back.
            QVERIFY(inner.commit().isSuccess());
        }
        QVERIFY(!store.isFlushPending()); // the inner commit committed nothing
    }
    // Opened after the outer handle has gone. A count of 1 would mean that the inner commit had
    // taken effect by itself.
    SceneSerializerSqlite::DBConnectionHandle reader = store.getMemConnection(AccessMode::Read);
    QCOMPARE(scalar(reader.database, QStringLiteral("SELECT count(*) FROM items")).toInt(), 0);
}

void TestSceneSerializerSqlite::commitSchedulesFlushOnlyForMemory()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    store.setFlushingPaused(true); // keep the scheduled merge from running meanwhile
    {
        SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(AccessMode::Write);
        QVERIFY(disk.isValid());
        QCOMPARE(query(QStringLiteral("INSERT INTO images(id, origin) VALUES(1, 'x')"), disk.database).type(),
                 QSqlError::NoError);
        // Data committed straight to the disk database is already where a flush would bring it, so
        // no flush may be scheduled for it.
        QVERIFY(disk.commit().isSuccess());
    }
    QVERIFY(!store.isFlushPending());
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.isFlushPending());
}

void TestSceneSerializerSqlite::externalTransaction()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    store.setFlushingPaused(true);
    // The handle is released when the lambda returns, so counting leaves no reader open to hold up
    // the next write.
    const auto memoryCount = [&]() {
        SceneSerializerSqlite::DBConnectionHandle reader = store.getMemConnection(AccessMode::Read);
        return scalar(reader.database, QStringLiteral("SELECT count(*) FROM items")).toInt();
    };

    QVERIFY(store.transaction().isSuccess());
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(writeItem(store, 2, QStringLiteral("b")).isSuccess());
    // Both writes committed, but inside the open transaction those commits are nested, so no flush
    // is due yet.
    QVERIFY(!store.isFlushPending());
    store.revert();
    QCOMPARE(memoryCount(), 0);

    QVERIFY(store.transaction().isSuccess());
    QVERIFY(writeItem(store, 1, QStringLiteral("a")).isSuccess());
    QVERIFY(store.commit().isSuccess());
    // The flush is scheduled by the commit that ends the external transaction, not by the writes
    // within it.
    QVERIFY(store.isFlushPending());
    QCOMPARE(memoryCount(), 1);
    QVERIFY(assertions.isEmpty());

    // Misuse is reported and changes nothing.
    store.revert();
    QCOMPARE(assertions.size(), 1);
    // Without an open transaction there is nothing to commit, so the result is success; the
    // assertion is what reveals the misuse. The count goes from 1 for the revert to 2.
    QVERIFY(store.commit().isSuccess());
    QCOMPARE(assertions.size(), 2);
    QCOMPARE(memoryCount(), 1);
}

void TestSceneSerializerSqlite::connectionsAreHardened()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    // The settings belong to a connection, not to a file, so each of the two databases has to be
    // checked.
    for (DBType type : {DBType::Memory, DBType::Disk}) {
        SceneSerializerSqlite::DBConnectionHandle handle = store.getConnection(type, AccessMode::Read, nullptr, false);
        QVERIFY(handle.isValid());
        QCOMPARE(scalar(handle.database, QStringLiteral("PRAGMA trusted_schema")).toInt(), 0);
        sqlite3* db = getSqliteHandle(&handle.database);
        QVERIFY(db);
        for (const auto& [option, expected] : {std::pair{SQLITE_DBCONFIG_DEFENSIVE, 1},
                                               std::pair{SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
                                               std::pair{SQLITE_DBCONFIG_ENABLE_VIEW, 0}}) {
            // Starts at a value that is neither on nor off, so an option that was never reported
            // cannot match. The -1 passed in the next call asks for the current setting without
            // changing it.
            int value = -1;
            QCOMPARE(sqlite3_db_config(db, option, -1, &value), SQLITE_OK);
            QCOMPARE(value, expected);
        }
        // Checked for the disk alone: an in-memory database keeps no journal file and has nothing
        // to sync.
        if (type == DBType::Disk) {
            QCOMPARE(scalar(handle.database, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
            // 3 is SQLite's EXTRA level, which in delete mode also syncs the folder after the
            // journal is removed, so a power cut cannot bring a finished transaction's journal
            // back.
            QCOMPARE(scalar(handle.database, QStringLiteral("PRAGMA synchronous")).toInt(), 3);
        }
    }
}

void TestSceneSerializerSqlite::threadsShareTheMemoryDatabase()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    // With flushing paused the item stays in memory, so the other thread can see it through the
    // shared memory database and in no other way.
    store.setFlushingPaused(true);
    QVERIFY(writeItem(store, 7, QStringLiteral("shared")).isSuccess());
    QVariant seen;
    runOnOtherThread([&]() {
        SceneSerializerSqlite::DBConnectionHandle handle = store.getMemConnection(AccessMode::Read);
        seen = scalar(handle.database, QStringLiteral("SELECT name FROM items WHERE id = 7"));
    });
    QCOMPARE(seen.toString(), QStringLiteral("shared"));
}

void TestSceneSerializerSqlite::readersTogetherWriterAlone()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    std::atomic<bool> secondReader{false};
    std::atomic<bool> writer{false};
    // Declared outside the block because the writer has to outlive the reading handle: it is
    // started while the handle exists and can finish once it is gone.
    std::unique_ptr<QThread> writerThread;
    {
        SceneSerializerSqlite::DBConnectionHandle reading = store.getConnection(AccessMode::Read);
        QVERIFY(reading.isValid());
        // Returns while the first reader still holds its handle; if readers excluded each other,
        // this call would not get through.
        runOnOtherThread([&]() { secondReader = store.getConnection(AccessMode::Read).isValid(); });
        QVERIFY(secondReader);

        writerThread.reset(QThread::create([&]() { writer = store.getConnection(AccessMode::Write).isValid(); }));
        writerThread->start();
        // wait returns false when the time runs out, so this passes if the writer is still blocked
        // after 300 ms. Unlike a request against lockAccess, it waits instead of being refused.
        QVERIFY(!writerThread->wait(300)); // waits for the reader
        QVERIFY(!writer);
    }
    // The reading handle ended with the block above, which lets the writer in. The long limit is
    // for slow machines.
    QVERIFY(writerThread->wait(20000));
    QVERIFY(writer);
}

void TestSceneSerializerSqlite::mainThreadDiskUseIsReported()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    store.setWarnOnMainThreadDiskUsage(true);
    // Has to be set before the connection is opened. It also makes the test fail if the message
    // does not appear.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("A query to the disk database was run from the main thread")));
    {
        SceneSerializerSqlite::DBConnectionHandle disk = store.getConnection(AccessMode::Read);
        QVERIFY(disk.isValid());
    }
    QCOMPARE(assertions.size(), 1);
    QVERIFY(store.getMemConnection(AccessMode::Read).isValid());
    // Still 1: using the memory database from the main thread is allowed and adds no report.
    QCOMPARE(assertions.size(), 1);
}

void TestSceneSerializerSqlite::oneSqliteInTheProcess()
{
    StoreFixture fixture;
    SceneSerializerSqlite::DBConnectionHandle handle = fixture.store->getMemConnection(AccessMode::Read);
    sqlite3* db = getSqliteHandle(&handle.database);
    QVERIFY(db);
    // Qt's driver and the store's own calls reach the same library: the
    // version the connection reports is the one this program linked, and the
    // configuration the store set through the C interface is what the
    // driver's connection runs with.
    QCOMPARE(scalar(handle.database, QStringLiteral("select sqlite_version()")).toString(),
             QString::fromLatin1(sqlite3_libversion()));
    // Compares the library that is running with the header this test was compiled against.
    QCOMPARE(sqlite3_libversion_number(), SQLITE_VERSION_NUMBER);
    int defensive = -1;
    QCOMPARE(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive), SQLITE_OK);
    QCOMPARE(defensive, 1);
    QCOMPARE(query(QStringLiteral("PRAGMA writable_schema = ON"), handle.database).type(), QSqlError::NoError);
    QVERIFY(query(QStringLiteral("DELETE FROM sqlite_master"), handle.database, true).type() != QSqlError::NoError);
}

void TestSceneSerializerSqlite::failedOpenIsRetried()
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    // A folder where the autosave file should be: opening fails.
    const QString path = store.getFilePath();
    // SQLite cannot open a folder as a database, and this holds whatever rights the user running
    // the test has.
    QVERIFY(QDir().mkpath(path));
    {
        SceneSerializerSqlite::DBConnectionHandle handle = store.getConnection(AccessMode::Read);
        QVERIFY(!handle.isValid());
        QVERIFY(handle.result.isError());
    }
    // The path is chosen anew as the file is missing, and a name that is
    // free now is taken.
    store.clear();
    SceneSerializerSqlite::DBConnectionHandle handle = store.getConnection(AccessMode::Read);
    QVERIFY(handle.isValid());
    // The folder still occupies the old name, so the new choice has to pass over it.
    QVERIFY(store.getFilePath() != path);
    QDir().rmdir(path);
}

// Runs with a core application and no GUI, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSceneSerializerSqlite)
#include "tst_sceneserializersqlite.moc"
