#pragma once

#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/sqlqueryutils.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QThreadPool>
#include <QVariant>
#include <QtEndian>

#include <functional>
#include <memory>

// One instance's store as the program has it: settings, the local server
// that names the temporary folder, and the store itself.
class StoreFixture
{
public:
    StoreFixture()
    {
        static SettingsStore settingsStore(nullptr, QDir::temp().filePath(QStringLiteral("store-tests.ini")));
        static SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
        SettingsHandler::instance = &settings;
        server = std::make_unique<LocalServer>(pool);
        store = std::make_unique<SceneSerializerSqlite>(*server, nullptr);
        // The tests read the autosave file from their own thread on purpose.
        store->setWarnOnMainThreadDiskUsage(false);
    }

    ~StoreFixture()
    {
        store.reset();
        server.reset();
    }

    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<SceneSerializerSqlite> store;
};

// Runs work on a thread of its own and waits for it.
inline void runOnOtherThread(const std::function<void()>& work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    thread->wait();
}

// The first column of the first row, or an invalid value.
inline QVariant scalar(QSqlDatabase database, const QString& statement)
{
    QVariant value;
    query(statement,
          [&](QSqlQuery& rows) {
              if (rows.next())
                  value = rows.value(0);
              return QSqlError();
          },
          database);
    return value;
}

inline QList<QVariant> column(QSqlDatabase database, const QString& statement)
{
    QList<QVariant> values;
    query(statement,
          [&](QSqlQuery& rows) {
              while (rows.next())
                  values.append(rows.value(0));
              return QSqlError();
          },
          database);
    return values;
}

// Writes one items row into the current in-memory database and commits it.
inline Result<EmptyResultType> writeItem(SceneSerializerSqlite& store, qint64 id, const QVariant& name,
                                         const QVariant& z = QVariant())
{
    SceneSerializerSqlite::DBConnectionHandle handle = store.getMemConnection(SceneSerializer::AccessMode::Write);
    if (handle.result.isError())
        return handle.result;
    QList<QString> columns{QStringLiteral("name")};
    QList<QVariant> values{id, name};
    if (z.isValid()) {
        columns.append(QStringLiteral("z"));
        values.append(z);
    }
    const QSqlError error =
        query(makeUpsertQueryString(QStringLiteral("items"), QStringLiteral("id"), columns), values, handle.database);
    if (error.type() != QSqlError::NoError)
        return sqliteErrorToResult(error, handle.database.databaseName());
    return handle.commit();
}

// The names of the items rows in the autosave file, by id.
inline QMap<qint64, QVariant> diskItems(SceneSerializerSqlite& store)
{
    QMap<qint64, QVariant> items;
    SceneSerializerSqlite::DBConnectionHandle handle =
        store.getConnection(SceneSerializerSqlite::DBType::Disk, SceneSerializer::AccessMode::Read, nullptr, false);
    query(QStringLiteral("SELECT id, name FROM items"),
          [&](QSqlQuery& rows) {
              while (rows.next())
                  items.insert(rows.value(0).toLongLong(), rows.isNull(1) ? QVariant() : rows.value(1));
              return QSqlError();
          },
          handle.database);
    return items;
}

// One row of a table of the current in-memory database (empty when none).
inline QSqlRecord memoryRow(SceneSerializerSqlite& store, const QString& table, qint64 id)
{
    QSqlRecord record;
    SceneSerializerSqlite::DBConnectionHandle handle = store.getMemConnection(SceneSerializer::AccessMode::Read);
    query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table),
          [&](QSqlQuery& rows) {
              if (rows.next())
                  record = rows.record();
              return QSqlError();
          },
          {id}, handle.database);
    return record;
}

// One row of a table of the autosave file (empty when none).
inline QSqlRecord diskRow(SceneSerializerSqlite& store, const QString& table, qint64 id)
{
    QSqlRecord record;
    SceneSerializerSqlite::DBConnectionHandle handle =
        store.getConnection(SceneSerializerSqlite::DBType::Disk, SceneSerializer::AccessMode::Read, nullptr, false);
    query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table),
          [&](QSqlQuery& rows) {
              if (rows.next())
                  record = rows.record();
              return QSqlError();
          },
          {id}, handle.database);
    return record;
}

// Runs one statement on the autosave file, as a damaged or hostile file
// would hold it.
inline QSqlError writeDisk(SceneSerializerSqlite& store, const QString& statement,
                           const QList<QVariant>& values = QList<QVariant>())
{
    SceneSerializerSqlite::DBConnectionHandle handle =
        store.getConnection(SceneSerializerSqlite::DBType::Disk, SceneSerializer::AccessMode::Write, nullptr, false);
    const QSqlError error = query(statement, values, handle.database);
    handle.commit();
    return error;
}

// SQLite's count of the transactions committed to a file in rollback
// journal mode: the file header's change counter.
inline quint32 commitCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return 0;
    const QByteArray counter = file.read(4);
    return counter.size() == 4 ? qFromBigEndian<quint32>(counter.constData()) : 0;
}

// The image ids of the autosave file as a connection of its own, outside the
// store, reads them: what a crash would leave.
inline QSet<qint64> rowsInFile(const QString& path)
{
    QSet<qint64> ids;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(path);
        if (probe.open()) {
            for (const QVariant& id : column(probe, QStringLiteral("SELECT id FROM images")))
                ids.insert(id.toLongLong());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return ids;
}
