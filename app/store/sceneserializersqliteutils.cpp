// What the parts of SceneSerializerSqlite share: error codes, reading row
// values back, and the items that both a loaded scene and a recovered one are
// made from.

#include "app/store/sceneserializersqliteutils.h"

#include "app/store/sqlqueryutils.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "framework/core/numberchecks.h"

#include <QColor>
#include <QPainterPath>
#include <QSqlQuery>
#include <QSqlRecord>

namespace sqlitestore {

// The driver's own text, shown as it is.
const Error::Code sqliterawerr = Error::_registerErrorMessage("sqliterawerr", TrString(QString(), QStringLiteral("%0")));

const Error::Code dbiderr = Error::_registerErrorMessage(
    "dbiderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("The scene file holds an item with the invalid id %0.")));

bool failed(const QSqlError& error)
{
    return error.type() != QSqlError::NoError;
}

// --- reading rows back -------------------------------------------------------------

RowColumns::RowColumns(const QSqlRecord& header)
    : columnCount(header.count())
{
    positions.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        const QString name = header.fieldName(i).toLower();
        if (!positions.contains(name))
            positions.insert(name, i);
    }
}

int RowColumns::indexOf(const QString& column) const
{
    // The program names its columns in lower case: only another spelling
    // pays for a copy.
    return positions.value(column.isLower() ? column : column.toLower(), -1);
}

std::shared_ptr<const RowColumns> rowColumns(const QSqlQuery& result)
{
    return std::make_shared<const RowColumns>(result.record());
}

void readRow(const QSqlQuery& result, Row& row)
{
    const int count = row.columns ? row.columns->count() : 0;
    row.values.resize(count);
    for (int i = 0; i < count; ++i)
        row.values[i] = result.value(i);
}

Row rowFromRecord(const QSqlRecord& record)
{
    Row row{std::make_shared<const RowColumns>(record), {}};
    row.values.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        row.values.append(record.value(i));
    return row;
}

bool isMissing(const Row& row, const QString& column)
{
    const int index = row.columns ? row.columns->indexOf(column) : -1;
    if (index < 0 || index >= row.values.size())
        return true;
    const QVariant& value = row.values.at(index);
    return value.isNull() || !value.isValid();
}

QVariant columnValue(const Row& row, const QString& column)
{
    const int index = row.columns ? row.columns->indexOf(column) : -1;
    return index < 0 || index >= row.values.size() ? QVariant() : row.values.at(index);
}

// The text of a streamed value: a file may hold it as a blob of the same
// bytes.
QString streamedText(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(value.toByteArray());
    return value.toString();
}

long long getId(const Row& row, const QString& column)
{
    if (isMissing(row, column))
        return GraphicsItem::InvalidId;
    bool ok = false;
    const long long id = columnValue(row, column).toLongLong(&ok);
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

void setBaseProperties(const SceneRows& rows, GraphicsItem* item, const Row& row)
{
    const long long id = getId(row, QStringLiteral("id"));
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

QVariant StreamedTexts::read(const QVariant& column)
{
    const QString text = streamedText(column);
    const auto known = values.constFind(text);
    if (known != values.cend())
        return known.value();
    const QVariant value = stringToQvariant(text);
    if (values.size() >= Limit)
        values.clear();
    values.insert(text, value);
    return value;
}

namespace {

// What streamedValue and soundValue make of a value already read.
template<typename T, typename Check>
T soundReadValue(const QVariant& column, const QVariant& value, const T& fallback, Check sound)
{
    if (!column.isValid() || column.isNull() || !value.isValid() || !value.canConvert<T>())
        return fallback;
    const T read = value.value<T>();
    return sound(read) ? read : fallback;
}

} // namespace

// The image transform and bounds of an items_images row, unless it holds
// "invalid" (none stored), and its render flags.
void setImageGeometry(GraphicsImageItem* item, const Row& row, StreamedTexts* seen)
{
    const QVariant imageTransform = columnValue(row, QStringLiteral("image_transform"));
    if (streamedText(imageTransform) != QLatin1String("invalid")) {
        const QVariant imageBounds = columnValue(row, QStringLiteral("image_bounds"));
        if (seen) {
            item->setImageTransform(
                soundReadValue(imageTransform, seen->read(imageTransform), QTransform(), isSoundTransform));
            item->setImageBounds(soundReadValue(imageBounds, seen->read(imageBounds), QPainterPath(), isSoundPath));
        } else {
            item->setImageTransform(soundValue(imageTransform, QTransform(), isSoundTransform));
            item->setImageBounds(soundValue(imageBounds, QPainterPath(), isSoundPath));
        }
    }
    item->setRenderFlags(GraphicsImageItem::RenderFlags(columnValue(row, QStringLiteral("flags")).toInt()));
}

GraphicsItem* makeNoteItem(const SceneRows& rows, const Row& row)
{
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    setBaseProperties(rows, note, row);
    note->setHtml(columnValue(row, QStringLiteral("text")).toString());
    const QColor textColor = colorFromText(columnValue(row, QStringLiteral("text_color")));
    if (textColor.isValid())
        note->setLegacyTextBaseColor(textColor);
    note->setBackgroundColor(colorFromText(columnValue(row, QStringLiteral("background_color"))));
    // A style the program does not know is a damaged value: the default.
    const int style = columnValue(row, QStringLiteral("style")).toInt();
    note->setNoteStyle(style == GraphicsTextItem::Compact ? GraphicsTextItem::Compact : GraphicsTextItem::Comfortable,
                       false);
    note->setFixedSize(soundValue(columnValue(row, QStringLiteral("fixed_size")), QSizeF(-1, -1), isSoundSize));
    return note;
}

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

} // namespace sqlitestore
