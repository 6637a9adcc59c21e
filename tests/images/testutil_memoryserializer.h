/*
 * Keeps image rows in a hash and answers the image and path calls of SceneSerializer from it. A
 * counted operation goes through fixed stages: it raises its counter, returns the deliberate error
 * if its switch is set, and only then takes the mutex and touches the rows. Counters and switches
 * are atomics outside that mutex, so a test can flip or read them while another thread is inside a
 * call. The rest of the interface mostly answers notSupported() or does nothing, apart from
 * storeItem(), which hands out ids.
 */
#pragma once

// An in-memory stand-in for the scene store, for tests and benchmarks of the
// image caches. It reuses rows as the store does (same bytes and embedded, or
// same source and linked, give the same id), counts every call and can be told
// to fail any operation. Safe to call from any thread.

#include "app/images/hashutils.h"
#include "app/images/imagedata.h"
#include "app/store/sceneserializer.h"
#include "framework/core/ovassert.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>

class MemorySceneSerializer : public SceneSerializer
{
public:
    // One stored image. Removal only sets `deleted`, so a row and its id outlive removeImage() and
    // a later store of the same image can bring it back.
    struct Row
    {
        ImageData data; // bytes only for embedded images
        // Hash of the bytes passed to storeImage(). Only embedded rows are matched by it; linked
        // rows are matched by their source.
        QString checksum;
        bool deleted = false;
    };

    // Indexes both `counts` and `failing`, so the values must stay contiguous from 0 with
    // OperationCount last, as it sizes the two arrays.
    enum Operation
    {
        StoreImage,
        UpdateImage,
        RemoveImage,
        GetImage,
        GetImageMetadata,
        GetLastSavePath,
        GetLastLoadPath,
        OperationCount
    };

    // The error code is registered on the first call and kept in a function-local static, so it is
    // registered once even when several threads fail at the same time. Deliberate failures,
    // unknown ids and unsupported calls share this code.
    static Error::Code failureCode()
    {
        static const Error::Code code = Error::_registerErrorMessage(
            "memoryserializererr", TrString(QString(), QStringLiteral("The stand-in store failed on purpose.")));
        return code;
    }

    // Makes every later call of `operation` fail until set back.
    void setFailing(Operation operation, bool fail) { failing[operation].store(fail); }
    // Includes calls that were told to fail, since counting comes before the failure check.
    int calls(Operation operation) const { return counts[operation].load(); }
    // Clears the counters only; rows, failure switches, paths and the list of removed ids stay as
    // they are.
    void resetCounts()
    {
        for (auto& count : counts)
            count.store(0);
    }

    // Looks for a matching row before making one, so storing the same embedded bytes twice gives
    // one id, say 1 both times. The match keeps its first origin, format and size; those passed
    // the second time are dropped.
    Result<long long> storeImage(const ImageData& data) override
    {
        count(StoreImage);
        // The caller has to fill in the size before storing; it is not worked out from the bytes
        // here.
        OV_ASSERT(data.size.isValid(), "When storing a image in the db a size must be set.");
        OV_ASSERT(data.sourceType != 0 || !data.data.isEmpty(), "Trying to store an image with empty data in the db");
        if (failing[StoreImage].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        const QString checksum = hashData(data.data);
        for (auto it = rows.begin(); it != rows.end(); ++it) {
            const Row& row = it.value();
            // A linked image matches a linked row by path alone, even if the file's content has
            // changed. Any other image is compared by checksum with embedded rows only, so a
            // linked and an embedded copy of one picture get separate rows.
            const bool same = data.sourceType == 1
                                  ? row.data.sourceType == 1 && row.data.source == data.source
                                  : row.data.sourceType == 0 && row.checksum == checksum;
            if (same) {
                // Storing a removed image again revives its old row and id instead of adding a
                // second one.
                it->deleted = false;
                return it.key();
            }
        }
        Row row;
        row.data = data;
        // The original size is not kept, so getImage() returns it unset whatever the caller
        // passed.
        row.data.originalSize = QSize();
        // For a linked image only the path is kept. getImage() then returns empty bytes, and the
        // caller has to read the file itself.
        if (data.sourceType == 1)
            row.data.data = QByteArray();
        row.checksum = checksum;
        // Ids start at 1 and are not reused, because rows are never erased from the hash.
        const long long id = nextId++;
        rows.insert(id, row);
        return id;
    }

    // Takes over origin, source and size only. Bytes, format, source type, checksum and the
    // deleted mark stay as stored. A changed source also changes which later linked image
    // storeImage() will match to this row.
    Result<EmptyResultType> updateImage(long long id, const ImageData& data) override
    {
        count(UpdateImage);
        if (failing[UpdateImage].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        auto it = rows.find(id);
        if (it == rows.end())
            return Error(failureCode(), {QString::number(id)});
        it->data.origin = data.origin;
        it->data.source = data.source;
        it->data.size = data.size;
        return EmptyResultType();
    }

    Result<EmptyResultType> removeImage(long long id) override
    {
        count(RemoveImage);
        if (failing[RemoveImage].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        // Noted before the lookup, so an unknown id is listed too and an id removed twice appears
        // twice. A call stopped by the failure switch is not listed.
        removedIds.append(id);
        auto it = rows.find(id);
        if (it == rows.end())
            return Error(failureCode(), {QString::number(id)});
        it->deleted = true;
        return EmptyResultType();
    }

    // Does not look at the deleted mark: a removed row can still be read.
    Result<ImageData> getImage(long long id) override
    {
        count(GetImage);
        if (failing[GetImage].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        auto it = rows.constFind(id);
        if (it == rows.cend())
            return Error(failureCode(), {QString::number(id)});
        return it->data;
    }

    Result<ImageData> getImageMetadata(long long id) override
    {
        count(GetImageMetadata);
        if (failing[GetImageMetadata].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        auto it = rows.constFind(id);
        if (it == rows.cend())
            return Error(failureCode(), {QString::number(id)});
        // Works on a copy, so clearing the bytes below leaves the stored row whole for getImage().
        ImageData data = it->data;
        data.data = QByteArray();
        return data;
    }

    Result<QString> getLastSavePath() override
    {
        count(GetLastSavePath);
        if (failing[GetLastSavePath].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        return lastSavePath;
    }

    Result<QString> getLastLoadPath() override
    {
        count(GetLastLoadPath);
        if (failing[GetLastLoadPath].load())
            return Error(failureCode());
        QMutexLocker locker(&mutex);
        return lastLoadPath;
    }

    // --- inspection and set-up for tests -------------------------------------

    int rowCount() const
    {
        QMutexLocker locker(&mutex);
        return int(rows.size());
    }
    bool hasRow(long long id) const
    {
        QMutexLocker locker(&mutex);
        return rows.contains(id);
    }
    bool isRemoved(long long id) const
    {
        QMutexLocker locker(&mutex);
        auto it = rows.constFind(id);
        return it != rows.cend() && it->deleted;
    }
    // Gives a copy, or a default Row when the id is unknown. Check hasRow() first where that
    // difference matters.
    Row row(long long id) const
    {
        QMutexLocker locker(&mutex);
        return rows.value(id);
    }
    QList<long long> removed() const
    {
        QMutexLocker locker(&mutex);
        return removedIds;
    }
    void setLastPaths(const QString& loadPath, const QString& savePath)
    {
        QMutexLocker locker(&mutex);
        lastLoadPath = loadPath;
        lastSavePath = savePath;
    }
    // Changes a row's source behind the caches' back (a linked file moved).
    void setSource(long long id, const QString& source)
    {
        QMutexLocker locker(&mutex);
        auto it = rows.find(id);
        if (it != rows.end())
            it->data.source = source;
    }

private:
    void count(Operation operation) { counts[operation].fetch_add(1); }

    // Guards the rows, the removed ids, `nextId` and the two paths. It is mutable so that the
    // const inspection methods can lock it.
    mutable QMutex mutex;
    QHash<long long, Row> rows;
    QList<long long> removedIds;
    long long nextId = 1;
    QString lastLoadPath;
    QString lastSavePath;
    std::atomic<int> counts[OperationCount] = {};
    std::atomic<bool> failing[OperationCount] = {};

public:
    // Operations the store adds later
    // Items get ids from 1000 on, so that new notes and groups can be made;
    // nothing else of them is kept.
    Result<long long> storeItem(GraphicsItem*, long long id) override
    {
        if (storeItemFails)
            return Result<long long>(Error(failureCode()));
        // An id of 0 or more is handed back unchanged and does not advance the counter. A negative
        // one gets the next number: two calls with -1 give 1000 and then 1001.
        return Result<long long>(id >= 0 ? id : nextItemId++);
    }
    bool storeItemFails = false;
    long long nextItemId = 1000;
    Result<EmptyResultType> updateItem(GraphicsItem*) override { return notSupported(); }
    Result<EmptyResultType> removeItem(GraphicsItem*) override { return notSupported(); }
    Result<EmptyResultType> updateItemAttributes(GraphicsItem*, QList<QString>, QList<QVariant>) override
    {
        return notSupported();
    }
    Result<QList<GraphicsItem*>> getAllItems() override { return notSupported(); }
    Result<EmptyResultType> storeSceneState(const SceneStateData&) override { return notSupported(); }
    Result<SceneStateData> getSceneState() override { return notSupported(); }
    Result<EmptyResultType> storeLastSavePath(QString) override { return notSupported(); }
    Result<EmptyResultType> storeLastLoadPath(QString) override { return notSupported(); }
    Result<EmptyResultType> storeLastLoadChecksum(QString) override { return notSupported(); }
    Result<QString> getLastLoadChecksum() override { return notSupported(); }
    Result<EmptyResultType> storeThumbnail(const QByteArray&) override { return notSupported(); }
    // Leaves the image rows in place, so ids handed out earlier stay usable after a clear.
    void clear() override {}
    void clearConnections() override {}
    void setFlushingPaused(bool) override {}
    Result<EmptyResultType> flush(bool) override { return notSupported(); }
    void lockAccess(AccessModes) override {}
    void unlockAccess() override {}
    Result<EmptyResultType> transaction() override { return notSupported(); }
    Result<EmptyResultType> commit() override { return notSupported(); }
    void revert() override {}
    Result<EmptyResultType> markSaved(bool) override { return notSupported(); }
    Result<EmptyResultType> markSaved(QString, bool) override { return notSupported(); }
    Result<EmptyResultType> integrityCheckFile(QString) override { return notSupported(); }
    Result<MigrateInfo> migrate(QString) override { return notSupported(); }
    Result<FileInfo> getFileInfo(QString) override { return notSupported(); }
    Result<EmptyResultType> rollBackInterruptedWrite(QString) override { return notSupported(); }
    Result<EmptyResultType> cleanupFile(QString, std::function<void(const QString&)>) override { return notSupported(); }
    Result<EmptyResultType> recoverFromFile(QString, RecoverProgressCallback) override { return notSupported(); }
    QString getFilePath() override { return QString(); }

    // Carries the same code as a deliberate failure; only the parameter text sets the two apart. A
    // plain Error is returned so that methods with different Result types can all use it.
    static Error notSupported() { return Error(failureCode(), {QStringLiteral("Not supported by the stand-in store.")}); }
};
