#include "app/store/sqlqueryutils.h"

#include "framework/core/streamutils.h"

#include "app/scene/bigrational.h"
#include "app/scene/graphicsdrawitem.h"

#include <QBuffer>
#include <QColor>
#include <QDataStream>
#include <QDebug>
#include <QMetaType>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTransform>

#include <sqlite3.h>

namespace {

constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19

QString joined(const QList<QString>& parts)
{
    return parts.join(QLatin1Char(','));
}

QString placeholders(qsizetype count)
{
    QList<QString> marks;
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return joined(marks);
}

// --- reading streamed values from outside --------------------------------

// A QVariant's type as it appears at the start of its streamed form: the
// number and, for the program's own types, the name.
struct StreamedType
{
    quint32 id = 0;
    QByteArray name;
    bool operator==(const StreamedType& other) const { return id == other.id && name == other.name; }
};

size_t qHash(const StreamedType& type, size_t seed = 0)
{
    return qHashMulti(seed, type.id, type.name);
}

// The number under which data streams before Qt 6 write the program's own
// types, followed by the type's name.
constexpr quint32 Qt5UserType = 1024;
constexpr quint32 MaxTypeNameLength = 256;

bool readStreamedType(QDataStream& stream, StreamedType& type, qint8& isNull)
{
    isNull = 0;
    stream >> type.id >> isNull;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (type.id == Qt5UserType) {
        quint32 length = 0;
        stream >> length;
        if (stream.status() != QDataStream::Ok || length > MaxTypeNameLength
            || stream.device()->bytesAvailable() < qint64(length))
            return false;
        type.name = stream.device()->read(length);
    }
    return true;
}

enum class Checker { None, PainterPath, StrokeList };

// What a streamed value of an accepted type is read into.
struct AcceptedType
{
    Checker checker = Checker::None;
    // A value of the type that is not null: read values start as a copy of
    // it, as Qt's own reader would make them.
    QVariant blank;
};

// The types the store writes in streamed form, each found by streaming a
// value of it, so that the numbering of the stream version is Qt's own.
const QHash<StreamedType, AcceptedType>& acceptedTypes()
{
    static const QHash<StreamedType, AcceptedType> types = [] {
        registerStoreMetaTypes();
        const QList<QPair<QVariant, Checker>> samples = {
            {QVariant::fromValue(QTransform()), Checker::None},
            {QVariant::fromValue(QRectF()), Checker::None},
            {QVariant::fromValue(QRect()), Checker::None},
            {QVariant::fromValue(QSizeF()), Checker::None},
            {QVariant::fromValue(QSize()), Checker::None},
            {QVariant::fromValue(QPainterPath()), Checker::PainterPath},
            {QVariant::fromValue(BigRational()), Checker::None},
            {QVariant::fromValue(QList<GraphicsDrawItem::Stroke>()), Checker::StrokeList},
        };
        QHash<StreamedType, AcceptedType> result;
        for (const auto& [sample, checker] : samples) {
            QByteArray bytes;
            {
                QDataStream out(&bytes, QIODevice::WriteOnly);
                out.setVersion(StreamVersion);
                out << sample;
            }
            QDataStream in(bytes);
            in.setVersion(StreamVersion);
            StreamedType type;
            qint8 isNull = 0;
            if (readStreamedType(in, type, isNull))
                result.insert(type, AcceptedType{checker, sample});
        }
        return result;
    }();
    return types;
}

} // namespace

// --- statement texts --------------------------------------------------------

QString makeInsertQueryString(const QString& table, const QList<QString>& columns)
{
    return QStringLiteral("INSERT INTO %0(%1) VALUES(%2)").arg(table, joined(columns), placeholders(columns.size()));
}

QString makeUpsertQueryString(const QString& table, const QString& keyColumn, const QList<QString>& columns)
{
    QList<QString> assignments;
    for (const QString& column : columns)
        assignments.append(QStringLiteral("%0=excluded.%0").arg(column));
    return QStringLiteral("INSERT INTO %0(%1,%2) VALUES(?,%3) ON CONFLICT(%1) DO UPDATE SET %4")
        .arg(table, keyColumn, joined(columns), placeholders(columns.size()), joined(assignments));
}

QString makeDeleteIfMarkAsDeletedQueryString(const QString& table, const QString& schema, const QString& keyColumn,
                                             const QString& markColumn, const QString& markValue)
{
    return QStringLiteral("DELETE FROM main.%0 WHERE %1 IN (SELECT %1 from %2.%0 WHERE %3=%4)")
        .arg(table, keyColumn, schema, markColumn, markValue);
}

QString makeUpsertNotDeletedQueryString(const QString& table, const QString& keyColumn,
                                        const QList<QString>& columns, const QString& schema,
                                        const QString& markColumn, const QString& markValue)
{
    QList<QString> assignments;
    for (const QString& column : columns)
        assignments.append(QStringLiteral("%0=COALESCE(excluded.%0,%0)").arg(column));
    // SQLite reads ON CONFLICT after INSERT ... SELECT as an upsert only when
    // the SELECT has a WHERE clause, so it always has one.
    return QStringLiteral("INSERT INTO main.%0(%1,%2) SELECT %1,%2 FROM %3.%0 WHERE %3.%0.%4 IS NULL OR "
                          "%3.%0.%4!=%5 ON CONFLICT(%1) DO UPDATE SET %6")
        .arg(table, keyColumn, joined(columns), schema, markColumn, markValue, joined(assignments));
}

QString makeDeleteUnmatchedQueryString(const QString& table, const QString& column, const QString& otherTable,
                                       const QString& otherColumn)
{
    return QStringLiteral("DELETE FROM %0 WHERE %1 NOT IN (SELECT %2.%3 FROM %2)")
        .arg(table, column, otherTable, otherColumn);
}

QString quoteSqlIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// --- running statements -----------------------------------------------------

namespace {
void logQueryFailure(const QString& statement, const QList<QVariant>& values, const QSqlDatabase& database,
                     const QSqlError& error)
{
    // The values are written where their marks are; a "?" inside an
    // inserted value is never taken for the next mark.
    QString filled = statement;
    qsizetype position = filled.indexOf(QLatin1Char('?'));
    for (const QVariant& value : values) {
        if (position < 0)
            break;
        // A blob stands as its size: an image row's bytes are megabytes of
        // text in the log, written when the disk may be full already.
        const QString text = value.typeId() == QMetaType::QByteArray
                                 ? QStringLiteral("<blob of %1 bytes>").arg(value.toByteArray().size())
                                 : value.toString();
        filled.replace(position, 1, text);
        position = filled.indexOf(QLatin1Char('?'), position + text.size());
    }
    qWarning() << "SceneSerializer(" << database.connectionName() << "): Failed querying" << filled << ": "
               << error.text();
}
} // namespace

QSqlError query(const QString& statement, const QueryCallback& callback, const QList<QVariant>& values,
                QSqlDatabase database, bool quiet)
{
    QSqlQuery sqlQuery(database);
    // Every reader walks its rows once, forwards; a query that may go back
    // keeps a copy of each row it has passed, which for a scene's item
    // tables is the whole table over again.
    sqlQuery.setForwardOnly(true);
    const auto logFailure = [&]() {
        if (!quiet)
            logQueryFailure(statement, values, database, sqlQuery.lastError());
    };

    if (!sqlQuery.prepare(statement)) {
        logFailure();
        return sqlQuery.lastError();
    }
    for (int i = 0; i < values.size(); ++i)
        sqlQuery.bindValue(i, values.at(i), QSql::In);
    if (!sqlQuery.exec()) {
        logFailure();
        return sqlQuery.lastError();
    }
    if (callback) {
        const QSqlError error = callback(sqlQuery);
        if (error.type() != QSqlError::NoError)
            return error;
    }
    return sqlQuery.lastError();
}

QSqlError query(const QString& statement, const QueryCallback& callback, QSqlDatabase database, bool quiet)
{
    return query(statement, callback, QList<QVariant>(), database, quiet);
}

QSqlError query(const QString& statement, const QList<QVariant>& values, QSqlDatabase database, bool quiet)
{
    return query(statement, QueryCallback(), values, database, quiet);
}

QSqlError query(const QString& statement, QSqlDatabase database, bool quiet)
{
    return query(statement, QueryCallback(), QList<QVariant>(), database, quiet);
}

PreparedStatements::PreparedStatements(QSqlDatabase database)
    : database(std::move(database))
{
}

PreparedStatements::~PreparedStatements() = default;

QSqlError PreparedStatements::run(const QString& statement, const QList<QVariant>& values)
{
    std::shared_ptr<QSqlQuery>& sqlQuery = queries[statement];
    const auto logFailure = [&]() { logQueryFailure(statement, values, database, sqlQuery->lastError()); };
    if (!sqlQuery) {
        sqlQuery = std::make_shared<QSqlQuery>(database);
        sqlQuery->setForwardOnly(true);
        ++preparedCount;
        if (!sqlQuery->prepare(statement)) {
            logFailure();
            const QSqlError error = sqlQuery->lastError();
            // The next run of the text tries again rather than reusing a
            // query that holds no statement.
            queries.remove(statement);
            return error;
        }
    }
    for (int i = 0; i < values.size(); ++i)
        sqlQuery->bindValue(i, values.at(i), QSql::In);
    const bool executed = sqlQuery->exec();
    if (!executed)
        logFailure();
    const QSqlError error = sqlQuery->lastError();
    // A statement that is not reset keeps SQLite's read of the tables open.
    sqlQuery->finish();
    return error;
}

sqlite3* getSqliteHandle(QSqlDatabase* database)
{
    if (!database || !database->driver())
        return nullptr;
    const QVariant handle = database->driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

QSqlError hardenConnection(QSqlDatabase& database)
{
    sqlite3* handle = getSqliteHandle(&database);
    if (!handle) {
        return QSqlError(QStringLiteral("No SQLite connection"), QStringLiteral("The connection has no SQLite handle."),
                         QSqlError::ConnectionError, QStringLiteral("1"));
    }
    const struct
    {
        int option;
        int value;
    } settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const auto& setting : settings) {
        int applied = -1;
        const int code = sqlite3_db_config(handle, setting.option, setting.value, &applied);
        if (code != SQLITE_OK || applied != setting.value) {
            const int reported = code != SQLITE_OK ? code : SQLITE_ERROR;
            return QSqlError(QStringLiteral("Failed to configure the connection"),
                             QString::fromUtf8(sqlite3_errstr(reported)), QSqlError::ConnectionError,
                             QString::number(reported));
        }
    }
    return query(QStringLiteral("PRAGMA trusted_schema = OFF"), database);
}

// --- value text -------------------------------------------------------------

void registerStoreMetaTypes()
{
    qRegisterMetaType<QPainterPath>("QPainterPath");
    qRegisterMetaType<BigRational>("BigRational");
    registerDrawItemMetaTypes();
}

QString qvariantToString(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QSize: {
        const QSize size = value.toSize();
        return QStringLiteral("%1,%2").arg(size.width()).arg(size.height());
    }
    case QMetaType::QPoint: {
        const QPoint point = value.toPoint();
        return QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
    }
    case QMetaType::QColor: {
        const QColor color = value.value<QColor>();
        return color.isValid() ? color.name(QColor::HexArgb) : QString();
    }
    default:
        break;
    }
    if (value.metaType().isValid() && QMetaType::canConvert(value.metaType(), QMetaType::fromType<QString>()))
        return value.toString();

    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << value;
    }
    return QString::fromLatin1(bytes);
}

QVariant stringToQvariant(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    QDataStream stream(bytes);
    stream.setVersion(StreamVersion);

    // First a dry run over the bytes: only a known type, and for a painter
    // path only what the bytes can hold, reaches Qt's reader.
    StreamedType type;
    qint8 isNull = 0;
    if (!readStreamedType(stream, type, isNull))
        return QVariant();
    const QHash<StreamedType, AcceptedType>& accepted = acceptedTypes();
    const auto it = accepted.constFind(type);
    if (it == accepted.cend())
        return QVariant();
    const qint64 valueStart = stream.device()->pos();
    if (it->checker == Checker::PainterPath && !painterPathFits(stream))
        return QVariant();
    // Qt's list reader reserves the announced count and its path reader
    // trusts element counts: a stroke list is checked whole first.
    if (it->checker == Checker::StrokeList && !GraphicsDrawItem::strokeListFits(stream))
        return QVariant();

    QVariant value;
    if (isNull) {
        // Rare enough to take Qt's whole way, which keeps the mark.
        stream.device()->seek(0);
        stream.resetStatus();
        stream >> value;
    } else {
        // The type is known by now: reading the value alone spares looking
        // its name up among all registered types once for every value, a
        // third of the cost of reading a large scene's item rows.
        stream.device()->seek(valueStart);
        stream.resetStatus();
        value = it->blank;
        if (!value.metaType().load(stream, value.data()))
            return QVariant();
    }
    if (stream.status() != QDataStream::Ok)
        return QVariant();
    return value;
}
