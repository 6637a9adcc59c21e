// Two runs of the program that save the same scene at once, and a run that
// is stopped while it saves: what each leaves in the scene's folder.

#include "testutil_run.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int Timeout = 120000;

// How many items the scene file holds; -1 when it cannot be read.
int sceneItemCount(const ProgramRunner& runner, const QString& name)
{
    const QByteArray file = runner.read(name);
    const QByteArray database = restoreSceneDatabase(file, readSceneFileHeader(file));
    QTemporaryFile copy;
    if (database.isEmpty() || !copy.open() || copy.write(database) != database.size())
        return -1;
    copy.close();
    return databaseItemCount(copy.fileName());
}

// The process a tracer started: its only child.
pid_t tracedChild(const QProcess& tracer)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tracer.processId()));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(children.readAll().trimmed().split(' ').value(0).toLongLong());
}

bool canTrace()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    return !strace.isEmpty() && QProcess::execute(strace, {QStringLiteral("-qq"), QStringLiteral("-o"),
                                                           QStringLiteral("/dev/null"), QStringLiteral("true")})
                                    == 0;
}

// A process's state letter from /proc: 'T' or 't' when it is stopped.
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

} // namespace

class TestConcurrentSaves : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void overlappingSavesOneWins();
    void stopDuringASaveLeavesOnlyTheScene();
};

void TestConcurrentSaves::initTestCase()
{
    if (ProgramRunner::programPath().isEmpty())
        QSKIP("the program was not built");
}

void TestConcurrentSaves::overlappingSavesOneWins()
{
    if (!canTrace())
        QSKIP("strace is missing or may not trace here");
    ProgramRunner runner;
    QVERIFY(runner.write(QStringLiteral("a.png"), filledPng(QSize(64, 64), Qt::red)));
    QVERIFY(runner.write(QStringLiteral("b.png"), filledPng(QSize(64, 64), Qt::green)));
    QVERIFY(runner.write(QStringLiteral("c.png"), filledPng(QSize(64, 64), Qt::blue)));
    const QString scene = runner.path(QStringLiteral("x.mrb"));
    const QString bPng = runner.path(QStringLiteral("b.png"));
    const ProgramRunner::Result made =
        runner.run(commandArguments({QStringLiteral("load;a.png"), QStringLiteral("save;") + scene,
                                     QStringLiteral("exit")}));
    QVERIFY2(made.finished && made.exitCode == 0, qPrintable(made.output));
    QCOMPARE(sceneItemCount(runner, QStringLiteral("x.mrb")), 1);

    // B loads the scene, adds b.png and saves. Every read of the scene file
    // is slowed down, so that B is caught while it looks at the target
    // before it writes: the first open of the scene after b.png.
    const QString log = runner.path(QStringLiteral("../trace.log"));
    ProgramRunner::Options traced;
    traced.wrapper = {QStandardPaths::findExecutable(QStringLiteral("strace")),
                      QStringLiteral("-f"),
                      QStringLiteral("-qq"),
                      QStringLiteral("-o"),
                      log,
                      QStringLiteral("-P"),
                      scene,
                      QStringLiteral("-P"),
                      bPng,
                      QStringLiteral("-e"),
                      QStringLiteral("trace=openat,read"),
                      QStringLiteral("-e"),
                      QStringLiteral("inject=read:delay_exit=400000")};
    std::unique_ptr<QProcess> b = runner.start(
        commandArguments({QStringLiteral("load;") + scene, QStringLiteral("load;") + bPng,
                          QStringLiteral("save;") + scene, QStringLiteral("exit")}),
        traced);
    QVERIFY(b->waitForStarted(Timeout));

    // The save looks at its target on the loader's thread; the window's own
    // glance at the file's first bytes before it, on the main thread, does
    // not count.
    pid_t program = 0;
    bool caught = false;
    QElapsedTimer timer;
    timer.start();
    const QRegularExpression openedScene(
        QStringLiteral("^(\\d+)\\s+openat\\(.*\"%1\".* = \\d+").arg(QRegularExpression::escape(scene)));
    while (!caught && timer.elapsed() < Timeout && b->state() == QProcess::Running) {
        // Asked each time: the tracer starts short-lived children of its
        // own before the program.
        program = tracedChild(*b);
        QFile file(log);
        if (program && file.open(QIODevice::ReadOnly)) {
            bool pngOpened = false;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QString text = QString::fromUtf8(line);
                if (text.contains(QStringLiteral("openat(")) && text.contains(bPng))
                    pngOpened = true;
                const QRegularExpressionMatch match = openedScene.match(text);
                if (pngOpened && match.hasMatch() && match.captured(1).toLongLong() != program) {
                    caught = true;
                    break;
                }
            }
        }
        if (!caught)
            QTest::qWait(10);
    }
    QVERIFY2(caught, qPrintable(QString::fromUtf8(b->readAll())));
    // The whole process stands still, its look at the target half done.
    QCOMPARE(::kill(program, SIGSTOP), 0);
    QVERIFY(QTest::qWaitFor([&] { return processState(program) == 'T' || processState(program) == 't'; }, Timeout));

    // Meanwhile A loads the same scene, adds c.png and saves it: A's save
    // is the first to end, and wins.
    const ProgramRunner::Result a = runner.run(commandArguments(
        {QStringLiteral("load;") + scene, QStringLiteral("load;c.png"), QStringLiteral("save;") + scene,
         QStringLiteral("exit")}));
    QVERIFY2(a.finished && a.exitCode == 0, qPrintable(a.output));
    const QByteArray aWrote = runner.read(QStringLiteral("x.mrb"));
    QCOMPARE(sceneItemCount(runner, QStringLiteral("x.mrb")), 2);

    QCOMPARE(::kill(program, SIGCONT), 0);
    QVERIFY(b->waitForFinished(Timeout));
    const QString bOutput = QString::fromUtf8(b->readAll());
    // B's save finds the file changed since it was loaded and, with nobody
    // to ask, fails: A's scene stays.
    QCOMPARE(b->exitStatus(), QProcess::NormalExit);
    QVERIFY2(b->exitCode() == 1, qPrintable(bOutput));
    QVERIFY2(bOutput.contains(QStringLiteral("changed outside of Mirabo")), qPrintable(bOutput));
    QCOMPARE(runner.read(QStringLiteral("x.mrb")), aWrote);
    QCOMPARE(QDir(runner.path(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                    QDir::Name),
             QStringList({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"),
                          QStringLiteral("x.mrb")}));
}

void TestConcurrentSaves::stopDuringASaveLeavesOnlyTheScene()
{
    ProgramRunner runner;
    // Noise, so that the save has tens of megabytes to copy and hash.
    QImage noise(3000, 3000, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)),
                                              noise.bytesPerLine() / int(sizeof(quint32)));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImageWriter writer(&png, "png");
    writer.setCompression(0);
    QVERIFY(writer.write(noise));
    QVERIFY(runner.write(QStringLiteral("a.png"), png.data()));
    const QString scene = runner.path(QStringLiteral("x.mrb"));
    std::unique_ptr<QProcess> run = runner.start(
        commandArguments({QStringLiteral("load;a.png"), QStringLiteral("save;") + scene, QStringLiteral("exit")}));
    QVERIFY(run->waitForStarted(Timeout));

    // Stopped as soon as its save has a file beside the scene.
    QDir folder(runner.path(QString()));
    const auto temporaries = [&] {
        return folder.entryList({QStringLiteral("x.mrb.*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    };
    const bool caught = QTest::qWaitFor([&] { return !temporaries().isEmpty() || run->state() != QProcess::Running; },
                                        Timeout);
    QVERIFY(caught);
    if (run->state() != QProcess::Running)
        QSKIP(qPrintable(QStringLiteral("the save ended before it could be stopped: ") + QString::fromUtf8(run->readAll())));
    QCOMPARE(::kill(pid_t(run->processId()), SIGTERM), 0);
    QVERIFY(run->waitForFinished(Timeout));
    QCOMPARE(run->exitStatus(), QProcess::NormalExit);
    // Stopped before its "exit", the run did not do all its script asked:
    // a script or service manager must not take it for a success.
    QVERIFY2(run->exitCode() != 0, qPrintable(QString::fromUtf8(run->readAll())));

    // The scene was saved whole or not at all; nothing else is there.
    QCOMPARE(temporaries(), QStringList());
    QStringList expected{QStringLiteral("a.png")};
    if (QFile::exists(scene)) {
        expected.append(QStringLiteral("x.mrb"));
        QCOMPARE(sceneItemCount(runner, QStringLiteral("x.mrb")), 1);
    }
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             expected);
}

QTEST_MAIN(TestConcurrentSaves)
#include "tst_concurrentsaves.moc"
