// Scene files holding very long notes go through the built program: opening
// one takes seconds, not minutes, a stop signal during the open is answered
// while the notes are still being laid out (keeping the autosave when the
// scene is unsaved), and saving keeps every note whole, also one longer than
// a note shows.

#include "testutil_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

QString repeated(const QString& part, qsizetype length)
{
    QString text;
    text.reserve(length + part.size());
    while (text.size() < length)
        text += part;
    return text;
}

QString nested(const QString& open, const QString& close, int depth)
{
    return open.repeated(depth) + QStringLiteral("deep") + close.repeated(depth);
}

// A database file with a note row for each html, as another instance (or a
// hand-made file) would hold it.
bool addNotes(const QString& path, const QStringList& notes)
{
    bool ok = true;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        ok = database.open() && database.transaction();
        QSqlQuery query(database);
        for (qsizetype i = 0; ok && i < notes.size(); ++i) {
            const qint64 id = 1000 + i;
            query.prepare(QStringLiteral("INSERT INTO items(id, parent, name) VALUES(?, -1, '')"));
            query.addBindValue(id);
            ok = query.exec();
            query.prepare(QStringLiteral("INSERT INTO items_notes(id, text) VALUES(?, ?)"));
            query.addBindValue(id);
            query.addBindValue(notes.at(i));
            ok = ok && query.exec();
        }
        ok = ok && database.commit();
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The note texts of a database file by id; empty when it cannot be read.
QStringList noteTexts(const QString& path)
{
    QStringList texts;
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(path);
        database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (database.open()) {
            QSqlQuery query(database);
            if (query.exec(QStringLiteral("SELECT text FROM items_notes ORDER BY id"))) {
                while (query.next())
                    texts.append(query.value(0).toString());
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return texts;
}

// The running program's autosave once check holds for it; empty when that
// did not happen within five minutes (a loaded machine writes 10 MB notes
// slowly) or the program ended.
QString awaitAutoSave(const ProgramRunner& runner, const QProcess& process,
                      const std::function<bool(const QString&)>& check)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300000 && process.state() == QProcess::Running) {
        const QStringList found = autoSaveNames(runner);
        const QString path = runner.tempRoot() + QLatin1Char('/') + found.value(0);
        if (found.size() == 1 && check(path))
            return path;
        QTest::qWait(50);
    }
    return QString();
}

} // namespace

class TestLargeNotes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largeNotesOpenAndStop_data();
    void largeNotesOpenAndStop();

private:
    // An empty scene's database, written by the program itself.
    QByteArray emptyScene;
};

void TestLargeNotes::initTestCase()
{
    QVERIFY2(!ProgramRunner::programPath().isEmpty(), "the program is not built");
    ProgramRunner runner;
    const ProgramRunner::Result run =
        runner.run(commandArguments({QStringLiteral("save;empty.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
    const QByteArray file = runner.read(QStringLiteral("empty.mrb"));
    emptyScene = restoreSceneDatabase(file, readSceneFileHeader(file));
    QVERIFY(!emptyScene.isEmpty());
}

void TestLargeNotes::largeNotesOpenAndStop_data()
{
    QTest::addColumn<QStringList>("notes");
    // Whether the note is longer than a note shows, and the log names it.
    QTest::addColumn<bool>("cut");

    constexpr qsizetype TenMegabytes = 10 * 1024 * 1024;
    QTest::newRow("10 MB of words on one line")
        << QStringList{QStringLiteral("<p>") + repeated(QStringLiteral("words on one line "), TenMegabytes)
                       + QStringLiteral("</p>")}
        << true;
    QTest::newRow("10 MB of paragraphs")
        << QStringList{repeated(QStringLiteral("<p>a paragraph of a few words</p>"), TenMegabytes)} << true;
    QTest::newRow("small tables")
        << QStringList{repeated(QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table>"), TenMegabytes)}
        << true;
    QByteArray picture(22 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(picture.data()), picture.size() / 4);
    picture.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
    QTest::newRow("30 MB data image")
        << QStringList{QStringLiteral("<p>a picture <img src=\"data:image/png;base64,")
                       + QString::fromLatin1(picture.toBase64()) + QStringLiteral("\" /></p>")}
        << true;
    QTest::newRow("100000 nested bold")
        << QStringList{nested(QStringLiteral("<b>"), QStringLiteral("</b>"), 100000)} << false;
    QTest::newRow("100000 nested spans")
        << QStringList{nested(QStringLiteral("<span>"), QStringLiteral("</span>"), 100000)} << true;
    // Each took a second or two to lay out: all of them at once kept a
    // stop signal waiting for a minute. Their 37,000 paragraphs are more
    // elements than a note shows in about a second: each shows its first
    // 20,000.
    QTest::newRow("twenty notes of 1000 paragraphs")
        << QStringList(20, repeated(QStringLiteral("<p>a paragraph of words</p>"), 1000 * 1000)) << true;
}

void TestLargeNotes::largeNotesOpenAndStop()
{
    QFETCH(QStringList, notes);
    QFETCH(bool, cut);
    ProgramRunner runner;
    QVERIFY(runner.write(QStringLiteral("notes.mrb"), emptyScene));
    QVERIFY(addNotes(runner.path(QStringLiteral("notes.mrb")), notes));

    // Opened and saved again: every note comes back whole, also one longer
    // than a note shows, and the log names a note that shows less.
    QElapsedTimer timer;
    timer.start();
    ProgramRunner::Result run = runner.run(
        commandArguments({QStringLiteral("load;notes.mrb"), QStringLiteral("save;again.mrb"), QStringLiteral("exit")}));
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output.left(4000)));
    // Generous for a busy machine; laying out every note at once took
    // minutes.
    QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(run.output.contains(QStringLiteral("is too long to be shown whole")), cut);
    const QByteArray again = runner.read(QStringLiteral("again.mrb"));
    QVERIFY(runner.write(QStringLiteral("again.db"), restoreSceneDatabase(again, readSceneFileHeader(again))));
    QVERIFY(noteTexts(runner.path(QStringLiteral("again.db"))) == notes);

    // Stopped while the notes are being set up: the stop is answered at
    // once, and the program ends as it should.
    std::unique_ptr<QProcess> opening = runner.start(commandArguments({QStringLiteral("load;notes.mrb")}));
    QVERIFY(opening->waitForStarted());
    QString autoSave = awaitAutoSave(runner, *opening, [&](const QString& path) {
        return noteTexts(path).size() == notes.size();
    });
    QVERIFY2(!autoSave.isEmpty(), qPrintable(QString::fromUtf8(opening->readAll()).left(4000)));
    ::kill(pid_t(opening->processId()), SIGTERM);
    timer.restart();
    QVERIFY(opening->waitForFinished(120000));
    const QString output = QString::fromUtf8(opening->readAll());
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(opening->exitStatus() == QProcess::NormalExit, qPrintable(output.left(4000)));
    // 0 when the load was over before the stop, 1 when the stop left it
    // undone (which run ends how is the command-line tests' to check):
    // never a crash or an error of its own.
    QVERIFY2(opening->exitCode() == 0 || opening->exitCode() == 1, qPrintable(output.left(4000)));
    // Nothing was unsaved; an autosave that stays holds the notes whole.
    if (QFile::exists(autoSave))
        QVERIFY(noteTexts(autoSave) == notes);

    // With a picture added after the open the scene is unsaved: the stop
    // keeps the autosave for the next start, every note whole.
    const QByteArray png = filledPng(QSize(8, 6), Qt::red);
    QVERIFY(runner.write(QStringLiteral("a.png"), png));
    std::unique_ptr<QProcess> unsaved =
        runner.start(commandArguments({QStringLiteral("load;notes.mrb"), QStringLiteral("load;a.png")}));
    QVERIFY(unsaved->waitForStarted());
    autoSave = awaitAutoSave(runner, *unsaved, [&](const QString& path) {
        return databaseImageData(path) == QList<QByteArray>{png};
    });
    QVERIFY2(!autoSave.isEmpty(), qPrintable(QString::fromUtf8(unsaved->readAll()).left(4000)));
    ::kill(pid_t(unsaved->processId()), SIGTERM);
    timer.restart();
    QVERIFY(unsaved->waitForFinished(120000));
    const QString unsavedOutput = QString::fromUtf8(unsaved->readAll());
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
    // As above, 1 when the stop came before the commands were done.
    QVERIFY2(unsaved->exitStatus() == QProcess::NormalExit && (unsaved->exitCode() == 0 || unsaved->exitCode() == 1),
             qPrintable(unsavedOutput.left(4000)));
    QVERIFY2(unsavedOutput.contains(QStringLiteral("Unsaved changes kept in the autosave")),
             qPrintable(unsavedOutput.left(4000)));
    QVERIFY(noteTexts(autoSave) == notes);
}

QTEST_MAIN(TestLargeNotes)
#include "tst_largenotes.moc"
