// Recovery of damaged scene files: the recover extension's passes and
// rebuilding a scene from what they found.

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"

#include "app/store/looserowmatcher.h"
#include "app/store/sqliterecover/sqliterecovery.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/validatordbconnection.h"
#include "app/images/imageutils.h"
#include "framework/core/ovassert.h"
#include "app/scene/graphicsimageitem.h"
#include "framework/core/fileutils.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>

#include <vector>

using namespace sqlitestore;

namespace {

const Error::Code recovernofounderr = Error::_registerErrorMessage(
    "recovernofounderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Couldn't find anything to recover.")));
const Error::Code recoveropenerr = Error::_registerErrorMessage(
    "recoveropenerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to open recovery file.")));

} // namespace

// --- recovery of damaged scene files ---------------------------------------------------

namespace {

const QString lostAndFound = QStringLiteral("lost_and_found");
const QString invalidImageTransform = QStringLiteral("invalid");

// Written over the start of a file whose header SQLite refuses: the header
// of a scene file (page size 4096, auto-vacuum, the store's application id
// and user version) followed by the b-tree header of a schema page that
// holds the store's seven tables. The page count is far beyond any real file,
// so that the recover extension reads every page the file has.
const unsigned char dummySqlite3Header[128] = {
    0x53, 0x51, 0x4c, 0x69, 0x74, 0x65, 0x20, 0x66, 0x6f, 0x72, 0x6d, 0x61, 0x74, 0x20, 0x33, 0x00,
    0x10, 0x00, 0x01, 0x01, 0x00, 0x40, 0x20, 0x20, 0x00, 0x00, 0x00, 0x09, 0x01, 0x00, 0x00, 0x09,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x01, 0x00, 0x03, 0x0d, 0xa5,
    0x00, 0x00, 0x00, 0x00, 0x38, 0x12, 0xc3, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09,
    0x00, 0x2e, 0x76, 0x8b, 0x0d, 0x00, 0x00, 0x00, 0x07, 0x0b, 0x10, 0x00, 0x0f, 0x4b, 0x0e, 0x31,
    0x0d, 0x81, 0x0c, 0xa2, 0x0c, 0x36, 0x0b, 0x91, 0x0b, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};
constexpr int DatabaseHeaderSize = 100;
constexpr int DummyPageSize = 4096;

int bigEndian16(const QByteArray& bytes, qsizetype at)
{
    return (uchar(bytes.at(at)) << 8) | uchar(bytes.at(at + 1));
}

// Whether page 1 still starts with the header of a leaf table page that fits
// the page size the replacement header declares: then the file's own schema
// page can be read, whatever order its tables were created in, and only the
// database header needs replacing.
bool hasSoundSchemaPage(const QByteArray& page)
{
    constexpr int headerStart = DatabaseHeaderSize;
    constexpr int pointersStart = headerStart + 8;
    if (page.size() < pointersStart || uchar(page.at(headerStart)) != 0x0d)
        return false;
    const int cells = bigEndian16(page, headerStart + 3);
    const int contentStart = bigEndian16(page, headerStart + 5); // 0 stands for 65536
    if (contentStart == 0 || contentStart > DummyPageSize || pointersStart + 2 * cells > contentStart
        || page.size() < pointersStart + 2 * cells)
        return false;
    for (int cell = 0; cell < cells; ++cell) {
        const int pointer = bigEndian16(page, pointersStart + 2 * cell);
        if (pointer < contentStart || pointer >= DummyPageSize)
            return false;
    }
    return true;
}

// Writes the replacement header over the start of the file at path; page 1's
// own b-tree header stays when it is sound.
Result<EmptyResultType> writeDummyHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return Result<EmptyResultType>(Error(recoveropenerr, QList<Error>{fileErrorToError(file)}));
    const QByteArray page = file.read(DummyPageSize);
    const int length = hasSoundSchemaPage(page) ? DatabaseHeaderSize : int(sizeof(dummySqlite3Header));
    if (!file.seek(0) || file.write(reinterpret_cast<const char*>(dummySqlite3Header), length) != length
        || !file.flush())
        return Result<EmptyResultType>(Error(recoveropenerr, QList<Error>{fileErrorToError(file)}));
    file.close();
    return Result<EmptyResultType>();
}

Error cancelError()
{
    return Error(Error::Cancelled, Error::Code());
}

// One pass of SQLite's recover extension: everything it finds in the damaged
// file lands in a new database at outputPath, loose records in the table
// lost_and_found. The extension runs in the recovery library's own SQLite,
// which does not see the locks of the system SQLite that Qt's driver uses, so
// neither file may be open through a connection meanwhile; only paths cross.
// errorCode receives the extension's SQLite code (0 when none).
Result<EmptyResultType> runRecoverPass(const QString& damagedPath, const QString& outputPath,
                                       const SceneSerializer::RecoverProgressCallback& progress, int& errorCode)
{
    SqliteRecovery recovery;
    if (!recovery.open(damagedPath)) {
        const QSqlError error(QString(), recovery.errorMessage(), QSqlError::ConnectionError,
                              QString::number(recovery.errorCode()));
        return Result<EmptyResultType>(
            Error(recoveropenerr, QList<Error>{sqliteErrorToResult(error, damagedPath).error()}));
    }

    SqliteRecovery::Options options;
    options.lostAndFoundTable = lostAndFound;
    options.keepRowids = false;
    // Freed pages are searched too: an image deleted from a damaged scene may
    // be all that is left of it.
    options.freelistCorrupt = true;
    if (recovery.start(outputPath, options)) {
        const QString scanning = SceneSerializerSqlite::tr("Scanning file");
        recovery.run([&](qint64) {
            return !progress
                   || progress(0, 0, GraphicsItem::InvalidId, SceneSerializer::RecoverStepType::Scan, scanning);
        });
    }

    Result<EmptyResultType> result;
    errorCode = recovery.errorCode();
    if (recovery.status() == SqliteRecovery::Status::Cancelled) {
        result = Result<EmptyResultType>(cancelError());
    } else if (errorCode != 0) {
        result = Result<EmptyResultType>(
            Error(sqliterawerr, {QStringLiteral("%0: %1").arg(errorCode).arg(recovery.errorMessage())}));
    }
    recovery.finish();
    return result;
}

QList<QSqlRecord> readRecords(const QString& statement, QSqlDatabase database)
{
    QList<QSqlRecord> records;
    query(statement,
          [&](QSqlQuery& rows) {
              while (rows.next())
                  records.append(rows.record());
              return rows.lastError();
          },
          database);
    return records;
}

// The image bytes of a loose record, and the path or address it was read
// from when the record still names one before its bytes. The record's first
// three columns tell where it was found; its fields start at the fourth.
struct LooseImage
{
    QByteArray data;
    QString source;
};

LooseImage looseImage(const QSqlRecord& record)
{
    LooseImage found;
    bool sourceFound = false;
    for (int column = 3; column < record.count(); ++column) {
        const QVariant value = record.value(column);
        if (value.isNull())
            continue;
        if (value.typeId() == QMetaType::QByteArray) {
            found.data = value.toByteArray();
            break;
        }
        if (sourceFound || value.typeId() != QMetaType::QString)
            continue;
        const QString text = value.toString();
        if (text.isEmpty())
            continue;
        if (LooseRowMatcher::namesLocation(text)) {
            found.source = text;
            sourceFound = true;
        }
    }
    return found;
}


// The column order of each of the store's tables that the recover pass found
// in the damaged file's own schema, read before the set-up adds what is
// missing. A table the schema page no longer names is absent.
QHash<QString, QList<QString>> fileColumnOrders(const QString& path)
{
    QHash<QString, QList<QString>> orders;
    ValidatorDBConnection connection(path);
    if (failed(connection.open()))
        return orders;
    for (const QString& table : LooseRowMatcher::tables()) {
        QList<QString> columns;
        query(QStringLiteral("PRAGMA table_info(%0)").arg(quoteSqlIdentifier(table)),
              [&](QSqlQuery& rows) {
                  while (rows.next())
                      columns.append(rows.value(1).toString());
                  return rows.lastError();
              },
              connection.database, true);
        if (!columns.isEmpty())
            orders.insert(table, columns);
    }
    return orders;
}

bool hasLostAndFound(QSqlDatabase database)
{
    bool exists = false;
    query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='lost_and_found'"),
          [&](QSqlQuery& rows) {
              exists = rows.next() && !rows.value(0).toString().isEmpty();
              return rows.lastError();
          },
          database);
    return exists;
}

QList<QVariant> lostAndFoundRowids(QSqlDatabase database)
{
    QList<QVariant> rowids;
    query(QStringLiteral("SELECT rowid FROM lost_and_found"),
          [&](QSqlQuery& rows) {
              while (rows.next())
                  rowids.append(rows.value(0));
              return rows.lastError();
          },
          database);
    return rowids;
}

QSqlRecord lostAndFoundRecord(const QVariant& rowid, QSqlDatabase database)
{
    QSqlRecord record;
    query(QStringLiteral("SELECT * FROM lost_and_found WHERE rowid=?"),
          [&](QSqlQuery& rows) {
              if (rows.next())
                  record = rows.record();
              return rows.lastError();
          },
          {rowid}, database);
    return record;
}

// The fields of a loose record that came from a table: lost_and_found holds
// where it was found and its rowid, then one column per field. Records of
// indexes have no rowid; they hold nothing that is not in a table too.
bool looseRowFields(const QSqlRecord& record, qint64& id, QList<QVariant>& fields)
{
    constexpr int idColumn = 3;
    if (record.count() <= idColumn || record.value(idColumn).isNull())
        return false;
    const int count = record.value(2).toInt();
    if (count < 1 || record.count() < idColumn + 1 + count)
        return false;
    id = record.value(idColumn).toLongLong();
    fields.clear();
    for (int field = 0; field < count; ++field)
        fields.append(record.value(idColumn + 1 + field));
    return true;
}

// Puts the loose records that have the shape of a row of the store's tables
// back into their tables, under their own ids, and takes them out of
// lost_and_found; a row whose id its table holds already stays as it is.
// Without this, a file that lost its schema page would come back as its
// loose images alone, and the scene's thumbnail among them.
void restoreLooseRows(QSqlDatabase database, const QHash<QString, QList<QString>>& fileColumns)
{
    if (!hasLostAndFound(database))
        return;
    const QList<QVariant> rowids = lostAndFoundRowids(database);
    if (rowids.isEmpty())
        return;

    LooseRowMatcher matcher;
    for (auto it = fileColumns.cbegin(); it != fileColumns.cend(); ++it)
        matcher.setFileColumns(it.key(), it.value());
    for (const QString& table : LooseRowMatcher::tables()) {
        QList<qint64> ids;
        query(QStringLiteral("SELECT id FROM %0").arg(quoteSqlIdentifier(table)),
              [&](QSqlQuery& rows) {
                  while (rows.next())
                      ids.append(rows.value(0).toLongLong());
                  return rows.lastError();
              },
              database);
        matcher.addKnownIds(table, ids);
    }
    // One record at a time: the records hold the image bytes of the whole
    // damaged file. Only what matching needs of each field is kept.
    QList<QVariant> candidates;
    for (const QVariant& rowid : rowids) {
        LooseRowMatcher::Row row;
        QList<QVariant> fields;
        if (!looseRowFields(lostAndFoundRecord(rowid, database), row.id, fields))
            continue;
        for (const QVariant& field : std::as_const(fields))
            row.fields.append(LooseRowMatcher::describe(field));
        matcher.addRow(std::move(row));
        candidates.append(rowid);
    }

    QHash<QString, int> restored;
    const QList<LooseRowMatcher::Match> matches = matcher.match();
    for (qsizetype i = 0; i < matches.size(); ++i) {
        const LooseRowMatcher::Match& match = matches[i];
        if (match.table.isEmpty())
            continue;
        qint64 id = 0;
        QList<QVariant> fields;
        if (!looseRowFields(lostAndFoundRecord(candidates[i], database), id, fields))
            continue;
        const QList<QString> names = LooseRowMatcher::columns(match.table);
        QList<QString> columns{QStringLiteral("id")};
        QList<QVariant> values{id};
        for (qsizetype c = 0; c < names.size(); ++c) {
            if (names[c] == QLatin1String("id") || match.fields.value(c, -1) < 0)
                continue;
            columns.append(names[c]);
            values.append(fields.value(match.fields[c]));
        }
        QList<QString> quoted;
        for (const QString& name : std::as_const(columns))
            quoted.append(quoteSqlIdentifier(name));
        const QSqlError error = query(QStringLiteral("INSERT OR IGNORE INTO %0 (%1) VALUES (%2)")
                                          .arg(quoteSqlIdentifier(match.table), quoted.join(QLatin1Char(',')),
                                               QList<QString>(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                                      values, database);
        if (failed(error))
            continue;
        query(QStringLiteral("DELETE FROM lost_and_found WHERE rowid=?"), {candidates[i]}, database);
        ++restored[match.table];
    }
    for (auto it = restored.cbegin(); it != restored.cend(); ++it)
        OV_FAILURE_WARNING() << QStringLiteral("Restored %1 loose records into %2.").arg(it.value()).arg(it.key());
}
} // namespace

Result<EmptyResultType> SceneSerializerSqlite::recoverFromFile(QString path, RecoverProgressCallback progress)
{
    const auto fail = [this](const Error& error) {
        clear();
        return Result<EmptyResultType>(error);
    };

    const QString autoSavePath = getFilePath();
    int errorCode = 0;
    Result<EmptyResultType> recovered = runRecoverPass(path, autoSavePath, progress, errorCode);
    if (recovered.isError() && errorCode == SQLITE_NOTADB) {
        OV_FAILURE_WARNING() << "First try to recover file failed, trying with dummy header.";
        QString text = recovered.error().errorString();
        text.replace(QStringLiteral("\n\t"), QStringLiteral("\n\t\t"));
        OV_FAILURE_WARNING() << "\t" << text;

        const Result<EmptyResultType> written = writeDummyHeader(path);
        if (written.isError())
            return fail(written.error());
        // The failed pass may have left an empty output behind.
        deleteTempDb();
        recovered = runRecoverPass(path, getFilePath(), progress, errorCode);
    }
    if (recovered.isError())
        return fail(recovered.error());

    const Result<EmptyResultType> rebuilt = rebuildRecoveredScene(progress);
    if (rebuilt.isError())
        return fail(rebuilt.error());
    return rebuilt;
}

Result<EmptyResultType> SceneSerializerSqlite::rebuildRecoveredScene(const RecoverProgressCallback& progress)
{
    // Read before the set-up below adds the store's own tables.
    const QHash<QString, QList<QString>> fileColumns = fileColumnOrders(getFilePath());
    {
        // Sets up the file the recover pass wrote: the store's tables and
        // columns join what was found, lost_and_found stays.
        DBConnectionHandle disk = getConnection(DBType::Disk, AccessMode::Write, nullptr, true);
        if (disk.result.isError())
            return disk.result;
        // Every statement below commits by itself: what was rebuilt stays
        // even when a later step fails.
        const Result<EmptyResultType> committed = disk.commit();
        if (committed.isError())
            return committed;
        // Before the ids are counted: the rows put back keep theirs.
        restoreLooseRows(disk.database, fileColumns);

        // 64 bits wide: a damaged file may hold ids far beyond 32 bits, and a
        // counter that wrapped would hand out ids that surviving items have.
        long long nextId = 0;
        query(QStringLiteral("SELECT MAX(items.id) FROM items"),
              [&](QSqlQuery& rows) {
                  if (rows.next() && !rows.isNull(0))
                      nextId = rows.value(0).toLongLong() + 1;
                  return rows.lastError();
              },
              disk.database);
        // Loose images are stored before the scene is read back, which is
        // what usually sets the image counter: new image rows must not take
        // the ids of the images that were found.
        query(QStringLiteral("SELECT MAX(images.id) FROM images"),
              [&](QSqlQuery& rows) {
                  if (rows.next() && !rows.isNull(0))
                      nextImageId.store(rows.value(0).toLongLong() + 1);
                  return rows.lastError();
              },
              disk.database);

        const Result<EmptyResultType> orphans = rebuildOrphanItems(disk.database, nextId, progress);
        if (orphans.isError())
            return orphans;
        rebuildLooseImages(disk.database, nextId, progress);
    }

    const Result<EmptyResultType> flushed = flush(true);
    if (flushed.isError())
        return flushed;

    DBConnectionHandle disk = getConnection(AccessMode::Read);
    if (disk.result.isError())
        return disk.result;
    qint64 count = 0;
    readInteger(QStringLiteral("SELECT COUNT(1) FROM items"), disk.database, count, 0, false);
    if (count == 0)
        return Result<EmptyResultType>(Error(recovernofounderr));
    const QSqlError error = query(QStringLiteral("VACUUM"), disk.database);
    if (failed(error))
        return sqliteErrorToResult(error, disk.database.databaseName());
    return Result<EmptyResultType>();
}

Result<EmptyResultType> SceneSerializerSqlite::rebuildOrphanItems(QSqlDatabase database, long long& nextId,
                                                                  const RecoverProgressCallback& progress)
{
    const QString restoring = tr("Attempting to recover images");
    const QList<QString> imageColumns{QStringLiteral("image"), QStringLiteral("image_transform")};

    // An image item whose image row was lost has nothing to show, and reading
    // the scene back would refuse the whole scene for it: it goes.
    const QString lostImage = QStringLiteral("items_images.image IS NULL OR items_images.image NOT IN (SELECT "
                                             "images.id FROM images)");
    query(QStringLiteral("DELETE FROM items WHERE items.id IN (SELECT items_images.id FROM items_images WHERE %0)")
              .arg(lostImage),
          database);
    query(QStringLiteral("DELETE FROM items_images WHERE %0").arg(lostImage), database);

    // Images that no image item shows. A NULL image in items_images would
    // make NOT IN match nothing at all.
    for (const QSqlRecord& record :
         readRecords(QStringLiteral("SELECT id, source FROM images WHERE images.id NOT IN (SELECT items_images.image "
                                    "FROM items_images WHERE items_images.image IS NOT NULL)"),
                     database)) {
        GraphicsImageItem item(getImageName(record.value(QStringLiteral("source")).toString()), QPointF(0, 0));
        item.setId(nextId++);
        storeItem(&item, item.getId());
        updateItemAttributes(&item, imageColumns,
                             {record.value(QStringLiteral("id")).toLongLong(), invalidImageTransform});
    }

    // Image rows whose items row is gone: the image and how it was drawn
    // survive, the place and the name do not.
    std::vector<std::pair<std::unique_ptr<GraphicsImageItem>, long long>> images;
    for (const QSqlRecord& record : readRecords(
             QStringLiteral("SELECT * FROM items_images WHERE items_images.id NOT IN (SELECT items.id FROM items)"),
             database)) {
        auto item = std::make_unique<GraphicsImageItem>(QString(), QPointF(0, 0));
        item->setId(nextId++);
        setImageGeometry(item.get(), rowFromRecord(record));
        images.emplace_back(std::move(item), record.value(QStringLiteral("image")).toLongLong());
    }
    query(makeDeleteUnmatchedQueryString(QStringLiteral("items_images"), QStringLiteral("id"), QStringLiteral("items"),
                                         QStringLiteral("id")),
          database);
    bool refused = false;
    const auto report = [&](long long id) {
        if (!refused && progress && !progress(0, 0, id, RecoverStepType::RestoredItem, restoring))
            refused = true;
    };
    for (auto& [item, imageId] : images) {
        storeItem(item.get(), item->getId());
        updateItemAttributes(item.get(), imageColumns, {imageId, invalidImageTransform});
        const long long id = item->getId();
        item.reset();
        report(id);
    }
    if (refused)
        return Result<EmptyResultType>(cancelError());

    // Note rows whose items row is gone: the text and its look survive.
    std::vector<std::unique_ptr<GraphicsItem>> notes;
    const SceneRows noRows;
    for (const QSqlRecord& record : readRecords(
             QStringLiteral("SELECT * FROM items_notes WHERE items_notes.id NOT IN (SELECT items.id FROM items)"),
             database)) {
        std::unique_ptr<GraphicsItem> note(makeNoteItem(noRows, rowFromRecord(record)));
        note->setId(nextId++);
        notes.push_back(std::move(note));
    }
    query(makeDeleteUnmatchedQueryString(QStringLiteral("items_notes"), QStringLiteral("id"), QStringLiteral("items"),
                                         QStringLiteral("id")),
          database);
    for (std::unique_ptr<GraphicsItem>& note : notes) {
        storeItem(note.get(), note->getId());
        const long long id = note->getId();
        note.reset();
        report(id);
    }
    if (refused)
        return Result<EmptyResultType>(cancelError());
    return Result<EmptyResultType>();
}

void SceneSerializerSqlite::rebuildLooseImages(QSqlDatabase database, long long& nextId,
                                               const RecoverProgressCallback& progress)
{
    if (!hasLostAndFound(database))
        return;

    // The scene's thumbnail is a picture of the scene, never an image of it,
    // also when its row was found but not put back.
    QSet<QByteArray> thumbnails;
    query(QStringLiteral("SELECT thumbnail FROM metadata WHERE thumbnail IS NOT NULL"),
          [&](QSqlQuery& rows) {
              while (rows.next())
                  thumbnails.insert(rows.value(0).toByteArray());
              return rows.lastError();
          },
          database);

    const QString restoring = tr("Attempting to recover images");
    // One record at a time: the records hold the image bytes of the whole
    // damaged file.
    const QList<QVariant> rowids = lostAndFoundRowids(database);
    const int total = int(rowids.size());
    int number = 0;
    int dropped = 0;
    for (const QVariant& rowid : rowids) {
        long long itemId = GraphicsItem::InvalidId;
        const LooseImage found = looseImage(lostAndFoundRecord(rowid, database));
        if (!found.data.isNull() && !thumbnails.contains(found.data)) {
            ImageData data;
            data.data = found.data;
            data.source = found.source;
            const Result<QImage> decoded = loadImageFromImageData(*this, data);
            if (decoded.isSuccess()) {
                if (data.size.width() < 1 || data.size.height() < 1)
                    data.size = decoded.value().size();
                const Result<long long> imageId = storeImage(data);
                if (imageId.isSuccess()) {
                    GraphicsImageItem item(getImageName(found.source), QPointF(0, 0));
                    item.setId(nextId++);
                    storeItem(&item, item.getId());
                    updateItemAttributes(&item, {QStringLiteral("image"), QStringLiteral("image_transform")},
                                         {imageId.value(), invalidImageTransform});
                    itemId = item.getId();
                }
            }
        }
        if (itemId == GraphicsItem::InvalidId)
            ++dropped;
        if (progress) {
            ++number;
            const RecoverStepType type =
                itemId != GraphicsItem::InvalidId ? RecoverStepType::FoundItem : RecoverStepType::Scan;
            if (!progress(number, total, itemId, type, restoring))
                break;
        }
    }
    if (dropped > 0)
        OV_FAILURE_WARNING() << QStringLiteral("Dropped %1 loose records that fit no table and hold no image.")
                                    .arg(dropped);
    query(QStringLiteral("DROP TABLE lost_and_found"), database);
}
