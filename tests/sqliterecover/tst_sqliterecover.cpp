/*
 * Checks the recovery of damaged SQLite databases, using a table whose contents can be recomputed
 * from the row id. init() writes a new 200-row database before each test, and some tests then
 * overwrite chosen bytes of it. SqliteRecovery is driven through open(), start(), run() or step(),
 * and finish(), in that order. The input is made and the output read back through Qt's SQLite
 * driver, so the result is judged by a different library from the one that did the recovery.
 */
#include "app/store/sqliterecover/sqliterecovery.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

namespace {

// Sets the page size of the test database and is the unit for finding pages in the raw file.
constexpr int PageSize = 4096;
constexpr int RowCount = 200;
// SQLite result codes, written out because no SQLite header is included here.
constexpr int SqliteCantOpen = 14;
constexpr int SqliteNotADb = 26;

QString rowName(int id)
{
    return QStringLiteral("row %1").arg(id);
}

// Big enough that a table page holds only a few rows, so the table spans many
// pages and one damaged page loses only some of them.
QByteArray rowData(int id)
{
    // About five such rows fit in a 4096-byte page, which gives some 40 leaf pages for 200 rows.
    QByteArray data(700, '\0');
    // The bytes start at id * 31 and count up modulo 256: row 8 begins with 248 and reaches 0 at
    // index 8. The start differs for each id up to 200, so mixed-up rows would be noticed.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((id * 31 + i) & 0xff);
    return data;
}

// Runs `work` on a fresh QSQLITE connection to `path` (the system SQLite) and
// removes the connection again, so that no handle stays open on the file.
template <typename Work>
void withConnection(const QString& path, Work work)
{
    // One fixed name, so calls must not be nested: a second addDatabase() under it would replace
    // the connection in use.
    const QString name = QStringLiteral("tst_sqliterecover");
    {
        // The inner scope destroys db before removeDatabase(), which must not run while a
        // QSqlDatabase still refers to the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        // A failed check in work returns from work alone, so the connection is still closed and
        // removed.
        work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void createDatabase(const QString& path)
{
    withConnection(path, [](QSqlDatabase& db) {
        QSqlQuery query(db);
        // The page size can be set this way only while the database is empty, so it comes before
        // CREATE TABLE.
        QVERIFY(query.exec(QStringLiteral("PRAGMA page_size = %1").arg(PageSize)));
        QVERIFY(query.exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, data BLOB)"));
        QVERIFY(db.transaction());
        QVERIFY(query.prepare("INSERT INTO items (id, name, data) VALUES (?, ?, ?)"));
        // Rising ids fill the leaves in order, which puts rows 1 and 200 at opposite ends of the
        // table. After exec() the positional binding starts again at the first placeholder.
        for (int id = 1; id <= RowCount; ++id) {
            query.addBindValue(id);
            query.addBindValue(rowName(id));
            query.addBindValue(rowData(id));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        QVERIFY(db.commit());
    });
}

// A file that cannot be opened gives an empty array, in which tableLeafPages() finds nothing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeAt(const QString& path, qint64 offset, const QByteArray& bytes)
{
    // ReadWrite keeps the rest of the file, where WriteOnly alone would truncate it.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(bytes) == bytes.size();
}

// The pages (numbered from 1) whose b-tree page type is a table leaf.
QList<int> tableLeafPages(const QByteArray& content)
{
    QList<int> pages;
    // Starts at 2 because page 1 begins with the 100-byte file header, not with a page type. Page
    // n starts at (n - 1) * 4096, so page 3 is at 8192.
    for (int page = 2; page <= content.size() / PageSize; ++page) {
        if (quint8(content[(page - 1) * PageSize]) == 0x0d)
            pages.append(page);
    }
    return pages;
}

int cellCount(const QByteArray& content, int page)
{
    const int offset = (page - 1) * PageSize;
    // Two bytes, the high one first: 0x00 0x05 means five rows. The quint8 casts keep a byte above
    // 0x7f from turning negative.
    return (quint8(content[offset + 3]) << 8) | quint8(content[offset + 4]);
}

// Reads the recovered table back through the system SQLite: id -> (name, data).
QMap<int, QPair<QString, QByteArray>> readRows(const QString& path, const QString& table)
{
    QMap<int, QPair<QString, QByteArray>> rows;
    withConnection(path, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        QVERIFY2(query.exec(QStringLiteral("SELECT id, name, data FROM %1").arg(table)),
                 qPrintable(query.lastError().text()));
        while (query.next())
            rows.insert(query.value(0).toInt(), {query.value(1).toString(), query.value(2).toByteArray()});
    });
    return rows;
}

// If the file does not exist, the driver creates an empty database on opening it and the answer is
// false.
bool tableExists(const QString& path, const QString& table)
{
    bool exists = false;
    withConnection(path, [&](QSqlDatabase& db) { exists = db.tables().contains(table); });
    return exists;
}

} // namespace

class TestSqliteRecover : public QObject
{
    Q_OBJECT

private:
    // Shared by the tests of a run, so file names carry the test's name.
    QTemporaryDir dir;
    QString damaged;
    QString output;

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        damaged = dir.filePath(QStringLiteral("damaged-%1.db").arg(QTest::currentTestFunction()));
        output = dir.filePath(QStringLiteral("out-%1-%2.db")
                                  .arg(QTest::currentTestFunction(), QTest::currentDataTag()));
        // The damaged file's name has no data tag, so both rows of cancelStops() use the same one;
        // without the removal CREATE TABLE would fail on the second row.
        QFile::remove(damaged);
        QFile::remove(output);
        createDatabase(damaged);
    }

    void damagedTablePageGivesBackOtherRows()
    {
        const QByteArray content = readFile(damaged);
        const QList<int> leaves = tableLeafPages(content);
        QVERIFY(leaves.size() > 10);
        // A leaf from the middle, so that rows 1 and 200 must survive, as the end of the test
        // checks.
        const int victim = leaves[leaves.size() / 2];
        // Counted before the page is overwritten, since the count is lost with it.
        const int lost = cellCount(content, victim);
        QVERIFY(lost > 0);
        QVERIFY(writeAt(damaged, qint64(victim - 1) * PageSize, QByteArray(PageSize, char(0xa5))));

        // The file really is broken for an ordinary reader.
        withConnection(damaged, [](QSqlDatabase& db) {
            QSqlQuery query(db);
            // Either call may be the one that meets the broken page, so one failure is enough.
            QVERIFY(!query.exec("SELECT COUNT(*) FROM items") || !query.next());
        });

        SqliteRecovery recovery;
        QVERIFY2(recovery.open(damaged), qPrintable(recovery.errorMessage()));
        QVERIFY(recovery.start(output));
        qint64 reports = 0;
        // Returning true keeps the recovery going; the last step count is kept to show that
        // progress was reported.
        QCOMPARE(recovery.run([&](qint64 steps) {
            reports = steps;
            return true;
        }), SqliteRecovery::Status::Done);
        QVERIFY(reports > 0);
        QVERIFY(recovery.finish());
        QCOMPARE(recovery.errorCode(), 0);
        QVERIFY(recovery.errorMessage().isEmpty());

        const auto rows = readRows(output, "items");
        // Exactly the rows of the ruined page may be missing: if it held 5, then 195 must come
        // back.
        QCOMPARE(rows.size(), RowCount - lost);
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            QCOMPARE(it.value().first, rowName(it.key()));
            QVERIFY(it.value().second == rowData(it.key()));
        }
        QVERIFY(rows.contains(1));
        QVERIFY(rows.contains(RowCount));
    }

    void lostSchemaGoesToLostAndFound()
    {
        // Without its schema page no row belongs to a known table any more:
        // every record ends up in the lost-and-found table.
        QVERIFY(writeAt(damaged, 100, QByteArray(PageSize - 100, '\0')));

        SqliteRecovery recovery;
        // The zeroes start at byte 100, so the file header is intact and the file still counts as
        // a database.
        QVERIFY(recovery.open(damaged));
        SqliteRecovery::Options options;
        options.lostAndFoundTable = QStringLiteral("lost_and_found");
        options.keepRowids = false;
        options.freelistCorrupt = true;
        QVERIFY(recovery.start(output, options));
        QCOMPARE(recovery.run(), SqliteRecovery::Status::Done);
        QVERIFY(recovery.finish());

        QSet<QString> names;
        withConnection(output, [&](QSqlDatabase& db) {
            QSqlQuery query(db);
            QVERIFY2(query.exec("SELECT * FROM lost_and_found"), qPrintable(query.lastError().text()));
            while (query.next()) {
                // The first three columns hold a record's root page, page and field count, not its
                // contents.
                for (int column = 3; column < query.record().count(); ++column) {
                    const QVariant value = query.value(column);
                    // Row ids and blobs drop out here, leaving the name texts to compare.
                    if (value.typeId() == QMetaType::QString)
                        names.insert(value.toString());
                }
            }
        });
        for (int id = 1; id <= RowCount; ++id)
            QVERIFY2(names.contains(rowName(id)), qPrintable(rowName(id)));
    }

    void cancelStops_data()
    {
        QTest::addColumn<bool>("fromCallback");
        QTest::newRow("cancel()") << false;
        QTest::newRow("progress refuses") << true;
    }

    void cancelStops()
    {
        QFETCH(bool, fromCallback);

        SqliteRecovery recovery;
        QVERIFY(recovery.open(damaged));
        QVERIFY(recovery.start(output));
        int reports = 0;
        SqliteRecovery::Status status;
        if (fromCallback) {
            // Refusing the first report must end the run after that one step.
            status = recovery.run([&](qint64) {
                ++reports;
                return false;
            });
        } else {
            // One step by hand, then cancel(): run() must return without another step or a report.
            // The step count is therefore 1 in both rows.
            QCOMPARE(recovery.step(), SqliteRecovery::Status::Running);
            recovery.cancel();
            status = recovery.run([&](qint64) {
                ++reports;
                return true;
            });
        }
        QCOMPARE(status, SqliteRecovery::Status::Cancelled);
        QCOMPARE(reports, fromCallback ? 1 : 0);
        QCOMPARE(recovery.stepCount(), qint64(1));
        QCOMPARE(recovery.step(), SqliteRecovery::Status::Cancelled);
        // Being cancelled is an end state of its own and not an error: finish() refuses, yet the
        // error code stays 0.
        QVERIFY(!recovery.finish());
        QCOMPARE(recovery.status(), SqliteRecovery::Status::Cancelled);
        QCOMPARE(recovery.errorCode(), 0);

        // Nothing of the stopped recovery reached the output.
        QVERIFY(!tableExists(output, "items"));
    }

    void errorsCarrySqliteText()
    {
        SqliteRecovery missing;
        QVERIFY(!missing.open(dir.filePath("no-such-file.db")));
        QCOMPARE(missing.status(), SqliteRecovery::Status::Idle);
        QCOMPARE(missing.errorCode(), SqliteCantOpen);
        QCOMPARE(missing.errorMessage(), QString("unable to open database file"));
        QVERIFY(!QFile::exists(dir.filePath("no-such-file.db")));
        // start() after a failed open() is refused and leaves the first error in place.
        QVERIFY(!missing.start(output));
        QCOMPARE(missing.errorCode(), SqliteCantOpen);

        // A file without a database header opens, and the first step tells.
        QVERIFY(writeAt(damaged, 0, QByteArray(100, 'x')));
        SqliteRecovery notDb;
        // SQLite does not read the header when it opens a file, which is why the failure shows up
        // in run().
        QVERIFY(notDb.open(damaged));
        QVERIFY(notDb.start(output));
        QCOMPARE(notDb.run(), SqliteRecovery::Status::Failed);
        QCOMPARE(notDb.errorCode(), SqliteNotADb);
        QCOMPARE(notDb.errorMessage(), QString("file is not a database"));
        QVERIFY(!notDb.finish());
        QCOMPARE(notDb.errorCode(), SqliteNotADb);
    }

    void exportsNoSqliteSymbols()
    {
        // The private SQLite must stay invisible, or the program's own
        // sqlite3_* calls could bind to it instead of the system library.
        const QByteArray library = MIRABO_BINARY_DIR "/lib/mirabo/libmirabo_sqliterecover.so";
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the test
        // looks at the copy in use instead of loading one.
        void* handle = dlopen(library.constData(), RTLD_LAZY | RTLD_NOLOAD);
        QVERIFY2(handle, dlerror());
        // dlsym() on this handle searches the library and its dependencies, not the whole process,
        // so a system SQLite loaded for Qt's driver does not count.
        for (const char* symbol : {"sqlite3_open", "sqlite3_open_v2", "sqlite3_recover_init",
                                   "sqlite3_recover_step", "sqlite3_dbdata_init"})
            QVERIFY2(!dlsym(handle, symbol), symbol);
        // Gives back the reference dlopen() took; the library stays loaded.
        dlclose(handle);
    }
};

// No widgets are used, so a QCoreApplication is enough; Qt needs one to load its SQL driver
// plugin.
QTEST_GUILESS_MAIN(TestSqliteRecover)
#include "tst_sqliterecover.moc"
