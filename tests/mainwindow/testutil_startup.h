#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

class QLocalServer;
class QProcess;

// Start-up cases that end the process (dumps, command help, "exit") run the
// built program as a child, in a home of its own whose settings already hold
// the usage-statistics answer, so that no question can block the run.
class ProgramHome
{
public:
    ProgramHome();

    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        QString output; // standard output and standard error together
    };

    // The built program, or an empty text when it was not built.
    static QString programPath();
    Run run(const QStringList& arguments, int timeoutMs = 60000) const;
    // Starts the program in this home and returns at once; the caller ends
    // the process. Its output goes to the test's.
    std::unique_ptr<QProcess> start(const QStringList& arguments) const;
    QString path(const QString& name) const { return dir.filePath(name); }

private:
    void prepare(QProcess& process) const;

    QTemporaryDir dir;
};

// Stands in for another running instance: it holds its lock file in the
// temporary root and answers every command with the same reply ("updating"
// with no), from a thread of its own, so that it answers while the window's
// constructor blocks in its probe.
class FakeInstance
{
public:
    FakeInstance(const QString& tempRoot, const QString& key, const QByteArray& replyBody);
    ~FakeInstance();
    QString key() const { return instanceKey; }
    int requestCount() const;

private:
    QString instanceKey;
    QString lockPath;
    QThread thread;
    QObject* worker = nullptr;
    std::shared_ptr<int> requests;
};

// Sends one command to the instance with that key as another instance
// would, from a thread of its own while this thread serves events; returns
// the reply's body (empty when none came).
QByteArray askInstance(const QString& key, const QString& command, const QByteArray& payload, int timeoutMs = 5000);
// The bool at the start of a reply body; false when there is none.
bool readBoolReply(const QByteArray& body, bool* ok = nullptr);
// A reply body holding one bool, as instances write them.
QByteArray boolReplyBody(bool value);
// A refusal of files handed over: false, then why.
QByteArray refusalReplyBody(const QString& reason);
// A fresh instance key: 32 lower-case hexadecimal digits.
QString randomInstanceKey();
// Writes a lock file in QLockFile's format for a process that is gone.
void writeStaleLockFile(const QString& path);
