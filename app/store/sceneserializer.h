#pragma once

#include "app/images/imagedata.h"
#include "app/images/imagerowstore.h"
#include "app/scene/itemrowstore.h"
#include "app/store/scenestatedata.h"
#include "framework/core/result.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

class GraphicsItem;

// The scene store as the rest of the program sees it. Every holder of the
// open scene (caches, loaders, the view, the commands' saver) receives a
// reference to one SceneSerializer and never sees the implementation, which
// keeps the scene in SQLite. Every operation may be called from any thread.
// The image rows are declared by ImageRowStore, the part the image layer uses.
class SceneSerializer : public ImageRowStore, public ItemRowStore
{
public:
    enum class AccessMode {
        None = 0,
        Read = 1,
        Write = 2,
    };
    Q_DECLARE_FLAGS(AccessModes, AccessMode)

    // What a scene file is, read without loading it.
    struct FileInfo
    {
        bool saved = false;
        bool empty = false;
        int userVersion = -1;
        QString applicationVersion;
        QString lastLoadPath;
    };

    // The verdict on a scene file's version, given by migrate.
    struct MigrateInfo
    {
        enum Status : int {
            Compatible = 0,  // not newer, or newer only in the last part
            NewerMinor = 1,  // same major version, newer minor version: migrated
            NewerMajor = 2,  // newer major version: left untouched
        };
        Status status = Compatible;
        int userVersion = -1;
        QString applicationVersion;
    };

    // What one progress report of recoverFromFile stands for.
    enum class RecoverStepType : int {
        Scan = 0,
        RestoredItem = 1,
        FoundItem = 2,
    };

    using RecoverProgressCallback =
        std::function<bool(int current, int total, long long itemId, RecoverStepType type, const QString& text)>;

    ~SceneSerializer() override = default;

    // Writes an item's rows and returns its id (see ItemRowStore).
    Result<long long> storeItem(GraphicsItem* item, long long id) override = 0;
    virtual Result<EmptyResultType> updateItem(GraphicsItem* item) = 0;
    // Marks an item's rows as removed.
    virtual Result<EmptyResultType> removeItem(GraphicsItem* item) = 0;
    // Writes the named columns of an item's rows.
    virtual Result<EmptyResultType> updateItemAttributes(GraphicsItem* item, QList<QString> attributes,
                                                         QList<QVariant> values) = 0;
    // What updateItemAttributes writes for each item in turn, with the values
    // valuesOf gives for it; stops at the first failure. A store may write
    // the rows as one batch.
    virtual Result<EmptyResultType> updateItemsAttributes(const QList<GraphicsItem*>& items,
                                                          const QList<QString>& attributes,
                                                          const std::function<QList<QVariant>(GraphicsItem*)>& valuesOf)
    {
        for (GraphicsItem* item : items) {
            const Result<EmptyResultType> result = updateItemAttributes(item, attributes, valuesOf(item));
            if (result.isError())
                return result;
        }
        return Result<EmptyResultType>();
    }
    // removeItem for each item in turn; stops at the first failure.
    virtual Result<EmptyResultType> removeItems(const QList<GraphicsItem*>& items)
    {
        for (GraphicsItem* item : items) {
            const Result<EmptyResultType> result = removeItem(item);
            if (result.isError())
                return result;
        }
        return Result<EmptyResultType>();
    }
    // Opens on the calling thread what its first image row needs (the
    // autosave file with its tables, the thread's connections), so that an
    // import does this while its first pictures decode rather than after the
    // first one. Writes nothing the first storeImage would not; a failure is
    // met again, and reported, by the store that follows.
    virtual void prepareImageRows() {}
    // From here on, the image rows the calling thread stores share one
    // commit of the autosave file, made by commitImageRows: each commit
    // costs the file several syncs, and an import stores its photos one
    // after another. The rows are in the file only once committed, and the
    // thread keeps the file's write lock until then, so the caller commits
    // whenever it would wait and after a bound of bytes or time.
    virtual void holdImageRows() {}
    // Commits the rows stored since holdImageRows and stops holding. Rows a
    // failure took back meanwhile (a failed row or an early commit rolls back
    // the rows held with it) or that this commit loses are named by the
    // value, and the error says what lost them; it is reported here once.
    // Every other row stored during the hold is in the file: the caller drops
    // what it made of the lost ones only.
    virtual Result<QSet<long long>> commitImageRows() { return Result<QSet<long long>>(); }
    // Rebuilds every item of the stored scene; the caller owns them.
    virtual Result<QList<GraphicsItem*>> getAllItems() = 0;

    virtual Result<EmptyResultType> storeSceneState(const SceneStateData& state) = 0;
    virtual Result<SceneStateData> getSceneState() = 0;

    virtual Result<EmptyResultType> storeLastSavePath(QString path) = 0;
    virtual Result<EmptyResultType> storeLastLoadPath(QString path) = 0;
    virtual Result<EmptyResultType> storeLastLoadChecksum(QString checksum) = 0;
    virtual Result<QString> getLastLoadChecksum() = 0;
    virtual Result<EmptyResultType> storeThumbnail(const QByteArray& thumbnail) = 0;

    // Closes every connection and discards the autosave database.
    virtual void clear() = 0;
    // Closes every connection and forgets the cached values.
    virtual void clearConnections() = 0;

    virtual void setFlushingPaused(bool paused) = 0;
    // Merges the in-memory changes into the autosave database now; with force
    // it does so even while flushing is paused.
    virtual Result<EmptyResultType> flush(bool force) = 0;
    // Asks for the delayed merge of what is committed to start at once, for
    // a write that has waited the delay already.
    virtual void flushSoon() {}

    // Keeps other threads out of the databases (Read: out of everything;
    // Write: out of writing) until the matching unlockAccess.
    virtual void lockAccess(AccessModes modes) = 0;
    virtual void unlockAccess() = 0;

    // The one transaction that brackets several writes of the in-memory
    // database, for instance all changes of one undo step.
    virtual Result<EmptyResultType> transaction() = 0;
    virtual Result<EmptyResultType> commit() = 0;
    virtual void revert() = 0;

    virtual Result<EmptyResultType> markSaved(bool saved) = 0;
    virtual Result<EmptyResultType> markSaved(QString path, bool saved) = 0;

    // Maintenance of scene files given by path; none of them touches the
    // store's own databases.
    virtual Result<EmptyResultType> integrityCheckFile(QString path) = 0;
    virtual Result<MigrateInfo> migrate(QString path) = 0;
    virtual Result<FileInfo> getFileInfo(QString path) = 0;
    // Puts back what a writer that died inside a transaction left half
    // written in the database at path, from the rollback journal beside it,
    // as SQLite does at the next open that may write; nothing when there is
    // no such journal. Changes the file in place: only for a database whose
    // writer is known to be gone, such as the autosave of an ended instance.
    virtual Result<EmptyResultType> rollBackInterruptedWrite(QString path) = 0;
    virtual Result<EmptyResultType> cleanupFile(QString path, std::function<void(const QString&)> progress) = 0;
    // Salvages a damaged scene file into the autosave database.
    virtual Result<EmptyResultType> recoverFromFile(QString path, RecoverProgressCallback progress) = 0;

    // The path of the autosave database.
    virtual QString getFilePath() = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SceneSerializer::AccessModes)
