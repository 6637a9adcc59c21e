#include "app/loaders/commandlineexecutor.h"

#include "app/loaders/baseloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Description lines of the help: the first part beside the name, the rest
// below it.
constexpr int FirstLineLength = 67;
constexpr int FurtherLineLength = 66;

// Breaks at spaces; a word longer than a whole line is cut.
QList<QString> descriptionLines(const QString& description)
{
    QList<QString> lines;
    QString line;
    const auto limit = [&lines]() { return lines.isEmpty() ? FirstLineLength : FurtherLineLength; };
    for (QString word : description.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() <= limit()) {
            line += QLatin1Char(' ') + word;
            continue;
        }
        if (!line.isEmpty()) {
            lines.append(line);
            line.clear();
        }
        while (word.size() > limit()) {
            lines.append(word.left(limit()));
            word.remove(0, limit());
        }
        line = word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

} // namespace

CommandLineExecutor::CommandLineExecutor(QObject* parent)
    : QObject(parent)
{
}

CommandLineExecutor::~CommandLineExecutor()
{
    disconnectLoaders();
}

void CommandLineExecutor::registerCommand(const QString& name, Command command)
{
    commands.insert(name, std::move(command));
}

void CommandLineExecutor::logError(const char* operation, const QString& message)
{
    qDebug().noquote() << QString::fromLatin1(operation) + QStringLiteral("(): ");
    qCritical().noquote() << message;
}

void CommandLineExecutor::fail(int index)
{
    failed = true;
    if (firstFailure.isEmpty() && index >= 0 && index < jobs.size())
        firstFailure = jobs.at(index).text;
}

void CommandLineExecutor::reportFailure(const QString& message)
{
    fail(currentJob);
    if (!message.isEmpty())
        qCritical().noquote() << message;
}

int CommandLineExecutor::exitCode(int requested) const
{
    if (requested != 0)
        return requested;
    return failed ? 1 : 0;
}

void CommandLineExecutor::executeCommandLine(const QList<QString>& commandStrings)
{
    executeCommandLine(commandStrings, {});
}

void CommandLineExecutor::executeCommandLine(const QList<QString>& commandStrings, const QList<CommandJob>& leading)
{
    // Whatever the previous run still waits for no longer concerns anyone.
    ++run;
    disconnectLoaders();
    jobs.clear();
    failed = false;
    firstFailure.clear();
    currentJob = -1;
    running = true;

    for (CommandJob job : leading) {
        if (job.text.isEmpty())
            job.text = job.name;
        job.index = int(jobs.size());
        job.waitForNextLoader = true;
        job.firstLoader = true;
        jobs.append(job);
    }

    // A string that does not parse is a failed command like any other for
    // the commands after it, not for those before it.
    QString parseFailure;
    const auto failParse = [this, &parseFailure](const QString& commandString) {
        failed = true;
        if (parseFailure.isEmpty())
            parseFailure = commandString;
    };
    for (const QString& commandString : commandStrings) {
        const QList<QString> parts = commandString.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) {
            failParse(commandString);
            logError("executeCommandLine", QStringLiteral("Failed invoking method: malformed command\nCommand: '")
                                               + commandString + QLatin1Char('\''));
            continue;
        }
        const QString name = parts.first();
        const auto command = commands.constFind(name);
        if (command == commands.constEnd()) {
            failParse(commandString);
            logError("executeCommandLine", QStringLiteral("No method named '") + name + QStringLiteral("' found."));
            continue;
        }

        QList<QVariant> values;
        bool parsed = true;
        for (qsizetype i = 0; i < command->args.size(); ++i) {
            const CommandArg& arg = command->args.at(i);
            const qsizetype part = i + 1;
            if (part < parts.size()) {
                const QString text = parts.at(part);
                if (arg.defaultValue.metaType().id() == QMetaType::QStringList) {
                    QStringList list = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
                    for (QString& element : list)
                        element = element.trimmed();
                    values.append(list);
                    continue;
                }
                QVariant value(text);
                if (!value.convert(arg.defaultValue.metaType())) {
                    logError("executeCommandLine", QStringLiteral("Failed invoking method '") + name
                                                       + QStringLiteral("': Failed to parse argument '") + text
                                                       + QStringLiteral("'.\nCommand: '") + commandString
                                                       + QLatin1Char('\''));
                    parsed = false;
                    break;
                }
                values.append(value);
            } else if (arg.optional) {
                values.append(arg.defaultValue);
            } else {
                logError("executeCommandLine", QStringLiteral("Failed invoking method '") + name
                                                   + QStringLiteral("': Too few parameters provided.\nCommand: '")
                                                   + commandString + QLatin1Char('\''));
                parsed = false;
                break;
            }
        }
        if (!parsed) {
            failParse(commandString);
            continue;
        }

        CommandJob job;
        job.function = command->function;
        job.failed = command->failed;
        job.target = command->target;
        job.args = values;
        job.name = name;
        job.text = commandString;
        job.failedBefore = parseFailure;
        // A loader that does not exist (yet) has nothing to wait for.
        for (BaseLoader* loader : command->loaders) {
            if (loader)
                job.loaders.append(loader);
        }
        job.index = int(jobs.size());
        job.waitForNextLoader = true;
        jobs.append(job);
    }

    if (!jobs.isEmpty())
        runJob(0);
    else
        runJobDeferred(0);
}

void CommandLineExecutor::runJob(int index)
{
    if (index < 0 || index >= jobs.size())
        return;
    currentJob = index;
    CommandJob& job = jobs[index];
    if (refusedAfterFailure(job)) {
        runJobDeferred(index + 1);
        return;
    }
    // Copies: a body may start a new run, which replaces the list.
    const auto function = job.function;
    const QList<QVariant> args = job.args;
    if (!job.loaders.isEmpty()) {
        // Listening first, so that a loader that starts at once is not missed.
        startLoaderJob(job);
        if (function)
            function(args);
    } else {
        if (function)
            function(args);
        runJobDeferred(index + 1);
    }
}

void CommandLineExecutor::runJobDeferred(int index)
{
    const int current = run;
    QMetaObject::invokeMethod(
        this,
        [this, index, current]() {
            if (current != run)
                return;
            if (index < jobs.size()) {
                runJob(index);
            } else {
                running = false;
                currentJob = -1;
                emit finished();
            }
        },
        Qt::QueuedConnection);
}

void CommandLineExecutor::startLoaderJob(CommandJob& job)
{
    BaseLoader* loader = job.loaders.takeFirst();
    const int index = job.index;
    const int current = run;
    const QString name = job.name;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(LoaderStartTimeout);
    startTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, timer, loader, index, current, name]() {
        // Not started yet may only mean that the loader, or this machine, is
        // busy: whatever was scheduled for the loader before now has started
        // by the time a call through the loader's thread comes back here.
        // Only then is the loader known to have nothing for this command.
        const QPointer<CommandLineExecutor> self(this);
        const QPointer<QTimer> waited(timer);
        QMetaObject::invokeMethod(
            loader,
            [self, waited, index, current, name]() {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, waited, index, current, name]() {
                        if (self && waited)
                            self->loaderDidNotStart(waited, index, current, name);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    timer->start();

    // The loader thread waits in its emit until this thread has seen the
    // signal, so that it cannot start its next job before this thread has
    // begun to listen for it. A loader on this very thread (tests) would
    // wait for itself.
    const Qt::ConnectionType type =
        loader->thread() == thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    // Each wait gets its own connections; a signal already on its way when
    // they were cut is told apart by the wait it belongs to.
    const int wait = ++waitCounter;
    currentWait = wait;
    auto stillWaiting = [this, wait]() { return currentWait == wait; };

    loaderConnections.append(connect(
        loader, &BaseLoader::started, this,
        [this, stillWaiting](QString, LoadJob*) {
            if (!stillWaiting())
                return;
            delete startTimer;
            startTimer = nullptr;
        },
        type));
    loaderConnections.append(connect(
        loader, &BaseLoader::itemGenerated, this,
        [this, stillWaiting, index](GraphicsItem*, LoadJob*) {
            if (stillWaiting())
                jobs[index].waitForNextLoader = false;
        },
        type));
    // The job belongs to the loader, and the window deletes it once the
    // loader reported its end, which it may do before a queued call to this
    // thread runs. So the job is read here, on the loader's thread while it
    // is still inside its emit, and only the copies cross to this thread.
    loaderConnections.append(connect(
        loader, &BaseLoader::finished, this,
        [this, type, stillWaiting, index, name](LoadJob* loadJob) {
            if (!loadJob)
                return;
            const QList<Error> errors = loadJob->errors;
            const bool canceled = loadJob->isCanceled();
            QMetaObject::invokeMethod(
                this,
                [this, stillWaiting, index, name, errors, canceled]() {
                    if (stillWaiting())
                        loaderFinished(index, name, errors, canceled);
                },
                type);
        },
        Qt::DirectConnection));
}

void CommandLineExecutor::loaderDidNotStart(QTimer* timer, int index, int current, const QString& name)
{
    // A start (or the end of the wait) meanwhile replaced or dropped the timer.
    if (startTimer != timer || current != run)
        return;
    startTimer = nullptr;
    timer->deleteLater();
    CommandJob& job = jobs[index];
    if (job.firstLoader) {
        fail(index);
        logError("operator()", QStringLiteral("Method '") + name
                                   + QStringLiteral("' did not start its work within %1 ms.").arg(LoaderStartTimeout));
    }
    job.waitForNextLoader = false;
    continueJob(index);
}

void CommandLineExecutor::loaderFinished(int index, const QString& name, const QList<Error>& errors, bool canceled)
{
    if (!errors.isEmpty()) {
        fail(index);
        logError("operator()", QStringLiteral("Encountered errors while invoking method '") + name
                                   + QStringLiteral("': "));
        // The pictures of a folder that all fail for one cause (a full
        // disk) say so once, with how many they were.
        QList<std::pair<QString, int>> distinct;
        for (const Error& error : errors) {
            const QString text = error.errorString();
            const auto seen = std::find_if(distinct.begin(), distinct.end(),
                                           [&text](const std::pair<QString, int>& entry) { return entry.first == text; });
            if (seen != distinct.end())
                ++seen->second;
            else
                distinct.append({text, 1});
        }
        for (const auto& [text, times] : std::as_const(distinct))
            qCritical().noquote() << (times > 1 ? QStringLiteral("%1 times: ").arg(times) + text : text);
        if (const auto failedHook = jobs[index].failed)
            failedHook(jobs[index].args);
        jobs[index].waitForNextLoader = false;
        continueJob(index);
    } else if (canceled) {
        logError("operator()", QStringLiteral("Command line operations canceled by the user."));
        // What the script asked for was not done.
        fail(index);
        disconnectLoaders();
        // The user stopped the run: it is over.
        ++run;
        running = false;
        currentJob = -1;
        emit finished();
    } else {
        continueJob(index);
    }
}

bool CommandLineExecutor::refusedAfterFailure(const CommandJob& job)
{
    const QString earlier = !job.failedBefore.isEmpty() ? job.failedBefore : firstFailure;
    if (!failed || earlier.isEmpty() || !job.target)
        return false;
    const QString target = job.target(job.args);
    if (target.isEmpty() || !QFileInfo::exists(target))
        return false;
    fail(job.index);
    logError("runJob", QStringLiteral("Failed invoking method '") + job.name + QStringLiteral("': The file '") + target
                           + QStringLiteral("' was not overwritten because an earlier command failed: '") + earlier
                           + QStringLiteral("'."));
    return true;
}

void CommandLineExecutor::continueJob(int index)
{
    disconnectLoaders();
    if (index < 0 || index >= jobs.size())
        return;
    CommandJob& job = jobs[index];
    if (!job.loaders.isEmpty() && job.waitForNextLoader) {
        job.firstLoader = false;
        startLoaderJob(job);
        return;
    }
    job.loaders.clear();
    runJobDeferred(index + 1);
}

void CommandLineExecutor::disconnectLoaders()
{
    for (const QMetaObject::Connection& connection : std::as_const(loaderConnections))
        disconnect(connection);
    loaderConnections.clear();
    currentWait = 0;
    if (startTimer) {
        startTimer->deleteLater();
        startTimer->stop();
        startTimer = nullptr;
    }
}

void CommandLineExecutor::printHelp() const
{
    QTextStream out(stdout);
    printHelp(out);
    out.flush();
}

void CommandLineExecutor::printHelp(QTextStream& out) const
{
    qsizetype width = 0;
    for (auto it = commands.cbegin(); it != commands.cend(); ++it)
        width = std::max(width, it.key().size());
    const qsizetype nameColumn = width + 20;
    const qsizetype labelColumn = width + 22;
    const QString indent(labelColumn, QLatin1Char(' '));

    auto line = [&out](const QString& text) { out << text << '\n'; };
    auto furtherLines = [&](const QList<QString>& lines) {
        for (qsizetype i = 1; i < lines.size(); ++i)
            line(indent + QStringLiteral("  ") + lines.at(i).trimmed());
    };

    line(QStringLiteral("\nExample command:"));
    line(QStringLiteral(
        "  mirabo -c 'load;example.mrb' -c 'exportScene;example.png;1000;1000;false' -c 'exit'"));
    line(QStringLiteral("\nAvailable commands:    [] = optional argument, () = default value"));

    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        const Command& command = it.value();
        const QList<QString> lines = descriptionLines(command.description);
        line(QStringLiteral("  ") + (QStringLiteral("- ") + it.key()).leftJustified(nameColumn) + QLatin1Char(' ')
             + lines.value(0));
        furtherLines(lines);

        for (const CommandArg& arg : command.args) {
            QString label;
            if (!arg.optional) {
                label = QLatin1Char(' ') + arg.name;
            } else {
                const QString defaultText = arg.defaultValue.toString();
                label = defaultText.isEmpty()
                            ? QLatin1Char('[') + arg.name + QLatin1Char(']')
                            : QLatin1Char('[') + arg.name + QLatin1Char('(') + defaultText + QStringLiteral(")]");
            }
            label = (label + QStringLiteral("     ")).leftJustified(labelColumn);
            const QList<QString> argLines = descriptionLines(arg.description);
            line(label + QLatin1Char(' ') + argLines.value(0));
            furtherLines(argLines);
        }
        line(QStringLiteral("\n"));
    }
}
