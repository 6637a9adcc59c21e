#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Everything in the recovery library is hidden except what carries this mark.
#define MIRABO_SQLITERECOVER_EXPORT __attribute__((visibility("default")))

// Salvages the content of a damaged SQLite database into a new database file.
//
// The work is done by a private copy of SQLite with its recover extension,
// which Debian's libsqlite3 lacks. That copy lives, hidden, inside this shared
// library, so the program's own sqlite3_* calls (Qt's QSQLITE driver) keep
// binding to the system library; only file paths cross this interface. Do not
// keep either file open through the system library while recovering: two
// SQLite copies in one process do not see each other's POSIX locks.
//
//   SqliteRecovery recovery;
//   if (!recovery.open(damagedPath))              // errorCode()/errorMessage()
//       ...;
//   SqliteRecovery::Options options;
//   options.lostAndFoundTable = "lost_and_found";
//   recovery.start(outputPath, options);
//   recovery.run([](qint64) { return !userCancelled; });
//   recovery.finish();
//
// Not copyable. All operations but cancel() belong to one thread at a time.
class MIRABO_SQLITERECOVER_EXPORT SqliteRecovery
{
public:
    enum class Status
    {
        Idle,       // nothing opened yet, or open() failed
        Opened,     // the damaged file is open; start() comes next
        Running,    // recovery started and not yet complete
        Done,       // every step ran; the output file holds what was found
        Failed,     // SQLite reported an error: errorCode(), errorMessage()
        Cancelled,  // cancel() stopped the recovery
    };

    struct Options
    {
        // Records found in pages that belong to no known table are collected
        // in a table of this name in the output; empty drops them.
        QString lostAndFoundTable;
        // Keep rowids that are not an INTEGER PRIMARY KEY; otherwise rows get
        // new ones.
        bool keepRowids = true;
        // Also search pages on the free-page list for records (with a
        // lost-and-found table only). Finds more, deleted rows included.
        bool freelistCorrupt = false;
    };

    SqliteRecovery();
    ~SqliteRecovery();
    SqliteRecovery(const SqliteRecovery&) = delete;
    SqliteRecovery& operator=(const SqliteRecovery&) = delete;

    // Opens the damaged database file. The file must exist; it is not created.
    // A file whose header SQLite does not accept still opens: that shows in
    // the first step (errorCode() 26, SQLITE_NOTADB).
    bool open(const QString& damagedPath);

    // Prepares recovery into outputPath, which should not exist yet (or be an
    // empty database). Nothing is written before the first step.
    bool start(const QString& outputPath, const Options& options);
    bool start(const QString& outputPath); // default Options

    // Performs one unit of work. Returns Running while more remains, then
    // Done, Failed or Cancelled (and the same again on further calls).
    Status step();

    // Steps until the end. After each step that leaves work to do, progress
    // (when given) receives the number of steps taken; returning false
    // cancels.
    Status run(const std::function<bool(qint64 steps)>& progress = {});

    // Asks the recovery to stop before its next step. Safe from any thread.
    // The output then holds none of the recovered content: its transaction is
    // rolled back when the recovery ends.
    void cancel();

    // Ends the recovery and closes both files; also done by the destructor.
    // Returns true when the recovery completed (Done). Finishing while still
    // Running abandons it (Cancelled). Until finish() the output file may not
    // be complete on disk.
    bool finish();

    Status status() const;
    qint64 stepCount() const;

    // SQLite's result code of the failure (0 when there is none): from
    // opening the damaged file, or from the recover extension.
    int errorCode() const;
    // SQLite's text for that failure; empty when there is none.
    QString errorMessage() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
