#include "tests/core/testutil_settingsstore.h"
#include "app/images/imagecache.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"
#include "testutil_startup.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <QtEndian>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


// The log of the window under test, to see what it did and refused.
QStringList capturedMessages;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    capturedMessages.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

bool logged(const QString& text)
{
    for (const QString& message : std::as_const(capturedMessages)) {
        if (message.contains(text))
            return true;
    }
    return false;
}

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("not a scene");
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestMainWindowStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dumpsEndTheRun_data();
    void dumpsEndTheRun();
    void commandHelp();
    void exitCommandSetsTheExitCode();
    void silentOnlyWhileCommandsRun();
    void commandsRunWithoutTheirDataFolder_data();
    void commandsRunWithoutTheirDataFolder();
    void questionsDuringCommandsFailTheRun();
    void refusedHandOverEndsTheStart();
    void handOverToALockedCanvasIsRefused();
    void handedFilesWaitForTheRunningLoad();
    void canvasAsksForPicturesOnceCommandsAreDone();

    void restoreOnlyAnAbandonedAutoSave_data();
    void restoreOnlyAnAbandonedAutoSave();
    void otherInstanceRestoring_data();
    void otherInstanceRestoring();
    void answersOtherInstances_data();
    void answersOtherInstances();
    void answeredAskersAreLetGo();
    void closesWhileALoadWaitsForTheWindow();
    void titleFollowsTheScene();
    void cleanCloseLeavesNoAutoSave();

private:
    void createWindow(const QStringList& arguments);
    QString tempRoot() const { return server->getTempFolderPath(); }

    QThreadPool pool;
    MemorySettingsStore settingsStore;
    std::unique_ptr<LoggingHandler> logging;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<ImageMagickHandler> magick;
    std::unique_ptr<QCommandLineParser> parser;
    QPointer<MainWindow> window;
    QStringList createdFiles;
    // Answers "cancel" to any question a load asks (a restored file that is
    // no real scene), so that no test waits for a user.
    QTimer dialogCloser;
};

void TestMainWindowStartup::initTestCase()
{
    dialogCloser.setInterval(50);
    connect(&dialogCloser, &QTimer::timeout, this, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

void TestMainWindowStartup::init()
{
    capturedMessages.clear();
    logging = std::make_unique<LoggingHandler>();
    previousHandler = qInstallMessageHandler(captureMessage);
    // Answered already, so that the consent question never blocks a test.
    settingsStore.clear();
    settingsStore.set(QStringLiteral("Analytics Settings/AllowAnalytics"), false);
    settingsStore.set(QStringLiteral("General Settings/CheckForUpdates"), false);
    settings = std::make_unique<SettingsHandler>(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
    actions = std::make_unique<ActionHandler>(nullptr);
    ActionHandler::instance = actions.get();
    server = std::make_unique<LocalServer>(pool);
    magick = std::make_unique<ImageMagickHandler>(*server, 2);
    dialogCloser.start();
}

void TestMainWindowStartup::cleanup()
{
    delete window.data();
    dialogCloser.stop();
    QVERIFY(!ImageCache::instance);
    QVERIFY(!MovieCache::instance);
    QVERIFY(!ResourceLoader::instance);
    for (const QString& path : std::as_const(createdFiles))
        QFile::remove(path);
    createdFiles.clear();
    parser.reset();
    magick.reset();
    // No autosave or lock file of one case may be offered to the next.
    const QString root = tempRoot();
    server.reset();
    QDir(root).removeRecursively();
    ActionHandler::instance = nullptr;
    actions.reset();
    SettingsHandler::instance = nullptr;
    settings.reset();
    qInstallMessageHandler(previousHandler);
    logging.reset();
}

void TestMainWindowStartup::createWindow(const QStringList& arguments)
{
    parser = std::make_unique<QCommandLineParser>();
    Application::setupCommandLineParser(*parser);
    parser->process(QStringList{QStringLiteral("mirabo")} + arguments);
    window = new MainWindow(*server, pool, *parser, *logging);
}

// --- runs of the program that end at once ------------------------------------

void TestMainWindowStartup::dumpsEndTheRun_data()
{
    QTest::addColumn<QStringList>("dumps");
    QTest::addColumn<bool>("withCommands");

    const QStringList all{QStringLiteral("print-errors"), QStringLiteral("print-settings"),
                          QStringLiteral("print-keybindings")};
    QTest::newRow("errors") << QStringList{QStringLiteral("print-errors")} << false;
    QTest::newRow("settings") << QStringList{QStringLiteral("print-settings")} << false;
    QTest::newRow("keybindings") << QStringList{QStringLiteral("print-keybindings")} << false;
    // The dumps win: no command runs, the exit code stays 0.
    QTest::newRow("errors with commands") << QStringList{QStringLiteral("print-errors")} << true;
    QTest::newRow("all three with commands") << all << true;
}

void TestMainWindowStartup::dumpsEndTheRun()
{
    QFETCH(QStringList, dumps);
    QFETCH(bool, withCommands);
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");

    ProgramHome home;
    QStringList arguments;
    for (const QString& dump : dumps)
        arguments << QStringLiteral("--") + dump << home.path(dump + QStringLiteral(".json"));
    const QString exported = home.path(QStringLiteral("exported.png"));
    if (withCommands) {
        arguments << QStringLiteral("-c") << QStringLiteral("exportScene;") + exported << QStringLiteral("-c")
                  << QStringLiteral("exit;3");
    }

    const ProgramHome::Run run = home.run(arguments);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFile::exists(exported));

    for (const QString& dump : dumps) {
        QFile file(home.path(dump + QStringLiteral(".json")));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(dump));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(dump));
        const QJsonObject object = document.object();
        if (dump == QLatin1String("print-errors")) {
            for (const char* code : {"periodicflusherr", "flushdiskfullerr", "relinkerr", "assoerr", "assoinsterr",
                                     "assouninsterr", "thumbmisserr", "thumbinsterr", "thumbuninsterr", "thumbregerr",
                                     "restarterr", "restarterr2", "missingloaderr"})
                QVERIFY2(object.contains(QLatin1String(code)), code);
            QCOMPARE(object.value(QStringLiteral("restarterr2")).toString(),
                     QStringLiteral("Failed executing command line: %0"));
        } else if (dump == QLatin1String("print-settings")) {
            // One entry per settings page; the key binder is not among them.
            QCOMPARE(object.keys(), (QStringList{"Appearance", "Images", "Performance", "Saving and loading",
                                                 "System", "Window"}));
        }
    }
}

void TestMainWindowStartup::commandHelp()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    const QString exported = home.path(QStringLiteral("exported.png"));
    const ProgramHome::Run run =
        home.run({QStringLiteral("--command-help"), QStringLiteral("-c"), QStringLiteral("exportScene;") + exported});
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    for (const char* command : {"load", "save", "exportScene", "exportImages", "exit", "clearScene"})
        QVERIFY2(run.output.contains(QLatin1String(command)), command);
    QVERIFY(run.output.contains(QStringLiteral("Loads given files.")));
    // Plain lines, not log records, and an example that runs here.
    QVERIFY2(run.output.contains(QStringLiteral(
                 "\nExample command:\n  mirabo -c 'load;example.mrb' -c 'exportScene;example.png;1000;1000;false'")),
             qPrintable(run.output));
    QVERIFY(!QFile::exists(exported));
}

void TestMainWindowStartup::exitCommandSetsTheExitCode()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    const ProgramHome::Run run = home.run({QStringLiteral("-c"), QStringLiteral("clearScene"), QStringLiteral("-c"),
                                           QStringLiteral("exit;3")});
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 3);
}

void TestMainWindowStartup::silentOnlyWhileCommandsRun()
{
    createWindow({QStringLiteral("-c"), QStringLiteral("clearScene")});
    QVERIFY(window->getLoadMode().testFlag(MainWindow::Silent));
    // A window left open after its commands asks and reports like any other.
    QTRY_VERIFY(!window->getLoadMode().testFlag(MainWindow::Silent));
}

// Nobody answers a dialog in a scripted run: the error of a cache folder
// that cannot be made is logged, the cache works in memory, and the run
// ends with the code its commands earned. Without a data folder there is no
// autosave either, so a load fails, and with it the run.
void TestMainWindowStartup::commandsRunWithoutTheirDataFolder_data()
{
    QTest::addColumn<bool>("load");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("nothing to store") << false << 0;
    QTest::newRow("a load that cannot store") << true << 1;
}

void TestMainWindowStartup::commandsRunWithoutTheirDataFolder()
{
    QFETCH(bool, load);
    QFETCH(int, exitCode);
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    // A file where the data folder would be: nothing can be made below it.
    QVERIFY(QDir(home.path(QStringLiteral("data"))).removeRecursively());
    touch(home.path(QStringLiteral("data")));
    const QString image = home.path(QStringLiteral("red.png"));
    QImage pixels(16, 12, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));

    QStringList arguments{QStringLiteral("-c"), QStringLiteral("clearScene")};
    if (load)
        arguments << QStringLiteral("-c") << QStringLiteral("load;") + image;
    arguments << QStringLiteral("-c") << QStringLiteral("exit");
    const ProgramHome::Run run = home.run(arguments);
    QVERIFY2(run.finished, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("Error while running command-line commands: Performance mode")),
             qPrintable(run.output));
    QCOMPARE(run.exitCode, exitCode);
}

// A question while commands run ends at once unanswered; the run counts as
// failed, so that the script's "exit" ends with 1.
void TestMainWindowStartup::questionsDuringCommandsFailTheRun()
{
    createWindow({QStringLiteral("-c"), QStringLiteral("clearScene")});
    CommandLineExecutor* executor = window->getCommandLineExecutor();
    QVERIFY(executor);
    QVERIFY(!executor->hasFailed());
    // The closer of this test does not run: a modal loop would have to be
    // entered for it to find the dialog.
    dialogCloser.stop();
    QElapsedTimer timer;
    timer.start();
    ConfirmDialog question(window, TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Save warning")),
                           {ConfirmButton(TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Overwrite")),
                                          QDialog::Accepted, ConfirmButton::Dangerous)});
    QTimer::singleShot(5000, &question, [&question] { question.done(QDialog::Accepted); });
    const int answer = question.exec(QStringLiteral("Overwrite <b>x.mrb</b>?"), nullptr, QDialog::Accepted);
    QCOMPARE(answer, int(QDialog::Rejected));
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(executor->hasFailed());
    QCOMPARE(executor->exitCode(0), 1);
    QVERIFY(logged(QStringLiteral("Question left unanswered while running command-line commands: Save warning: "
                                  "Overwrite x.mrb?")));

    // Once the commands are done, the window is the user's and asks again.
    QTRY_VERIFY(!window->getLoadMode().testFlag(MainWindow::Silent));
    ConfirmDialog later(window, TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Save warning")),
                        {ConfirmButton(TrString(QStringLiteral("ConfirmDialog"), QStringLiteral("Overwrite")),
                                       QDialog::Accepted, ConfirmButton::Dangerous)});
    QTimer::singleShot(0, &later, [&later] { later.done(QDialog::Accepted); });
    QCOMPARE(later.exec(QStringLiteral("Overwrite?"), nullptr, QDialog::Accepted), int(QDialog::Accepted));
}

// A running instance that takes files but cannot open them says why; the
// starting instance reports it and ends with 1, instead of quitting as if
// they had been opened.
void TestMainWindowStartup::refusedHandOverEndsTheStart()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    const QString root = home.path(QStringLiteral("data/Mirabo"));
    QVERIFY(QDir().mkpath(root));
    {
        QFile file(home.path(QStringLiteral("config/Mirabo/Mirabo.ini")));
        QVERIFY(file.open(QIODevice::Append));
        file.write("[General_Settings]\nOpenFilesIn=CurrentWindow\n");
    }
    const QString image = home.path(QStringLiteral("a.png"));
    QImage pixels(8, 8, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));

    FakeInstance other(root, randomInstanceKey(), refusalReplyBody(QStringLiteral("its canvas is locked")));
    const ProgramHome::Run run = home.run({image}, 60000);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(other.requestCount(), 1);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QStringLiteral("The running instance could not open the files: its canvas is locked")),
             qPrintable(run.output));
    QVERIFY(!run.output.contains(QStringLiteral("Passed files to already running instance")));
}

// The same between two real instances: the receiver's canvas is locked by
// its user, so it refuses, names the files in its log, and the sender ends
// with 1.
void TestMainWindowStartup::handOverToALockedCanvasIsRefused()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    {
        QFile file(home.path(QStringLiteral("config/Mirabo/Mirabo.ini")));
        QVERIFY(file.open(QIODevice::Append));
        file.write("[General_Settings]\nOpenFilesIn=CurrentWindow\nCanvasLocked=true\nCheckForUpdates=false\n");
    }
    const QString image = home.path(QStringLiteral("a.png"));
    QImage pixels(8, 8, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));
    const QString receiverLog = home.path(QStringLiteral("receiver.log"));

    const QString root = home.path(QStringLiteral("data/Mirabo"));
    std::unique_ptr<QProcess> receiver = home.start({QStringLiteral("--logfile"), receiverLog});
    QVERIFY(receiver->waitForStarted(30000));
    // Its window exists once it answers what a window answers.
    QString key;
    QDeadlineTimer ready(90000);
    while (key.isEmpty() && !ready.hasExpired()) {
        for (const QString& name : QDir(root).entryList({QStringLiteral("*.lock")}, QDir::Files)) {
            const QString candidate = name.section(QLatin1Char('.'), 0, 0);
            if (!askInstance(candidate, QStringLiteral("loadedAutoSave"), QByteArray("none"), 2000).isEmpty())
                key = candidate;
        }
        if (key.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY(!key.isEmpty());

    const ProgramHome::Run run = home.run({image}, 60000);
    receiver->terminate();
    QVERIFY(receiver->waitForFinished(60000));
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QStringLiteral("The running instance could not open the files: its canvas is locked")),
             qPrintable(run.output));
    QFile log(receiverLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString receiverText = QString::fromUtf8(log.readAll());
    QVERIFY2(receiverText.contains(QStringLiteral("Not opening ") + image + QStringLiteral(": its canvas is locked")),
             qPrintable(receiverText));
}

// Files handed to an instance in the middle of a load are opened after it.
// The receiver's load is held up for as long as the test likes by a named
// pipe among its files: the import waits in its read of the pipe until the
// test opens the other end.
void TestMainWindowStartup::handedFilesWaitForTheRunningLoad()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    {
        QFile file(home.path(QStringLiteral("config/Mirabo/Mirabo.ini")));
        QVERIFY(file.open(QIODevice::Append));
        file.write("[General_Settings]\nOpenFilesIn=CurrentWindow\nCheckForUpdates=false\n");
    }
    // More files than the import probes ahead of its start, so that the
    // pipe is read only once the load runs and holds the canvas.
    QStringList loaded;
    for (int i = 0; i < 300; ++i) {
        const QString path = home.path(QStringLiteral("loaded%1.png").arg(i));
        QImage pixels(4, 4, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        QVERIFY(pixels.save(path));
        loaded.append(path);
    }
    const QString pipe = home.path(QStringLiteral("pipe.png"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QStringList handed;
    for (int i = 0; i < 5; ++i) {
        const QString path = home.path(QStringLiteral("handed%1.png").arg(i));
        QImage pixels(6, 6, QImage::Format_ARGB32);
        pixels.fill(Qt::blue);
        QVERIFY(pixels.save(path));
        handed.append(path);
    }
    const QString receiverLog = home.path(QStringLiteral("receiver.log"));
    std::unique_ptr<QProcess> receiver =
        home.start(QStringList{QStringLiteral("--logfile"), receiverLog} + loaded + QStringList{pipe});
    QVERIFY(receiver->waitForStarted(30000));
    const auto stopReceiver = qScopeGuard([&receiver] {
        receiver->terminate();
        if (!receiver->waitForFinished(60000))
            receiver->kill();
        receiver->waitForFinished();
    });

    // Opening the writing end succeeds once the import waits on the reading
    // end; held open, the import goes on waiting.
    int writer = -1;
    QDeadlineTimer reading(120000);
    while (writer < 0 && !reading.hasExpired()) {
        writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            QTest::qWait(50);
    }
    QVERIFY2(writer >= 0, "the import never read the pipe");
    const auto closeWriter = qScopeGuard([&writer] {
        if (writer >= 0)
            ::close(writer);
    });

    const ProgramHome::Run sender = home.run(handed, 60000);
    QVERIFY2(sender.finished, qPrintable(sender.output));
    QCOMPARE(sender.exitCode, 0);
    QVERIFY(sender.output.contains(QStringLiteral("Passed files to already running instance")));

    // The pipe ends empty: the import gives up on it and ends.
    ::close(writer);
    writer = -1;

    const auto logText = [&receiverLog] {
        QFile log(receiverLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    for (const QString& file : std::as_const(handed)) {
        QTRY_VERIFY_WITH_TIMEOUT(
            logText().contains(QStringLiteral("Open file requested: \"") + file + QLatin1Char('"')), 120000);
    }
    // Every handed file became an item, beside those of the first load; the
    // autosave shows them once written.
    const QStringList locks = QDir(home.path(QStringLiteral("data/Mirabo"))).entryList({QStringLiteral("*.lock")});
    QCOMPARE(locks.size(), 1);
    const QString autoSave = home.path(QStringLiteral("data/Mirabo/")) + locks.first().section(QLatin1Char('.'), 0, 0)
                             + QStringLiteral("_AutoSave.mrb");
    const auto itemRows = [&autoSave] {
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("handover"));
            db.setDatabaseName(autoSave);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery query(QStringLiteral("SELECT count(*) FROM items"), db);
                if (query.next())
                    rows = query.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("handover"));
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(itemRows(), int(loaded.size() + handed.size()), 120000);
}

// A scripted run decodes no levels for its window while its commands run:
// a run ending with "exit" would only wait for them. A window left open then
// shows its pictures as any other.
void TestMainWindowStartup::canvasAsksForPicturesOnceCommandsAreDone()
{
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(photo, "jpg"));
    createWindow({QStringLiteral("-c"), QStringLiteral("load;") + photo});
    QVERIFY(ResourceLoader::instance->held());
    QTRY_VERIFY(!window->getLoadMode().testFlag(MainWindow::Silent));
    QVERIFY(!ResourceLoader::instance->held());

    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : window->getScene()->items()) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images.append(image);
    }
    QCOMPARE(images.size(), 1);
    QTRY_VERIFY(images.first()->getLevelHandle().loaded());
}

// --- restoring an autosave ------------------------------------------------------

void TestMainWindowStartup::restoreOnlyAnAbandonedAutoSave_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("reason");

    const QString outside = QStringLiteral("not in the temporary folder");
    QTest::newRow("dead instance") << "dead" << true << QString();
    QTest::newRow("dead instance, numbered name") << "numbered" << true << QString();
    QTest::newRow("dead instance, stale lock file") << "stale lock" << true << QString();
    QTest::newRow("leaves the root through ..") << "dotdot" << false << outside;
    QTest::newRow("symbolic link out of the root") << "symlink" << false << outside;
    QTest::newRow("user's scene file") << "scene file" << false << outside;
    QTest::newRow("other file in the root") << "other name" << false << "not an autosave";
    QTest::newRow("this instance's own autosave") << "own" << false << "this instance's own autosave";
    QTest::newRow("running instance's autosave") << "running" << false << "its instance is still running";
    QTest::newRow("empty value") << "empty" << false << QString();
}

void TestMainWindowStartup::restoreOnlyAnAbandonedAutoSave()
{
    QFETCH(QString, kind);
    QFETCH(bool, restored);
    QFETCH(QString, reason);

    const QString root = tempRoot();
    QVERIFY(QDir().mkpath(root));
    const QString deadKey = randomInstanceKey();
    const QString autoSaveName = deadKey + QStringLiteral("_AutoSave.mrb");
    QTemporaryDir elsewhere;
    std::unique_ptr<FakeInstance> running;
    QString path;

    if (kind == QLatin1String("dead")) {
        path = root + QLatin1Char('/') + autoSaveName;
    } else if (kind == QLatin1String("numbered")) {
        path = root + QLatin1Char('/') + deadKey + QStringLiteral("_3-AutoSave.mrb");
    } else if (kind == QLatin1String("stale lock")) {
        path = root + QLatin1Char('/') + autoSaveName;
        const QString lock = root + QLatin1Char('/') + deadKey + QStringLiteral(".lock");
        writeStaleLockFile(lock);
        createdFiles << lock;
    } else if (kind == QLatin1String("dotdot")) {
        // Starts with the root, ends beside it.
        const QString outside = root + QStringLiteral("_outside");
        path = root + QStringLiteral("/../") + QFileInfo(outside).fileName() + QLatin1Char('/') + autoSaveName;
        createdFiles << QDir::cleanPath(path);
    } else if (kind == QLatin1String("symlink")) {
        const QString target = elsewhere.filePath(autoSaveName);
        touch(target);
        path = root + QLatin1Char('/') + autoSaveName;
        QVERIFY(QFile::link(target, path));
        createdFiles << path;
        path = root + QLatin1Char('/') + autoSaveName;
    } else if (kind == QLatin1String("scene file")) {
        path = elsewhere.filePath(QStringLiteral("My scene.mrb"));
    } else if (kind == QLatin1String("other name")) {
        path = root + QLatin1Char('/') + deadKey + QStringLiteral("_notes.mrb");
    } else if (kind == QLatin1String("own")) {
        path = root + QLatin1Char('/') + server->getKey() + QStringLiteral("_AutoSave.mrb");
    } else if (kind == QLatin1String("running")) {
        running = std::make_unique<FakeInstance>(root, deadKey, boolReplyBody(false));
        path = root + QLatin1Char('/') + autoSaveName;
    }
    if (!path.isEmpty() && !QFileInfo(path).isSymLink()) {
        touch(path);
        createdFiles << QDir::cleanPath(path);
    }
    const QString target = QFileInfo(path).canonicalFilePath();

    createWindow({QStringLiteral("--restore"), path});
    // Queued: the load runs once the event loop turns, after start-up.
    QVERIFY(!logged(QStringLiteral("Restoring autosave")));
    QTest::qWait(100);

    if (restored) {
        QVERIFY2(logged(QStringLiteral("Restoring autosave %0 (load options 4)").arg(path)),
                 qPrintable(capturedMessages.join(QLatin1Char('\n'))));
    } else {
        QVERIFY(!logged(QStringLiteral("Restoring autosave")));
        if (!path.isEmpty())
            QVERIFY2(logged(QStringLiteral("Refusing to restore")) && logged(reason),
                     qPrintable(capturedMessages.join(QLatin1Char('\n'))));
    }
    // A refused path is left as it is (a restored one is the restore's).
    if (!restored && !path.isEmpty()) {
        QVERIFY(QFile::exists(path));
        QVERIFY(QFile::exists(target));
    }
}

// --- the probe of the other instances -------------------------------------------

void TestMainWindowStartup::otherInstanceRestoring_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("expectedItems");

    // That instance offers the autosaves; the files given here are dropped.
    QTest::newRow("another instance is restoring") << true << 0;
    QTest::newRow("no other instance is restoring") << false << 1;
}

void TestMainWindowStartup::otherInstanceRestoring()
{
    QFETCH(bool, answer);
    QFETCH(int, expectedItems);

    QVERIFY(QDir().mkpath(tempRoot()));
    QTemporaryDir files;
    const QString image = files.filePath(QStringLiteral("red.png"));
    QImage pixels(16, 12, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));

    FakeInstance other(tempRoot(), randomInstanceKey(), boolReplyBody(answer));
    createWindow({image});
    QCOMPARE(other.requestCount(), 1);

    if (expectedItems > 0)
        QTRY_COMPARE_WITH_TIMEOUT(window->getScene()->items().size(), qsizetype(expectedItems), 10000);
    else
        QTest::qWait(500);
    QCOMPARE(window->getScene()->items().size(), qsizetype(expectedItems));
    QCOMPARE(window->isLoading(), false);
}

// What a starting instance asks before it offers autosaves, and what it asks
// before deleting one that it offered.
void TestMainWindowStartup::answersOtherInstances_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("expected");

    QTest::newRow("not restoring autosaves") << "restoringAutoSaves" << QString() << false;
    QTest::newRow("loaded this autosave") << "loadedAutoSave" << "restored" << true;
    QTest::newRow("loaded another file") << "loadedAutoSave" << "other" << false;
}

void TestMainWindowStartup::answersOtherInstances()
{
    QFETCH(QString, command);
    QFETCH(QString, payload);
    QFETCH(bool, expected);

    QVERIFY(QDir().mkpath(tempRoot()));
    const QString restored = tempRoot() + QLatin1Char('/') + randomInstanceKey() + QStringLiteral("_AutoSave.mrb");
    touch(restored);
    createdFiles << restored;
    createWindow({QStringLiteral("--restore"), restored});

    QByteArray data;
    if (payload == QLatin1String("restored"))
        data = restored.toUtf8();
    else if (payload == QLatin1String("other"))
        data = QStringLiteral("%0/%1_AutoSave.mrb").arg(tempRoot(), randomInstanceKey()).toUtf8();
    bool ok = false;
    const bool answer = readBoolReply(askInstance(server->getKey(), command, data), &ok);
    QVERIFY(ok);
    QCOMPARE(answer, expected);
}

// An asker that never closes its end of the connection (a hung instance,
// or anyone asking again and again) must not keep descriptors of this
// instance open: each answer ends its connection.
void TestMainWindowStartup::answeredAskersAreLetGo()
{
    QVERIFY(QDir().mkpath(tempRoot()));
    const QString restored = tempRoot() + QLatin1Char('/') + randomInstanceKey() + QStringLiteral("_AutoSave.mrb");
    touch(restored);
    createdFiles << restored;
    createWindow({QStringLiteral("--restore"), restored});
    const int before = openDescriptors();

    QByteArray body;
    {
        QDataStream stream(&body, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        stream << QStringLiteral("loadedAutoSave");
    }
    body += restored.toUtf8();
    QByteArray request(4, Qt::Uninitialized);
    qToBigEndian<qint32>(qint32(body.size()), request.data());
    request += body;

    constexpr int Askers = 100;
    std::vector<std::unique_ptr<QLocalSocket>> askers;
    for (int i = 0; i < Askers; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server->socketPath(server->getKey()));
        QVERIFY(socket->waitForConnected(10000));
        socket->write(request);
        QLocalSocket* asker = socket.get();
        askers.push_back(std::move(socket));
        // Answered: the reply is here, or the window already let it go.
        QTRY_VERIFY_WITH_TIMEOUT(asker->bytesAvailable() >= 5 || asker->state() == QLocalSocket::UnconnectedState,
                                 10000);
        QVERIFY(readBoolReply(asker->read(5).mid(4)));
    }
    // None of the askers closed: the window did, for every one of them.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(askers.begin(), askers.end(),
                                         [](const std::unique_ptr<QLocalSocket>& asker) {
                                             return asker->state() == QLocalSocket::UnconnectedState;
                                         }),
                             20000);
    QTRY_VERIFY2_WITH_TIMEOUT(openDescriptors() <= before + 8,
                              qPrintable(QStringLiteral("%1 open, %2 before").arg(openDescriptors()).arg(before)),
                              20000);
}

// The loader thread blocks in calls to the window (a job's start) and to the
// controller (its questions about a damaged file); deleting the window then
// must neither wait for ever nor leave the loader waiting.
void TestMainWindowStartup::closesWhileALoadWaitsForTheWindow()
{
    QVERIFY(QDir().mkpath(tempRoot()));
    const QString damaged = tempRoot() + QLatin1Char('/') + randomInstanceKey() + QStringLiteral("_AutoSave.mrb");
    touch(damaged);
    createdFiles << damaged;
    dialogCloser.stop();
    createWindow({QStringLiteral("--restore"), damaged});
    // Runs the queued restore without serving the loader's calls back.
    QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    QTRY_VERIFY(window->getLoaderThread()->isRunning());
    QThread::msleep(300);

    QElapsedTimer timer;
    timer.start();
    delete window.data();
    QVERIFY(window.isNull());
    QVERIFY(timer.elapsed() < 10000);
}

void TestMainWindowStartup::titleFollowsTheScene()
{
    QTemporaryDir files;
    const QString image = files.filePath(QStringLiteral("red.png"));
    QImage pixels(16, 12, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));

    createWindow({image});
    QLabel* label = window->getFrame()->titleLabel();
    QVERIFY(label);
    // Never saved and still empty: no name to show.
    QCOMPARE(window->windowTitle(), QStringLiteral("Mirabo"));
    QCOMPARE(label->text(), QString());

    QTRY_COMPARE_WITH_TIMEOUT(window->getScene()->items().size(), qsizetype(1), 10000);
    QTRY_COMPARE(label->text(), QStringLiteral("*Untitled"));
    // The window title says so as well as the header.
    QCOMPARE(window->windowTitle(), QStringLiteral("*Untitled - Mirabo"));
    QCOMPARE(window->currentSaveFile(), QString());
}

void TestMainWindowStartup::cleanCloseLeavesNoAutoSave()
{
    QTemporaryDir files;
    const QString image = files.filePath(QStringLiteral("red.png"));
    QImage pixels(16, 12, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    QVERIFY(pixels.save(image));

    const QStringList autoSaves{server->getKey() + QStringLiteral("_*AutoSave.mrb")};
    createWindow({image});
    QTRY_COMPARE_WITH_TIMEOUT(window->getScene()->items().size(), qsizetype(1), 10000);
    // The store writes its file a little after the change.
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(tempRoot()).entryList(autoSaves, QDir::Files).isEmpty(), 20000);

    // The scene was never saved; the close is told to discard it rather than
    // ask.
    Setting behavior;
    behavior.init(QStringLiteral("Unsaved Scene Behavior"), QVariant::fromValue(SaveLoadHandler::Prompt),
                  Setting::UserOption, Setting::NotSensitive, QStringLiteral("General Settings"));
    behavior.set(QVariant::fromValue(SaveLoadHandler::Discard));
    QVERIFY(window->close());
    QTRY_VERIFY(window.isNull());
    QCOMPARE(QDir(tempRoot()).entryList(autoSaves, QDir::Files), QStringList());
}

QTEST_MAIN(TestMainWindowStartup)
#include "tst_mainwindowstartup.moc"
