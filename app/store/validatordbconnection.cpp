#include "app/store/validatordbconnection.h"

#include "app/store/sqlqueryutils.h"

#include <QUrl>

namespace {
const QString connectionName = QStringLiteral("Validator");

QMutex& exclusiveUse()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

ValidatorDBConnection::ValidatorDBConnection(const QString& path)
    : exclusive(&exclusiveUse())
    , database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName))
{
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
    // As a URL, so that no character of the path is read as part of a URI.
    database.setDatabaseName(QUrl::fromLocalFile(path).toString());
}

ValidatorDBConnection::~ValidatorDBConnection()
{
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlError ValidatorDBConnection::open()
{
    if (!database.open())
        return database.lastError();
    return hardenConnection(database);
}
