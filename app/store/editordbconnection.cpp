#include "app/store/editordbconnection.h"

#include "app/store/sqlqueryutils.h"

#include <QUrl>

namespace {
const QString connectionName = QStringLiteral("Editor");

QMutex& exclusiveUse()
{
    static QMutex mutex;
    return mutex;
}
} // namespace

EditorDBConnection::EditorDBConnection(const QString& path)
    : exclusive(&exclusiveUse())
    , database(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName))
{
    database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    // As a URL, so that no character of the path is read as part of a URI.
    database.setDatabaseName(QUrl::fromLocalFile(path).toString());
}

EditorDBConnection::~EditorDBConnection()
{
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlError EditorDBConnection::open()
{
    if (!database.open())
        return database.lastError();
    return hardenConnection(database);
}
