#include "app/store/sqliterecover/sqliterecovery.h"

#include "sqlite3.h"
#include "sqlite3recover.h"

#include <QFileInfo>

#include <atomic>

struct SqliteRecovery::Private
{
    sqlite3* db = nullptr;
    sqlite3_recover* recover = nullptr;
    Status status = Status::Idle;
    qint64 steps = 0;
    int errorCode = 0;
    QString errorMessage;
    std::atomic_bool cancelRequested{false};

    void setError(int code, const char* message)
    {
        errorCode = code;
        errorMessage = QString::fromUtf8(message ? message : sqlite3_errstr(code));
    }

    // The recover extension rolls back the output's open transaction here when
    // the recovery did not complete.
    void release()
    {
        if (recover) {
            sqlite3_recover_finish(recover);
            recover = nullptr;
        }
        if (db) {
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }
};

namespace {

// An absolute path never starts with "file:", so neither SQLite's URI parsing
// nor a name that looks like an option can change which file is opened.
QByteArray nativePath(const QString& path)
{
    return QFileInfo(path).absoluteFilePath().toUtf8();
}

} // namespace

SqliteRecovery::SqliteRecovery()
    : d(std::make_unique<Private>())
{
}

SqliteRecovery::~SqliteRecovery()
{
    d->release();
}

bool SqliteRecovery::open(const QString& damagedPath)
{
    d->release();
    d->status = Status::Idle;
    d->steps = 0;
    d->errorCode = 0;
    d->errorMessage.clear();
    d->cancelRequested = false;

    if (damagedPath.isEmpty()) {
        d->setError(SQLITE_CANTOPEN, nullptr);
        return false;
    }

    // Read-write (never create) so that SQLite may roll back a hot journal
    // left beside the file; a read-only file still opens read-only.
    const int rc = sqlite3_open_v2(nativePath(damagedPath).constData(), &d->db, SQLITE_OPEN_READWRITE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        d->setError(rc, d->db ? sqlite3_errmsg(d->db) : nullptr);
        d->release();
        return false;
    }
    d->status = Status::Opened;
    return true;
}

bool SqliteRecovery::start(const QString& outputPath, const Options& options)
{
    if (d->status != Status::Opened) {
        // Keep the error that left the recovery unopened, if there is one.
        if (d->errorCode == 0)
            d->setError(SQLITE_MISUSE, "The damaged database is not open or recovery has already started.");
        return false;
    }
    if (outputPath.isEmpty()) {
        d->setError(SQLITE_CANTOPEN, nullptr);
        d->status = Status::Failed;
        return false;
    }

    d->recover = sqlite3_recover_init(d->db, "main", nativePath(outputPath).constData());
    int rc = d->recover ? sqlite3_recover_errcode(d->recover) : SQLITE_NOMEM;
    if (rc == SQLITE_OK && !options.lostAndFoundTable.isEmpty()) {
        // The extension copies the name at once.
        const QByteArray table = options.lostAndFoundTable.toUtf8();
        rc = sqlite3_recover_config(d->recover, SQLITE_RECOVER_LOST_AND_FOUND,
                                    const_cast<char*>(table.constData()));
    }
    int keepRowids = options.keepRowids ? 1 : 0;
    if (rc == SQLITE_OK)
        rc = sqlite3_recover_config(d->recover, SQLITE_RECOVER_ROWIDS, &keepRowids);
    int freelistCorrupt = options.freelistCorrupt ? 1 : 0;
    if (rc == SQLITE_OK)
        rc = sqlite3_recover_config(d->recover, SQLITE_RECOVER_FREELIST_CORRUPT, &freelistCorrupt);

    if (rc != SQLITE_OK) {
        d->setError(rc, sqlite3_recover_errmsg(d->recover));
        d->status = Status::Failed;
        return false;
    }
    d->status = Status::Running;
    return true;
}

bool SqliteRecovery::start(const QString& outputPath)
{
    return start(outputPath, Options());
}

SqliteRecovery::Status SqliteRecovery::step()
{
    if (d->status != Status::Running)
        return d->status;
    if (d->cancelRequested) {
        d->status = Status::Cancelled;
        return d->status;
    }

    const int rc = sqlite3_recover_step(d->recover);
    if (rc == SQLITE_OK) {
        ++d->steps;
    } else if (rc == SQLITE_DONE) {
        ++d->steps;
        d->status = Status::Done;
    } else {
        d->setError(sqlite3_recover_errcode(d->recover), sqlite3_recover_errmsg(d->recover));
        d->status = Status::Failed;
    }
    return d->status;
}

SqliteRecovery::Status SqliteRecovery::run(const std::function<bool(qint64 steps)>& progress)
{
    while (step() == Status::Running) {
        if (progress && !progress(d->steps))
            cancel();
    }
    return d->status;
}

void SqliteRecovery::cancel()
{
    d->cancelRequested = true;
}

bool SqliteRecovery::finish()
{
    // Finishing before the last step abandons the recovery like a cancel.
    if (d->status == Status::Running)
        d->status = Status::Cancelled;
    d->release();
    return d->status == Status::Done;
}

SqliteRecovery::Status SqliteRecovery::status() const
{
    return d->status;
}

qint64 SqliteRecovery::stepCount() const
{
    return d->steps;
}

int SqliteRecovery::errorCode() const
{
    return d->errorCode;
}

QString SqliteRecovery::errorMessage() const
{
    return d->errorMessage;
}
