#pragma once

#include "app/store/sceneserializer.h"

#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <atomic>
#include <map>
#include <memory>

class DbFlushScheduler;
class LocalServer;

// Turns a failed SQL call into the store's error: "sqlitelocked" (type 1) for
// what the user can resolve (busy, read-only, full disk, no access), else
// "sqliteerr", each over a "sqliterawerr" sub-error with the driver's text,
// the SQLite code and the database name. Success when error is no error.
Result<EmptyResultType> sqliteErrorToResult(const QSqlError& error, const QString& databaseName);

// The scene store on SQLite.
//
// The open scene lives in the instance's autosave file. Edits go into one of
// two in-memory databases that hold only what changed; a flush thread merges
// them into the autosave file 2000 ms after the last change while edits go on
// in the other one, so neither the user interface nor the loaders wait for
// the disk. Every thread gets its own connections, handed out under the
// locks of the database they belong to.
class SceneSerializerSqlite : public QObject, public SceneSerializer
{
    Q_OBJECT

public:
    enum class DBType {
        Memory = 0,
        Disk = 1,
    };

    // The locks of one database (the two in-memory databases share theirs).
    struct DBLocks
    {
        // Held for read by every handle of a thread without lockAccess;
        // lockAccess with Read holds it for write.
        QReadWriteLock accessLock{QReadWriteLock::Recursive};
        // The same for write handles and lockAccess with Write.
        QReadWriteLock writeAccessLock{QReadWriteLock::Recursive};
        // Readers together, a writer alone.
        QReadWriteLock databaseLock{QReadWriteLock::Recursive};
        // Guards the connection maps and the current in-memory database.
        QRecursiveMutex connectionMutex;
    };

    struct ConnectionCounter
    {
        int count = 0; // live handles of the connection on its thread
        QSqlDatabase database;
    };
    // Node-based, so that handles can keep pointing at their entry while other
    // threads add theirs.
    using ConnectionMap = std::map<QString, ConnectionCounter>;

    // One thread's use of one database: the connection with the locks that
    // make its use safe. The first write handle of a connection owns a
    // transaction: commit() ends it, releasing the handle without a commit
    // rolls back everything written through it and through the handles
    // nested in it.
    class DBConnectionHandle
    {
    public:
        DBConnectionHandle(DBLocks* locks, bool heldByLocker, bool outermost, QReadWriteLock* memoryLock,
                           AccessMode mode, ConnectionCounter* counter, Result<EmptyResultType> result,
                           SceneSerializerSqlite* serializer);
        // A refused request: no locks, no connection.
        explicit DBConnectionHandle(Result<EmptyResultType> result);
        DBConnectionHandle(DBConnectionHandle&& other) noexcept;
        DBConnectionHandle& operator=(DBConnectionHandle&&) = delete;
        DBConnectionHandle(const DBConnectionHandle&) = delete;
        DBConnectionHandle& operator=(const DBConnectionHandle&) = delete;
        ~DBConnectionHandle();

        bool isValid() const { return locks && result.isSuccess(); }
        Result<EmptyResultType> commit();

        QSqlDatabase database;
        Result<EmptyResultType> result;
        QReadWriteLock* memoryLock = nullptr;
        DBLocks* locks = nullptr;
        bool heldByLocker = false;
        bool outermost = false;
        AccessMode mode = AccessMode::Read;
        ConnectionCounter* counter = nullptr;
        SceneSerializerSqlite* serializer = nullptr;
        bool finished = false;
    };

    SceneSerializerSqlite(LocalServer& server, QObject* parent);
    ~SceneSerializerSqlite() override;

    // --- SceneSerializer ---------------------------------------------------
    Result<long long> storeImage(const ImageData& data) override;
    void prepareImageRows() override;
    void holdImageRows() override;
    Result<QSet<long long>> commitImageRows() override;
    Result<EmptyResultType> updateImage(long long id, const ImageData& data) override;
    Result<EmptyResultType> removeImage(long long id) override;
    Result<ImageData> getImage(long long id) override;
    Result<ImageData> getImageMetadata(long long id) override;
    Result<long long> storeItem(GraphicsItem* item, long long id) override;
    Result<EmptyResultType> updateItem(GraphicsItem* item) override;
    Result<EmptyResultType> removeItem(GraphicsItem* item) override;
    Result<EmptyResultType> removeItems(const QList<GraphicsItem*>& items) override;
    Result<EmptyResultType> updateItemsAttributes(const QList<GraphicsItem*>& items, const QList<QString>& attributes,
                                                  const std::function<QList<QVariant>(GraphicsItem*)>& valuesOf) override;
    Result<EmptyResultType> updateItemAttributes(GraphicsItem* item, QList<QString> attributes,
                                                 QList<QVariant> values) override;
    Result<QList<GraphicsItem*>> getAllItems() override;
    Result<EmptyResultType> storeSceneState(const SceneStateData& state) override;
    Result<SceneStateData> getSceneState() override;
    Result<EmptyResultType> storeLastSavePath(QString path) override;
    Result<QString> getLastSavePath() override;
    Result<EmptyResultType> storeLastLoadPath(QString path) override;
    Result<QString> getLastLoadPath() override;
    Result<EmptyResultType> storeLastLoadChecksum(QString checksum) override;
    Result<QString> getLastLoadChecksum() override;
    Result<EmptyResultType> storeThumbnail(const QByteArray& thumbnail) override;
    void clear() override;
    void clearConnections() override;
    void setFlushingPaused(bool paused) override;
    Result<EmptyResultType> flush(bool force) override;
    void flushSoon() override;
    void lockAccess(AccessModes modes) override;
    void unlockAccess() override;
    Result<EmptyResultType> transaction() override;
    Result<EmptyResultType> commit() override;
    void revert() override;
    Result<EmptyResultType> markSaved(bool saved) override;
    Result<EmptyResultType> markSaved(QString path, bool saved) override;
    Result<EmptyResultType> integrityCheckFile(QString path) override;
    Result<MigrateInfo> migrate(QString path) override;
    Result<FileInfo> getFileInfo(QString path) override;
    Result<EmptyResultType> rollBackInterruptedWrite(QString path) override;
    Result<EmptyResultType> cleanupFile(QString path, std::function<void(const QString&)> progress) override;
    Result<EmptyResultType> recoverFromFile(QString path, RecoverProgressCallback progress) override;
    QString getFilePath() override;

    // --- connections, for the store's own operations -------------------------
    // A handle to the autosave database; warns when run on the store's thread.
    DBConnectionHandle getConnection(AccessMode mode);
    // A handle to the current in-memory database.
    DBConnectionHandle getMemConnection(AccessMode mode);
    // map null: the database's own map (for Memory the current one). With
    // forceInit a new autosave connection sets the file up even when it exists.
    DBConnectionHandle getConnection(DBType type, AccessMode mode, ConnectionMap* map, bool forceInit);
    QString getMemDbURI(const ConnectionMap* map) const;
    void clearDbMap(ConnectionMap& map);

    // Deletes the autosave database and its journal and forgets the path.
    void deleteTempDb();
    // For a store whose program is ending: from now on the autosave is
    // removed off the calling thread, and the local server keeps its lock
    // until the file is gone. A later store of the same run would otherwise
    // find the file still there and pick another name.
    void setDiscardInBackground(bool inBackground);
    void setWarnOnMainThreadDiskUsage(bool warn);
    void setVersion(int version);

    // Asks for a merge after the usual delay.
    void scheduleFlush();
    // True while a merge has been asked for and has not started yet.
    bool isFlushPending() const;
    // The number (0 or 1) of the in-memory database that receives edits.
    int currentMemoryDatabase();

public slots:
    // Repeats a failed flush at once.
    void retrySync();

signals:
    void syncFinished();
    void syncFailed(Error error);

private:
    friend class DbFlushScheduler;

    // Merges one in-memory database into the autosave file through disk.
    Result<EmptyResultType> mergeMemoryDatabase(DBConnectionHandle& disk, bool retry);
    // The steps clear() and the destructor share.
    void discardDatabases();
    // storeImage's look-up and write of one row, in the calling thread's
    // held transaction when it holds its rows; computedChecksum is the
    // payload's, made beforehand when the caller gave none. inserted: the
    // row is new, not one found.
    Result<long long> storeImageRow(const ImageData& imageData, const QString& computedChecksum, bool& inserted);
    // The calling thread's held image-row transaction, opened on its first
    // row; null when the thread does not hold its rows.
    Result<DBConnectionHandle*> heldImageRowsHandle();
    // Ends the calling thread's held transaction, if any: commits it, or,
    // after rowError when SQLite has already rolled it back, takes that as
    // its end. The rows it loses join the hold's lost rows; the thread's next
    // row opens the next transaction.
    Result<EmptyResultType> endHeldImageRows(const Result<EmptyResultType>& rowError);
    // getImage and getImageMetadata: the row, with or without its bytes.
    Result<ImageData> readImage(long long id, bool withData);
    // One column of the metadata row, written straight into the autosave file;
    // a text is also remembered in `remembered` when given.
    Result<EmptyResultType> storeMetadataValue(const QString& column, const QVariant& value, QString* remembered);
    // The remembered text, else the column as the autosave file holds it.
    Result<QString> readMetadataText(const QString& column, const QString* remembered);
    // recoverFromFile once the recover pass has filled the autosave file:
    // new items for orphan rows and loose image records, merged and
    // compacted. Holds no connection when it returns, so that a failure can
    // clear the store.
    Result<EmptyResultType> rebuildRecoveredScene(const RecoverProgressCallback& progress);
    // The items of images that lost their item, and of orphan image and note
    // rows; nextId advances by one per new item.
    Result<EmptyResultType> rebuildOrphanItems(QSqlDatabase database, long long& nextId,
                                               const RecoverProgressCallback& progress);
    // An image item for every loose record whose data decodes as an image.
    void rebuildLooseImages(QSqlDatabase database, long long& nextId, const RecoverProgressCallback& progress);

    LocalServer& server;
    bool discardInBackground = false;
    QString filePath;
    // The autosave file at filePath lacks its set-up (schema and header):
    // the last attempt failed. Guarded by the connection mutex of diskLocks.
    bool diskSetUpPending = false;
    DBLocks diskLocks;
    ConnectionMap diskConnections;
    DBLocks memoryLocks;
    ConnectionMap memoryConnections[2];
    ConnectionMap* currentMemoryConnections = &memoryConnections[0];
    QRecursiveMutex flushMutex;
    QReadWriteLock memoryDatabaseLocks[2];
    QReadWriteLock* currentMemoryDatabaseLock = &memoryDatabaseLocks[0];
    bool flushFailed = false;
    std::unique_ptr<DBConnectionHandle> externalTransaction;
    // A thread that holds its image rows for one commit.
    struct HeldImageRows
    {
        // The write handle of the autosave file whose transaction holds the
        // rows; null until the first row, and after an early commit.
        std::unique_ptr<DBConnectionHandle> handle;
        // The rows the open transaction inserted: a row it found was in the
        // file before and stays when the transaction is lost.
        QSet<long long> inserted;
        // Rows of transactions lost during the hold, and the error that lost
        // the first of them, for commitImageRows to report once.
        QSet<long long> lost;
        Error error;
    };
    // By thread; only its own thread uses an entry's handle.
    QMutex heldImageRowsMutex;
    std::map<Qt::HANDLE, HeldImageRows> heldImageRows;
    // Threads waiting for the autosave file's database lock.
    std::atomic<int> diskLockWaiters{0};
    std::unique_ptr<DbFlushScheduler> flushScheduler;
    std::atomic<bool> flushingPaused{false};
    QReadWriteLock pathCacheLock;
    QString lastSavePath;
    QString lastLoadPath;
    QString lastLoadChecksum;
    std::atomic<long long> nextItemId{0};
    std::atomic<long long> nextImageId{0};
    std::atomic<Qt::HANDLE> lockerThread{nullptr};
    AccessModes lockerModes = AccessMode::None;
    int lockDepth = 0;
    bool warnOnMainThreadDiskUsage = true;
    int version = 200101;
};
