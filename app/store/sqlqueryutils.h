#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QSqlQuery;
struct sqlite3;

// Statement texts of the store's parameterised inserts, upserts, merges and
// deletes. Names are inserted as they are: they come from the schema, never
// from a file.
QString makeInsertQueryString(const QString& table, const QList<QString>& columns);
QString makeUpsertQueryString(const QString& table, const QString& keyColumn, const QList<QString>& columns);
QString makeDeleteIfMarkAsDeletedQueryString(const QString& table, const QString& schema, const QString& keyColumn,
                                             const QString& markColumn, const QString& markValue);
QString makeUpsertNotDeletedQueryString(const QString& table, const QString& keyColumn,
                                        const QList<QString>& columns, const QString& schema,
                                        const QString& markColumn, const QString& markValue);
QString makeDeleteUnmatchedQueryString(const QString& table, const QString& column, const QString& otherTable,
                                       const QString& otherColumn);

// A name from outside (a table or column found in a file) as an SQL
// identifier that can only ever mean that name.
QString quoteSqlIdentifier(const QString& name);

using QueryCallback = std::function<QSqlError(QSqlQuery&)>;

// Prepares, binds by position and runs one statement on the connection, then
// hands the executed query to the callback, which steps through the rows.
// Failed statements are logged unless quiet; a callback's error comes back
// unlogged.
QSqlError query(const QString& statement, const QueryCallback& callback, const QList<QVariant>& values,
                QSqlDatabase database, bool quiet = false);
QSqlError query(const QString& statement, const QueryCallback& callback, QSqlDatabase database, bool quiet = false);
QSqlError query(const QString& statement, const QList<QVariant>& values, QSqlDatabase database, bool quiet = false);
QSqlError query(const QString& statement, QSqlDatabase database, bool quiet = false);

// Statements run many times on one connection, as for the rows of a batch
// of items: each distinct text is prepared once, on its first run, and bound
// anew for the next ones. Preparing parses and plans the statement, which
// costs more than running a one-row upsert. Failures are logged as query()
// logs them. Lives no longer than the connection's handle.
class PreparedStatements
{
public:
    explicit PreparedStatements(QSqlDatabase database);
    ~PreparedStatements();
    PreparedStatements(const PreparedStatements&) = delete;
    PreparedStatements& operator=(const PreparedStatements&) = delete;

    QSqlError run(const QString& statement, const QList<QVariant>& values);
    // How many statements were prepared.
    int prepared() const { return preparedCount; }

private:
    QSqlDatabase database;
    QHash<QString, std::shared_ptr<QSqlQuery>> queries;
    int preparedCount = 0;
};

// Before any statement runs on a connection the store opened: no SQL that a
// file carries (triggers, views, functions in its schema) may ever run, and
// the schema cannot be written around SQLite's checks.
QSqlError hardenConnection(QSqlDatabase& database);

// The SQLite handle behind a Qt connection, or null. The program links the
// one system SQLite that Qt's driver uses, so the handle may be passed to the
// C interface directly.
sqlite3* getSqliteHandle(QSqlDatabase* database);

// Registers, under their plain names, the types whose values the store keeps
// as streamed text, so that reading the text back can find them.
void registerStoreMetaTypes();

// The text a property value is kept as in the store's columns: short forms
// for sizes, points and colours, the value's own text where Qt has one, and
// otherwise the QVariant streamed at stream version 19, one Latin-1
// character per byte.
QString qvariantToString(const QVariant& value);
// Reads the streamed form back. The text comes from files, so only the types
// the store writes are decoded, a stream error gives an invalid QVariant, and
// nothing is allocated for what the bytes cannot hold.
QVariant stringToQvariant(const QString& text);
