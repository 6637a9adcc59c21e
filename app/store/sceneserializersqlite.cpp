#include "app/store/sceneserializersqlite.h"

#include "app/startup/localserver.h"
#include "app/store/dbflushscheduler.h"
#include "app/store/editordbconnection.h"
#include "app/store/sqliterecover/sqliterecovery.h"
#include "app/store/sqlqueryutils.h"
#include "app/store/tabledefinitions.h"
#include "app/store/validatordbconnection.h"
#include "app/images/hashutils.h"
#include "app/images/imagecache.h"
#include "app/images/imageutils.h"
#include "app/images/moviecache.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/fileutils.h"
#include "framework/core/numberchecks.h"
#include "framework/core/ovassert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QHash>
#include <QPainterPath>
#include <QReadLocker>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>
#include <QWriteLocker>
#include <QThread>

#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const Error::Code sqlitelocked = Error::_registerErrorMessage(
    "sqlitelocked",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("Failed to access the temporary save file, please resolve the following problems to be "
                            "able to continue.")));
const Error::Code sqliteerr = Error::_registerErrorMessage(
    "sqliteerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to operate on the temporary save file.")));
// The driver's own text, shown as it is.
const Error::Code sqliterawerr = Error::_registerErrorMessage("sqliterawerr", TrString(QString(), QStringLiteral("%0")));
const Error::Code recovernofounderr = Error::_registerErrorMessage(
    "recovernofounderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Couldn't find anything to recover.")));
const Error::Code recoveropenerr = Error::_registerErrorMessage(
    "recoveropenerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed to open recovery file.")));
const Error::Code vererror = Error::_registerErrorMessage(
    "vererror", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("Encountered an invalid file version: Version loaded: %0 from %1.")));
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
const Error::Code dbkeyerr = Error::_registerErrorMessage(
    "dbkeyerr", TrString(QStringLiteral("ErrorMessage"),
                         QStringLiteral("The table %0 of the scene file has no primary key, so that no change of it "
                                        "could be saved.")));

const Error::Code dbiderr = Error::_registerErrorMessage(
    "dbiderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("The scene file holds an item with the invalid id %0.")));

const QString autoSaveName = QStringLiteral("AutoSave.mrb");
const QString connectOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_ENABLE_SHARED_CACHE");
const QString memoryAlias = QStringLiteral("memdb");

QString threadIdText(Qt::HANDLE thread)
{
    return QString::number(reinterpret_cast<quintptr>(thread));
}

bool failed(const QSqlError& error)
{
    return error.type() != QSqlError::NoError;
}

template<typename T>
Result<T> errorResult(const Result<EmptyResultType>& result)
{
    return Result<T>(result.error());
}

// --- item rows and their values ---------------------------------------------------

constexpr int EmbeddedSourceType = 1;
constexpr int LinkedSourceType = 2;

// The kinds of item that have a row of their own besides items, in the order
// they are tested.
enum class ItemKind { Plain, Image, Note, Drawing, Group };

ItemKind itemKind(GraphicsItem* item)
{
    if (qobject_cast<GraphicsImageItem*>(item))
        return ItemKind::Image;
    if (qobject_cast<GraphicsTextItem*>(item))
        return ItemKind::Note;
    if (qobject_cast<GraphicsDrawItem*>(item))
        return ItemKind::Drawing;
    if (qobject_cast<GraphicsGroupItem*>(item))
        return ItemKind::Group;
    return ItemKind::Plain;
}

QString kindTable(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Image:
        return QStringLiteral("items_images");
    case ItemKind::Note:
        return QStringLiteral("items_notes");
    case ItemKind::Drawing:
        return QStringLiteral("items_drawings");
    case ItemKind::Group:
        return QStringLiteral("items_groups");
    case ItemKind::Plain:
        break;
    }
    return QString();
}

QString kindTable(GraphicsItem* item)
{
    return kindTable(itemKind(item));
}

// One row to write: the key column "id" first, then the others.
struct ItemRow
{
    QString table;
    QList<QString> columns;
    QList<QVariant> values;
};

// A text as the item writer binds it: never NULL, which the merge would read
// as "unchanged", so that clearing a name or a comment reaches the file.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

// A colour's name, an empty text for no colour (read back as no colour).
QVariant colorText(const QColor& color)
{
    return text(qvariantToString(color));
}

template<typename T>
QVariant streamed(const T& value)
{
    return qvariantToString(QVariant::fromValue(value));
}

ItemRow baseItemRow(GraphicsItem* item, long long id)
{
    const GraphicsItem* parent = item->parentItem();
    return ItemRow{QStringLiteral("items"),
                   {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("transform"),
                    QStringLiteral("sort_order"), QStringLiteral("z"), QStringLiteral("opacity"),
                    QStringLiteral("parent"), QStringLiteral("locked"), QStringLiteral("comment")},
                   {id, text(item->getName()), streamed(item->transform()), streamed(item->orderValue()),
                    item->zValue(), item->getItemOpacity(), parent ? parent->getId() : GraphicsItem::InvalidId,
                    item->getLocked(), text(item->getComment())}};
}

// The kind row; an item of no listed kind has none (empty table name).
// updateItem writes text_color of a note as NULL, which the merge leaves as
// it is; storeItem leaves it out.
ItemRow kindItemRow(GraphicsItem* item, long long id, bool update)
{
    switch (itemKind(item)) {
    case ItemKind::Image: {
        auto* image = static_cast<GraphicsImageItem*>(item);
        return ItemRow{QStringLiteral("items_images"),
                       {QStringLiteral("id"), QStringLiteral("image"), QStringLiteral("image_transform"),
                        QStringLiteral("image_bounds"), QStringLiteral("flags"), QStringLiteral("playback_state"),
                        QStringLiteral("playback_frame"), QStringLiteral("playback_speed")},
                       {id, image->getImage().getResourceId(), streamed(image->getImageTransform()),
                        streamed(image->getImageBounds()), int(image->getRenderFlags().toInt()),
                        int(image->getPlaybackState()), image->getCurrentFrame(), image->getPlaybackSpeed()}};
    }
    case ItemKind::Group: {
        auto* group = static_cast<GraphicsGroupItem*>(item);
        return ItemRow{QStringLiteral("items_groups"),
                       {QStringLiteral("id"), QStringLiteral("background_color"), QStringLiteral("lock_mode")},
                       {id, colorText(group->getBackgroundColor()), int(group->getLockMode())}};
    }
    case ItemKind::Note: {
        auto* note = static_cast<GraphicsTextItem*>(item);
        ItemRow row{QStringLiteral("items_notes"),
                    {QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("background_color"),
                     QStringLiteral("style"), QStringLiteral("fixed_size")},
                    {id, text(note->text()), colorText(note->getBackgroundColor()), int(note->getNoteStyle()),
                     streamed(note->getFixedSize())}};
        if (update) {
            row.columns.insert(2, QStringLiteral("text_color"));
            row.values.insert(2, QVariant(QMetaType::fromType<QString>()));
        }
        return row;
    }
    case ItemKind::Drawing: {
        auto* drawing = static_cast<GraphicsDrawItem*>(item);
        return ItemRow{QStringLiteral("items_drawings"),
                       {QStringLiteral("id"), QStringLiteral("strokes")},
                       {id, streamed(drawing->getStrokes())}};
    }
    case ItemKind::Plain:
        break;
    }
    return ItemRow();
}

// Whether the SQLite driver binds the value as NULL.
bool isVariantNull(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return value.toTime().isNull();
    case QMetaType::QDateTime:
        return value.toDateTime().isNull();
    case QMetaType::QUuid:
        return value.toUuid().isNull();
    default:
        return false;
    }
}

// --- reading rows back -------------------------------------------------------------

bool isMissing(const QSqlRecord& record, const QString& column)
{
    const int index = record.indexOf(column);
    return index < 0 || record.isNull(index) || !record.value(index).isValid();
}

QVariant columnValue(const QSqlRecord& record, const QString& column)
{
    const int index = record.indexOf(column);
    return index < 0 ? QVariant() : record.value(index);
}

// The text of a streamed value: a file may hold it as a blob of the same
// bytes.
QString streamedText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray());
    return value.toString();
}

template<typename T>
T streamedValue(const QVariant& column, const T& fallback)
{
    if (!column.isValid() || column.isNull())
        return fallback;
    const QVariant value = stringToQvariant(streamedText(column));
    if (!value.isValid() || !value.canConvert<T>())
        return fallback;
    return value.value<T>();
}

// A streamed value that reads but holds a NaN, an infinity or a number beyond
// any canvas counts as damaged, as one that does not read: it never reaches
// painting.
template<typename T, typename Check>
T soundValue(const QVariant& column, const T& fallback, Check sound)
{
    const T value = streamedValue<T>(column, fallback);
    return sound(value) ? value : fallback;
}

long long getId(const QSqlRecord& record, const QString& column)
{
    if (isMissing(record, column))
        return GraphicsItem::InvalidId;
    bool ok = false;
    const long long id = record.value(record.indexOf(column)).toLongLong(&ok);
    return ok ? id : 0;
}

QColor colorFromText(const QVariant& value)
{
    QColor color;
    const QString name = value.toString();
    if (!name.isEmpty())
        color = QColor::fromString(name);
    return color;
}

// One items row.
struct ItemData
{
    long long id = GraphicsItem::InvalidId;
    QString name;
    QTransform transform;
    BigRational orderValue;
    double z = -std::numeric_limits<double>::max();
    float opacity = 1.0f;
    long long parent = GraphicsItem::InvalidId;
    bool locked = false;
    QString comment;
};

ItemData readItemData(const QSqlRecord& record)
{
    ItemData data;
    data.id = getId(record, QStringLiteral("id"));
    data.name = columnValue(record, QStringLiteral("name")).toString();
    data.transform = soundValue(columnValue(record, QStringLiteral("transform")), QTransform(), isSoundTransform);
    data.orderValue = streamedValue<BigRational>(columnValue(record, QStringLiteral("sort_order")), BigRational());
    if (!isMissing(record, QStringLiteral("z"))) {
        const double z = columnValue(record, QStringLiteral("z")).toDouble();
        if (std::isfinite(z))
            data.z = z;
    }
    if (!isMissing(record, QStringLiteral("opacity"))) {
        const float opacity = columnValue(record, QStringLiteral("opacity")).toFloat();
        if (isSoundOpacity(opacity))
            data.opacity = opacity;
    }
    data.parent = getId(record, QStringLiteral("parent"));
    data.locked = columnValue(record, QStringLiteral("locked")).toBool();
    data.comment = columnValue(record, QStringLiteral("comment")).toString();
    return data;
}

// Everything getAllItems reads, taken out of the database before any item is
// made.
struct SceneRows
{
    QList<ItemData> items;
    QHash<long long, qsizetype> index; // item id to its position in items
    QList<QSqlRecord> kindRows[4];     // images, notes, drawings, groups
    long long largestItemId = 0;
    long long largestImageId = 0;
};

const ItemKind ReadKinds[4] = {ItemKind::Image, ItemKind::Note, ItemKind::Drawing, ItemKind::Group};

QSqlError readSceneRows(QSqlDatabase database, SceneRows& rows)
{
    QSqlError error = query(QStringLiteral("SELECT * FROM items ORDER BY items.parent, items.id"),
                            [&](QSqlQuery& result) {
                                while (result.next()) {
                                    rows.items.append(readItemData(result.record()));
                                    rows.index.insert(rows.items.last().id, rows.items.size() - 1);
                                }
                                return result.lastError();
                            },
                            database);
    for (int kind = 0; kind < 4 && !failed(error); ++kind) {
        const QString table = kindTable(ReadKinds[kind]);
        error = query(QStringLiteral("SELECT * FROM %0 INNER JOIN items on items.id = %0.id").arg(table),
                      [&](QSqlQuery& result) {
                          while (result.next())
                              rows.kindRows[kind].append(result.record());
                          return result.lastError();
                      },
                      database);
    }
    if (!failed(error)) {
        error = query(QStringLiteral("SELECT * FROM (SELECT max(id) FROM items), (SELECT max(id) FROM images)"),
                      [&](QSqlQuery& result) {
                          if (result.next()) {
                              rows.largestItemId = result.value(0).toLongLong();
                              rows.largestImageId = result.value(1).toLongLong();
                          }
                          return result.lastError();
                      },
                      database);
    }
    return error;
}

void setBaseProperties(const SceneRows& rows, GraphicsItem* item, const QSqlRecord& record)
{
    const long long id = getId(record, QStringLiteral("id"));
    item->setId(id);
    const qsizetype position = rows.index.value(id, -1);
    if (position < 0)
        return;
    const ItemData& data = rows.items.at(position);
    item->setName(data.name);
    item->setTransform(data.transform);
    item->setOrderValue(data.orderValue);
    item->setZValue(data.z);
    item->setItemOpacity(data.opacity);
    item->setLocked(data.locked);
    item->setComment(data.comment);
}

// The image transform and bounds of an items_images row, unless it holds
// "invalid" (none stored), and its render flags.
void setImageGeometry(GraphicsImageItem* item, const QSqlRecord& record)
{
    const QVariant imageTransform = columnValue(record, QStringLiteral("image_transform"));
    if (streamedText(imageTransform) != QLatin1String("invalid")) {
        item->setImageTransform(soundValue(imageTransform, QTransform(), isSoundTransform));
        item->setImageBounds(
            soundValue(columnValue(record, QStringLiteral("image_bounds")), QPainterPath(), isSoundPath));
    }
    item->setRenderFlags(GraphicsImageItem::RenderFlags(columnValue(record, QStringLiteral("flags")).toInt()));
}

// An image item for one row of items_images, or the error of its cache.
Result<GraphicsItem*> makeImageItem(const SceneRows& rows, const QSqlRecord& record)
{
    bool ok = false;
    long long imageId = columnValue(record, QStringLiteral("image")).toLongLong(&ok);
    if (!ok)
        imageId = 0;
    int playbackState = columnValue(record, QStringLiteral("playback_state")).toInt();
    if (playbackState < GraphicsImageItem::NoPlayback || playbackState > GraphicsImageItem::Playing)
        playbackState = GraphicsImageItem::NoPlayback;

    Result<ResourceHandle> handle{ResourceHandle()};
    if (playbackState != 0) {
        if (!MovieCache::instance)
            return Result<GraphicsItem*>(Error(Error::Failure, sqliterawerr, {QStringLiteral("No movie cache.")}));
        handle = MovieCache::instance->cacheMovie(imageId);
    } else {
        if (!ImageCache::instance)
            return Result<GraphicsItem*>(Error(Error::Failure, sqliterawerr, {QStringLiteral("No image cache.")}));
        handle = ImageCache::instance->cacheImage(imageId);
    }
    if (handle.isError())
        return Result<GraphicsItem*>(handle.error());
    // The caches answer an invalid id with a handle that carries the error.
    if (!handle.value().isValid() && handle.value().loadStatus().isError())
        return Result<GraphicsItem*>(handle.value().loadStatus());

    auto* item = new GraphicsImageItem(QString(), QPointF(0, 0));
    item->setImage(handle.value());
    setBaseProperties(rows, item, record);
    setImageGeometry(item, record);
    item->setPlaybackState(GraphicsImageItem::PlaybackState(playbackState));
    item->setCurrentFrame(columnValue(record, QStringLiteral("playback_frame")).toInt());
    const float speed = columnValue(record, QStringLiteral("playback_speed")).toFloat();
    if (std::isfinite(speed))
        item->setPlaybackSpeed(speed);
    return Result<GraphicsItem*>(item);
}

GraphicsItem* makeNoteItem(const SceneRows& rows, const QSqlRecord& record)
{
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    setBaseProperties(rows, note, record);
    note->setHtml(columnValue(record, QStringLiteral("text")).toString());
    const QColor textColor = colorFromText(columnValue(record, QStringLiteral("text_color")));
    if (textColor.isValid())
        note->setLegacyTextBaseColor(textColor);
    note->setBackgroundColor(colorFromText(columnValue(record, QStringLiteral("background_color"))));
    // A style the program does not know is a damaged value: the default.
    const int style = columnValue(record, QStringLiteral("style")).toInt();
    note->setNoteStyle(style == GraphicsTextItem::Compact ? GraphicsTextItem::Compact : GraphicsTextItem::Comfortable,
                       false);
    note->setFixedSize(soundValue(columnValue(record, QStringLiteral("fixed_size")), QSizeF(-1, -1), isSoundSize));
    return note;
}

GraphicsItem* makeDrawItem(const SceneRows& rows, const QSqlRecord& record)
{
    auto* drawing = new GraphicsDrawItem();
    setBaseProperties(rows, drawing, record);
    drawing->setStrokes(streamedValue<QList<GraphicsDrawItem::Stroke>>(
        columnValue(record, QStringLiteral("strokes")), QList<GraphicsDrawItem::Stroke>()));
    return drawing;
}

GraphicsItem* makeGroupItem(const SceneRows& rows, const QSqlRecord& record)
{
    auto* group = new GraphicsGroupItem();
    setBaseProperties(rows, group, record);
    group->setBackgroundColor(colorFromText(columnValue(record, QStringLiteral("background_color"))));
    if (!isMissing(record, QStringLiteral("lock_mode")))
        group->setLockMode(GraphicsGroupItem::LockMode(columnValue(record, QStringLiteral("lock_mode")).toInt()));
    return group;
}

void appendWithDescendants(GraphicsItem* item, QList<GraphicsItem*>& ordered)
{
    ordered.append(item);
    for (GraphicsItem* child : item->childItems(false)) {
        if (child)
            appendWithDescendants(child, ordered);
    }
}

QList<GraphicsItem*> setParentsAndSort(const QList<ItemData>& items, QHash<long long, GraphicsItem*> table)
{
    for (const ItemData& data : items) {
        GraphicsItem* item = table.value(data.id);
        GraphicsItem* parent = table.value(data.parent);
        // A row that names itself, or a descendant, as its parent would close a
        // loop that no item can be drawn in: it stays top-level.
        if (item && parent && parent != item && !parent->childOf(item))
            item->setParentItem(parent);
    }
    QList<GraphicsItem*> ordered;
    ordered.reserve(table.size());
    for (const ItemData& data : items) {
        GraphicsItem* item = table.take(data.id);
        if (item && !item->parentItem())
            appendWithDescendants(item, ordered);
    }
    // Items whose base row is missing, and children already placed, are
    // left; only those not yet placed are appended.
    const QSet<GraphicsItem*> placed(ordered.cbegin(), ordered.cend());
    for (GraphicsItem* item : std::as_const(table)) {
        if (!placed.contains(item) && !item->parentItem())
            appendWithDescendants(item, ordered);
    }
    return ordered;
}

Result<QList<GraphicsItem*>> buildSceneItems(const SceneRows& rows)
{
    QHash<long long, GraphicsItem*> table;
    QList<GraphicsItem*> created;
    bool armed = true;
    struct DeleteUnlessDismissed
    {
        bool& armed;
        QList<GraphicsItem*>& created;
        ~DeleteUnlessDismissed()
        {
            if (armed)
                qDeleteAll(created);
        }
    } guard{armed, created};

    for (int kind = 0; kind < 4; ++kind) {
        for (const QSqlRecord& record : rows.kindRows[kind]) {
            GraphicsItem* item = nullptr;
            switch (ReadKinds[kind]) {
            case ItemKind::Image: {
                Result<GraphicsItem*> made = makeImageItem(rows, record);
                if (made.isError())
                    return Result<QList<GraphicsItem*>>(made.error());
                item = made.value();
                break;
            }
            case ItemKind::Group:
                item = makeGroupItem(rows, record);
                break;
            case ItemKind::Note:
                item = makeNoteItem(rows, record);
                break;
            case ItemKind::Drawing:
                item = makeDrawItem(rows, record);
                break;
            case ItemKind::Plain:
                break;
            }
            if (!item)
                continue;
            created.append(item);
            table.insert(item->getId(), item);
        }
    }
    QList<GraphicsItem*> ordered = setParentsAndSort(rows.items, table);
    // An item that lost its table entry to a later row with the same id is
    // in no list: it goes, rather than leak.
    const QSet<GraphicsItem*> kept(ordered.cbegin(), ordered.cend());
    for (GraphicsItem* item : std::as_const(created)) {
        if (!kept.contains(item))
            delete item;
    }
    armed = false;
    return Result<QList<GraphicsItem*>>(ordered);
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
        for (const QString& path : {filePath + QStringLiteral("-journal"), filePath}) {
            QFile file(path);
            if (file.exists() && !file.remove()) {
                OV_LOG_FAILURE_WARNING(
                    QStringLiteral("Failed to discard autosave '%0': %1").arg(path, file.errorString()));
            }
        }
    }
    filePath.clear();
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
    if (mode == AccessMode::Write)
        locks.databaseLock.lockForWrite();
    else
        locks.databaseLock.lockForRead();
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
            const bool needsSetUp = forceInit || filePath.isEmpty() || !QFile::exists(filePath);
            if (needsSetUp)
                getFilePath();
            database.setDatabaseName(filePath);
            if (!database.open())
                error = database.lastError();
            if (!failed(error))
                error = hardenConnection(database);
            if (!failed(error))
                error = query(QStringLiteral("PRAGMA journal_mode = DELETE"), database);
            if (!failed(error))
                error = query(QStringLiteral("PRAGMA synchronous = EXTRA"), database);
            if (!failed(error) && needsSetUp)
                error = migrateDb(database, DBType::Disk);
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
    if (modes.testFlag(AccessMode::Write)) {
        diskLocks.writeAccessLock.lockForWrite();
        memoryLocks.writeAccessLock.lockForWrite();
    }
    if (modes.testFlag(AccessMode::Read)) {
        diskLocks.accessLock.lockForWrite();
        memoryLocks.accessLock.lockForWrite();
    }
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
    if (disk.result.isError())
        return disk.result;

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

// --- image rows ---------------------------------------------------------------------

Result<long long> SceneSerializerSqlite::storeImage(const ImageData& imageData)
{
    OV_ASSERT(imageData.size.isValid(), QStringLiteral("When storing a image in the db a size must be set."));

    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError())
        return errorResult<long long>(disk.result);

    const bool linked = imageData.sourceType != 0;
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
        checksum = imageData.checksum.isEmpty() ? hashData(imageData.data) : imageData.checksum;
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

// --- item rows ----------------------------------------------------------------------

Result<long long> SceneSerializerSqlite::storeItem(GraphicsItem* item, long long requestedId)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return errorResult<long long>(memory.result);

    // The write handle holds the in-memory databases alone, so no other
    // writer takes an id between the read and the advance.
    long long id = requestedId;
    if (requestedId < 0) {
        id = nextItemId.fetch_add(1);
    } else {
        long long next = nextItemId.load();
        while (requestedId >= next && !nextItemId.compare_exchange_weak(next, requestedId + 1)) {
        }
    }

    const ItemRow base = baseItemRow(item, id);
    QSqlError error = query(makeInsertQueryString(base.table, base.columns), base.values, memory.database);
    if (!failed(error)) {
        const ItemRow kind = kindItemRow(item, id, false);
        if (!kind.table.isEmpty())
            error = query(makeInsertQueryString(kind.table, kind.columns), kind.values, memory.database);
    }
    if (failed(error))
        return errorResult<long long>(sqliteErrorToResult(error, memory.database.databaseName()));

    const Result<EmptyResultType> committed = memory.commit();
    if (committed.isError())
        return errorResult<long long>(committed);
    return Result<long long>(id);
}

Result<EmptyResultType> SceneSerializerSqlite::updateItem(GraphicsItem* item)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;

    const long long id = item->getId();
    for (ItemRow row : {baseItemRow(item, id), kindItemRow(item, id, true)}) {
        if (row.table.isEmpty())
            continue;
        // The key goes first in an upsert, then the columns; a live row is
        // never marked deleted.
        row.columns.removeFirst();
        row.columns.append(QStringLiteral("deleted"));
        row.values.append(0);
        const QSqlError error =
            query(makeUpsertQueryString(row.table, QStringLiteral("id"), row.columns), row.values, memory.database);
        if (failed(error))
            return sqliteErrorToResult(error, memory.database.databaseName());
    }
    return memory.commit();
}

Result<EmptyResultType> SceneSerializerSqlite::removeItem(GraphicsItem* item)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;

    const QList<QVariant> values{item->getId(), 1};
    for (const QString& table : {QStringLiteral("items"), kindTable(item)}) {
        if (table.isEmpty())
            continue;
        const QSqlError error = query(makeUpsertQueryString(table, QStringLiteral("id"), {QStringLiteral("deleted")}),
                                      values, memory.database);
        if (failed(error))
            return sqliteErrorToResult(error, memory.database.databaseName());
    }
    return memory.commit();
}

Result<EmptyResultType> SceneSerializerSqlite::updateItemAttributes(GraphicsItem* item, QList<QString> attributeNames,
                                                                    QList<QVariant> values)
{
    OV_ASSERT(attributeNames.size() == values.size(),
              QStringLiteral("Every attribute name needs one value: %0 names, %1 values.")
                  .arg(attributeNames.size())
                  .arg(values.size()));
    const qsizetype common = qMin(attributeNames.size(), values.size());
    values.resize(common);

    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;

    const long long id = item->getId();
    // Each name is written once, into items when it has such a column, else
    // into the kind table; what is left over matched nothing.
    const auto writeTable = [&](const QString& table) -> Result<EmptyResultType> {
        QList<QString> columns;
        QList<QVariant> bound{id};
        const auto definition = TableDefinitions.constFind(table);
        if (definition == TableDefinitions.cend())
            return Result<EmptyResultType>();
        for (auto column = definition->cbegin(); column != definition->cend(); ++column) {
            if (attributeNames.isEmpty() || values.isEmpty())
                break;
            // The key is not an attribute; memory-only columns never match.
            if (column.key() == QLatin1String("id"))
                continue;
            const qsizetype index = attributeNames.indexOf(column.key());
            if (index < 0 || index >= values.size())
                continue;
            QVariant var = values.at(index);
            if (var.typeId() == QMetaType::QString && var.toString().isEmpty())
                var = QVariant(QStringLiteral(""));
            OV_ASSERT(!isVariantNull(var),
                      QStringLiteral("Trying to store NULL value to '%0', this will not work since the flush sorts "
                                     "out NULL values.")
                          .arg(column.key()));
            columns.append(column.key());
            bound.append(var);
            attributeNames.removeAt(index);
            values.removeAt(index);
        }
        if (columns.isEmpty())
            return Result<EmptyResultType>();
        const QSqlError error =
            query(makeUpsertQueryString(table, QStringLiteral("id"), columns), bound, memory.database);
        if (failed(error))
            return sqliteErrorToResult(error, memory.database.databaseName());
        return Result<EmptyResultType>();
    };

    Result<EmptyResultType> result = writeTable(QStringLiteral("items"));
    if (result.isError())
        return result;
    const QString kind = kindTable(item);
    if (!kind.isEmpty()) {
        result = writeTable(kind);
        if (result.isError())
            return result;
    }
    result = memory.commit();
    if (result.isError())
        return result;
    OV_ASSERT(attributeNames.isEmpty(),
              QStringLiteral("Not all given attribute names was found in the database! Missing attributes: '%0'")
                  .arg(attributeNames.join(QStringLiteral("', '"))));
    return Result<EmptyResultType>();
}

// --- reading the scene back -----------------------------------------------------------

Result<QList<GraphicsItem*>> SceneSerializerSqlite::getAllItems()
{
    // The rows are read first and the items built after the connection is
    // released: building an image item asks the image caches for a handle,
    // and a cache that ends an image calls removeImage under its own lock,
    // so the store must hold none of its locks while it calls a cache.
    SceneRows rows;
    {
        DBConnectionHandle disk = getConnection(AccessMode::Read);
        if (disk.result.isError())
            return Result<QList<GraphicsItem*>>(disk.result.error());
        const Result<EmptyResultType> read =
            sqliteErrorToResult(readSceneRows(disk.database, rows), disk.database.databaseName());
        if (read.isError())
            return Result<QList<GraphicsItem*>>(read.error());
        const Result<EmptyResultType> committed = disk.commit();
        if (committed.isError())
            return Result<QList<GraphicsItem*>>(committed.error());
    }

    // Ids below 0 mean "no item" throughout the program: a row that has one
    // is a damaged record, not an item.
    for (const ItemData& item : std::as_const(rows.items)) {
        if (item.id < 0)
            return Result<QList<GraphicsItem*>>(Error(dbiderr, {QString::number(item.id)}));
    }

    Result<QList<GraphicsItem*>> built = buildSceneItems(rows);
    if (built.isError())
        return built;
    // Only a complete read sets the counters.
    nextItemId.exchange(rows.largestItemId + 1);
    nextImageId.exchange(rows.largestImageId + 1);
    return built;
}

// --- saved state and file metadata ----------------------------------------------------

Result<EmptyResultType> SceneSerializerSqlite::storeMetadataValue(const QString& column, const QVariant& value,
                                                                  QString* remembered)
{
    DBConnectionHandle disk = getConnection(AccessMode::Write);
    if (disk.result.isError())
        return disk.result;
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"), {column}), {0, value},
              disk.database);
    if (failed(error))
        return sqliteErrorToResult(error, disk.database.databaseName());
    if (remembered) {
        QWriteLocker locker(&pathCacheLock);
        *remembered = value.toString();
    }
    return disk.commit();
}

Result<QString> SceneSerializerSqlite::readMetadataText(const QString& column, const QString* remembered)
{
    {
        QReadLocker locker(&pathCacheLock);
        if (!remembered->isEmpty())
            return Result<QString>(*remembered);
    }
    DBConnectionHandle disk = getConnection(AccessMode::Read);
    if (disk.result.isError())
        return Result<QString>(disk.result.error());
    QString text;
    const QSqlError error = query(QStringLiteral("SELECT %0 FROM metadata where id=?").arg(column),
                                  [&](QSqlQuery& rows) {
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
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("metadata"), QStringLiteral("id"),
                                    {QStringLiteral("application_version"), QStringLiteral("saved")}),
              {0, QStringLiteral("2.0.3"), saved}, handle.database);
    if (failed(error))
        return sqliteErrorToResult(error, handle.database.databaseName());
    return handle.commit();
}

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
    DBConnectionHandle memory = getConnection(DBType::Memory, AccessMode::Write, nullptr, false);
    if (memory.result.isError())
        return memory.result;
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
            if (!rows.next())
                return rows.lastError();
            const QSqlRecord record = rows.record();
            const QRectF sceneRect =
                stringToQvariant(streamedText(record.value(QStringLiteral("scene_rect")))).toRectF();
            state.sceneRect = isSoundRect(sceneRect) ? sceneRect : QRectF();
            state.viewTransform =
                soundValue(record.value(QStringLiteral("view_transform")), QTransform(), isSoundTransform);
            state.horizontalScroll = record.value(QStringLiteral("horizontal_scroll")).toInt();
            state.verticalScroll = record.value(QStringLiteral("vertical_scroll")).toInt();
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

// The first column of the first row as an integer, fallback when no row
// comes back.
QSqlError readInteger(const QString& statement, QSqlDatabase database, qint64& value, qint64 fallback, bool quiet)
{
    value = fallback;
    return query(
        statement,
        [&](QSqlQuery& rows) {
            if (rows.next())
                value = rows.value(0).toLongLong();
            return QSqlError();
        },
        database, quiet);
}

// SQL function toBigRational(n): the value text of the whole number n as an
// order value, so that ranks computed by SQLite can be stored as order values.
void toBigRational(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1) {
        sqlite3_result_null(context);
        return;
    }
    const int number = sqlite3_value_int(argv[0]);
    const QString text = qvariantToString(QVariant::fromValue(BigRational(number)));
    // The text may hold NUL characters: its length goes with it.
    sqlite3_result_text16(context, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

BigRational orderValueFromText(int length, const void* bytes)
{
    const QString text = QString::fromUtf8(static_cast<const char*>(bytes), qMax(0, length));
    const QVariant value = stringToQvariant(text);
    // Anything that is not an order value sorts as zero.
    if (!value.isValid() || value.metaType() != QMetaType::fromType<BigRational>())
        return BigRational();
    return value.value<BigRational>();
}

// Collation collateBigRational: orders value texts of order values by value.
int collateBigRational(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    const BigRational first = orderValueFromText(lengthA, a);
    const BigRational second = orderValueFromText(lengthB, b);
    if (first == second)
        return 0;
    return first < second ? -1 : 1;
}

// Free space beyond which a clean-up rebuilds the file.
constexpr qint64 CompactionThreshold = 52428800;

} // namespace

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
    error = readInteger(QStringLiteral("PRAGMA user_version"), connection.database, userVersion, -1, quiet);
    if (failed(error))
        return errorResult<FileInfo>(sqliteErrorToResult(error, path));
    info.userVersion = int(userVersion);
    if (info.userVersion < 0) {
        const QString number = QString::number(info.userVersion);
        info = FileInfo();
        return Result<FileInfo>(info, Error(vererror, {number, path}));
    }

    bool hasItem = false;
    error = query(QStringLiteral("SELECT id FROM items LIMIT 1"),
                  [&](QSqlQuery& rows) {
                      hasItem = rows.next();
                      return QSqlError();
                  },
                  connection.database, quiet);
    if (failed(error))
        return errorResult<FileInfo>(sqliteErrorToResult(error, path));
    info.empty = !hasItem;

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

Result<EmptyResultType> SceneSerializerSqlite::cleanupFile(QString path, std::function<void(const QString&)> progress)
{
    // Runs in autocommit mode: every finished step stays in the file even
    // when a later one fails.
    EditorDBConnection connection(path);
    QSqlError error = connection.open();
    if (failed(error))
        return sqliteErrorToResult(error, path);
    QSqlDatabase& database = connection.database;

    // Orphans. The images go last, so that images shown only by removed
    // image rows go too. A failure here is logged and harms nothing else.
    const QString items = QStringLiteral("items");
    const QString id = QStringLiteral("id");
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

    error = query(QStringLiteral("UPDATE items SET z = new_z FROM(SELECT id AS id2, row_number() OVER(ORDER BY z) AS "
                                 "new_z FROM items) WHERE id2 == id"),
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    // Order values are streamed text that only this program can compare:
    // the connection gets the means to compute and compare them. A failed
    // registration shows as the failure of the statement that needs it.
    sqlite3_initialize();
    if (sqlite3* handle = getSqliteHandle(&database)) {
        sqlite3_create_function(handle, "toBigRational", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                &toBigRational, nullptr, nullptr);
        sqlite3_create_collation(handle, "collateBigRational", SQLITE_UTF8, nullptr, &collateBigRational);
    }
    error = query(QStringLiteral("UPDATE items SET sort_order = toBigRational(new_order) FROM(SELECT id AS id2, "
                                 "row_number() OVER(PARTITION by parent ORDER BY sort_order COLLATE "
                                 "collateBigRational) AS new_order FROM items) WHERE id2 == id"),
                  database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    error = query(QStringLiteral("PRAGMA optimize"), database);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    qint64 pageSize = 0;
    error = readInteger(QStringLiteral("PRAGMA page_size"), database, pageSize, 4096, false);
    if (failed(error))
        return sqliteErrorToResult(error, path);
    qint64 freePages = 0;
    error = readInteger(QStringLiteral("PRAGMA freelist_count"), database, freePages, 0, false);
    if (failed(error))
        return sqliteErrorToResult(error, path);

    if (pageSize * freePages > CompactionThreshold) {
        if (progress)
            progress(tr("Optimizing save file"));
        error = query(QStringLiteral("PRAGMA auto_vacuum = 1"), database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
        error = query(QStringLiteral("VACUUM"), database);
        if (failed(error))
            return sqliteErrorToResult(error, path);
    }
    return Result<EmptyResultType>();
}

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

// Whether a text field of a loose record can be where its image came from:
// an absolute path, or an address with a scheme and a host (or a file
// address). Guessing addresses from bare words would take a format name, a
// checksum or a colour for a web host and name the item after it.
bool namesImageSource(const QString& text)
{
    if (QDir::isAbsolutePath(text))
        return true;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && (!url.host().isEmpty() || url.isLocalFile());
}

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
        if (namesImageSource(text)) {
            found.source = text;
            sourceFound = true;
        }
    }
    return found;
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
        setImageGeometry(item.get(), record);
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
        std::unique_ptr<GraphicsItem> note(makeNoteItem(noRows, record));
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
    bool exists = false;
    query(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='lost_and_found'"),
          [&](QSqlQuery& rows) {
              exists = rows.next() && !rows.value(0).toString().isEmpty();
              return rows.lastError();
          },
          database);
    if (!exists)
        return;

    const QString restoring = tr("Attempting to recover images");
    // One record at a time: the records hold the image bytes of the whole
    // damaged file.
    QList<QVariant> rowids;
    query(QStringLiteral("SELECT rowid FROM lost_and_found"),
          [&](QSqlQuery& rows) {
              while (rows.next())
                  rowids.append(rows.value(0));
              return rows.lastError();
          },
          database);
    const int total = int(rowids.size());
    int number = 0;
    for (const QVariant& rowid : std::as_const(rowids)) {
        QSqlRecord record;
        query(QStringLiteral("SELECT * FROM lost_and_found WHERE rowid=?"),
              [&](QSqlQuery& rows) {
                  if (rows.next())
                      record = rows.record();
                  return rows.lastError();
              },
              {rowid}, database);

        long long itemId = GraphicsItem::InvalidId;
        const LooseImage found = looseImage(record);
        if (!found.data.isNull()) {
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
        if (progress) {
            ++number;
            const RecoverStepType type =
                itemId != GraphicsItem::InvalidId ? RecoverStepType::FoundItem : RecoverStepType::Scan;
            if (!progress(number, total, itemId, type, restoring))
                break;
        }
    }
    query(QStringLiteral("DROP TABLE lost_and_found"), database);
}
