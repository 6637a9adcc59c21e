// Item rows: writing items and their kind rows, and reading the whole scene
// back into items.

#include "app/store/sceneserializersqlite.h"
#include "app/store/sceneserializersqliteutils.h"

#include "app/store/sqlqueryutils.h"
#include "app/store/tabledefinitions.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/numberchecks.h"
#include "framework/core/ovassert.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cmath>

using namespace sqlitestore;

namespace {

// --- item rows and their values ---------------------------------------------------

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

ItemData readItemData(const Row& row)
{
    ItemData data;
    data.id = getId(row, QStringLiteral("id"));
    data.name = columnValue(row, QStringLiteral("name")).toString();
    data.transform = soundValue(columnValue(row, QStringLiteral("transform")), QTransform(), isSoundTransform);
    data.orderValue = streamedValue<BigRational>(columnValue(row, QStringLiteral("sort_order")), BigRational());
    if (!isMissing(row, QStringLiteral("z"))) {
        const double z = columnValue(row, QStringLiteral("z")).toDouble();
        if (std::isfinite(z))
            data.z = z;
    }
    if (!isMissing(row, QStringLiteral("opacity"))) {
        const float opacity = columnValue(row, QStringLiteral("opacity")).toFloat();
        if (isSoundOpacity(opacity))
            data.opacity = opacity;
    }
    data.parent = getId(row, QStringLiteral("parent"));
    data.locked = columnValue(row, QStringLiteral("locked")).toBool();
    data.comment = columnValue(row, QStringLiteral("comment")).toString();
    return data;
}

const ItemKind ReadKinds[4] = {ItemKind::Image, ItemKind::Note, ItemKind::Drawing, ItemKind::Group};

QSqlError readSceneRows(QSqlDatabase database, SceneRows& rows)
{
    QSqlError error = query(QStringLiteral("SELECT * FROM items ORDER BY items.parent, items.id"),
                            [&](QSqlQuery& result) {
                                // One row buffer serves every row.
                                Row row{rowColumns(result), {}};
                                while (result.next()) {
                                    readRow(result, row);
                                    rows.items.append(readItemData(row));
                                    rows.index.insert(rows.items.last().id, rows.items.size() - 1);
                                }
                                return result.lastError();
                            },
                            database);
    for (int kind = 0; kind < 4 && !failed(error); ++kind) {
        const QString table = kindTable(ReadKinds[kind]);
        // The kind's own columns only: the join keeps out rows with no
        // items row, whose columns were read above and would be copied
        // here for every item.
        error = query(QStringLiteral("SELECT %0.* FROM %0 INNER JOIN items on items.id = %0.id").arg(table),
                      [&](QSqlQuery& result) {
                          const std::shared_ptr<const RowColumns> columns = rowColumns(result);
                          while (result.next()) {
                              Row row{columns, {}};
                              readRow(result, row);
                              rows.kindRows[kind].append(std::move(row));
                          }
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

// An image item for one row of items_images, or the error of its cache.
Result<GraphicsItem*> makeImageItem(const SceneRows& rows, const Row& row, StreamedTexts& seen)
{
    bool ok = false;
    long long imageId = columnValue(row, QStringLiteral("image")).toLongLong(&ok);
    if (!ok)
        imageId = 0;
    int playbackState = columnValue(row, QStringLiteral("playback_state")).toInt();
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
    setBaseProperties(rows, item, row);
    setImageGeometry(item, row, &seen);
    item->setPlaybackState(GraphicsImageItem::PlaybackState(playbackState));
    item->setCurrentFrame(columnValue(row, QStringLiteral("playback_frame")).toInt());
    const float speed = columnValue(row, QStringLiteral("playback_speed")).toFloat();
    if (std::isfinite(speed))
        item->setPlaybackSpeed(speed);
    return Result<GraphicsItem*>(item);
}

GraphicsItem* makeDrawItem(const SceneRows& rows, const Row& row)
{
    auto* drawing = new GraphicsDrawItem();
    setBaseProperties(rows, drawing, row);
    drawing->setStrokes(streamedValue<QList<GraphicsDrawItem::Stroke>>(
        columnValue(row, QStringLiteral("strokes")), QList<GraphicsDrawItem::Stroke>()));
    return drawing;
}

GraphicsItem* makeGroupItem(const SceneRows& rows, const Row& row)
{
    auto* group = new GraphicsGroupItem();
    setBaseProperties(rows, group, row);
    group->setBackgroundColor(colorFromText(columnValue(row, QStringLiteral("background_color"))));
    if (!isMissing(row, QStringLiteral("lock_mode")))
        group->setLockMode(GraphicsGroupItem::LockMode(columnValue(row, QStringLiteral("lock_mode")).toInt()));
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
    StreamedTexts seen;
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
        for (const Row& row : rows.kindRows[kind]) {
            GraphicsItem* item = nullptr;
            switch (ReadKinds[kind]) {
            case ItemKind::Image: {
                Result<GraphicsItem*> made = makeImageItem(rows, row, seen);
                if (made.isError())
                    return Result<QList<GraphicsItem*>>(made.error());
                item = made.value();
                break;
            }
            case ItemKind::Group:
                item = makeGroupItem(rows, row);
                break;
            case ItemKind::Note:
                item = makeNoteItem(rows, row);
                break;
            case ItemKind::Drawing:
                item = makeDrawItem(rows, row);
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

namespace {

// The rows of one item marked removed.
QSqlError writeRemoval(GraphicsItem* item, PreparedStatements& statements)
{
    const QList<QVariant> values{item->getId(), 1};
    for (const QString& table : {QStringLiteral("items"), kindTable(item)}) {
        if (table.isEmpty())
            continue;
        const QSqlError error =
            statements.run(makeUpsertQueryString(table, QStringLiteral("id"), {QStringLiteral("deleted")}), values);
        if (failed(error))
            return error;
    }
    return QSqlError();
}

// The named columns of one item's rows. Each name is written once, into items
// when it has such a column, else into the kind table; what is left over in
// attributeNames matched nothing.
QSqlError writeAttributes(GraphicsItem* item, QList<QString>& attributeNames, QList<QVariant> values,
                          PreparedStatements& statements)
{
    OV_ASSERT(attributeNames.size() == values.size(),
              QStringLiteral("Every attribute name needs one value: %0 names, %1 values.")
                  .arg(attributeNames.size())
                  .arg(values.size()));
    const qsizetype common = qMin(attributeNames.size(), values.size());
    values.resize(common);

    const long long id = item->getId();
    const auto writeTable = [&](const QString& table) -> QSqlError {
        QList<QString> columns;
        QList<QVariant> bound{id};
        const auto definition = TableDefinitions.constFind(table);
        if (definition == TableDefinitions.cend())
            return QSqlError();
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
            return QSqlError();
        return statements.run(makeUpsertQueryString(table, QStringLiteral("id"), columns), bound);
    };

    QSqlError error = writeTable(QStringLiteral("items"));
    if (failed(error))
        return error;
    const QString kind = kindTable(item);
    if (!kind.isEmpty())
        error = writeTable(kind);
    return error;
}

void assertAllAttributesFound(const QList<QString>& attributeNames)
{
    OV_ASSERT(attributeNames.isEmpty(),
              QStringLiteral("Not all given attribute names was found in the database! Missing attributes: '%0'")
                  .arg(attributeNames.join(QStringLiteral("', '"))));
}

} // namespace

Result<EmptyResultType> SceneSerializerSqlite::removeItem(GraphicsItem* item)
{
    return removeItems({item});
}

Result<EmptyResultType> SceneSerializerSqlite::removeItems(const QList<GraphicsItem*>& items)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;

    // One statement per table for the whole batch, not one per row.
    PreparedStatements statements(memory.database);
    for (GraphicsItem* item : items) {
        const QSqlError error = writeRemoval(item, statements);
        if (failed(error))
            return sqliteErrorToResult(error, memory.database.databaseName());
    }
    return memory.commit();
}

Result<EmptyResultType> SceneSerializerSqlite::updateItemAttributes(GraphicsItem* item, QList<QString> attributeNames,
                                                                    QList<QVariant> values)
{
    return updateItemsAttributes({item}, attributeNames, [&values](GraphicsItem*) { return values; });
}

Result<EmptyResultType> SceneSerializerSqlite::updateItemsAttributes(
    const QList<GraphicsItem*>& items, const QList<QString>& attributes,
    const std::function<QList<QVariant>(GraphicsItem*)>& valuesOf)
{
    DBConnectionHandle memory = getMemConnection(AccessMode::Write);
    if (memory.result.isError())
        return memory.result;

    // The items share their columns, so a batch prepares one statement per
    // table (items, and each kind's table) rather than one per row.
    PreparedStatements statements(memory.database);
    QList<QList<QString>> unmatched;
    for (GraphicsItem* item : items) {
        QList<QString> attributeNames = attributes;
        const QSqlError error = writeAttributes(item, attributeNames, valuesOf(item), statements);
        if (failed(error))
            return sqliteErrorToResult(error, memory.database.databaseName());
        if (!attributeNames.isEmpty())
            unmatched.append(attributeNames);
    }
    const Result<EmptyResultType> result = memory.commit();
    if (result.isError())
        return result;
    for (const QList<QString>& names : std::as_const(unmatched))
        assertAllAttributesFound(names);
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
