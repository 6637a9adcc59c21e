/*
 * Feeds CommandLineExecutor with command strings and checks which command bodies run, in what
 * order, what is logged, how long a run waits for loaders and which exit code results. Fixture
 * registers commands whose bodies append a line to `calls`; a body may also post a behaviour to a
 * FakeLoader on a second thread, which starts a job and reports its end back. The test's thread
 * has to keep its event loop running meanwhile, since the loader blocks until its finish is
 * recorded there. LogCapture gathers the messages of the run for comparison.
 */
#include "app/loaders/baseloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// What a fake loader does with one request.
enum class Behaviour
{
    Succeed,  // starts at once, works a little, finishes
    Late,     // starts only after the start time-out
    Never,    // is asked for nothing
    Items,    // produces an item
    Fail,     // finishes with an error
    FailEach, // finishes with the same error three times, and another
    Cancel,   // is cancelled while it runs
};

// Registered once for the whole process. The log expectations in waiting() repeat this text word
// for word, so the two change together.
const Error::Code fakeerr =
    Error::_registerErrorMessage("fakeloadererr", TrString(QString(), QStringLiteral("The fake loader failed.")));

class FakeLoader : public BaseLoader
{
    Q_OBJECT

public:
    // Runs on the loader's own thread, so its sleeps hold up that thread alone and the executor's
    // time-outs go on counting.
    void work(Behaviour behaviour)
    {
        // The request has already been taken up here, but no job is announced until 500 ms after
        // the time-out.
        if (behaviour == Behaviour::Late)
            QThread::msleep(CommandLineExecutor::LoaderStartTimeout + 500);
        LoadJob* job = start(TrString(QStringLiteral("FakeLoader"), QStringLiteral("Faking")));
        QThread::msleep(100);
        if (behaviour == Behaviour::Items) {
            // The window takes generated items over; here nothing keeps them.
            auto* item = new PlainItem;
            emitItemGenerated(item, job);
            // Freed as soon as the emit returns, so a listener must not use the pointer later.
            delete item;
        }
        if (behaviour == Behaviour::Fail)
            job->errors << Error(fakeerr, QList<QString>{});
        if (behaviour == Behaviour::FailEach) {
            // Three equal errors to be merged into one counted line. The fourth has the same code
            // but carries an error as its argument, so its text differs and it must stay apart.
            for (int picture = 0; picture < 3; ++picture)
                job->errors << Error(fakeerr, QList<QString>{});
            job->errors << Error(fakeerr, QList<Error>{Error(fakeerr, QList<QString>{})});
        }
        // Cancelling does not skip the rest: the job still reports its finish, and the executor
        // has to tell it from a normal one.
        if (behaviour == Behaviour::Cancel)
            job->cancel();
        // Does not return before the fixture has recorded "done" on the test's thread, because
        // that connection is a blocking one.
        emitFinished(job);
        job->deleteLater();
    }

private:
    // The least that makes a concrete item: empty bounds and nothing painted.
    class PlainItem : public GraphicsItem
    {
    public:
        QRectF boundingRect() const override { return QRectF(); }
        void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    };
};

// Collects the log records of one kind.
struct LogCapture
{
    // Static because Qt's message handler is a plain function pointer: the lambda below can
    // capture nothing and so has no object to write to. A second capture alive at the same time
    // would share and clear these lists.
    static inline QList<QString> critical;
    static inline QList<QString> info;
    QtMessageHandler previous = nullptr;

    LogCapture()
    {
        critical.clear();
        info.clear();
        // Replaces the former handler without passing anything on, so debug output and warnings
        // vanish while a capture exists.
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                critical << text;
            else if (type == QtInfoMsg)
                info << text;
        });
    }
    // Hands the output back, so that messages after the test are shown as before.
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

class TestCommandLineExecutor : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        QThread thread;
        FakeLoader* first = new FakeLoader;
        FakeLoader* second = new FakeLoader;
        CommandLineExecutor executor;
        // "name:arguments" of every body, in the order they ran.
        QList<QString> calls;

        Fixture()
        {
            // Both loaders leave the test's thread before anything is asked of them. The blocking
            // connection below depends on it: with sender and receiver on one thread it would
            // deadlock.
            first->moveToThread(&thread);
            second->moveToThread(&thread);
            // Connected before the executor listens, so recorded before it
            // moves on.
            QObject::connect(
                first, &BaseLoader::finished, &executor, [this](LoadJob*) { calls << QStringLiteral("done"); },
                Qt::BlockingQueuedConnection);
            thread.start();
            // Like "load": two loaders, the first asked to do the work.
            add(QStringLiteral("work"), {first, second});
            // Has no loaders to wait for. The tests give it no argument, so it records "mark:" and
            // shows that the run got past the command before it.
            add(QStringLiteral("mark"), {});
            CommandLineExecutor::Command typed;
            typed.description = QStringLiteral("Takes every kind of argument.");
            // The defaults also set the types that the parsing rows count on: a list, an int, a
            // bool and a string. Only Paths is required.
            typed.args = {arg(QStringList{QString()}, QStringLiteral("Paths"), false),
                          arg(0, QStringLiteral("X"), true), arg(true, QStringLiteral("Flag"), true),
                          arg(QString(), QStringLiteral("Name"), true)};
            typed.function = [this](QList<QVariant> values) {
                QStringList texts;
                for (const QVariant& value : values) {
                    // Brackets tell a list with one entry from a plain string. Paths a.png and
                    // b.png, X 100, Flag false and an empty Name give
                    // "typed:[a.png|b.png],100,false,", where the last comma stands before the
                    // empty Name.
                    texts << (value.metaType().id() == QMetaType::QStringList
                                  ? QLatin1Char('[') + value.toStringList().join(QLatin1Char('|')) + QLatin1Char(']')
                                  : value.toString());
                }
                calls << QStringLiteral("typed:") + texts.join(QLatin1Char(','));
            };
            executor.registerCommand(QStringLiteral("typed"), typed);
        }

        ~Fixture()
        {
            // The loaders may be deleted from here only once their thread has ended. quit() takes
            // effect after the work in progress returns, and that work may itself be waiting for
            // this thread to record "done"; a test therefore lets its jobs finish before the
            // fixture goes.
            thread.quit();
            thread.wait();
            delete first;
            delete second;
        }

        // Static, so that help() can build arguments without a fixture and its thread.
        static CommandLineExecutor::CommandArg arg(const QVariant& value, const QString& name, bool optional)
        {
            CommandLineExecutor::CommandArg a;
            a.defaultValue = value;
            a.name = name;
            a.optional = optional ? 1 : 0;
            return a;
        }

        // A command whose one argument names the behaviour of the first
        // loader; "mark" records that it ran.
        void add(const QString& name, QList<BaseLoader*> loaders)
        {
            CommandLineExecutor::Command command;
            command.args = {arg(QString(), QStringLiteral("Behaviour"), true)};
            command.loaders = loaders;
            command.function = [this, name](QList<QVariant> values) {
                const QString behaviour = values.value(0).toString();
                // Recorded before the loader is asked, which puts "work:..." ahead of "done" in
                // every expectation.
                calls << name + QLatin1Char(':') + behaviour;
                static const QHash<QString, Behaviour> behaviours{
                    {QStringLiteral("succeed"), Behaviour::Succeed}, {QStringLiteral("late"), Behaviour::Late},
                    {QStringLiteral("items"), Behaviour::Items},     {QStringLiteral("fail"), Behaviour::Fail},
                    {QStringLiteral("faileach"), Behaviour::FailEach}, {QStringLiteral("cancel"), Behaviour::Cancel}};
                // "none" and the empty argument of "mark" end here: the body has run, but no job
                // will ever start.
                if (!behaviours.contains(behaviour))
                    return;
                const Behaviour b = behaviours.value(behaviour);
                // Queued, because the loader lives on another thread. The body returns at once,
                // and the executor can learn of the job only through the loader's signals.
                QMetaObject::invokeMethod(first, [this, b] { first->work(b); });
            };
            executor.registerCommand(name, command);
        }

        bool waitForCalls(int count, int timeout = 10000)
        {
            // Keeps the event loop running while it waits, which the loader's finish needs in
            // order to be delivered. More calls than asked for also count as success, so the
            // callers compare the whole list afterwards.
            return QTest::qWaitFor([&] { return calls.size() >= count; }, timeout);
        }
    };

private slots:
    void parsing_data();
    void parsing();
    void waiting_data();
    void waiting();
    void cancelledJobEndsTheRun();
    void help();
    void exitCode_data();
    void exitCode();
};

void TestCommandLineExecutor::parsing_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QStringList>("calls");
    // The complete log of the run, not a sample: an empty list demands silence.
    QTest::addColumn<QStringList>("critical");

    // The comma separates paths within one part and the blank after it is dropped; the semicolon
    // separates arguments.
    QTest::newRow("list, then two numbers") << QStringList{"typed;a.png, b.png;100;false"}
                                            << QStringList{"typed:[a.png|b.png],100,false,"} << QStringList();
    QTest::newRow("defaults fill the rest") << QStringList{"typed;a.png"} << QStringList{"typed:[a.png],0,true,"}
                                            << QStringList();
    // A semicolon between the paths moves b.png on to X, which wants a number. The body does not
    // run at all then, not even with the path that was fine.
    QTest::newRow("second path is no number")
        << QStringList{"typed;a.png;b.png;1"} << QStringList()
        << QStringList{"Failed invoking method 'typed': Failed to parse argument 'b.png'.\nCommand: 'typed;a.png;b.png;1'"};
    // 500 becomes X, not Flag, because the empty part before it does not hold a place.
    QTest::newRow("empty parts are dropped") << QStringList{"typed;out.png;;500"}
                                             << QStringList{"typed:[out.png],500,true,"} << QStringList();
    // The command has four arguments, so x and y find no taker and raise no error.
    QTest::newRow("extra parts are ignored") << QStringList{"typed;a;1;true;n;x;y"} << QStringList{"typed:[a],1,true,n"}
                                             << QStringList();
    QTest::newRow("too few") << QStringList{"typed"} << QStringList()
                             << QStringList{"Failed invoking method 'typed': Too few parameters provided.\nCommand: 'typed'"};
    QTest::newRow("name differs in case") << QStringList{"Typed;a"} << QStringList()
                                          << QStringList{"No method named 'Typed' found."};
    // Nothing but separators, so the message has no method name to quote.
    QTest::newRow("malformed") << QStringList{";;"} << QStringList()
                               << QStringList{"Failed invoking method: malformed command\nCommand: ';;'"};
    QTest::newRow("a bad string does not stop the others")
        << QStringList{"typed;a;x", "mark", "typed;b;7"} << QStringList{"mark:", "typed:[b],7,true,"}
        << QStringList{"Failed invoking method 'typed': Failed to parse argument 'x'.\nCommand: 'typed;a;x'"};
    // QVariant reads the strings "0" and "false" as false, and other text that is not empty as
    // true. The row also lets a negative number through.
    QTest::newRow("bool as the conversion reads it") << QStringList{"typed;a;-3;0"}
                                                     << QStringList{"typed:[a],-3,false,"} << QStringList();
}

void TestCommandLineExecutor::parsing()
{
    QFETCH(QStringList, strings);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, critical);

    Fixture f;
    // Made after the fixture, so it holds only messages of the run itself.
    LogCapture log;
    f.executor.executeCommandLine(strings);
    // Lets pending events run, so that an unexpected further call would show up in the comparison.
    QTest::qWait(100);
    QCOMPARE(f.calls, calls);
    QCOMPARE(LogCapture::critical, critical);
    // Ties the two reports together: a run counts as failed exactly when a string was refused in
    // the log.
    QCOMPARE(f.executor.hasFailed(), !critical.isEmpty());
}

void TestCommandLineExecutor::waiting_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("failed");
    // A lower bound only, so a slow machine cannot break the test. It proves that a time-out was
    // waited for; 0 leaves the time unchecked.
    QTest::addColumn<int>("minimumMs");

    // The second loader is never asked: after an item it is not waited for;
    // otherwise it holds the run for its start time-out.
    QTest::newRow("items") << QStringLiteral("items") << QStringList{"work:items", "done", "mark:"} << false << 0;
    QTest::newRow("finishes without items") << QStringLiteral("succeed") << QStringList{"work:succeed", "done", "mark:"}
                                            << false << CommandLineExecutor::LoaderStartTimeout;
    // "mark" is still expected: a failed job marks the run as failed but does not stop the
    // commands after it.
    QTest::newRow("fails") << QStringLiteral("fail") << QStringList{"work:fail", "done", "mark:"} << true << 0;
    QTest::newRow("fails alike for each picture")
        << QStringLiteral("faileach") << QStringList{"work:faileach", "done", "mark:"} << true << 0;
    // There is no "done", since no job ever ran. That nothing started within the time-out is
    // itself a failure, unlike the row where a job finished without items.
    QTest::newRow("never starts") << QStringLiteral("none") << QStringList{"work:none", "mark:"} << true
                                  << CommandLineExecutor::LoaderStartTimeout;
    // Work scheduled in time but kept waiting by a busy loader (or machine)
    // is still awaited: giving up on it would let a failure pass unseen.
    QTest::newRow("starts late") << QStringLiteral("late") << QStringList{"work:late", "done", "mark:"} << false
                                 << CommandLineExecutor::LoaderStartTimeout;
}

void TestCommandLineExecutor::waiting()
{
    QFETCH(QString, behaviour);
    QFETCH(QStringList, calls);
    QFETCH(bool, failed);
    QFETCH(int, minimumMs);

    Fixture f;
    LogCapture log;
    // Connected before the run begins, so that no finish can slip by uncounted.
    QSignalSpy finished(&f.executor, &CommandLineExecutor::finished);
    QElapsedTimer clock;
    clock.start();
    f.executor.executeCommandLine({QStringLiteral("work;") + behaviour, QStringLiteral("mark")});
    QVERIFY(f.waitForCalls(int(calls.size())));
    // waitForCalls() returns as soon as enough calls are there; the extra time gives a surplus
    // call or a second finished signal the chance to appear.
    QTest::qWait(100);
    QCOMPARE(f.calls, calls);
    // The run ends once, after its last command.
    QCOMPARE(finished.count(), 1);
    QVERIFY(clock.elapsed() >= minimumMs);
    QCOMPARE(f.executor.hasFailed(), failed);
    if (behaviour == QLatin1String("fail")) {
        // The headline comes as a record of its own, followed by one record for each distinct
        // error.
        QCOMPARE(LogCapture::critical, (QList<QString>{QStringLiteral("Encountered errors while invoking method 'work': "),
                                                      QStringLiteral("The fake loader failed.")}));
    }
    // Said once, with the count, and what differs apart.
    if (behaviour == QLatin1String("faileach")) {
        QCOMPARE(LogCapture::critical,
                 (QList<QString>{QStringLiteral("Encountered errors while invoking method 'work': "),
                                 QStringLiteral("3 times: The fake loader failed."),
                                 QStringLiteral("The fake loader failed.\n\tThe fake loader failed.")}));
    }
}

void TestCommandLineExecutor::cancelledJobEndsTheRun()
{
    Fixture f;
    LogCapture log;
    QSignalSpy finished(&f.executor, &CommandLineExecutor::finished);
    // Two commands follow the cancelled one, and neither may run.
    f.executor.executeCommandLine({QStringLiteral("work;cancel"), QStringLiteral("mark"), QStringLiteral("mark")});
    QVERIFY(f.waitForCalls(2));
    // The two calls awaited are "work:cancel" and "done". The pause gives a wrongly continued run
    // time to record a "mark:".
    QTest::qWait(300);
    QCOMPARE(f.calls, (QList<QString>{"work:cancel", "done"}));
    // A cancelled run still announces its end, so whoever waits for the signal is released.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(LogCapture::critical, QList<QString>{QStringLiteral("Command line operations canceled by the user.")});
    // What the script asked for was not done.
    QVERIFY(f.executor.hasFailed());
    QVERIFY(!f.executor.isRunning());
}

void TestCommandLineExecutor::help()
{
    CommandLineExecutor executor;
    // No function is set on either command: they are printed here and not run.
    CommandLineExecutor::Command exit;
    exit.description = QStringLiteral("Closes the application.");
    exit.args = {Fixture::arg(0, QStringLiteral("Exit code"), true)};
    executor.registerCommand(QStringLiteral("exit"), exit);
    CommandLineExecutor::Command images;
    images.description = QStringLiteral("Exports all images in the current scene to individual png files.");
    // The defaults show in the label only when there is something to show: true gives "[Export
    // cropping(true)]", the empty string plain "[Name override]".
    images.args = {Fixture::arg(QString(), QStringLiteral("Output directory"), false),
                   Fixture::arg(true, QStringLiteral("Export cropping"), true),
                   Fixture::arg(QString(), QStringLiteral("Name override"), true)};
    images.args[0].description = QStringLiteral("The directory must exist for the export to succeed.");
    // Long enough to need four lines, which is what tests the wrapping.
    images.args[2].description = QStringLiteral(
        "If this is provided all exported images will be named according to this string. %0 = Original name, %1 = "
        "Sequence number, %2 = Sequence number with leading zeroes, and %3 = Scene name. An empty template will "
        "result in the original name.");
    executor.registerCommand(QStringLiteral("exportImages"), images);

    // Plain text for people: no log record marks, and an example that runs
    // here as it stands.
    LogCapture log;
    QString printed;
    QTextStream out(&printed);
    executor.printHelp(out);
    out.flush();
    QVERIFY(LogCapture::info.isEmpty());
    // The longest name has 12 characters: names are padded to 32, labels to
    // 34, and descriptions wrap between words.
    const QString column(34, QLatin1Char(' '));
    // Two blanks, the name padded to 32 and one blank make 35 characters before the text, the same
    // as the 34 and one in argument(), so both kinds of description start in one column. Wrapped
    // lines start one further in, after 36.
    auto command = [](const char* name, const char* text) {
        return QStringLiteral("  ") + QString::fromLatin1(name).leftJustified(32) + QLatin1Char(' ')
               + QString::fromLatin1(text);
    };
    // A required argument has a blank where an optional one has its bracket, which keeps the names
    // aligned. An empty text still leaves the padding at the end of the line, and the comparison
    // counts it.
    auto argument = [](const char* label, const char* text) {
        return QString::fromLatin1(label).leftJustified(34) + QLatin1Char(' ') + QString::fromLatin1(text);
    };
    // The two commands are registered in alphabetical order, so this list does not show whether
    // the output follows the registration or the alphabet.
    const QList<QString> expected{
        QStringLiteral("\nExample command:"),
        QStringLiteral("  mirabo -c 'load;example.mrb' -c 'exportScene;example.png;1000;1000;false' -c 'exit'"),
        QStringLiteral("\nAvailable commands:    [] = optional argument, () = default value"),
        command("- exit", "Closes the application."),
        argument("[Exit code(0)]", ""),
        QStringLiteral("\n"),
        command("- exportImages", "Exports all images in the current scene to individual png files."),
        argument(" Output directory", "The directory must exist for the export to succeed."),
        argument("[Export cropping(true)]", ""),
        argument("[Name override]", "If this is provided all exported images will be named according to"),
        column + QStringLiteral("  this string. %0 = Original name, %1 = Sequence number, %2 ="),
        column + QStringLiteral("  Sequence number with leading zeroes, and %3 = Scene name. An empty"),
        column + QStringLiteral("  template will result in the original name."),
        QStringLiteral("\n"),
    };
    // Each entry is ended by a line break, the last one too. An entry that is itself a line break
    // therefore gives two empty lines.
    QCOMPARE(printed, expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TestCommandLineExecutor::exitCode_data()
{
    QTest::addColumn<QStringList>("strings");
    // The code asked for, against the one that results: a failure turns 0 into 1 but leaves any
    // other requested code alone.
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("code");
    QTest::newRow("clean run") << QStringList{"mark"} << 0 << 0;
    QTest::newRow("clean run, own code") << QStringList{"mark"} << 3 << 3;
    // No command is called "nothing", so the string is skipped. The run goes on and counts as
    // failed.
    QTest::newRow("skipped string") << QStringList{"nothing", "mark"} << 0 << 1;
    QTest::newRow("skipped string, own code kept") << QStringList{"nothing", "mark"} << 3 << 3;
    QTest::newRow("failed job") << QStringList{"work;fail", "mark"} << 0 << 1;
}

void TestCommandLineExecutor::exitCode()
{
    QFETCH(QStringList, strings);
    QFETCH(int, requested);
    QFETCH(int, code);

    Fixture f;
    LogCapture log;
    f.executor.executeCommandLine(strings);
    // "mark" is the last string in each row, so once it has run, the results of the earlier ones
    // are in. The rows differ in how many calls come before it, hence the search for its entry
    // instead of a count.
    QVERIFY(QTest::qWaitFor([&] { return f.calls.contains(QStringLiteral("mark:")); }, 10000));
    QCOMPARE(f.executor.exitCode(requested), code);
    // A body that could not do its work counts as well, and a new run
    // starts clean.
    f.executor.reportFailure(QStringLiteral("Not available yet."));
    // In the rows that ran without a failure, the report alone accounts for the 1.
    QCOMPARE(f.executor.exitCode(0), 1);
    f.executor.executeCommandLine({QStringLiteral("mark")});
    // Read without waiting, so the old failure has to be cleared when a run starts, not when it
    // ends.
    QCOMPARE(f.executor.exitCode(0), 0);
}

// The generated moc source is included below because classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(TestCommandLineExecutor)
#include "tst_commandlineexecutor.moc"
