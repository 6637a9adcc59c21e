#pragma once

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// A read-only connection to a scene file given by path, for inspecting it
// without touching the store. It registers under one fixed name, so only one
// can exist at a time: a second one waits until the first is gone.
class ValidatorDBConnection
{
public:
    explicit ValidatorDBConnection(const QString& path);
    ~ValidatorDBConnection();

    // Opens the file (never creating it) and shuts out SQL the file carries.
    QSqlError open();

private:
    QMutexLocker<QMutex> exclusive;

public:
    QSqlDatabase database;
};
