#pragma once

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// A read-write connection to a scene file given by path (created when
// missing), for migrating, cleaning or marking it. It registers under one
// fixed name, so only one can exist at a time: a second one waits until the
// first is gone.
class EditorDBConnection
{
public:
    explicit EditorDBConnection(const QString& path);
    ~EditorDBConnection();

    // Opens the file and shuts out SQL the file carries.
    QSqlError open();

private:
    QMutexLocker<QMutex> exclusive;

public:
    QSqlDatabase database;
};
