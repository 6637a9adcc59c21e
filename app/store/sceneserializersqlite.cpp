// The scene store's SQLite side: construction, the autosave file, connections
// and their locks, the delayed flush into the file, and taking over the schema
// of a loaded file.

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"
#include "app/startup/localserver.h"
#include "app/store/dbflushscheduler.h"
#include "app/store/editordbconnection.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/tabledefinitions.h"
#include "framework/core/ovassert.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QWriteLocker>
#include <QThread>

#include <climits>

#include <fcntl.h>
#include <unistd.h>

using namespace sqlitestore;

namespace {

const Error::Code sqlitelocked = Error::_registerErrorMessage(
    "sqlitelocked",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("Failed to access the temporary save file, please resolve the following problems to be "
                            "able to continue.")));
const Error::Code sqliteerr = Error::_registerErrorMessage(
    "sqliteerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to operate on the temporary save file.")));

const Error::Code dblocked = Error::_registerErrorMessage(
    "dblocked", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("Database is locked, wait until it is unlocked and try again. Please report "
                                        "this issue to the Mirabo developers.")));

// A loaded file the store could read but never write back is refused when
// it is opened, not when the user saves.
const Error::Code dbencodingerr = Error::_registerErrorMessage(
    "dbencodingerr", TrString(QStringLiteral("ErrorMessage"),
                              QStringLiteral("The scene file keeps its text as %0, which Mirabo cannot save.")));
const Error::Code dbnoitemserr = Error::_registerErrorMessage(
    "dbnoitemserr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("The scene file has no table of items.")));
const Error::Code dbnoimageserr = Error::_registerErrorMessage(
    "dbnoimageserr", TrString(QStringLiteral("ErrorMessage"),
                              QStringLiteral("The scene file has images but no table of their pictures.")));
const Error::Code dbkeyerr = Error::_registerErrorMessage(
    "dbkeyerr", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("The table %0 of the scene file has no primary key, so that no change of it "
                                        "could be saved.")));

const QString autoSaveName = QStringLiteral("AutoSave.mrb");
const QString connectOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_ENABLE_SHARED_CACHE");
const QString memoryAlias = QStringLiteral("memdb");

// Dirty pages a write transaction on the autosave file may hold before
// SQLite writes them into the file ahead of the commit (about 10 MB of 4 KB
// pages). The default bound, the 2 MB page cache, is smaller than a photo's
// bytes: each stored photo spilled in the middle of its insert, and every
// spill syncs the journal once more, so that a photo cost two syncs beyond
// its commit's own. A larger payload, a poster-sized picture, still spills:
// it would otherwise sit in the cache until its commit beside its own
// decoded picture. Not a round number of pages: SQLite also reads the value
// as on or off by its lowest byte, and a zero there turns spilling off.
constexpr int SpillPages = 2500;

QString threadIdText(Qt::HANDLE thread)
{
    return QString::number(reinterpret_cast<quintptr>(thread));
}

} // namespace

Result<EmptyResultType> sqliteErrorToResult(const QSqlError& error, const QString& databaseName)
{
    if (error.type() == QSqlError::NoError)
        return Result<EmptyResultType>();

    bool isNumber = false;
    const qlonglong native = error.nativeErrorCode().toLongLong(&isNumber);
    int code = isNumber && native >= INT_MIN && native <= INT_MAX ? int(native) : 0;
    if (error.type() == QSqlError::UnknownError)
        code = 1;

    const Error raw(sqliterawerr, {error.databaseText(), QString::number(code), databaseName});
    switch (code & 0xff) {
    case 3:  // PERM
    case 5:  // BUSY
    case 7:  // NOMEM
    case 8:  // READONLY
    case 10: // IOERR
    case 13: // FULL
    case 14: // CANTOPEN
        return Result<EmptyResultType>(Error(Error::DatabaseLocked, sqlitelocked, QList<Error>{raw}));
    case 4:  // ABORT
    case 6:  // LOCKED
    case 9:  // INTERRUPT
    case 12: // NOTFOUND
    case 15: // PROTOCOL
    case 16: // EMPTY
    case 23: // AUTH
    case 24: // FORMAT
    case 25: // RANGE
    case 27: // NOTICE
    case 28: // WARNING
        // Codes the store never expects to see: worth a report.
        OV_ASSERT(false, QStringLiteral("Encountered sqlite error %0").arg(raw.errorString()));
        break;
    default:
        break;
    }
    return Result<EmptyResultType>(Error(sqliteerr, QList<Error>{raw}));
}

// --- the connection handle ----------------------------------------------------

SceneSerializerSqlite::DBConnectionHandle::DBConnectionHandle(DBLocks* locks, bool heldByLocker, bool outermost,
                                                              QReadWriteLock* memoryLock, AccessMode mode,
                                                              ConnectionCounter* counter,
                                                              Result<EmptyResultType> result,
                                                              SceneSerializerSqlite* serializer)
    : database(counter ? counter->database : QSqlDatabase())
    , result(std::move(result))
    , memoryLock(memoryLock)
    , locks(locks)
    , heldByLocker(heldByLocker)
    , outermost(outermost)
    , mode(mode)
    , counter(counter)
    , serializer(serializer)
{
    if (locks && outermost && mode == AccessMode::Write && this->result.isSuccess() && !database.transaction()) {
        this->result = sqliteErrorToResult(database.lastError(), database.databaseName());
        finished = true; // nothing to roll back
    }
}

SceneSerializerSqlite::DBConnectionHandle::DBConnectionHandle(Result<EmptyResultType> result)
    : result(std::move(result))
{
}

SceneSerializerSqlite::DBConnectionHandle::DBConnectionHandle(DBConnectionHandle&& other) noexcept
    : database(other.database)
    , result(other.result)
    , memoryLock(other.memoryLock)
    , locks(other.locks)
    , heldByLocker(other.heldByLocker)
    , outermost(other.outermost)
    , mode(other.mode)
    , counter(other.counter)
    , serializer(other.serializer)
    , finished(other.finished)
{
    other.locks = nullptr;
}

SceneSerializerSqlite::DBConnectionHandle::~DBConnectionHandle()
{
    if (!locks)
        return;
    if (outermost && mode == AccessMode::Write && !finished)
        database.rollback();
    database = QSqlDatabase();
    --counter->count;
    if (memoryLock)
        memoryLock->unlock();
    if (!heldByLocker) {
        locks->accessLock.unlock();
        if (mode == AccessMode::Write)
            locks->writeAccessLock.unlock();
    }
    locks->databaseLock.unlock();
}

Result<EmptyResultType> SceneSerializerSqlite::DBConnectionHandle::commit()
{
    if (!locks || result.isError())
        return Result<EmptyResultType>();
    if (mode == AccessMode::Write && outermost) {
        if (!database.commit())
            return sqliteErrorToResult(database.lastError(), database.databaseName());
        if (memoryLock)
            serializer->scheduleFlush();
    }
    finished = true;
    return Result<EmptyResultType>();
}

// --- set-up and the autosave file -------------------------------------------------

SceneSerializerSqlite::SceneSerializerSqlite(LocalServer& server, QObject* parent)
    : QObject(parent)
    , server(server)
{
    registerStoreMetaTypes();

    server.registerTempResource(autoSaveName, LocalServer::KeepStale);
    // The journal stays with its database: after a crash during a merge it
    // rolls the autosave back to the last complete merge, and without it the
    // file would be half written.
    server.registerTempResource(QStringLiteral("AutoSave.mrb-journal"), LocalServer::KeepStale);
    server.registerTempResource(QStringLiteral("AutoSave.mrb.tmpmrb"), LocalServer::DeleteStale);
    server.registerTempResource(QStringLiteral("AutoSave\\.[0-9]+\\.mrb"), LocalServer::DeleteStale);

    flushScheduler = std::make_unique<DbFlushScheduler>(*this);
    version = StoreFormatVersion;
}

SceneSerializerSqlite::~SceneSerializerSqlite()
{
    // The flush thread goes first: a merge queued behind the clearing would
    // otherwise create a new autosave file that nobody deletes.
    flushScheduler->stop();
    discardDatabases();
}

void SceneSerializerSqlite::clear()
{
    discardDatabases();
}

void SceneSerializerSqlite::discardDatabases()
{
    lockAccess(AccessMode::Read | AccessMode::Write);
    struct Unlock
    {
        SceneSerializerSqlite* store;
        ~Unlock() { store->unlockAccess(); }
    } unlock{this};

    clearConnections();
    deleteTempDb();
    if (flushFailed) {
        // The failed merge's data went with the database.
        flushFailed = false;
        emit syncFinished();
    }
}

QString SceneSerializerSqlite::getFilePath()
{
    if (!filePath.isEmpty())
        return filePath;
    const QString plain = server.getTempFolderPath(autoSaveName);
    filePath = plain;
    // Only the underscore behind the instance key changes; the root's own
    // folder names keep theirs.
    const qsizetype nameStart = plain.size() - autoSaveName.size();
    for (int i = 0; i < 100 && QFile::exists(filePath); ++i)
        filePath = plain.left(nameStart) + QString::number(i) + QLatin1Char('-') + autoSaveName;
    return filePath;
}

void SceneSerializerSqlite::deleteTempDb()
{
    if (!filePath.isEmpty()) {
        // The journal goes first: a journal without its database is harmless,
        // a database without its hot journal is half written.
        const QStringList paths = {filePath + QStringLiteral("-journal"), filePath};
        const auto failed = [](const QString& path, const QString& reason) {
            ::ovassert::logFunctionName("deleteTempDb");
            QMessageLogger().warning().nospace().noquote()
                << QStringLiteral("Failed to discard autosave '%0': %1").arg(path, reason);
        };
        if (discardInBackground) {
            server.removeBeforeUnlocking(paths, failed);
        } else {
            for (const QString& path : paths) {
                QFile file(path);
                if (file.exists() && !file.remove())
                    failed(path, file.errorString());
            }
        }
    }
    filePath.clear();
    diskSetUpPending = false;
}

void SceneSerializerSqlite::setDiscardInBackground(bool inBackground)
{
    discardInBackground = inBackground;
}

void SceneSerializerSqlite::setWarnOnMainThreadDiskUsage(bool warn)
{
    warnOnMainThreadDiskUsage = warn;
}

void SceneSerializerSqlite::setVersion(int newVersion)
{
    version = newVersion;
}

// --- connections ----------------------------------------------------------------

QString SceneSerializerSqlite::getMemDbURI(const ConnectionMap* map) const
{
    return QStringLiteral("file:memdb%0?mode=memory").arg(map == &memoryConnections[0] ? 0 : 1);
}

SceneSerializerSqlite::DBConnectionHandle SceneSerializerSqlite::getMemConnection(AccessMode mode)
{
    return getConnection(DBType::Memory, mode, nullptr, false);
}

SceneSerializerSqlite::DBConnectionHandle SceneSerializerSqlite::getConnection(AccessMode mode)
{
    OV_ASSERT(!warnOnMainThreadDiskUsage || QThread::currentThread() != this->thread(),
              QStringLiteral("A query to the disk database was run from the main thread, this might make the ui slow."));
    return getConnection(DBType::Disk, mode, nullptr, false);
}

SceneSerializerSqlite::DBConnectionHandle SceneSerializerSqlite::getConnection(DBType type, AccessMode mode,
                                                                               ConnectionMap* map, bool forceInit)
{
    DBLocks& locks = type == DBType::Disk ? diskLocks : memoryLocks;
    const Qt::HANDLE tid = QThread::currentThreadId();
    const bool heldByLocker = tid == lockerThread.load();

    if (!heldByLocker) {
        if (!locks.accessLock.tryLockForRead())
            return DBConnectionHandle(Result<EmptyResultType>(Error(Error::DatabaseLocked, dblocked)));
        if (mode == AccessMode::Write && !locks.writeAccessLock.tryLockForRead()) {
            locks.accessLock.unlock();
            return DBConnectionHandle(Result<EmptyResultType>(Error(Error::DatabaseLocked, dblocked)));
        }
    }
    const bool locked =
        mode == AccessMode::Write ? locks.databaseLock.tryLockForWrite() : locks.databaseLock.tryLockForRead();
    if (!locked) {
        // Counted, so that a thread holding its image rows for one commit
        // commits them after its current row instead of keeping this one
        // waiting (see holdImageRows).
        const bool counted = type == DBType::Disk;
        if (counted)
            ++diskLockWaiters;
        if (mode == AccessMode::Write)
            locks.databaseLock.lockForWrite();
        else
            locks.databaseLock.lockForRead();
        if (counted)
            --diskLockWaiters;
    }
    const auto releaseLocks = [&]() {
        if (!heldByLocker) {
            locks.accessLock.unlock();
            if (mode == AccessMode::Write)
                locks.writeAccessLock.unlock();
        }
        locks.databaseLock.unlock();
    };

    QMutexLocker connectionLocker(&locks.connectionMutex);

    const auto nameIn = [&](const ConnectionMap* candidate) {
        if (type == DBType::Disk)
            return QStringLiteral("Serializer %0").arg(threadIdText(tid));
        return QStringLiteral("MemSerializer%0 %1").arg(candidate == &memoryConnections[0] ? 0 : 1).arg(threadIdText(tid));
    };

    ConnectionMap* chosen = map;
    // A thread that still holds a handle on an in-memory database goes on
    // working in that one, even after a flush made the other one current:
    // its writes belong to the transaction it has open there, and the merge
    // waiting for that database must not split it. Its lock is held already,
    // and asking for it again behind the waiting merge would never return.
    bool insideHeldDatabase = false;
    if (!chosen && type == DBType::Memory) {
        for (ConnectionMap& candidate : memoryConnections) {
            const auto held = candidate.find(nameIn(&candidate));
            if (held != candidate.end() && held->second.count > 0) {
                chosen = &candidate;
                insideHeldDatabase = true;
                break;
            }
        }
    }
    if (!chosen)
        chosen = type == DBType::Disk ? &diskConnections : currentMemoryConnections;

    const QString name = nameIn(chosen);
    auto entry = chosen->find(name);
    if (entry == chosen->end()) {
        const bool createsDatabase = chosen->empty();
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setConnectOptions(connectOptions);
        QSqlError error;
        if (type == DBType::Memory) {
            database.setDatabaseName(getMemDbURI(chosen));
            if (!database.open())
                error = database.lastError();
            if (!failed(error))
                error = hardenConnection(database);
            if (!failed(error) && createsDatabase)
                error = migrateDb(database, DBType::Memory);
        } else {
            // A set-up that failed part-way (a full disk) leaves a file
            // without its tables: the next connection sets it up again.
            const bool needsSetUp = forceInit || diskSetUpPending || filePath.isEmpty() || !QFile::exists(filePath);
            if (needsSetUp)
                getFilePath();
            // The autosave holds the whole scene: this user's alone from the
            // start. SQLite opens an empty file as an empty database and
            // gives its journal the database's permissions.
            const int fd = ::open(QFile::encodeName(filePath).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            database.setDatabaseName(filePath);
            if (!database.open())
                error = database.lastError();
            if (!failed(error))
                error = hardenConnection(database);
            if (!failed(error))
                error = query(QStringLiteral("PRAGMA journal_mode = DELETE"), database);
            if (!failed(error))
                error = query(QStringLiteral("PRAGMA synchronous = EXTRA"), database);
            if (!failed(error))
                error = query(QStringLiteral("PRAGMA cache_spill = %1").arg(SpillPages), database);
            if (!failed(error) && needsSetUp)
                error = migrateDb(database, DBType::Disk);
            if (needsSetUp)
                diskSetUpPending = failed(error);
        }
        if (failed(error)) {
            const QString databaseName = database.databaseName();
            database.close();
            database = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            connectionLocker.unlock();
            releaseLocks();
            return DBConnectionHandle(sqliteErrorToResult(error, databaseName));
        }
        entry = chosen->emplace(name, ConnectionCounter{0, database}).first;
    }

    ConnectionCounter* counter = &entry->second;
    ++counter->count;
    QReadWriteLock* memoryLock = nullptr;
    if (type == DBType::Memory && !insideHeldDatabase) {
        memoryLock = currentMemoryDatabaseLock;
        memoryLock->lockForRead();
    }
    return DBConnectionHandle(&locks, heldByLocker, counter->count == 1, memoryLock, mode, counter,
                              Result<EmptyResultType>(), this);
}

void SceneSerializerSqlite::clearDbMap(ConnectionMap& map)
{
    for (auto& [name, counter] : map) {
        counter.database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    map.clear();
}

void SceneSerializerSqlite::clearConnections()
{
    lockAccess(AccessMode::Read | AccessMode::Write);
    struct Unlock
    {
        SceneSerializerSqlite* store;
        ~Unlock() { store->unlockAccess(); }
    } unlock{this};

    {
        QMutexLocker diskLocker(&diskLocks.connectionMutex);
        clearDbMap(diskConnections);
    }
    {
        QMutexLocker memoryLocker(&memoryLocks.connectionMutex);
        clearDbMap(memoryConnections[0]);
        clearDbMap(memoryConnections[1]);
    }
    nextItemId.store(0);
    nextImageId.store(0);
    QWriteLocker pathLocker(&pathCacheLock);
    lastSavePath = QString();
    lastLoadPath = QString();
    lastLoadChecksum = QString();
}

void SceneSerializerSqlite::lockAccess(AccessModes modes)
{
    // A thread holding its image rows commits them after its current row
    // when it sees this waiting, as for a connection.
    ++diskLockWaiters;
    if (modes.testFlag(AccessMode::Write)) {
        diskLocks.writeAccessLock.lockForWrite();
        memoryLocks.writeAccessLock.lockForWrite();
    }
    if (modes.testFlag(AccessMode::Read)) {
        diskLocks.accessLock.lockForWrite();
        memoryLocks.accessLock.lockForWrite();
    }
    --diskLockWaiters;
    const AccessModes accessMode = modes;
    OV_ASSERT(lockerModes == AccessModes{ AccessMode::None } || lockerModes == accessMode,
              QStringLiteral("The databases can't be recursively locked with a different access modes."));
    if (lockDepth == 0) {
        lockerModes = modes;
        lockerThread.store(QThread::currentThreadId());
    }
    ++lockDepth;
}

void SceneSerializerSqlite::unlockAccess()
{
    OV_ASSERT(lockerThread == QThread::currentThreadId(),
              QStringLiteral("The thread requesting an unlock of the databases was not the same as the one that "
                             "locked them. This is not supported."));
    --lockDepth;
    const AccessModes modes = lockerModes;
    if (lockDepth == 0) {
        lockerThread.store(nullptr);
        lockerModes = AccessMode::None;
    }
    if (modes.testFlag(AccessMode::Write)) {
        diskLocks.writeAccessLock.unlock();
        memoryLocks.writeAccessLock.unlock();
    }
    if (modes.testFlag(AccessMode::Read)) {
        diskLocks.accessLock.unlock();
        memoryLocks.accessLock.unlock();
    }
}

Result<EmptyResultType> SceneSerializerSqlite::transaction()
{
    OV_ASSERT(!externalTransaction, QStringLiteral("Only one external transaction can be active at the same time."));
    DBConnectionHandle handle = getMemConnection(AccessMode::Write);
    if (handle.result.isError())
        return handle.result;
    externalTransaction = std::make_unique<DBConnectionHandle>(std::move(handle));
    return Result<EmptyResultType>();
}

Result<EmptyResultType> SceneSerializerSqlite::commit()
{
    OV_ASSERT(externalTransaction, QStringLiteral("Trying to commit transaction that was not started."));
    if (!externalTransaction)
        return Result<EmptyResultType>();
    const Result<EmptyResultType> result = externalTransaction->commit();
    externalTransaction.reset();
    return result;
}

void SceneSerializerSqlite::revert()
{
    OV_ASSERT(externalTransaction, QStringLiteral("Trying to revert transaction that was not started."));
    externalTransaction.reset();
}

// --- the delayed flush -------------------------------------------------------------

void SceneSerializerSqlite::scheduleFlush()
{
    flushScheduler->scheduleFlush(false);
}

bool SceneSerializerSqlite::isFlushPending() const
{
    return flushScheduler->isFlushPending();
}

int SceneSerializerSqlite::currentMemoryDatabase()
{
    QMutexLocker locker(&memoryLocks.connectionMutex);
    return currentMemoryConnections == &memoryConnections[0] ? 0 : 1;
}

void SceneSerializerSqlite::flushSoon()
{
    flushScheduler->scheduleFlush(true);
}

void SceneSerializerSqlite::retrySync()
{
    flushScheduler->scheduleFlush(true);
}

void SceneSerializerSqlite::setFlushingPaused(bool paused)
{
    QMutexLocker locker(&flushMutex);
    flushingPaused.store(paused);
}

Result<EmptyResultType> SceneSerializerSqlite::flush(bool force)
{
    QMutexLocker locker(&flushMutex);
    if (!force) {
        if (flushingPaused.load()) {
            flushScheduler->postponeWhilePaused();
            return Result<EmptyResultType>();
        }
        flushScheduler->flushStarted();
    }

    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError()) {
        flushScheduler->mergeEnded(true);
        return disk.result;
    }

    Result<EmptyResultType> result;
    QElapsedTimer took;
    took.start();
    struct LogDuration
    {
        const Result<EmptyResultType>& result;
        const QElapsedTimer& took;
        ~LogDuration()
        {
            qDebug() << "Memory data flush" << (result.isError() ? "failed," : "succeeded,") << "took(ms):"
                     << took.elapsed();
        }
    } logDuration{result, took};

    bool retry = flushFailed;
    result = mergeMemoryDatabase(disk, retry);
    if (result.isSuccess() && !flushFailed && retry) {
        // The first run merged what a failed merge left; now what came since.
        retry = false;
        result = mergeMemoryDatabase(disk, retry);
    }
    flushScheduler->mergeEnded(result.isError());
    return result;
}

Result<EmptyResultType> SceneSerializerSqlite::mergeMemoryDatabase(DBConnectionHandle& disk, bool retry)
{
    flushFailed = false;

    ConnectionMap* merged = nullptr;
    QReadWriteLock* mergedLock = nullptr;
    {
        QMutexLocker locker(&memoryLocks.connectionMutex);
        if (!retry) {
            const bool firstIsCurrent = currentMemoryConnections == &memoryConnections[0];
            currentMemoryConnections = &memoryConnections[firstIsCurrent ? 1 : 0];
            currentMemoryDatabaseLock = &memoryDatabaseLocks[firstIsCurrent ? 1 : 0];
        }
        const bool firstIsCurrent = currentMemoryConnections == &memoryConnections[0];
        merged = &memoryConnections[firstIsCurrent ? 1 : 0];
        mergedLock = &memoryDatabaseLocks[firstIsCurrent ? 1 : 0];
    }
    const QString uri = getMemDbURI(merged);

    // Waits for every handle that was opened on it before the switch.
    QWriteLocker mergedLocker(mergedLock);
    bool isEmpty = false;
    {
        QMutexLocker locker(&memoryLocks.connectionMutex);
        isEmpty = merged->empty();
    }
    if (isEmpty)
        return Result<EmptyResultType>();

    QSqlDatabase database = disk.database;
    const QString diskName = database.databaseName();
    // ATTACH is refused inside a transaction.
    database.commit();

    Result<EmptyResultType> result;
    const auto detach = [&]() { return query(QStringLiteral("DETACH %0").arg(memoryAlias), database); };
    QSqlError error = query(QStringLiteral("ATTACH DATABASE '%0' as %1").arg(uri, memoryAlias), database);
    if (failed(error)) {
        result = sqliteErrorToResult(error, diskName);
    } else {
        bool armed = true;
        struct FailureGuard
        {
            bool& armed;
            std::function<void()> undo;
            ~FailureGuard()
            {
                if (armed)
                    undo();
            }
        } guard{armed, [&]() {
                    database.rollback();
                    detach();
                    // The handle owns this transaction now, even after a
                    // merge before this one committed through it: released,
                    // it rolls back instead of leaving the connection inside a
                    // transaction that no later handle could begin.
                    database.transaction();
                    disk.finished = false;
                }};

        if (!database.transaction())
            result = sqliteErrorToResult(database.lastError(), diskName);

        for (auto table = TableDefinitions.cbegin(); result.isSuccess() && table != TableDefinitions.cend(); ++table) {
            error = query(makeDeleteIfMarkAsDeletedQueryString(table.key(), memoryAlias, QStringLiteral("id"),
                                                              QStringLiteral("deleted"), QStringLiteral("1")),
                          database);
            if (!failed(error)) {
                QList<QString> columns;
                for (auto column = table.value().cbegin(); column != table.value().cend(); ++column) {
                    if (column.key() != QLatin1String("id") && !isMemoryColumn(column.key()))
                        columns.append(column.key());
                }
                error = query(makeUpsertNotDeletedQueryString(table.key(), QStringLiteral("id"), columns, memoryAlias,
                                                              QStringLiteral("deleted"), QStringLiteral("1")),
                              database);
            }
            if (failed(error))
                result = sqliteErrorToResult(error, diskName);
        }

        if (result.isSuccess()) {
            result = disk.commit();
            if (result.isSuccess()) {
                armed = false;
                result = sqliteErrorToResult(detach(), diskName);
            }
        }
    }

    if (result.isError()) {
        flushFailed = true;
        return result;
    }

    // Closing every connection ends the merged database; one new connection
    // brings it back empty with its schema, ready to become current again.
    {
        QMutexLocker locker(&memoryLocks.connectionMutex);
        clearDbMap(*merged);
    }
    getConnection(DBType::Memory, AccessMode::Read, merged, false);
    return result;
}

// --- scene files ----------------------------------------------------------------

namespace {

// What the store must find in a loaded file to write it again: text in
// UTF-8 (an attached database must share the main one's encoding), an item
// table with valid ids, and tables keyed by their id (every write is an
// upsert on it).
Result<EmptyResultType> checkLoadedSchema(QSqlDatabase& database, const QString& path)
{
    QString encoding;
    QSqlError error = query(QStringLiteral("PRAGMA encoding"),
                            [&](QSqlQuery& rows) {
                                if (rows.next())
                                    encoding = rows.value(0).toString();
                                return rows.lastError();
                            },
                            database);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return Result<EmptyResultType>(Error(dbencodingerr, {encoding}));

    QSet<QString> tables;
    error = query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"),
                  [&](QSqlQuery& rows) {
                      while (rows.next())
                          tables.insert(rows.value(0).toString());
                      return rows.lastError();
                  },
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    if (!tables.contains(QStringLiteral("items")))
        return Result<EmptyResultType>(Error(dbnoitemserr));
    // Without it every image would be empty, and its picture looked for
    // again at each paint. A file without images may lack it: the
    // migration makes it.
    if (!tables.contains(QStringLiteral("images")) && tables.contains(QStringLiteral("items_images"))) {
        bool hasImages = false;
        error = query(QStringLiteral("SELECT 1 FROM items_images LIMIT 1"),
                      [&](QSqlQuery& rows) {
                          hasImages = rows.next();
                          return rows.lastError();
                      },
                      database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
        if (hasImages)
            return Result<EmptyResultType>(Error(dbnoimageserr));
    }
    // Ids below 0 mean "no item" throughout the program.
    qint64 negativeId = 0;
    error = query(QStringLiteral("SELECT id FROM items WHERE id < 0 LIMIT 1"),
                  [&](QSqlQuery& rows) {
                      if (rows.next())
                          negativeId = rows.value(0).toLongLong();
                      return rows.lastError();
                  },
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    if (negativeId < 0)
        return Result<EmptyResultType>(Error(dbiderr, {QString::number(negativeId)}));

    for (auto it = TableDefinitions.cbegin(); it != TableDefinitions.cend(); ++it) {
        if (!tables.contains(it.key()))
            continue;
        bool keyed = false;
        error = query(QStringLiteral("PRAGMA table_info(%0)").arg(quoteSqlIdentifier(it.key())),
                      [&](QSqlQuery& rows) {
                          while (rows.next()) {
                              if (rows.value(1).toString() == QLatin1String("id") && rows.value(5).toInt() == 1)
                                  keyed = true;
                          }
                          return rows.lastError();
                      },
                      database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
        if (!keyed)
            return Result<EmptyResultType>(Error(dbkeyerr, {it.key()}));
    }
    return Result<EmptyResultType>();
}

// Triggers and indexes the store did not make would run with every write of
// the scene and travel into every file saved from it.
QSqlError dropForeignSchemaObjects(QSqlDatabase& database)
{
    static const QSet<QString> ownIndexes{QStringLiteral("images_checksum"), QStringLiteral("images_source")};
    QList<QPair<QString, QString>> objects;
    QSqlError error = query(QStringLiteral("SELECT type, name FROM sqlite_master WHERE type='trigger' OR "
                                           "(type='index' AND sql IS NOT NULL)"),
                            [&](QSqlQuery& rows) {
                                while (rows.next())
                                    objects.append({rows.value(0).toString(), rows.value(1).toString()});
                                return rows.lastError();
                            },
                            database);
    if (failed(error))
        return error;
    for (const auto& object : std::as_const(objects)) {
        const bool trigger = object.first == QLatin1String("trigger");
        if (!trigger && ownIndexes.contains(object.second))
            continue;
        error = query(QStringLiteral("DROP %0 IF EXISTS %1")
                          .arg(trigger ? QStringLiteral("TRIGGER") : QStringLiteral("INDEX"),
                               quoteSqlIdentifier(object.second)),
                      database);
        if (failed(error))
            return error;
    }
    return QSqlError();
}

} // namespace

Result<SceneSerializer::MigrateInfo> SceneSerializerSqlite::migrate(QString path)
{
    Result<MigrateInfo> result{MigrateInfo()};
    MigrateInfo& info = result.value();

    EditorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return errorResult<MigrateInfo>(sqliteErrorToResult(error, path));

    if (QFileInfo(path).size() > 0) {
        error = query(QStringLiteral("PRAGMA user_version"),
                      [&](QSqlQuery& rows) {
                          if (rows.next())
                              info.userVersion = rows.value(0).toInt();
                          return QSqlError();
                      },
                      connection.database);
        if (failed(error))
            return errorResult<MigrateInfo>(sqliteErrorToResult(error, path));
        error = query(QStringLiteral("SELECT application_version FROM metadata"),
                      [&](QSqlQuery& rows) {
                          if (rows.next())
                              info.applicationVersion = rows.value(QStringLiteral("application_version")).toString();
                          return QSqlError();
                      },
                      connection.database);
        if (failed(error))
            return errorResult<MigrateInfo>(sqliteErrorToResult(error, path));

        if (info.userVersion <= version)
            info.status = MigrateInfo::Compatible;
        else if (info.userVersion / 100000 > version / 100000) {
            info.status = MigrateInfo::NewerMajor;
            return result; // left untouched
        } else if (info.userVersion / 100 > version / 100)
            info.status = MigrateInfo::NewerMinor;
        else
            info.status = MigrateInfo::Compatible;
    }

    if (QFileInfo(path).size() > 0) {
        const Result<EmptyResultType> sound = checkLoadedSchema(connection.database, path);
        if (sound.isError())
            return errorResult<MigrateInfo>(sound);
        error = dropForeignSchemaObjects(connection.database);
        if (failed(error))
            return errorResult<MigrateInfo>(sqliteErrorToResult(error, path));
    }

    error = migrateDb(connection.database, DBType::Disk);
    if (failed(error))
        return errorResult<MigrateInfo>(sqliteErrorToResult(error, path));
    return result;
}
