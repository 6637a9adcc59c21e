#pragma once

// A database left as a writer that died inside a write transaction leaves
// it: a child process changes every item's name, writes more than its page
// cache holds, so that changed pages reach the file before any commit, and
// is killed by SIGKILL. The rollback journal beside the file then holds the
// pages as they were before the transaction.

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// True when the child was killed and left a journal beside the file.
inline bool interruptWrite(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only SQLite in the child: it holds none of the parent's locks.
        sqlite3* database = nullptr;
        if (sqlite3_open_v2(name.constData(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_exec(database,
                         "PRAGMA cache_size = 5;"
                         "BEGIN;"
                         "UPDATE items SET name = 'uncommitted';"
                         "CREATE TABLE filler(b BLOB);"
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30)"
                         " INSERT INTO filler SELECT randomblob(100000) FROM n;",
                         nullptr, nullptr, nullptr);
        }
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && QFileInfo(path + QStringLiteral("-journal")).size() > 0;
}
