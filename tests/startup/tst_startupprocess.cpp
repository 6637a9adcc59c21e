// The built program as a user starts it: its command line, its settings and
// log files, the hand-off of files to a running instance and the clean-up of
// a killed one. Runs under an X server; windows are closed the way a window
// manager closes them, with a WM_DELETE_WINDOW message.

#include "app/startup/localserver.h"
#include "tests/core/testutil_deletionwatch.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>

namespace {
const QString Program = QStringLiteral(MIRABO_BINARY_DIR "/bin/mirabo");

QString tempRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo");
}

QStringList lockKeys()
{
    QStringList keys;
    for (const QString& name : QDir(tempRoot()).entryList({QStringLiteral("*.lock")}, QDir::Files))
        keys.append(name.section(QLatin1Char('.'), 0, 0));
    return keys;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

// Counts the shown top-level windows of the process, and with close asks
// each of them to close.
int windowsOf(qint64 pid, bool close)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");

    int found = 0;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const xcb_window_t window = children[i];
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            const bool ours = property && xcb_get_property_value_length(property) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(property)) == uint32_t(pid);
            free(property);
            if (!ours)
                continue;
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, window), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (!shown)
                continue;
            ++found;
            if (!close)
                continue;
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = protocols;
            event.data.data32[0] = deleteWindow;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        }
        free(tree);
    }
    xcb_flush(connection);
    xcb_disconnect(connection);
    return found;
}

// Asks every shown top-level window of the process to close. True when one
// was found.
bool closeWindowsOf(qint64 pid)
{
    return windowsOf(pid, true) > 0;
}

// Sends a well-formed "ping" (a request nobody answers), so that probing an
// instance leaves no warning in its log.
bool answersPing(const QString& key)
{
    QLocalSocket probe;
    probe.connectToServer(LocalServer::defaultSocketFolder() + QLatin1Char('/') + key);
    // Generous: a busy machine may take its time to accept.
    if (!probe.waitForConnected(2000))
        return false;
    const QByteArray name = QByteArrayLiteral("\0\0\0\x08\0p\0i\0n\0g");
    QByteArray frame = QByteArrayLiteral("\0\0\0\x0c") + name;
    probe.write(frame);
    probe.flush();
    return probe.state() == QLocalSocket::UnconnectedState || probe.waitForDisconnected(5000);
}

struct Run
{
    int exitCode = -1;
    QString out;
};

Run runToEnd(const QStringList& arguments, const QString& workingDir = QString(),
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(Program, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
} // namespace

// Answers every request with one offer of a newer version, so that a start
// which checks for updates shows its update prompt.
class OfferServer : public QTcpServer
{
public:
    OfferServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = QByteArrayLiteral(
                        R"({"version": "2.0.4", "message": "<p>New</p>",)"
                        R"( "messagebuttons": [{"label": "Update", "action": "accept", "role": "primary"}]})");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                });
            }
        });
    }
};

class TestStartupProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void versionAndHelp_data();
    void versionAndHelp();
    void dumpsSettingsAndLog_data();
    void dumpsSettingsAndLog();
    void startsAndQuitsCleanly();
    void stopSignalDuringFirstQuestion();
    void stopSignalDuringQuestion_data();
    void stopSignalDuringQuestion();
    void filesGoToRunningInstance_data();
    void filesGoToRunningInstance();
    void lateAnswerLeavesTheFilesToTheSender();
    void killedInstanceIsCleanedUp();
    void stoppedInstanceKeepsItsWork_data();
    void stoppedInstanceKeepsItsWork();
    void stopSignalDuringCommandRun_data();
    void stopSignalDuringCommandRun();
    void endingRemovesAutoSaveBeforeItsLock();

private:
    // Starts an instance with a window and waits until it listens.
    std::unique_ptr<QProcess> startInstance(const QStringList& arguments, QString* key,
                                            const QString& workingDir = QString());
    void closeInstance(QProcess& process);

    QTemporaryDir dir;
    // Held for the whole run: an X server resets itself when its last
    // client leaves, and a program starting during that reset finds no
    // display. Between two runs of the program this test may be the only
    // other client.
    xcb_connection_t* display = nullptr;
};

void TestStartupProcess::initTestCase()
{
    // The update prompt's server answers over plain http on this computer.
    qputenv("MIRABO_TEST_UPDATE_HTTP", "1");
    display = xcb_connect(nullptr, nullptr);
    QVERIFY(!xcb_connection_has_error(display));
}

void TestStartupProcess::cleanupTestCase()
{
    xcb_disconnect(display);
}

void TestStartupProcess::init()
{
    QDir(tempRoot()).removeRecursively();
}

std::unique_ptr<QProcess> TestStartupProcess::startInstance(const QStringList& arguments, QString* key,
                                                            const QString& workingDir)
{
    const QStringList before = lockKeys();
    auto process = std::make_unique<QProcess>();
    if (!workingDir.isEmpty())
        process->setWorkingDirectory(workingDir);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(Program, arguments);
    if (!process->waitForStarted(30000))
        return nullptr;
    QString found;
    // A start takes seconds on a loaded machine; the bound only keeps a
    // broken start from hanging the test.
    QDeadlineTimer deadline(90000);
    while (found.isEmpty() && !deadline.hasExpired()) {
        for (const QString& candidate : lockKeys()) {
            if (before.contains(candidate))
                continue;
            if (answersPing(candidate))
                found = candidate;
        }
        QTest::qWait(50);
    }
    if (key)
        *key = found;
    return found.isEmpty() ? nullptr : std::move(process);
}

void TestStartupProcess::closeInstance(QProcess& process)
{
    // Not a QTRY: the request must be sent once the window is there, and
    // only once.
    QDeadlineTimer deadline(90000);
    bool asked = false;
    while (!(asked = closeWindowsOf(process.processId())) && !deadline.hasExpired())
        QTest::qWait(100);
    QVERIFY(asked);
    // Under Xvfb without a window manager, a window that has just raised
    // itself (it does when it takes files from another instance) now and
    // then leaves close requests unanswered for some seconds; ask again, as
    // a user would click the close button again.
    QDeadlineTimer closing(90000);
    while (!process.waitForFinished(3000) && !closing.hasExpired())
        closeWindowsOf(process.processId());
    QCOMPARE(process.state(), QProcess::NotRunning);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestStartupProcess::versionAndHelp_data()
{
    QTest::addColumn<bool>("display");
    QTest::newRow("with a display") << true;
    QTest::newRow("without a display") << false;
}

void TestStartupProcess::versionAndHelp()
{
    QFETCH(bool, display);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    const Run version = runToEnd({QStringLiteral("--version")}, QString(), environment);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out.trimmed(), QStringLiteral("Mirabo 2.0.3"));

    const Run help = runToEnd({QStringLiteral("--help")}, QString(), environment);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("Mirabo - Simple and lightweight reference image viewer.")));
    QVERIFY(help.out.contains(QStringLiteral("--settings <.ini path>")));
    // Every option a user may pass is listed, the JSON dumps included.
    QVERIFY(help.out.contains(QStringLiteral("print-errors")));
    QVERIFY(help.out.contains(QStringLiteral("force-tablet-mode")));
}

void TestStartupProcess::dumpsSettingsAndLog_data()
{
    QTest::addColumn<bool>("debugLog");
    QTest::newRow("plain") << false;
    QTest::newRow("debug log") << true;
}

void TestStartupProcess::dumpsSettingsAndLog()
{
    QFETCH(bool, debugLog);
    const QString settings = dir.filePath(QStringLiteral("dump/portable.ini"));
    const QString errors = dir.filePath(QStringLiteral("errors.json"));
    const QString log = dir.filePath(QStringLiteral("dump.log"));
    QFile::remove(settings);
    QFile::remove(log);
    // The settings file's folder must exist: none is made for it.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("dump"))));
    QStringList arguments{QStringLiteral("-s"), settings,
                          QStringLiteral("-S"), QStringLiteral("OpenFilesIn=CurrentWindow"),
                          QStringLiteral("--setting"), QStringLiteral("Ignored=a=b"),
                          QStringLiteral("-S"), QStringLiteral("Nonexistent=1"),
                          QStringLiteral("--logfile"), log,
                          QStringLiteral("--print-errors"), errors};
    if (debugLog)
        arguments.append(QStringLiteral("--debug-log"));
    // The refused names end the run with an error, after the dump.
    QCOMPARE(runToEnd(arguments).exitCode, 1);

    const QJsonDocument json = QJsonDocument::fromJson(readFile(errors).toUtf8());
    QVERIFY(json.isObject());
    QVERIFY(!json.object().isEmpty());

    // Only what differs from the defaults, and the version that wrote it.
    QSettings ini(settings, QSettings::IniFormat);
    QCOMPARE(ini.allKeys(), (QStringList{QStringLiteral("General_Settings/OpenFilesIn"),
                                         QStringLiteral("General_Settings/Version")}));
    QCOMPARE(ini.value(QStringLiteral("General_Settings/OpenFilesIn")).toString(), QStringLiteral("CurrentWindow"));
    QCOMPARE(ini.value(QStringLiteral("General_Settings/Version")).toString(), QStringLiteral("2.0.3"));

    const QString text = readFile(log);
    QVERIFY(text.contains(QStringLiteral("-------------------------- New Mirabo instance started ")));
    QVERIFY(text.contains(QStringLiteral("[Info]: Started with arguments: \"-s ")));
    // Refused names are named, and nothing is written for them.
    // Only the first "=" separates name and value.
    QVERIFY(text.contains(QStringLiteral("[Warning]: Unknown setting: Ignored\n")));
    QVERIFY(text.contains(QStringLiteral("[Warning]: Unknown setting: Nonexistent\n")));
    QCOMPARE(text.contains(QStringLiteral("[Debug]: ")), debugLog);
}

void TestStartupProcess::startsAndQuitsCleanly()
{
    QString key;
    auto instance = startInstance({QStringLiteral("--settings"), dir.filePath(QStringLiteral("clean.ini"))}, &key);
    QVERIFY(instance);
    QVERIFY(QFileInfo::exists(tempRoot() + QLatin1Char('/') + key + QStringLiteral(".lock")));
    closeInstance(*instance);
    // The instance's lock file goes with it.
    QVERIFY(!QFileInfo::exists(tempRoot() + QLatin1Char('/') + key + QStringLiteral(".lock")));
}

void TestStartupProcess::stopSignalDuringFirstQuestion()
{
    // A first start asks about statistics over the window. A stop signal
    // then ends the program cleanly, and its lock goes with it.
    QString key;
    auto instance = startInstance({QStringLiteral("--settings"), dir.filePath(QStringLiteral("question.ini"))}, &key);
    QVERIFY(instance);
    QTRY_VERIFY_WITH_TIMEOUT(windowsOf(instance->processId(), false) >= 2, 90000);
    ::kill(pid_t(instance->processId()), SIGTERM);
    QVERIFY(instance->waitForFinished(90000));
    QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance->exitCode(), 0);
    QVERIFY(!QFileInfo::exists(tempRoot() + QLatin1Char('/') + key + QStringLiteral(".lock")));
}

void TestStartupProcess::stopSignalDuringQuestion_data()
{
    // "%work" is the row's folder, "%port" the port of the update server.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QStringList>("arguments");
    // Shown windows of the program while it asks.
    QTest::addColumn<int>("windows");
    QTest::newRow("missing recent file") << "AutoLoad=true\nRecentFiles0=%work/moved.mrb" << QStringList() << 2;
    QTest::newRow("update prompt") << "CheckForUpdates=true\nUpdateUrl=http://127.0.0.1:%port/version"
                                   << QStringList() << 2;
    QTest::newRow("load error") << QString() << QStringList{QStringLiteral("%work/broken.mrb")} << 2;
    // Asked before the main window opens.
    QTest::newRow("autosave recovery") << QString() << QStringList() << 1;
}

void TestStartupProcess::stopSignalDuringQuestion()
{
    // A stop signal while a question is open ends the program cleanly, at
    // once, whatever the question: the window must not go away under it.
    QFETCH(QString, settings);
    QFETCH(QStringList, arguments);
    QFETCH(int, windows);
    OfferServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString work =
        dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(QDir().mkpath(work));
    const auto filled = [&](QString text) {
        return text.replace(QStringLiteral("%work"), work).replace(QStringLiteral("%port"),
                                                                   QString::number(server.serverPort()));
    };
    QFile broken(work + QStringLiteral("/broken.mrb"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(3000, 'Z'));
    broken.close();
    // What an instance that crashed leaves: an autosave, and no lock held.
    QVERIFY(QDir().mkpath(tempRoot()));
    if (QByteArray(QTest::currentDataTag()) == "autosave recovery")
        QVERIFY(QFile::copy(broken.fileName(), tempRoot() + QStringLiteral("/0badcafe_AutoSave.mrb")));

    const QString ini = work + QStringLiteral("/question.ini");
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[General_Settings]\nVersion=2.0.3\n%1\n[Analytics_Settings]\nAllowAnalytics=false\n")
                   .arg(filled(settings))
                   .toUtf8());
    file.close();
    const QString log = work + QStringLiteral("/question.log");
    QStringList all{QStringLiteral("--settings"), ini, QStringLiteral("--logfile"), log};
    for (const QString& argument : std::as_const(arguments))
        all.append(filled(argument));

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(Program, all);
    QVERIFY(process.waitForStarted(30000));
    // The question is open when its window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(windowsOf(process.processId(), false) >= windows, 90000);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(90000));
    const QString text = readFile(log);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Stopping on signal SIGTERM")), qPrintable(text));
    // Unanswered, the autosave stays; it is no one's to offer again.
    QFile::remove(tempRoot() + QStringLiteral("/0badcafe_AutoSave.mrb"));
}

void TestStartupProcess::filesGoToRunningInstance_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("current window") << "CurrentWindow" << true;
    // The running instance has no scene file open, so it refuses.
    QTest::newRow("window with scene open") << "NewOrExisting" << false;
    QTest::newRow("new window") << "NewWindow" << false;
}

void TestStartupProcess::filesGoToRunningInstance()
{
    QFETCH(QString, mode);
    QFETCH(bool, handedOver);
    const QString settings = dir.filePath(QStringLiteral("handoff-%1.ini").arg(mode));
    const QString firstLog = dir.filePath(QStringLiteral("first-%1.log").arg(mode));
    const QString secondLog = dir.filePath(QStringLiteral("second-%1.log").arg(mode));
    const QStringList common{QStringLiteral("--settings"), settings, QStringLiteral("-S"),
                             QStringLiteral("OpenFilesIn=") + mode};
    auto first = startInstance(common + QStringList{QStringLiteral("--logfile"), firstLog}, nullptr);
    QVERIFY(first);

    const QString work = QDir(dir.filePath(QStringLiteral("work"))).absolutePath();
    QDir().mkpath(work);
    const QStringList files{QStringLiteral("one.png"), QStringLiteral("sub/two.png"), QStringLiteral("/abs/three.png")};
    const QStringList secondArguments = common + QStringList{QStringLiteral("--logfile"), secondLog} + files;
    if (handedOver) {
        QCOMPARE(runToEnd(secondArguments, work).exitCode, 0);
    } else {
        auto second = startInstance(secondArguments, nullptr, work);
        QVERIFY(second);
        closeInstance(*second);
    }
    closeInstance(*first);

    const QString secondText = readFile(secondLog);
    QCOMPARE(secondText.contains(QStringLiteral("Passed files to already running instance, quitting.")), handedOver);
    const QString receiverText = readFile(handedOver ? firstLog : secondLog);
    const QString otherText = readFile(handedOver ? secondLog : firstLog);
    QVERIFY(!otherText.contains(QStringLiteral("Open file requested")));

    // In the order given; handed over, relative paths are resolved against
    // the sender's folder, since the receiver works in another one.
    const QStringList expected = handedOver ? QStringList{work + QStringLiteral("/one.png"),
                                                          work + QStringLiteral("/sub/two.png"),
                                                          QStringLiteral("/abs/three.png")}
                                            : files;
    int position = 0;
    for (const QString& file : expected) {
        const int found = receiverText.indexOf(QStringLiteral("Open file requested: \"") + file + QLatin1Char('"'), position);
        QVERIFY2(found >= 0, qPrintable(file + QStringLiteral(" missing or out of order in:\n") + receiverText));
        position = found;
    }
}

void TestStartupProcess::lateAnswerLeavesTheFilesToTheSender()
{
    const QString settings = dir.filePath(QStringLiteral("late.ini"));
    const QString busyLog = dir.filePath(QStringLiteral("late-busy.log"));
    const QString senderLog = dir.filePath(QStringLiteral("late-sender.log"));
    const QStringList common{QStringLiteral("--settings"), settings, QStringLiteral("-S"),
                             QStringLiteral("OpenFilesIn=CurrentWindow")};
    auto busy = startInstance(common + QStringList{QStringLiteral("--logfile"), busyLog}, nullptr);
    QVERIFY(busy);

    // Too busy to answer within the offer's time-out: it answers once the
    // sender has given up and opened the file itself.
    ::kill(pid_t(busy->processId()), SIGSTOP);
    const QString file = QDir(dir.path()).absoluteFilePath(QStringLiteral("late.png"));
    auto sender = startInstance(common + QStringList{QStringLiteral("--logfile"), senderLog, file}, nullptr);
    ::kill(pid_t(busy->processId()), SIGCONT);
    QVERIFY(sender);
    const QString request = QStringLiteral("Open file requested: \"") + file + QLatin1Char('"');
    QTRY_VERIFY_WITH_TIMEOUT(readFile(senderLog).contains(request), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(busyLog).contains(QLatin1String("Not opening the files another instance offered")),
                             90000);

    closeInstance(*sender);
    closeInstance(*busy);
    // Opened once, by the sender; the late answer opened nothing.
    QVERIFY2(!readFile(busyLog).contains(request), qPrintable(readFile(busyLog)));
    QVERIFY(!readFile(senderLog).contains(QLatin1String("Passed files to already running instance")));
}

void TestStartupProcess::killedInstanceIsCleanedUp()
{
    const QString settings = dir.filePath(QStringLiteral("killed.ini"));
    QString liveKey;
    auto live = startInstance({QStringLiteral("--settings"), settings}, &liveKey);
    QVERIFY(live);
    QString deadKey;
    auto doomed = startInstance({QStringLiteral("--settings"), settings}, &deadKey);
    QVERIFY(doomed);

    // What a crashed instance leaves behind, besides its lock file.
    const QString root = tempRoot() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(root + deadKey + QStringLiteral("_imagemagick")));
    QFile autosave(root + deadKey + QStringLiteral("_AutoSave.mrb"));
    QVERIFY(autosave.open(QIODevice::WriteOnly));
    autosave.close();
    QVERIFY(QDir().mkpath(root + liveKey + QStringLiteral("_imagemagick")));

    ::kill(pid_t(doomed->processId()), SIGKILL);
    QVERIFY(doomed->waitForFinished(10000));
    QVERIFY(QFileInfo::exists(root + deadKey + QStringLiteral(".lock")));

    // Started with a command, which never offers the dead instance's
    // autosave for recovery: a question would hold up the start.
    QString newKey;
    auto next = startInstance({QStringLiteral("--settings"), settings, QStringLiteral("-c"), QStringLiteral("clearScene")},
                              &newKey);
    QVERIFY(next);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root + deadKey + QStringLiteral(".lock")), 90000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(root + deadKey + QStringLiteral("_imagemagick")), 90000);
    QVERIFY(QFileInfo::exists(root + deadKey + QStringLiteral("_AutoSave.mrb")));
    QVERIFY(QFileInfo::exists(root + liveKey + QStringLiteral(".lock")));
    QVERIFY(QFileInfo::exists(root + liveKey + QStringLiteral("_imagemagick")));

    closeInstance(*next);
    closeInstance(*live);
}

void TestStartupProcess::stoppedInstanceKeepsItsWork_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGKILL") << int(SIGKILL) << "SIGKILL";
    QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
    QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
}

void TestStartupProcess::stoppedInstanceKeepsItsWork()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    const QString settings = dir.filePath(QStringLiteral("stopped-%1.ini").arg(name));
    const QString log = dir.filePath(QStringLiteral("stopped-%1.log").arg(name));
    const QString image = dir.filePath(QStringLiteral("edit.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(image));

    // The edit: an image loaded by a command; the window stays open.
    QString key;
    auto instance = startInstance({QStringLiteral("--settings"), settings, QStringLiteral("--logfile"), log,
                                   QStringLiteral("-c"), QStringLiteral("load;") + image},
                                  &key);
    QVERIFY(instance);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(QStringLiteral("Command-line commands done.")), 90000);
    // Well inside the store's delay before it merges the edit into the
    // autosave by itself.
    QTest::qWait(500);
    ::kill(pid_t(instance->processId()), signal);
    QVERIFY(instance->waitForFinished(90000));

    // Every record is in the file as soon as it is logged, whatever ends the
    // process.
    const QString text = readFile(log);
    QVERIFY2(text.contains(QStringLiteral("Command-line commands done.")), qPrintable(text));
    const QString root = tempRoot() + QLatin1Char('/');
    QVERIFY(QFileInfo::exists(root + key + QStringLiteral(".lock")));
    QVERIFY(QFileInfo::exists(root + key + QStringLiteral("_AutoSave.mrb")));
    if (signal == SIGKILL) {
        QCOMPARE(instance->exitStatus(), QProcess::CrashExit);
        return;
    }
    QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance->exitCode(), 0);
    QVERIFY2(text.contains(QStringLiteral("Stopping on signal ") + name), qPrintable(text));

    // The next start offers the scene back: the autosave holds the edit.
    const QString nextLog = dir.filePath(QStringLiteral("next-%1.log").arg(name));
    // It is given a file too, which waits for the answer.
    QProcess next;
    next.setProcessChannelMode(QProcess::ForwardedChannels);
    next.start(Program, {QStringLiteral("--settings"), settings, QStringLiteral("--logfile"), nextLog, image});
    QVERIFY(next.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(nextLog).contains(QStringLiteral("Offering the autosave of an earlier session: ")
                                                        + root + key + QStringLiteral("_AutoSave.mrb")),
                             90000);

    // Stopped while it asks, it ends cleanly without loading the file, and
    // the autosave stays for the start after.
    ::kill(pid_t(next.processId()), signal);
    QVERIFY(next.waitForFinished(90000));
    const QString nextText = readFile(nextLog);
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    QVERIFY2(!nextText.contains(QStringLiteral("Open file requested")), qPrintable(nextText));
    QVERIFY(QFileInfo::exists(root + key + QStringLiteral("_AutoSave.mrb")));
}

void TestStartupProcess::stopSignalDuringCommandRun_data()
{
    // The line of the log after which the signal is sent: the run has
    // begun but its window is not yet up; the load is under way.
    QTest::addColumn<QString>("after");
    QTest::newRow("at the start") << "Started with arguments";
    QTest::newRow("during the load") << "Setting up temporary directory";
}

void TestStartupProcess::stopSignalDuringCommandRun()
{
    QFETCH(QString, after);
    const QString folder = dir.filePath(QStringLiteral("stopped-run"));
    QVERIFY(QDir().mkpath(folder));
    // Enough pictures that the load is still running when the signal comes.
    for (int i = 0; i < 40; ++i) {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 9, 200, 200));
        QVERIFY(picture.save(QStringLiteral("%1/%2.png").arg(folder).arg(i)));
    }
    const QString log = dir.filePath(QStringLiteral("stopped-run.log"));
    QFile::remove(log);
    const QString saved = dir.filePath(QStringLiteral("stopped-run.mrb"));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(Program, {QStringLiteral("--settings"), dir.filePath(QStringLiteral("stopped-run.ini")),
                            QStringLiteral("--logfile"), log, QStringLiteral("-c"), QStringLiteral("load;") + folder,
                            QStringLiteral("-c"), QStringLiteral("save;") + saved, QStringLiteral("-c"),
                            QStringLiteral("exit")});
    QVERIFY(process.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(after) || process.state() == QProcess::NotRunning, 90000);
    ::kill(pid_t(process.processId()), SIGTERM);

    // The run ends, whatever it was doing; it used to wait for ever on a
    // question nobody could see.
    QVERIFY(process.waitForFinished(90000));
    const QString text = readFile(log);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    if (!text.contains(QStringLiteral("Stopping on signal SIGTERM"))) {
        // Only a run that was over before the signal may not have seen it.
        QVERIFY2(process.exitCode() == 0, qPrintable(text));
        QVERIFY2(QFileInfo::exists(saved), qPrintable(text));
    } else {
        // Stopped before its end, the run did not do what its script asked.
        QVERIFY2(process.exitCode() == 1, qPrintable(text));
    }
    QVERIFY2(!text.contains(QStringLiteral("Unsaved warning")), qPrintable(text));
}

// An instance starting while another ends offers that one's autosave back
// when it finds it without its lock: the autosave goes first, and nothing of
// the ended instance stays behind.
void TestStartupProcess::endingRemovesAutoSaveBeforeItsLock()
{
    const QString image = dir.filePath(QStringLiteral("ending.png"));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(image));
    const QString settings = dir.filePath(QStringLiteral("ending.ini"));
    const QString log = dir.filePath(QStringLiteral("ending.log"));
    QFile::remove(log);
    QVERIFY(QDir().mkpath(tempRoot()));
    DeletionWatch watch(tempRoot());
    QVERIFY(watch.isValid());

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(Program, {QStringLiteral("--settings"), settings, QStringLiteral("--logfile"), log,
                            QStringLiteral("-c"), QStringLiteral("load;") + image, QStringLiteral("-c"),
                            QStringLiteral("exit")});
    QVERIFY(process.waitForFinished(90000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QStringList deleted = watch.deleted();
    const QStringList locks = deleted.filter(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\.lock$")));
    QCOMPARE(locks.size(), 1);
    const QString key = locks.first().section(QLatin1Char('.'), 0, 0);
    const qsizetype autoSave = deleted.indexOf(key + QStringLiteral("_AutoSave.mrb"));
    QVERIFY2(autoSave >= 0, qPrintable(deleted.join(QLatin1Char(' '))));
    QVERIFY2(autoSave < deleted.indexOf(locks.first()), qPrintable(deleted.join(QLatin1Char(' '))));
    const QStringList left = QDir(tempRoot()).entryList(
        {key + QStringLiteral(".lock"), key + QStringLiteral("*AutoSave*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

QTEST_GUILESS_MAIN(TestStartupProcess)
#include "tst_startupprocess.moc"
