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
#include <QSqlRecord>
#include <QString>
#include <QTransform>
#include <QVariant>

#include <limits>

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

bool isMissing(const QSqlRecord& record, const QString& column);
QVariant columnValue(const QSqlRecord& record, const QString& column);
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

long long getId(const QSqlRecord& record, const QString& column);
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
    QList<QSqlRecord> kindRows[4];     // images, notes, drawings, groups
    long long largestItemId = 0;
    long long largestImageId = 0;
};

void setBaseProperties(const SceneRows& rows, GraphicsItem* item, const QSqlRecord& record);
void setImageGeometry(GraphicsImageItem* item, const QSqlRecord& record);
GraphicsItem* makeNoteItem(const SceneRows& rows, const QSqlRecord& record);
QSqlError readInteger(const QString& statement, QSqlDatabase database, qint64& value, qint64 fallback, bool quiet);

// Compares order values given as their stored text, for the collation that
// lets SQLite sort rows by them. A sort compares n log n pairs, and reading a
// text (streamed, checked) costs far more than comparing two values: each
// distinct text is read once and its value kept for the later comparisons.
class OrderValueTexts
{
public:
    // Anything that is not an order value sorts as zero. The reference
    // holds until the next text is read.
    const BigRational& value(int length, const void* bytes);
    int compare(int lengthA, const void* a, int lengthB, const void* b);
    int reads() const { return readCount; }

private:
    QHash<QByteArray, BigRational> values;
    int readCount = 0;
};

} // namespace sqlitestore
