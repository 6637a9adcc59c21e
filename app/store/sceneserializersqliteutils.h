#pragma once

// Private to app/store: what the .cpp files of SceneSerializerSqlite share.

#include "app/scene/graphicsitem.h"
#include "app/store/sqlqueryutils.h"
#include "framework/core/error.h"
#include "framework/core/result.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QTransform>
#include <QVariant>

#include <limits>
#include <memory>

class GraphicsImageItem;

namespace sqlitestore {

extern const Error::Code sqliterawerr;
extern const Error::Code dbiderr;

bool failed(const QSqlError& error);

template<typename T>
Result<T> errorResult(const Result<EmptyResultType>& result)
{
    return Result<T>(result.error());
}

// Where the columns of one statement's result are, by name. As in
// QSqlRecord, names match in any case and the first of two columns with one
// name wins.
class RowColumns
{
public:
    explicit RowColumns(const QSqlRecord& header);
    int indexOf(const QString& column) const;
    int count() const { return columnCount; }

private:
    QHash<QString, int> positions; // by the name in lower case
    int columnCount = 0;
};

// One row read back: its values in column order, and the columns it shares
// with every other row of its statement. A scene's rows are read in bulk; a
// QSqlRecord for each would copy every column's name and type along, and
// find a column by comparing names one by one.
struct Row
{
    std::shared_ptr<const RowColumns> columns;
    QList<QVariant> values;
};

// The columns of a statement that has run, and its current row read into
// row (reusing the row's storage).
std::shared_ptr<const RowColumns> rowColumns(const QSqlQuery& result);
void readRow(const QSqlQuery& result, Row& row);
// A record's values as a row of its own.
Row rowFromRecord(const QSqlRecord& record);

bool isMissing(const Row& row, const QString& column);
QVariant columnValue(const Row& row, const QString& column);
QString streamedText(const QVariant& value);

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

long long getId(const Row& row, const QString& column);
QColor colorFromText(const QVariant& value);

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

// Everything getAllItems reads, taken out of the database before any item is
// made.
struct SceneRows
{
    QList<ItemData> items;
    QHash<long long, qsizetype> index; // item id to its position in items
    QList<Row> kindRows[4];            // images, notes, drawings, groups
    long long largestItemId = 0;
    long long largestImageId = 0;
};

// Values read from streamed texts during one read, by their text. The image
// items of one picture, and of pictures of one size, hold the same geometry
// texts: each is parsed once, and the items share what it made. Bounded, as
// texts that never repeat would only fill it.
class StreamedTexts
{
public:
    QVariant read(const QVariant& column);

private:
    static constexpr qsizetype Limit = 1024;
    QHash<QString, QVariant> values;
};

void setBaseProperties(const SceneRows& rows, GraphicsItem* item, const Row& row);
// seen, when given, keeps the geometry read for the items after this one.
void setImageGeometry(GraphicsImageItem* item, const Row& row, StreamedTexts* seen = nullptr);
GraphicsItem* makeNoteItem(const SceneRows& rows, const Row& row);
QSqlError readInteger(const QString& statement, QSqlDatabase database, qint64& value, qint64 fallback, bool quiet);

} // namespace sqlitestore
