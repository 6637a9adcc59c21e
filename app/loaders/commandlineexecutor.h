#pragma once

#include "framework/core/error.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class QTextStream;
class BaseLoader;
class QTimer;

// Runs the commands given on the command line ("exportScene;out.png;1000")
// one after another, each waiting for the jobs its loaders run before the
// next one starts, so that scripts can drive the program without a window.
// GUI thread only.
class CommandLineExecutor : public QObject
{
    Q_OBJECT

public:
    struct CommandArg
    {
        // Its type is the argument's type.
        QVariant defaultValue;
        QString name;
        QString description;
        // 1: may be left out; 0: required.
        int optional = 0;
    };

    struct Command
    {
        // Called with exactly one value per declared argument.
        std::function<void(QList<QVariant>)> function;
        QString description;
        QList<CommandArg> args;
        // Whose jobs the command waits for, in order; the same loader may
        // appear twice.
        QList<BaseLoader*> loaders;
        // Called with the command's values when a job it waited for ended
        // with errors; may be empty.
        std::function<void(QList<QVariant>)> failed;
        // The file the command writes, given its values; may be empty. Once
        // a command of the run has failed, the command does not run when that
        // file exists: what the script meant to write there may rest on what
        // failed (an empty scene in place of one that was not loaded).
        std::function<QString(const QList<QVariant>&)> target;
    };

    struct CommandJob
    {
        std::function<void(QList<QVariant>)> function;
        QList<QVariant> args;
        QString name;
        // Consumed from the front while waiting.
        QList<BaseLoader*> loaders;
        std::function<void(QList<QVariant>)> failed;
        std::function<QString(const QList<QVariant>&)> target;
        // As given on the command line; names the command in messages.
        QString text;
        // The first command string before this one that did not parse.
        QString failedBefore;
        int index = 0;
        bool waitForNextLoader = true;
        // Whether the loader waited for now is the command's first one.
        bool firstLoader = true;
    };

    // How long a loader may take to start its job before it is no longer
    // waited for, unless work scheduled for it before then is still waiting
    // for its turn.
    static constexpr int LoaderStartTimeout = 2000;

    explicit CommandLineExecutor(QObject* parent = nullptr);
    ~CommandLineExecutor() override;

    // A second registration of a name replaces the first.
    void registerCommand(const QString& name, Command command);
    // Parses every string and starts the first command at once. Strings that
    // do not parse are logged and skipped. A new call ends the previous run.
    void executeCommandLine(const QList<QString>& commandStrings);
    // The same, with `leading` run first as commands of their own.
    void executeCommandLine(const QList<QString>& commandStrings, const QList<CommandJob>& leading);
    // Prints the list of commands with their arguments and defaults to the
    // standard output, as plain text: it is read by people, not a log.
    void printHelp() const;
    void printHelp(QTextStream& out) const;

    // A command body that could not do its work says so here: the message
    // (unless empty, when it was logged already) is logged and the run counts
    // as failed.
    void reportFailure(const QString& message);
    bool hasFailed() const { return failed; }
    // Between the start of a run and its end.
    bool isRunning() const { return running; }
    // The code the program ends with when a command asks for `requested`: a
    // run with a failure never ends with 0, so that scripts notice it.
    int exitCode(int requested) const;

signals:
    // The run is over: its last command has run (and the jobs it started
    // have ended or were no longer waited for), or the user cancelled it.
    void finished();

private:
    void runJob(int index);
    void runJobDeferred(int index);
    void startLoaderJob(CommandJob& job);
    void loaderDidNotStart(QTimer* timer, int index, int current, const QString& name);
    void loaderFinished(int index, const QString& name, const QList<Error>& errors, bool canceled);
    void continueJob(int index);
    void disconnectLoaders();
    void logError(const char* operation, const QString& message);
    // Marks the run as failed by the job at `index` (or by none: -1).
    void fail(int index);
    // True when the job may not run: it would write over an existing file
    // after a failure. Says why.
    bool refusedAfterFailure(const CommandJob& job);

    QMap<QString, Command> commands;
    QList<CommandJob> jobs;
    QTimer* startTimer = nullptr;
    // The connections to the loader waited for now.
    QList<QMetaObject::Connection> loaderConnections;
    // Tell the callbacks of an earlier run, or of an earlier wait, from those
    // of the current one: a signal may already be on its way when its
    // connection is cut.
    int run = 0;
    int waitCounter = 0;
    int currentWait = 0;
    bool failed = false;
    bool running = false;
    // The command whose failure was first seen while running.
    QString firstFailure;
    int currentJob = -1;
};
