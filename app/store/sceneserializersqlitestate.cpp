// Saved state and file information: the metadata row, the scene state, and
// checking, inspecting and tidying scene files.

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"

#include "app/store/editordbconnection.h"
#include "app/store/ordervaluecollation.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/validatordbconnection.h"
#include "framework/core/numberchecks.h"

#include <QFile>
#include <QFileInfo>
#include <QReadLocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QWriteLocker>
#include <QThread>

#include <sqlite3.h>

using namespace sqlitestore;

namespace {

// Reported by getFileInfo for a negative user_version: %0 takes the number and %1 the path, in the
// order in which they are listed there.
const Error::Code vererror = Error::_registerErrorMessage(
    "vererror", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("Encountered an invalid file version: Version loaded: %0 from %1.")));

} // namespace

// --- saved state and file metadata ----------------------------------------------------

Result<EmptyResultType> SceneSerializerSqlite::storeMetadataValue(const QString& column, const QVariant& value,
                                                                  QString* remembered)
{
    // The shared path for writing one metadata column: the upsert creates the row with id 0 or
    // changes just this column in it, so values stored in other columns stay. The column name
    // becomes part of the statement and has to be a fixed name from the code; the value is bound.
    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError())
        return disk.result;
    // The bound values follow the statement's columns: the id first, then the column's value.
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"), {column}), {0, value},
              disk.database);
    if (failed(error))
        return sqliteErrorToResult(error, disk.database.databaseName());
    // Callers that keep a copy in memory pass the member to refresh, which readMetadataText then
    // answers from. The thumbnail has no such copy and passes null.
    if (remembered) {
        QWriteLocker locker(&pathCacheLock);
        *remembered = value.toString();
    }
    return disk.commit();
}

// Answers from the remembered member when it holds text and otherwise asks the database. What the
// database returns is not remembered here, so until the matching store method has set the member,
// each call reads the row again.
Result<QString> SceneSerializerSqlite::readMetadataText(const QString& column, const QString* remembered)
{
    {
        // The lock covers just the look at the member: it is released at the end of this block,
        // before the slower database work starts.
        QReadLocker locker(&pathCacheLock);
        // Empty stands for "not known", so a value that was stored as empty text is looked up in
        // the database on every call.
        if (!remembered->isEmpty())
            return Result<QString>(*remembered);
    }
    DBConnectionHandle disk = getConnection(AccessMode::Read);
    if (disk.result.isError())
        return Result<QString>(disk.result.error());
    QString text;
    const QSqlError error = query(QStringLiteral("SELECT %0 FROM metadata where id=?").arg(column),
                                  [&](QSqlQuery& rows) {
                                      // Without a metadata row the text stays empty and the call
                                      // still succeeds: callers cannot tell a missing row from an
                                      // empty value.
                                      if (rows.next())
                                          text = rows.value(0).toString();
                                      return rows.lastError();
                                  },
                                  {0}, disk.database);
    if (failed(error))
        return Result<QString>(sqliteErrorToResult(error, disk.database.databaseName()).error());
    disk.commit();
    return Result<QString>(text);
}

Result<EmptyResultType> SceneSerializerSqlite::storeLastSavePath(QString path)
{
    return storeMetadataValue(QStringLiteral("last_save_path"), path, &lastSavePath);
}

Result<QString> SceneSerializerSqlite::getLastSavePath()
{
    return readMetadataText(QStringLiteral("last_save_path"), &lastSavePath);
}

Result<EmptyResultType> SceneSerializerSqlite::storeLastLoadPath(QString path)
{
    return storeMetadataValue(QStringLiteral("last_load_path"), path, &lastLoadPath);
}

Result<QString> SceneSerializerSqlite::getLastLoadPath()
{
    return readMetadataText(QStringLiteral("last_load_path"), &lastLoadPath);
}

Result<EmptyResultType> SceneSerializerSqlite::storeLastLoadChecksum(QString checksum)
{
    return storeMetadataValue(QStringLiteral("last_load_checksum"), checksum, &lastLoadChecksum);
}

Result<QString> SceneSerializerSqlite::getLastLoadChecksum()
{
    return readMetadataText(QStringLiteral("last_load_checksum"), &lastLoadChecksum);
}

// The bytes are bound as a QByteArray and thus stored as a blob. There is no remembered copy to
// keep in step.
Result<EmptyResultType> SceneSerializerSqlite::storeThumbnail(const QByteArray& thumbnail)
{
    return storeMetadataValue(QStringLiteral("thumbnail"), thumbnail, nullptr);
}

Result<EmptyResultType> SceneSerializerSqlite::markSaved(bool saved)
{
    // On the store's own thread (the command saver's) the flag joins that
    // thread's open transaction in memory and reaches the file with the next
    // merge; the scene-file workflow on other threads writes the file at once.
    DBConnectionHandle handle = QThread::currentThread() == thread()
                                    ? getConnection(DBType::Memory, AccessMode::Write, nullptr, false)
                                    : getConnection(AccessMode::Write);
    if (handle.result.isError())
        return handle.result;
    // The flag and the application version go into the row in one statement, so a file marked here
    // also tells which version marked it. getFileInfo reads both back.
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"),
                                    {QStringLiteral("application_version"), QStringLiteral("saved")}),
              {0, QStringLiteral("2.0.3"), saved}, handle.database);
    if (failed(error))
        return sqliteErrorToResult(error, handle.database.databaseName());
    return handle.commit();
}

// Marks a file given by its path, through a connection of its own instead of getConnection. Only
// the saved column is written: the application version in the file stays as it was, unlike with
// the overload above.
Result<EmptyResultType> SceneSerializerSqlite::markSaved(QString path, bool saved)
{
    EditorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return sqliteErrorToResult(error, connection.database.databaseName());
    error = query(makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"), {QStringLiteral("saved")}),
                  {0, saved ? 1 : 0}, connection.database);
    if (failed(error))
        return sqliteErrorToResult(error, connection.database.databaseName());
    return Result<EmptyResultType>();
}

// --- scene state ----------------------------------------------------------------------

Result<EmptyResultType> SceneSerializerSqlite::storeSceneState(const SceneStateData& state)
{
    // Takes the in-memory database on whichever thread it is called, where markSaved chooses by
    // thread. The four columns share the row with id 0 with the paths and the saved flag, and the
    // upsert leaves those alone.
    DBConnectionHandle memory = getConnection(DBType::Memory, AccessMode::Write, nullptr, false);
    if (memory.result.isError())
        return memory.result;
    // The rectangle and the transform are stored as streamed text, the scroll positions as plain
    // integers. getSceneState has to read each in the same form, so a change here needs its
    // counterpart there.
    const QSqlError error = query(
        makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"),
                              {QStringLiteral("scene_rect"), QStringLiteral("view_transform"),
                               QStringLiteral("horizontal_scroll"), QStringLiteral("vertical_scroll")}),
        {0, qvariantToString(state.sceneRect), qvariantToString(QVariant::fromValue(state.viewTransform)),
         state.horizontalScroll, state.verticalScroll},
        memory.database);
    if (failed(error))
        return sqliteErrorToResult(error, memory.database.databaseName());
    return memory.commit();
}

Result<SceneStateData> SceneSerializerSqlite::getSceneState()
{
    SceneStateData state;
    DBConnectionHandle disk = getConnection(AccessMode::Read);
    if (disk.result.isError())
        return Result<SceneStateData>(disk.result.error());
    const QSqlError error = query(
        QStringLiteral("SELECT * FROM metadata where id=?"),
        [&](QSqlQuery& rows) {
            // A file without the metadata row is no error: the state keeps its defaults, the next
            // item id included.
            if (!rows.next())
                return rows.lastError();
            // Columns are looked up by name in the record because a file may lack some of them: a
            // missing one gives an invalid value, which becomes the identity transform or a scroll
            // position of 0 below instead of failing the load.
            const QSqlRecord record = rows.record();
            // The text may be held as a blob, hence streamedText. A rectangle that fails the check
            // is replaced by an empty one, so damaged numbers do not reach the scene.
            const QRectF sceneRect =
                stringToQvariant(streamedText(record.value(QStringLiteral("scene_rect")))).toRectF();
            state.sceneRect = isSoundRect(sceneRect) ? sceneRect : QRectF();
            state.viewTransform =
                soundValue(record.value(QStringLiteral("view_transform")), QTransform(), isSoundTransform);
            state.horizontalScroll = record.value(QStringLiteral("horizontal_scroll")).toInt();
            state.verticalScroll = record.value(QStringLiteral("vertical_scroll")).toInt();
            // This does not come from the row: it is the serializer's own running counter,
            // narrowed to 32 bits for the state.
            state.nextItemId = qint32(nextItemId.load());
            return rows.lastError();
        },
        {0}, disk.database);
    if (failed(error))
        return Result<SceneStateData>(sqliteErrorToResult(error, disk.database.databaseName()).error());
    const Result<EmptyResultType> committed = disk.commit();
    if (committed.isError())
        return Result<SceneStateData>(committed.error());
    return Result<SceneStateData>(state);
}

// --- inspecting and tidying scene files ------------------------------------------------

namespace {

// SQL function toBigRational(n): the value text of the whole number n as an
// order value, so that ranks computed by SQLite can be stored as order values.
void toBigRational(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // The function is registered for exactly one argument, so SQLite itself turns away a call with
    // another count.
    if (argc != 1) {
        sqlite3_result_null(context);
        return;
    }
    // The ranks from row_number() are whole numbers from 1 up and are read as 32-bit integers
    // here; a NULL argument would read as 0. The length handed over below is in bytes, so a text
    // of 5 UTF-16 units passes 10. SQLITE_TRANSIENT makes SQLite copy the text before the local
    // string is destroyed.
    const int number = sqlite3_value_int(argv[0]);
    const QString text = qvariantToString(QVariant::fromValue(BigRational(number)));
    // The text may hold NUL characters: its length goes with it.
    sqlite3_result_text16(context, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// Free space beyond which a clean-up rebuilds the file.
constexpr qint64 CompactionThreshold = 52428800;

} // namespace

// Tells two failures apart: a file that cannot be opened or checked gives the SQLite error, while
// a check that ran and found damage gives sqliterawerr with the first line of its report.
Result<EmptyResultType> SceneSerializerSqlite::integrityCheckFile(QString path)
{
    ValidatorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return sqliteErrorToResult(error, path);

    QString firstLine;
    bool reported = false;
    error = query(QStringLiteral("PRAGMA integrity_check"),
                  [&](QSqlQuery& rows) {
                      // Only the first problem is reported; the rest of the
                      // report is never read.
                      if (rows.next()) {
                          reported = true;
                          firstLine = rows.value(0).toString();
                      }
                      return QSqlError();
                  },
                  connection.database);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    // SQLite reports a sound database as the single row "ok"; other text describes a problem and
    // is shown to the user as it is.
    if (reported && firstLine != QLatin1String("ok"))
        return Result<EmptyResultType>(Error(sqliterawerr, {firstLine, path}));
    return Result<EmptyResultType>();
}

Result<SceneSerializer::FileInfo> SceneSerializerSqlite::getFileInfo(QString path)
{
    FileInfo info;
    // Probing files that are no database (a scene file with its header in
    // front, a legacy file) is expected: nothing here is logged.
    const bool quiet = true;

    ValidatorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return errorResult<FileInfo>(sqliteErrorToResult(error, path));

    qint64 userVersion = -1;
    // The fallback of -1 sends a missing answer down the same path as a negative version in the
    // file. A database whose version was never set answers 0 and passes.
    error = readInteger(QStringLiteral("PRAGMA user_version"), connection.database, userVersion, -1, quiet);
    if (failed(error))
        return errorResult<FileInfo>(sqliteErrorToResult(error, path));
    info.userVersion = int(userVersion);
    if (info.userVersion < 0) {
        // The number is taken before info is reset, as the error still needs it. The result then
        // carries default file information together with the error.
        const QString number = QString::number(info.userVersion);
        info = FileInfo();
        return Result<FileInfo>(info, Error(vererror, {number, path}));
    }

    bool hasItem = false;
    // One row is enough to know that the scene is not empty, so a large file costs no more than a
    // small one. A database without an items table fails here and is reported as an error, not as
    // an empty scene.
    error = query(QStringLiteral("SELECT id FROM items LIMIT 1"),
                  [&](QSqlQuery& rows) {
                      hasItem = rows.next();
                      return QSqlError();
                  },
                  connection.database, quiet);
    if (failed(error))
        return errorResult<FileInfo>(sqliteErrorToResult(error, path));
    info.empty = !hasItem;

    // For an empty scene the metadata is not read: the version, saved flag and last load path keep
    // their defaults, even if the file has a metadata row.
    if (!info.empty) {
        error = query(QStringLiteral("SELECT application_version, saved, last_load_path FROM metadata"),
                      [&](QSqlQuery& rows) {
                          if (rows.next()) {
                              info.applicationVersion = rows.value(QStringLiteral("application_version")).toString();
                              info.saved = rows.value(QStringLiteral("saved")).toBool();
                              info.lastLoadPath = rows.value(QStringLiteral("last_load_path")).toString();
                          }
                          return QSqlError();
                      },
                      connection.database, quiet);
        if (failed(error))
            return errorResult<FileInfo>(sqliteErrorToResult(error, path));
    }
    return Result<FileInfo>(info);
}

Result<EmptyResultType> SceneSerializerSqlite::rollBackInterruptedWrite(QString path)
{
    // The journal holds the pages as they were before the transaction. Only
    // a connection that may write puts them back, at its first read; the
    // read-only inspections above find the file locked instead. An empty
    // journal is no transaction's and SQLite leaves it alone.
    const QFileInfo journal(path + QStringLiteral("-journal"));
    // Without a journal that holds something there is nothing to roll back, and the database is
    // not even opened.
    if (!journal.isFile() || journal.size() == 0)
        return Result<EmptyResultType>();

    sqlite3* database = nullptr;
    // No create flag is given, so a journal whose database is gone leads to an error and not to a
    // new empty file. A path that is a symbolic link is refused.
    int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &database,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_exec(database, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    // The extended code and the message belong to the connection, so both are fetched before it is
    // closed. The handle is null only when SQLite could not allocate one; the text then comes from
    // the plain code.
    if (code != SQLITE_OK)
        code = database ? sqlite3_extended_errcode(database) : code;
    const QString text = database ? QString::fromUtf8(sqlite3_errmsg(database)) : QString::fromUtf8(sqlite3_errstr(code));
    // A failed open can still leave a handle that must be released. Closing a null handle does
    // nothing.
    sqlite3_close(database);
    if (code != SQLITE_OK)
        return sqliteErrorToResult(QSqlError(text, text, QSqlError::ConnectionError, QString::number(code)), path);
    qInfo().noquote() << QStringLiteral("Rolled back the write that was interrupted in ") + path;
    return Result<EmptyResultType>();
}

Result<EmptyResultType> SceneSerializerSqlite::cleanupFile(QString path, std::function<void(const QString&)> progress)
{
    // Runs in autocommit mode: every finished step stays in the file even
    // when a later one fails.
    // Registered on the connection below: it goes after the connection.
    OrderValueCollation collation;
    EditorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return sqliteErrorToResult(error, path);
    QSqlDatabase& database = connection.database;

    // Orphans. The images go last, so that images shown only by removed
    // image rows go too. A failure here is logged and harms nothing else.
    const QString items = QStringLiteral("items");
    const QString id = QStringLiteral("id");
    // Each entry names a table whose rows go when their id does not occur in otherColumn of
    // otherTable. An items_notes row with id 7 goes when items has no id 7; an image goes when no
    // items_images row names it in its image column.
    const struct
    {
        QString table;
        QString otherTable;
        QString otherColumn;
    } orphans[] = {
        {QStringLiteral("items_images"), items, id},
        {QStringLiteral("items_notes"), items, id},
        {QStringLiteral("items_drawings"), items, id},
        {QStringLiteral("items_groups"), items, id},
        {QStringLiteral("images"), QStringLiteral("items_images"), QStringLiteral("image")},
    };
    for (const auto& orphan : orphans)
        query(makeDeleteUnmatchedQueryString(orphan.table, id, orphan.otherTable, orphan.otherColumn), database);

    // Replaces the z values by their ranks over the whole scene, which keeps the stacking order:
    // -3.5, 0.25 and 90 become 1, 2 and 3. Items with equal z get different neighbouring ranks, in
    // an order SQLite is free to choose.
    error = query(QStringLiteral("UPDATE items SET z = new_z FROM(SELECT id AS id2, row_number() OVER(ORDER BY z) AS "
                                 "new_z FROM items) WHERE id2 == id"),
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    // Order values are streamed text that only this program can compare:
    // the connection gets the means to compute and compare them. A failed
    // registration shows as the failure of the statement that needs it.
    sqlite3_initialize();
    // Both registrations belong to this one connection and have to come before the update below,
    // which uses the function and the collation by name.
    if (sqlite3* handle = getSqliteHandle(&database)) {
        sqlite3_create_function(handle, "toBigRational", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                &toBigRational, nullptr, nullptr);
        collation.install(handle);
    }
    // Ranks start again at 1 under each parent, since items are ordered only among their siblings:
    // order values 1/2, 2/3 and 7 below one parent become 1, 2 and 3. Items whose parent is NULL
    // are ranked together. Sorting the stored text without the collation would not follow the
    // numeric order.
    error = query(QStringLiteral("UPDATE items SET sort_order = toBigRational(new_order) FROM(SELECT id AS id2, "
                                 "row_number() OVER(PARTITION by parent ORDER BY sort_order COLLATE "
                                 "collateBigRational) AS new_order FROM items) WHERE id2 == id"),
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    error = query(QStringLiteral("PRAGMA optimize"), database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    // Page size times free pages is the space in bytes that a rebuild could give back. It is
    // measured after the deletions above, so the pages they emptied count too.
    qint64 pageSize = 0;
    error = readInteger(QStringLiteral("PRAGMA page_size"), database, pageSize, 4096, false);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    qint64 freePages = 0;
    error = readInteger(QStringLiteral("PRAGMA freelist_count"), database, freePages, 0, false);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    // With pages of 4096 bytes, 12800 free pages make exactly 52428800 and do not trigger the
    // rebuild; 12801 do. Below that, the free pages stay in the file for SQLite to use again.
    if (pageSize * freePages > CompactionThreshold) {
        // The callback is optional. It is called only when a rebuild follows, just before the slow
        // part.
        if (progress)
            progress(tr("Optimizing save file"));
        // On a database that already has tables, switching auto-vacuum on takes effect only with
        // the next VACUUM, so this has to come first.
        error = query(QStringLiteral("PRAGMA auto_vacuum = 1"), database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
        // VACUUM writes the whole database anew and fails inside an open transaction, so the steps
        // above must not be wrapped in one that is still open here.
        error = query(QStringLiteral("VACUUM"), database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
    }
    return Result<EmptyResultType>();
}
