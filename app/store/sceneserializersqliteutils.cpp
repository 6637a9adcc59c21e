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

const BigRational& OrderValueTexts::value(int length, const void* bytes)
{
    const QByteArray key = QByteArray::fromRawData(static_cast<const char*>(bytes), qMax(0, length));
    const auto known = values.constFind(key);
    if (known != values.cend())
        return known.value();
    ++readCount;
    const QVariant read = stringToQvariant(QString::fromUtf8(key.constData(), key.size()));
    BigRational value;
    if (read.isValid() && read.metaType() == QMetaType::fromType<BigRational>())
        value = read.value<BigRational>();
    // The key is copied: SQLite owns the bytes only for this call.
    return values.insert(QByteArray(key.constData(), key.size()), value).value();
}

int OrderValueTexts::compare(int lengthA, const void* a, int lengthB, const void* b)
{
    // A copy: reading the second text may grow the table and move the first.
    const BigRational first = value(lengthA, a);
    const BigRational& second = value(lengthB, b);
    if (first == second)
        return 0;
    return first < second ? -1 : 1;
}

} // namespace sqlitestore
