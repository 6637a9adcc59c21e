// Crash reporting: nothing is written without consent; with it, failed
// assertions and crash signals leave events in the crash-data folder.

#include "app/startup/sentryhandler.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Returns the text of each pending event, in order of file name. A missing folder gives an empty
// list, the same as a folder without events.
QStringList events(const QString& folder)
{
    QStringList texts;
    const QDir dir(SentryHandler::pendingFolder(folder));
    for (const QString& name : dir.entryList({QStringLiteral("*.event")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts.append(QString::fromUtf8(file.readAll()));
    }
    return texts;
}

// Runs a child process that crashes with the signal and reports how it ended.
int crashInChild(int signal)
{
    // The child inherits the installed signal handlers and the folder path, so an event it writes
    // while dying is found by the parent.
    const pid_t child = fork();
    if (child == 0) {
        ::raise(signal);
        // Reached only if the signal did not end the child. _exit() leaves without running
        // destructors or the remaining tests a second time.
        _exit(0);
    }
    int status = 0;
    // Waits for the child's end, so whatever it wrote is complete before the parent looks for it.
    waitpid(child, &status, 0);
    // -1 stands for a child that ended normally, which no test expects.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// argv takes non-const pointers, while the texts are literals; they must never be written through.
char* arg(const char* text)
{
    return const_cast<char*>(text);
}
} // namespace

// The folder and the crash handler are new for each test, while the settings last for the whole
// run. Consent is therefore the one thing that could leak from test to test, and cleanup() removes
// it.
class TestSentryHandler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingWithoutConsent();
    void assertionEventWithConsent();
    void revokingDropsPendingEvents();
    void pendingEventsAreCapped();
    void crashSignalLeavesEvent_data();
    void crashSignalLeavesEvent();
    void environment_data();
    void environment();
    void eventToJson();
    void pendingEventsAreSent_data();
    void pendingEventsAreSent();

private:
    // An invalid value removes the setting, which gives the third state besides yes and no: the
    // user was never asked.
    void setConsent(const QVariant& value);

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<SentryHandler> sentry;
};

void TestSentryHandler::initTestCase()
{
    store = std::make_unique<SettingsStore>(nullptr, QDir::temp().filePath(QStringLiteral("sentry.ini")));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
}

void TestSentryHandler::init()
{
    folder = std::make_unique<QTemporaryDir>();
    char* argv[] = {arg("mirabo")};
    // The folder is fresh and empty, so every event counted later comes from the test itself.
    sentry = std::make_unique<SentryHandler>(folder->path(), 1, argv);
    QVERIFY(sentry->isEnabled());
    sentry->setupSettingsConnection();
}

void TestSentryHandler::cleanup()
{
    // Consent goes while the handler still listens for settings changes; then the connection is
    // cut and the handler destroyed. After that no assertion callback may be left, since it would
    // lead into a deleted object.
    setConsent(QVariant());
    sentry->destroySettingsConnection();
    sentry.reset();
    QVERIFY(ovassertCallback == nullptr);
}

void TestSentryHandler::setConsent(const QVariant& value)
{
    Setting consent(QStringLiteral("AllowAnalytics"), QVariant(), Setting::UserOption, Setting::Sensitive,
                    QStringLiteral("Analytics Settings"));
    if (value.isValid())
        consent.set(value);
    else
        consent.remove();
}

void TestSentryHandler::nothingWithoutConsent()
{
    // The assertion is logged even without consent. The test also fails if this message does not
    // appear.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Assert \\(false\\)")));
    // Here consent has not been given or refused yet; after the next line it is refused. Neither
    // state may produce an event.
    OV_ASSERT(false, "not reported");
    setConsent(false);
    sentrySendAssert(QStringLiteral("not reported either"));
    QCOMPARE(crashInChild(SIGSEGV), SIGSEGV);
    QVERIFY(events(folder->path()).isEmpty());
    // Not even the folder is created, which an empty list alone would not show.
    QVERIFY(!QFileInfo::exists(SentryHandler::pendingFolder(folder->path())));
}

void TestSentryHandler::assertionEventWithConsent()
{
    setConsent(true);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Assert \\(1 \\+ 1 == 3\\)")));
    OV_ASSERT(1 + 1 == 3, "arithmetic broke");
    const QStringList written = events(folder->path());
    QCOMPARE(written.size(), 1);
    const QString& event = written.first();
    // The line breaks on both sides pin down a whole line, so a longer value that merely contains
    // the text would not match.
    QVERIFY(event.contains(QStringLiteral("\ntype: Assert\n")));
    // The value is made of the condition as written in the source and the message, joined by a
    // colon.
    QVERIFY(event.contains(QStringLiteral("\nvalue: Assert (1 + 1 == 3): arithmetic broke\n")));
    QVERIFY(event.contains(QStringLiteral("\nrelease: Mirabo@2.0.3.1fc4c43f\n")));
    QVERIFY(event.contains(QStringLiteral("\nenvironment: release\n")));
    QVERIFY(event.startsWith(QStringLiteral("time: ")));
    // The stack follows, one frame a line.
    QVERIFY(event.section(QStringLiteral("stack:\n"), 1).count(QLatin1Char('\n')) >= 2);
}

void TestSentryHandler::revokingDropsPendingEvents()
{
    setConsent(true);
    sentrySendAssert(QStringLiteral("kept for sending"));
    QCOMPARE(events(folder->path()).size(), 1);
    // Withdrawing consent deletes what is already waiting and also stops new events, as the next
    // call shows.
    setConsent(false);
    QVERIFY(events(folder->path()).isEmpty());
    sentrySendAssert(QStringLiteral("after revoking"));
    QVERIFY(events(folder->path()).isEmpty());
}

void TestSentryHandler::pendingEventsAreCapped()
{
    // Left by earlier runs that had nowhere to send them; the oldest go.
    const QString pending = SentryHandler::pendingFolder(folder->path());
    QVERIFY(QDir().mkpath(pending));
    const QDateTime now = QDateTime::currentDateTime();
    // Five more than the limit of 100. The numbers are padded to three digits, so the order by
    // name is also the order by age.
    for (int i = 0; i < 105; ++i) {
        QFile file(pending + QStringLiteral("/assert-%1.event").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("type: Assert\n");
        // Written out before the time is set, because a later write would change the modification
        // time again.
        file.flush();
        // File 0 is dated 200 seconds back and file 104 only 96, so a lower number means an older
        // file.
        file.setFileTime(now.addSecs(i - 200), QFileDevice::FileModificationTime);
    }
    // Giving consent is what triggers the trimming here; no event is sent or written in this test.
    setConsent(true);
    const QStringList kept = QDir(pending).entryList({QStringLiteral("*.event")}, QDir::Files, QDir::Name);
    QCOMPARE(kept.size(), 100);
    // 105 - 100 = 5 files have to go, numbers 000 to 004, which leaves 005 as the oldest.
    QCOMPARE(kept.first(), QStringLiteral("assert-005.event"));
}

void TestSentryHandler::crashSignalLeavesEvent_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("segmentation fault") << SIGSEGV << "SIGSEGV";
    QTest::newRow("abort") << SIGABRT << "SIGABRT";
}

void TestSentryHandler::crashSignalLeavesEvent()
{
    QFETCH(int, signal);
    QFETCH(QString, name);
    // Set before the fork, so that the child starts with reporting switched on.
    setConsent(true);
    // The process still ends by the signal, as it would without us.
    QCOMPARE(crashInChild(signal), signal);
    const QStringList written = events(folder->path());
    QCOMPARE(written.size(), 1);
    // Type, signal name and stack follow each other directly, so the value is the bare name and
    // nothing more.
    QVERIFY(written.first().contains(QStringLiteral("\ntype: Crash\nvalue: ") + name + QStringLiteral("\nstack:\n")));
}

void TestSentryHandler::environment_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("debug log") << "--debug-log" << "debug";
    // Only the exact argument switches to debug; a value after it or a single dash leaves the
    // environment at release.
    QTest::newRow("with a value") << "--debug-log=1" << "release";
    QTest::newRow("single dash") << "-debug-log" << "release";
}

void TestSentryHandler::environment()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    // init() started the handler with the program name alone. It is taken down in the same order
    // as in cleanup() before another one is made with the arguments under test.
    sentry->destroySettingsConnection();
    sentry.reset();
    // Keeps the bytes alive in a variable, since argv only points into them.
    const QByteArray bytes = argument.toUtf8();
    // The argument comes after a file name, so it has to be found at any position and not just the
    // first.
    char* argv[] = {arg("mirabo"), arg("file.png"), const_cast<char*>(bytes.constData())};
    sentry = std::make_unique<SentryHandler>(folder->path(), 3, argv);
    sentry->setupSettingsConnection();
    setConsent(true);
    sentrySendAssert(QStringLiteral("x"));
    const QStringList written = events(folder->path());
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().contains(QStringLiteral("\nenvironment: ") + expected + QLatin1Char('\n')));
}

void TestSentryHandler::eventToJson()
{
    // The format of an event file: one "key: value" line each, then "stack:" and one frame a line.
    // The value contains a colon itself, so only the first one may separate it from its key.
    const QByteArray file = "time: 1700000000\nrelease: Mirabo@2.0.3.1fc4c43f\nenvironment: release\n"
                            "type: Assert\nvalue: Assert (x): y\nstack:\nouter\ninner\n";
    const QJsonObject event = QJsonDocument::fromJson(SentryHandler::eventFileToJson(file)).object();
    QCOMPARE(event.value(QStringLiteral("release")).toString(), SentryHandler::release());
    QCOMPARE(event.value(QStringLiteral("timestamp")).toInteger(), 1700000000);
    QCOMPARE(event.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    const QJsonObject exception =
        event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().first().toObject();
    QCOMPARE(exception.value(QStringLiteral("type")).toString(), QStringLiteral("Assert"));
    QCOMPARE(exception.value(QStringLiteral("value")).toString(), QStringLiteral("Assert (x): y"));
    // Frames go oldest first.
    const QJsonArray frames = exception.value(QStringLiteral("stacktrace")).toObject().value(QStringLiteral("frames")).toArray();
    QCOMPARE(frames.size(), 2);
    // The conversion turns the stack round: the last line of the file, "inner", becomes the first
    // frame.
    QCOMPARE(frames.first().toObject().value(QStringLiteral("function")).toString(), QStringLiteral("inner"));
}

void TestSentryHandler::pendingEventsAreSent_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("kept");
    QTest::newRow("delivered") << 200 << false;
    // An event that the server did not accept stays in the folder, so it can be sent at a later
    // time.
    QTest::newRow("refused") << 500 << true;
}

void TestSentryHandler::pendingEventsAreSent()
{
    QFETCH(int, status);
    QFETCH(bool, kept);
    setConsent(true);
    sentrySendAssert(QStringLiteral("Assert (sent): over the wire"));
    QCOMPARE(events(folder->path()).size(), 1);

    // A minimal HTTP endpoint: reads one request, answers with the status.
    QTcpServer endpoint;
    QVERIFY(endpoint.listen(QHostAddress::LocalHost));
    // Collects the request across several reads, because headers and body may arrive in separate
    // pieces.
    QByteArray received;
    connect(&endpoint, &QTcpServer::newConnection, this, [&]() {
        QTcpSocket* socket = endpoint.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&received, socket, status]() {
            received += socket->readAll();
            const int headerEnd = received.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            // Header names are not case-sensitive, so they are compared in lower case.
            const QByteArray headers = received.left(headerEnd).toLower();
            const int lengthAt = headers.indexOf("content-length:");
            // 15 is the length of "content-length:"; the number runs from there to the end of its
            // line.
            const int length = headers.mid(lengthAt + 15, headers.indexOf('\r', lengthAt) - lengthAt - 15).trimmed().toInt();
            // The 4 is the blank line between headers and body. With a header end at 200 and a
            // length of 50, the answer waits for 254 bytes.
            if (received.size() < headerEnd + 4 + length)
                return;
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
    });

    // The port is picked by the system when listen() is called, so it has to be put into the
    // address here.
    SentryHandler::sendPendingEvents(QStringLiteral("http://127.0.0.1:%1/events").arg(endpoint.serverPort()));
    // The waiting also runs the event loop, without which the endpoint in this same thread could
    // not answer.
    QTRY_VERIFY(received.contains("\r\n\r\n"));
    QTRY_COMPARE(events(folder->path()).isEmpty(), !kept);
    // In the refused case the check above passes at once, before any answer has come. The pause
    // and the second check catch a file that is deleted late.
    QTest::qWait(50);
    QCOMPARE(events(folder->path()).isEmpty(), !kept);
    const QJsonObject event = QJsonDocument::fromJson(received.mid(received.indexOf("\r\n\r\n") + 4)).object();
    const QJsonObject exception =
        event.value(QStringLiteral("exception")).toObject().value(QStringLiteral("values")).toArray().first().toObject();
    QCOMPARE(exception.value(QStringLiteral("value")).toString(), QStringLiteral("Assert (sent): over the wire"));
    QVERIFY(received.startsWith("POST /events "));
}

// No windows are needed, so the tests run with a plain QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestSentryHandler)
#include "tst_sentryhandler.moc"
