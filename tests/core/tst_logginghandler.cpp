/*
 * Checks where LoggingHandler sends the records of qDebug, qInfo, qWarning and qCritical: to the
 * console, to a ring of recent records, to an optional log file and to a signal. A test creates a
 * handler on the stack, which takes over Qt's message handling while it lives, optionally feeds it
 * command line options through initWith, then logs and looks at the results. StreamCapture keeps
 * the console output out of the test report and lets it be compared. The assertion callback and
 * the texts it records are global, so init() resets them before each run.
 */
#include "framework/core/logginghandler.h"
#include "framework/core/ovassert.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

// Redirects a C stream into a temporary file while it lives, so that the
// console lines can be checked.
class StreamCapture
{
public:
    // Swaps the descriptor beneath the stream, so output from any thread that writes to the stream
    // is caught. The stream itself is not owned and is never closed.
    explicit StreamCapture(FILE* stream) : m_stream(stream)
    {
        m_file.open();
        // Text buffered before the capture must go to the old destination first, or it would turn
        // up in the captured text.
        std::fflush(m_stream);
        // This duplicate is the one way back to the original destination, since dup2 closes the
        // old descriptor.
        m_saved = ::dup(fileno(m_stream));
        ::dup2(m_file.handle(), fileno(m_stream));
    }
    // Gives the stream back when a failed check leaves the test early.
    ~StreamCapture() { finish(); }

    // The first call restores the stream and reads the text; later calls, such as the one from the
    // destructor, return the stored text. A failed comparison made while stdout is still captured
    // would write its report into the temporary file.
    QString finish()
    {
        if (m_saved >= 0) {
            // Flushed while still redirected, so that the last lines land in the temporary file
            // and not on the console.
            std::fflush(m_stream);
            ::dup2(m_saved, fileno(m_stream));
            ::close(m_saved);
            m_saved = -1;
            // The duplicated descriptor shares its file position with m_file, which therefore
            // stands at the end of what was written.
            m_file.seek(0);
            m_text = QString::fromUtf8(m_file.readAll());
        }
        return m_text;
    }

private:
    FILE* m_stream;
    QTemporaryFile m_file;
    int m_saved = -1;
    QString m_text;
};

// Parses the options that the logging handler reads, like the application does.
void initWith(LoggingHandler& logging, const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption("logfile", "Log file.", "file"));
    parser.addOption(QCommandLineOption("debug-log", "Debug records."));
    // The first argument stands for the program name, which the parser skips. A failing QVERIFY
    // returns from this helper alone: init is then not called, and the test carries on.
    QVERIFY(parser.parse(QStringList{"mirabo"} + arguments));
    // The parser is a local, so the pointer is valid only during this call.
    logging.init(&parser);
}

// Returns the record texts, oldest first, without the time and type in front, so that tests can
// compare them with fixed strings.
QStringList texts(const CircularQueue<LoggingHandler::LogMessage>& ring)
{
    static const QRegularExpression prefix(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[A-Za-z]+\\]: ");
    QStringList result;
    for (int i = 0; i < ring.size(); ++i)
        result.append(QString(ring.at(i).message).remove(prefix));
    return result;
}

// Filled by recordAssert while it is installed as ovassertCallback, and cleared by init().
QStringList assertTexts;
void recordAssert(const QString& text)
{
    assertTexts.append(text);
}

// The debug record carries this function's name, and failureConventionWritesTwoRecords expects it
// literally.
void failingFunction()
{
    OV_LOG_FAILURE_WARNING("Failed reading \"a.ini\"");
}

QtMessageHandler installedBefore = nullptr;
// A handler with an address the last test can recognize; it is never expected to print.
void silentHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

class TestLoggingHandler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void consoleLines_data();
    void consoleLines();
    void storedLineFormat();
    void debugRecordsNeedDebugLog();
    void ringKeepsLastThousand();
    void circularQueueWraps_data();
    void circularQueueWraps();
    void logFileAppendsAfterSeparator();
    void logFileThatCannotBeOpened();
    void logFileThatRefusesWrites();
    void noLogFileWithoutOption();
    void assertionLogsAndContinues();
    void threadViolationWarningAsserts();
    void failureConventionWritesTwoRecords();
    void recordsFromManyThreadsAreAllKept();
    void destructionRestoresPreviousHandler();
};

// Qt Test calls this before each test function and each data row, so a callback set by one test
// cannot record in the next.
void TestLoggingHandler::init()
{
    assertTexts.clear();
    ovassertCallback = nullptr;
}

void TestLoggingHandler::consoleLines_data()
{
    // The message type travels as an int; consoleLines() casts it back. Both streams have an
    // expected text, so a line that goes to the wrong one, or to both, fails.
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("debugLog");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("info to stdout") << int(QtInfoMsg) << false << "[Info]: hello\n" << "";
    QTest::newRow("warning to stderr") << int(QtWarningMsg) << false << "" << "[Warning]: hello\n";
    QTest::newRow("critical to stderr")
        << int(QtCriticalMsg) << false << "" << "[Critical]: hello\n";
    QTest::newRow("debug dropped") << int(QtDebugMsg) << false << "" << "";
    QTest::newRow("debug with debug-log") << int(QtDebugMsg) << true << "[Debug]: hello\n" << "";
}

void TestLoggingHandler::consoleLines()
{
    QFETCH(int, type);
    QFETCH(bool, debugLog);
    QFETCH(QString, out);
    QFETCH(QString, err);

    LoggingHandler logging;
    // The other rows run on a handler that never saw init(), so constructing it must be enough to
    // get console lines.
    if (debugLog)
        initWith(logging, {"--debug-log"});
    // Created after the handler and so destroyed before it: the streams are restored while the
    // handler still exists.
    StreamCapture capturedOut(stdout);
    StreamCapture capturedErr(stderr);
    switch (QtMsgType(type)) {
    case QtInfoMsg: qInfo("hello"); break;
    case QtWarningMsg: qWarning("hello"); break;
    case QtCriticalMsg: qCritical("hello"); break;
    default: qDebug("hello"); break;
    }
    QCOMPARE(capturedOut.finish(), out);
    QCOMPARE(capturedErr.finish(), err);
}

void TestLoggingHandler::storedLineFormat()
{
    LoggingHandler logging;
    QCOMPARE(logging.messages().size(), 0);
    QSignalSpy spy(&logging, &LoggingHandler::messageLogged);

    StreamCapture quiet(stderr);
    // QDebug puts a space between the items and quotes a QString but not a literal, which gives
    // Failed opening "a.png".
    qWarning() << "Failed opening" << QString("a.png");
    quiet.finish();

    const auto ring = logging.messages();
    QCOMPARE(ring.size(), 1);
    QCOMPARE(ring.at(0).type, QtWarningMsg);
    const QRegularExpression line("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                  "\\[Warning\\]: Failed opening \"a.png\"$");
    QVERIFY2(line.match(ring.at(0).message).hasMatch(), qPrintable(ring.at(0).message));

    QCOMPARE(spy.count(), 1);
    // The signal carries the same finished line as the ring, with time and type, not the bare
    // text.
    const auto announced = spy.at(0).at(0).value<LoggingHandler::LogMessage>();
    QCOMPARE(announced.message, ring.at(0).message);
}

void TestLoggingHandler::debugRecordsNeedDebugLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("debug.log");
    {
        LoggingHandler logging;
        QSignalSpy spy(&logging, &LoggingHandler::messageLogged);
        initWith(logging, {"--logfile", path});
        qDebug("not wanted");
        QCOMPARE(logging.messages().size(), 0);
        QCOMPARE(spy.count(), 0);

        // A second init() on the same handler, this time without a log file. The file from the
        // first call must stay in use, because the record below is expected in it.
        initWith(logging, {"--debug-log"});
        StreamCapture quiet(stdout);
        qDebug("wanted");
        quiet.finish();
        QCOMPARE(texts(logging.messages()), QStringList{"wanted"});
        QCOMPARE(logging.messages().at(0).type, QtDebugMsg);
        // The spy has been counting since before the first record, so 1 also shows that the
        // dropped one was not announced.
        QCOMPARE(spy.count(), 1);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    QVERIFY(!content.contains("not wanted"));
    QVERIFY(content.contains("[Debug]: wanted\n"));
}

void TestLoggingHandler::ringKeepsLastThousand()
{
    LoggingHandler logging;
    StreamCapture quiet(stdout);
    // One more than the ring holds: record 1 falls out, record 2 moves to index 0 and record 1001
    // sits at index 999.
    for (int i = 1; i <= 1001; ++i)
        qInfo("record %d", i);
    quiet.finish();

    const auto ring = logging.messages();
    QCOMPARE(ring.size(), 1000);
    QVERIFY(ring.at(0).message.endsWith("]: record 2"));
    QVERIFY(ring.at(999).message.endsWith("]: record 1001"));
}

void TestLoggingHandler::circularQueueWraps_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("appended");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("empty") << 3 << 0 << QList<int>{};
    QTest::newRow("partly filled") << 3 << 2 << QList<int>{1, 2};
    QTest::newRow("exactly full") << 3 << 3 << QList<int>{1, 2, 3};
    QTest::newRow("first wrap") << 3 << 4 << QList<int>{2, 3, 4};
    // The numbers 1 to 7 go into three places, so the last three remain, oldest first.
    QTest::newRow("wrapped twice") << 3 << 7 << QList<int>{5, 6, 7};
    QTest::newRow("capacity one") << 1 << 5 << QList<int>{5};
}

void TestLoggingHandler::circularQueueWraps()
{
    QFETCH(int, capacity);
    QFETCH(int, appended);
    QFETCH(QList<int>, expected);

    CircularQueue<int> ring(capacity);
    for (int i = 1; i <= appended; ++i)
        ring.append(i);
    const CircularQueue<int> copy = ring;
    // In the first wrap row the original turns from 2, 3, 4 into 3, 4, 100, while the copy must
    // still read 2, 3, 4.
    ring.append(100); // a copy must not see later appends

    QList<int> items;
    for (int i = 0; i < copy.size(); ++i)
        items.append(copy.at(i));
    QCOMPARE(items, expected);
}

void TestLoggingHandler::logFileAppendsAfterSeparator()
{
    // The separator line in the log file contains this name. The setting is global to the process
    // and stays for later tests.
    QCoreApplication::setApplicationName("Mirabo");
    QTemporaryDir dir;
    const QString path = dir.filePath("mirabo.log");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier run\n");
    }
    {
        LoggingHandler logging;
        initWith(logging, {"--logfile", path});
        QVERIFY(logging.file());
        QCOMPARE(logging.file()->fileName(), path);
        StreamCapture quiet(stderr);
        qWarning("first");
        // In the file at once, not when the handler goes: a killed process
        // loses nothing it logged.
        QFile early(path);
        QVERIFY(early.open(QIODevice::ReadOnly));
        QVERIFY(early.readAll().endsWith(" [Warning]: first\n"));
        qCritical("second");
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Earlier text, an empty line, the separator, two records, and an empty string after the final
    // line break.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QString("earlier run"));
    QCOMPARE(lines.at(1), QString());
    const QString dashes(26, '-');
    // The day of the month may be padded with a second space, hence the plus after the blank.
    QVERIFY2(QRegularExpression("^" + dashes + " New Mirabo instance started \\w{3} \\w{3} +\\d+ "
                                "\\d\\d:\\d\\d:\\d\\d \\d{4} " + dashes + "$")
                 .match(lines.at(2))
                 .hasMatch(),
             qPrintable(lines.at(2)));
    QVERIFY(lines.at(3).endsWith(" [Warning]: first"));
    QVERIFY(lines.at(4).endsWith(" [Critical]: second"));
    QCOMPARE(lines.at(5), QString());
}

void TestLoggingHandler::logFileThatCannotBeOpened()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("missing/folder/mirabo.log");
    LoggingHandler logging;
    initWith(logging, {"--logfile", path});
    // The file object exists although opening failed, so a caller must ask isOpen(); a null file()
    // means that no log file was requested, as in noLogFileWithoutOption().
    QVERIFY(logging.file());
    QVERIFY(!logging.file()->isOpen());

    StreamCapture quiet(stderr);
    qWarning("still kept");
    quiet.finish();
    QCOMPARE(texts(logging.messages()), QStringList{"still kept"});
    QVERIFY(!QFile::exists(path));
}

void TestLoggingHandler::logFileThatRefusesWrites()
{
    // Opens, but every write fails as on a full disk.
    if (!QFile::exists("/dev/full"))
        QSKIP("No /dev/full here");
    LoggingHandler logging;
    initWith(logging, {"--logfile", "/dev/full"});
    QVERIFY(logging.file()->isOpen());

    StreamCapture quiet(stderr);
    qWarning("dropped from the file");
    // A second record shows that one failed write does not stop the handler from keeping later
    // ones.
    qWarning("and the next one");
    quiet.finish();
    // (Qt may first have warned that the device cannot seek.)
    QCOMPARE(texts(logging.messages()).mid(texts(logging.messages()).size() - 2),
             (QStringList{"dropped from the file", "and the next one"}));
}

void TestLoggingHandler::noLogFileWithoutOption()
{
    LoggingHandler logging;
    initWith(logging, {});
    QVERIFY(!logging.file());
}

void TestLoggingHandler::assertionLogsAndContinues()
{
    LoggingHandler logging;
    ovassertCallback = recordAssert;
    StreamCapture quiet(stderr);
    int reached = 0;
    // A condition that holds must leave no trace: the ring and the callback list below contain one
    // entry each, from the next assertion.
    OV_ASSERT(1 + 1 == 2, "never shown");
    OV_ASSERT(reached == 1, "Counter is " + QString::number(reached));
    // Reached only if the failed assertion returns instead of ending the process.
    ++reached;
    quiet.finish();

    QCOMPARE(reached, 1);
    // The logged text has the function name in front and the message in quotes; the callback gets
    // the text without either.
    QCOMPARE(texts(logging.messages()),
             QStringList{"assertionLogsAndContinues: Assert (reached == 1): \"Counter is 0\""});
    QCOMPARE(logging.messages().at(0).type, QtCriticalMsg);
    QCOMPARE(assertTexts, QStringList{"Assert (reached == 1): Counter is 0"});
}

void TestLoggingHandler::threadViolationWarningAsserts()
{
    LoggingHandler logging;
    ovassertCallback = recordAssert;
    StreamCapture quiet(stderr);
    // This particular warning makes the handler raise an assertion of its own, whose record comes
    // before the warning's. The next line starts alike but must not trigger it.
    qWarning("QObject::killTimer: Timers cannot be stopped from another thread");
    qWarning("QObject::killTimer: something else is fine");
    quiet.finish();

    QCOMPARE(texts(logging.messages()),
             (QStringList{
                 "operator(): Assert (false): \"Failed creating qobjects in the intended thread.\"",
                 "QObject::killTimer: Timers cannot be stopped from another thread",
                 "QObject::killTimer: something else is fine"}));
    QCOMPARE(logging.messages().at(0).type, QtCriticalMsg);
    QCOMPARE(assertTexts,
             QStringList{"Assert (false): Failed creating qobjects in the intended thread."});
}

void TestLoggingHandler::failureConventionWritesTwoRecords()
{
    LoggingHandler logging;
    StreamCapture quietErr(stderr);
    failingFunction();
    QCOMPARE(texts(logging.messages()), QStringList{"Failed reading \"a.ini\""});

    // init() does not empty the ring, so the warning from the first call is still at index 0
    // below. Now the failure adds a debug record naming the function, followed by the warning.
    initWith(logging, {"--debug-log"});
    StreamCapture quietOut(stdout);
    failingFunction();
    quietOut.finish();
    quietErr.finish();

    const auto ring = logging.messages();
    QCOMPARE(texts(ring),
             (QStringList{"Failed reading \"a.ini\"", "failingFunction(): ",
                          "Failed reading \"a.ini\""}));
    QCOMPARE(ring.at(1).type, QtDebugMsg);
    QCOMPARE(ring.at(2).type, QtWarningMsg);
}

void TestLoggingHandler::recordsFromManyThreadsAreAllKept()
{
    LoggingHandler logging;
    // The direct connection below runs the lambda in the thread that logs, so four threads may
    // increment this at once. A queued connection would count nothing, as no event loop runs here.
    std::atomic<int> announced{0};
    connect(&logging, &LoggingHandler::messageLogged, &logging,
            [&announced](const LoggingHandler::LogMessage&) { ++announced; },
            Qt::DirectConnection);

    StreamCapture quiet(stderr);
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        // The number is captured by value because the loop changes t while the thread runs.
        threads.append(QThread::create([t] {
            for (int i = 0; i < 200; ++i)
                qWarning("thread %d record %d", t, i);
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    const QString console = quiet.finish();

    QCOMPARE(announced.load(), 800);
    const auto ring = logging.messages();
    // 4 * 200 records stay below the ring's capacity of 1000, so none may have been pushed out.
    QCOMPARE(ring.size(), 800);
    // Whole lines only: console lines of different threads never mix.
    const QStringList lines = console.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 800);
    const QRegularExpression wholeLine("^\\[Warning\\]: thread \\d record \\d+$");
    for (const QString& line : lines)
        QVERIFY2(wholeLine.match(line).hasMatch(), qPrintable(line));
}

void TestLoggingHandler::destructionRestoresPreviousHandler()
{
    installedBefore = qInstallMessageHandler(silentHandler);
    {
        LoggingHandler logging;
        // Qt returns the current handler only when another is installed, so it is taken out for a
        // moment and put back on the next line.
        const QtMessageHandler current = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(current);
        QVERIFY(current != silentHandler);
    }
    // This call checks and cleans up at once: it returns the handler that LoggingHandler left
    // behind and reinstalls the one from before the test.
    QVERIFY(qInstallMessageHandler(installedBefore) == silentHandler);
}

QTEST_GUILESS_MAIN(TestLoggingHandler)
#include "tst_logginghandler.moc"
