// A writer process that dies by SIGKILL loses nothing that the autosave
// promises to keep, and leaves a file SQLite calls intact.
//
// The test program doubles as the writer: started with "--autosave-writer"
// it stores group items and then edits each one's comment, as the loaders
// and the command saver do, and reports each item once its edit is
// committed, on its standard output until it is killed. Once its last row
// is committed it also reports the merge that took that row to the file.

#include "testutil_store.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/store/dbflushscheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {

const char* const WriterOption = "--autosave-writer";

// Commits rows 1, 2, ... every interval ms; with a limit, stops after it and
// goes on running (so the delayed flush can happen) until killed.
int runWriter(int intervalMs, int limit)
{
    StoreFixture fixture;
    SceneSerializerSqlite& store = *fixture.store;
    std::printf("path %s\n", qPrintable(store.getFilePath()));
    std::fflush(stdout);

    std::atomic<int> next{1};
    // The merge runs on the flush thread; it reports "merged" once nothing
    // committed is left waiting for a merge.
    QObject::connect(
        &store, &SceneSerializerSqlite::syncFinished, &store,
        [&]() {
            if (limit > 0 && next.load() > limit && !store.isFlushPending()) {
                std::printf("merged\n");
                std::fflush(stdout);
            }
        },
        Qt::DirectConnection);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        if (limit > 0 && next > limit) {
            timer.stop();
            return;
        }
        GraphicsGroupItem item;
        item.setName(QStringLiteral("row %1").arg(next));
        Result<long long> stored = store.storeItem(&item, -1);
        Result<EmptyResultType> edited;
        if (stored.isSuccess()) {
            item.setId(stored.value());
            edited = store.updateItemAttributes(&item, {QStringLiteral("comment")},
                                                {QStringLiteral("edit %1").arg(stored.value())});
        }
        if (stored.isError() || edited.isError()) {
            const Error& error = stored.isError() ? stored.error() : edited.error();
            std::printf("error %s\n", qPrintable(error.errorString()));
        } else {
            std::printf("committed %lld\n", stored.value());
            ++next;
        }
        std::fflush(stdout);
    });
    timer.start(intervalMs);
    return QCoreApplication::exec();
}

// The writer as seen from the test: its autosave path and when each row's
// commit was reported.
class Writer
{
public:
    Writer(int intervalMs, int limit)
    {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this]() { readLines(); });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(WriterOption), QString::number(intervalMs), QString::number(limit)});
        clock.start();
    }

    ~Writer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void readLines()
    {
        while (process.canReadLine()) {
            const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("path ")))
                path = line.mid(5);
            else if (line == QLatin1String("merged"))
                merged = true;
            else if (line.startsWith(QLatin1String("committed ")))
                reported.append({line.mid(10).toLongLong(), clock.elapsed()});
            else
                errors.append(line);
        }
    }

    qint64 reportedCount() const { return reported.size(); }

    // Kills it and returns when, on the test's clock.
    qint64 kill()
    {
        const qint64 at = clock.elapsed();
        process.kill(); // SIGKILL
        process.waitForFinished(60000);
        readLines();
        return at;
    }

    QProcess process;
    QElapsedTimer clock;
    QString path;
    QList<QPair<qint64, qint64>> reported; // id, when reported
    QStringList errors;
    bool merged = false;
};

// Opens the autosave like the next start would (a hot journal is rolled
// back), checks it and returns the stored items that carry their edit and
// their group row.
QSet<qint64> storedIds(const QString& path, QString& integrity)
{
    QSet<qint64> ids;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reopened"));
        database.setDatabaseName(path);
        if (database.open()) {
            integrity = column(database, QStringLiteral("PRAGMA integrity_check")).value(0).toString();
            query(QStringLiteral("SELECT items.id, items.comment FROM items INNER JOIN items_groups ON "
                                 "items.id = items_groups.id"),
                  [&](QSqlQuery& rows) {
                      while (rows.next()) {
                          const qint64 id = rows.value(0).toLongLong();
                          if (rows.value(1).toString() == QStringLiteral("edit %1").arg(id))
                              ids.insert(id);
                      }
                      return QSqlError();
                  },
                  database);
            database.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reopened"));
    return ids;
}

void removeAutosave(const QString& path)
{
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path);
}

constexpr int GenerousMs = 60000;

} // namespace

class TestAutosaveCrash : public QObject
{
    Q_OBJECT

private slots:
    void quietWriterLosesNothing();
    void busyWriterLosesOnlyTheLastSeconds();
};

void TestAutosaveCrash::quietWriterLosesNothing()
{
    constexpr int rows = 20;
    Writer writer(50, rows);
    QTRY_COMPARE_WITH_TIMEOUT(writer.reportedCount(), qint64(rows), GenerousMs);
    QVERIFY2(writer.errors.isEmpty(), qPrintable(writer.errors.join(QLatin1Char('\n'))));

    // No edits follow: the delayed merge takes the last rows to the file.
    QTRY_VERIFY_WITH_TIMEOUT(writer.merged, GenerousMs);
    writer.kill();

    QString integrity;
    const QSet<qint64> ids = storedIds(writer.path, integrity);
    QCOMPARE(integrity, QStringLiteral("ok"));
    for (const auto& [id, when] : std::as_const(writer.reported))
        QVERIFY2(ids.contains(id), qPrintable(QString::number(id)));
    removeAutosave(writer.path);
}

void TestAutosaveCrash::busyWriterLosesOnlyTheLastSeconds()
{
    // A steady stream of commits keeps restarting the delay; the cap still
    // merges. What was reported longer ago than the cap plus one whole delay
    // (the merge itself) must have reached the file.
    constexpr qint64 allowedLossMs = DbFlushScheduler::MaxFlushDelayMs + DbFlushScheduler::FlushDelayMs;
    Writer writer(100, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!writer.reported.isEmpty(), GenerousMs);
    const qint64 firstReport = writer.reported.first().second;
    QTRY_VERIFY_WITH_TIMEOUT(writer.clock.elapsed() - firstReport > allowedLossMs + 4000, GenerousMs);
    const qint64 killedAt = writer.kill();
    QVERIFY2(writer.errors.isEmpty(), qPrintable(writer.errors.join(QLatin1Char('\n'))));

    QString integrity;
    const QSet<qint64> ids = storedIds(writer.path, integrity);
    QCOMPARE(integrity, QStringLiteral("ok"));
    int mustBeKept = 0;
    for (const auto& [id, when] : std::as_const(writer.reported)) {
        if (killedAt - when > allowedLossMs) {
            ++mustBeKept;
            QVERIFY2(ids.contains(id), qPrintable(QStringLiteral("row %1 reported %2 ms before the kill is lost")
                                                      .arg(id)
                                                      .arg(killedAt - when)));
        }
    }
    QVERIFY(mustBeKept > 0);
    removeAutosave(writer.path);
}

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], WriterOption) == 0) {
        QApplication app(argc, argv);
        return runWriter(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    }
    QApplication app(argc, argv);
    TestAutosaveCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autosavecrash.moc"
