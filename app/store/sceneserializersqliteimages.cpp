// Image rows: storing, updating, removing and reading the images the items
// show.

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"

#include "app/store/sqlqueryutils.h"
#include "app/images/hashutils.h"
#include "framework/core/ovassert.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <sqlite3.h>

#include <utility>

using namespace sqlitestore;

namespace {

constexpr int EmbeddedSourceType = 1;
constexpr int LinkedSourceType = 2;

} // namespace

// --- image rows ---------------------------------------------------------------------

void SceneSerializerSqlite::prepareImageRows()
{
    // The handles are let go at once: opening their connections is the work
    // (the autosave file's creation and schema among it, with their syncs).
    {
        const DBConnectionHandle disk = getConnection(AccessMode::Read);
    }
    const DBConnectionHandle memory = getMemConnection(AccessMode::Read);
}

void SceneSerializerSqlite::holdImageRows()
{
    QMutexLocker locker(&heldImageRowsMutex);
    heldImageRows.try_emplace(QThread::currentThreadId());
}

Result<QSet<long long>> SceneSerializerSqlite::commitImageRows()
{
    // What the commit loses is recorded with the hold's other lost rows.
    endHeldImageRows(Result<EmptyResultType>());
    QMutexLocker locker(&heldImageRowsMutex);
    const auto held = heldImageRows.find(QThread::currentThreadId());
    if (held == heldImageRows.end())
        return Result<QSet<long long>>();
    Result<QSet<long long>> result(held->second.lost, held->second.error);
    heldImageRows.erase(held);
    return result;
}

Result<SceneSerializerSqlite::DBConnectionHandle*> SceneSerializerSqlite::heldImageRowsHandle()
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    {
        QMutexLocker locker(&heldImageRowsMutex);
        const auto held = heldImageRows.find(thread);
        if (held == heldImageRows.end())
            return Result<DBConnectionHandle*>(nullptr);
        if (held->second.handle)
            return Result<DBConnectionHandle*>(held->second.handle.get());
    }
    // Opened outside the map's lock: it may wait for the database. Only this
    // thread adds or takes its own entry, so it is still there.
    auto handle = std::make_unique<DBConnectionHandle>(getConnection(AccessMode::Write));
    if (handle->result.isError())
        return Result<DBConnectionHandle*>(nullptr, handle->result.error());
    QMutexLocker locker(&heldImageRowsMutex);
    std::unique_ptr<DBConnectionHandle>& entry = heldImageRows[thread].handle;
    entry = std::move(handle);
    return Result<DBConnectionHandle*>(entry.get());
}

Result<EmptyResultType> SceneSerializerSqlite::endHeldImageRows(const Result<EmptyResultType>& rowError)
{
    const Qt::HANDLE thread = QThread::currentThreadId();
    std::unique_ptr<DBConnectionHandle> handle;
    QSet<long long> inserted;
    {
        QMutexLocker locker(&heldImageRowsMutex);
        const auto held = heldImageRows.find(thread);
        if (held == heldImageRows.end())
            return Result<EmptyResultType>();
        handle = std::move(held->second.handle);
        inserted = std::exchange(held->second.inserted, {});
    }
    if (!handle)
        return Result<EmptyResultType>();

    Result<EmptyResultType> ended;
    sqlite3* connection = handle->isValid() ? getSqliteHandle(&handle->database) : nullptr;
    if (rowError.isError() && connection && sqlite3_get_autocommit(connection)) {
        // SQLite ended the transaction with the failed row (a full disk, an
        // I/O error): the rows are gone, and the row's error says why; a
        // commit now would only say that no transaction is active.
        ended = rowError;
        handle->finished = true;
    } else {
        ended = handle->commit();
    }
    // Released right after: a failed commit rolls the rows back then.
    handle.reset();

    if (ended.isError()) {
        QMutexLocker locker(&heldImageRowsMutex);
        HeldImageRows& held = heldImageRows[thread];
        held.lost.unite(inserted);
        if (held.error.isSuccess())
            held.error = ended.error();
    }
    return ended;
}

Result<long long> SceneSerializerSqlite::storeImage(const ImageData& imageData)
{
    OV_ASSERT(imageData.size.isValid(), QStringLiteral("When storing a image in the db a size must be set."));

    // The checksum is made before the autosave file's write lock is taken:
    // hashing a photo takes about a quarter of what writing it does, and
    // under the lock it would hold up the other storing threads and the
    // delayed flush for that long, where they can write meanwhile.
    const bool linked = imageData.sourceType != 0;
    const QString computedChecksum =
        !linked && imageData.checksum.isEmpty() ? hashData(imageData.data) : QString();

    // A thread that holds its rows writes them in the transaction its first
    // row opened; this call's own handle nests in it and commits nothing.
    const Result<DBConnectionHandle*> held = heldImageRowsHandle();
    if (held.isError())
        return errorResult<long long>(Result<EmptyResultType>(held.error()));
    bool inserted = false;
    Result<long long> stored = storeImageRow(imageData, computedChecksum, inserted);
    if (!held.value())
        return stored;
    if (stored.isSuccess() && inserted) {
        QMutexLocker locker(&heldImageRowsMutex);
        heldImageRows[QThread::currentThreadId()].inserted.insert(stored.value());
    }
    if (stored.isError() || diskLockWaiters.load() > 0) {
        // Another thread waits for the file (a merge, a read): it gets it
        // after this row, as it would without the hold. After a failed row
        // the transaction may have ended with it; what it held is committed
        // now, or counted lost, and the next row opens a new one.
        const Result<EmptyResultType> ended =
            endHeldImageRows(stored.isError() ? Result<EmptyResultType>(stored.error()) : Result<EmptyResultType>());
        if (ended.isError() && stored.isSuccess())
            return errorResult<long long>(ended);
    }
    return stored;
}

Result<long long> SceneSerializerSqlite::storeImageRow(const ImageData& imageData, const QString& computedChecksum,
                                                      bool& inserted)
{
    const bool linked = imageData.sourceType != 0;
    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError())
        return errorResult<long long>(disk.result);

    QString checksum;
    long long foundId = GraphicsItem::InvalidId;
    const auto readId = [&](QSqlQuery& rows) {
        if (rows.next())
            foundId = rows.value(0).toLongLong();
        return rows.lastError();
    };
    // Both look-ups are answered from their index alone: the payloads of
    // other rows are never read.
    QSqlError error;
    if (linked) {
        error = query(QStringLiteral("SELECT id FROM images where source=? AND source_type=?"), readId,
                      {imageData.source, LinkedSourceType}, disk.database);
    } else {
        OV_ASSERT(!imageData.data.isNull(), QStringLiteral("Trying to store an image with empty data in the db"));
        checksum = imageData.checksum.isEmpty() ? computedChecksum : imageData.checksum;
        error = query(QStringLiteral("SELECT id FROM images where checksum=? AND source_type=?"), readId,
                      {checksum, EmbeddedSourceType}, disk.database);
    }
    if (failed(error))
        return errorResult<long long>(sqliteErrorToResult(error, disk.database.databaseName()));

    long long id = foundId;
    if (foundId > GraphicsItem::InvalidId) {
        error = query(makeUpsertQueryString(QStringLiteral("images"), QStringLiteral("id"),
                                            {QStringLiteral("origin"), QStringLiteral("source"), QStringLiteral("checksum")}),
                      {foundId, imageData.origin, imageData.source, checksum}, disk.database);
        if (failed(error))
            return errorResult<long long>(sqliteErrorToResult(error, disk.database.databaseName()));
        long long next = nextImageId.load();
        while (foundId >= next && !nextImageId.compare_exchange_weak(next, foundId + 1)) {
        }
    } else {
        id = nextImageId.fetch_add(1);
        QList<QString> columns{QStringLiteral("id"),     QStringLiteral("origin"),   QStringLiteral("source"),
                               QStringLiteral("format"), QStringLiteral("checksum"), QStringLiteral("source_type")};
        QList<QVariant> values{id, imageData.origin, imageData.source, imageData.format};
        if (linked) {
            values << QVariant(QString()) << LinkedSourceType;
        } else {
            values << checksum << EmbeddedSourceType;
            columns << QStringLiteral("data");
            values << imageData.data;
        }
        columns << QStringLiteral("width") << QStringLiteral("height");
        values << imageData.size.width() << imageData.size.height();
        error = query(makeInsertQueryString(QStringLiteral("images"), columns), values, disk.database);
        if (failed(error))
            return errorResult<long long>(sqliteErrorToResult(error, disk.database.databaseName()));
        inserted = true;
    }

    Result<EmptyResultType> committed = disk.commit();
    if (committed.isError())
        return errorResult<long long>(committed);

    // Still under the disk's write lock, so no merge can come between the
    // look-up and taking back a removal mark of the row just returned.
    {
        DBConnectionHandle memory = getMemConnection(AccessMode::Write);
        if (memory.result.isError())
            return errorResult<long long>(memory.result);
        error = query(QStringLiteral("DELETE FROM images WHERE id=?"), {id}, memory.database);
        if (failed(error))
            return errorResult<long long>(sqliteErrorToResult(error, memory.database.databaseName()));
        committed = memory.commit();
        if (committed.isError())
            return errorResult<long long>(committed);
    }
    return Result<long long>(id);
}

Result<EmptyResultType> SceneSerializerSqlite::updateImage(long long id, const ImageData& imageData)
{
    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError())
        return disk.result;
    const QSqlError error =
        query(QStringLiteral("UPDATE images SET origin=?, source=?, width=?, height=? WHERE id=?"),
              {imageData.origin, imageData.source, imageData.size.width(), imageData.size.height(), id},
              disk.database);
    if (failed(error))
        return sqliteErrorToResult(error, disk.database.databaseName());
    return disk.commit();
}

Result<EmptyResultType> SceneSerializerSqlite::removeImage(long long id)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("images"), QStringLiteral("id"), {QStringLiteral("deleted")}),
              {id, 1}, memory.database);
    if (failed(error))
        return sqliteErrorToResult(error, memory.database.databaseName());
    return memory.commit();
}

Result<ImageData> SceneSerializerSqlite::readImage(long long id, bool withData)
{
    Result<ImageData> result{ImageData()};
    DBConnectionHandle disk = getConnection(AccessMode::Read);
    if (disk.result.isError())
        return Result<ImageData>(ImageData(), disk.result.error());

    ImageData row;
    const QString statement = withData
                                  ? QStringLiteral("SELECT * FROM images where id=?")
                                  : QStringLiteral("SELECT origin, source, format, source_type, width, height FROM "
                                                   "images where id=?");
    const QSqlError error = query(
        statement,
        [&](QSqlQuery& rows) {
            if (!rows.next())
                return rows.lastError();
            const QSqlRecord record = rows.record();
            row.origin = record.value(QStringLiteral("origin")).toString();
            row.source = record.value(QStringLiteral("source")).toString();
            row.format = record.value(QStringLiteral("format")).toString();
            if (withData)
                row.data = record.value(QStringLiteral("data")).toByteArray();
            row.size = QSize(record.value(QStringLiteral("width")).toInt(), record.value(QStringLiteral("height")).toInt());
            row.sourceType = record.value(QStringLiteral("source_type")).toInt() == LinkedSourceType ? 1 : 0;
            return rows.lastError();
        },
        {id}, disk.database);
    if (failed(error))
        return Result<ImageData>(ImageData(), sqliteErrorToResult(error, disk.database.databaseName()).error());
    const Result<EmptyResultType> committed = disk.commit();
    if (committed.isError())
        return Result<ImageData>(ImageData(), committed.error());
    result.value() = row;
    return result;
}

Result<ImageData> SceneSerializerSqlite::getImage(long long id)
{
    return readImage(id, true);
}

Result<ImageData> SceneSerializerSqlite::getImageMetadata(long long id)
{
    return readImage(id, false);
}
