/*
 * Runs the built program in a throwaway home, and plays either end of the local socket through
 * which a new start talks to a running instance. Messages both ways are a four-byte big-endian
 * length followed by a body written with QDataStream. FakeInstance answers from a thread of its
 * own and askInstance() asks from one, so neither needs the test's thread to serve its socket. An
 * instance key names the socket, and for FakeInstance the lock file too, so both ends must use the
 * same key.
 */
#include "testutil_startup.h"

#include "app/startup/localserver.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QtEndian>

namespace {
// The length counts the body alone: a body of 5 bytes becomes 9 bytes that begin 00 00 00 05.
QByteArray framed(const QByteArray& body)
{
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<qint32>(qint32(body.size()), header.data());
    return header + body;
}
} // namespace

ProgramHome::ProgramHome()
{
    // These folder names must match the ones prepare() puts into the environment, or the program
    // would not find the settings written below.
    QDir(dir.path()).mkpath(QStringLiteral("config/Mirabo"));
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QDir(dir.path()).mkpath(QStringLiteral("cache"));
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    QFile settings(dir.filePath(QStringLiteral("config/Mirabo/Mirabo.ini")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[Analytics_Settings]\nAllowAnalytics=false\n");
}

QString ProgramHome::programPath()
{
    const QString path = QStringLiteral(MIRABO_BINARY_DIR "/bin/mirabo");
    // Empty tells a caller that there is no program to run; start() and run() do not check for it
    // themselves.
    return QFileInfo(path).isExecutable() ? path : QString();
}

void ProgramHome::prepare(QProcess& process) const
{
    // Built on the test's own environment, so that variables such as PATH still reach the program;
    // only the entries below are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
}

std::unique_ptr<QProcess> ProgramHome::start(const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    prepare(*process);
    // The output goes straight to the test's own, so it cannot be read from the returned process.
    // Destroying that object kills a program that still runs.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(programPath(), arguments);
    return process;
}

ProgramHome::Run ProgramHome::run(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    prepare(process);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(programPath(), arguments);

    Run result;
    // Also false when the program never started. After a kill the second wait lets the process
    // end, so that the output written so far can be collected below.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else {
        // A crash ends the process in time but leaves `finished` false.
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

FakeInstance::FakeInstance(const QString& tempRoot, const QString& key, const QByteArray& replyBody)
    : instanceKey(key)
    , lockPath(tempRoot + QLatin1Char('/') + key + QStringLiteral(".lock"))
    , requests(std::make_shared<int>(0))
{
    // Its own process id keeps the lock file alive for the window's check.
    QFile lock(lockPath);
    if (lock.open(QIODevice::WriteOnly)) {
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                   + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8()
                   + '\n');
    }

    // The worker has no parent, as moveToThread() requires, and owns the server, so deleting it
    // takes the server along.
    worker = new QObject;
    worker->moveToThread(&thread);
    thread.start();
    const QByteArray reply = framed(replyBody);
    auto counter = requests;
    QObject* owner = worker;
    // Where the instances' sockets lie.
    QDir().mkpath(LocalServer::defaultSocketFolder());
    const QString socket = LocalServer::defaultSocketFolder() + QLatin1Char('/') + key;
    QMetaObject::invokeMethod(
        worker,
        [owner, socket, reply, counter] {
            // Created inside the functor so that it belongs to the worker's thread, whose event
            // loop serves it. The blocking call lets the constructor return only after listen()
            // has been tried.
            auto* server = new QLocalServer(owner);
            // A socket file left by a run that crashed would make listen() fail on Unix.
            QLocalServer::removeServer(socket);
            server->listen(socket);
            QObject::connect(server, &QLocalServer::newConnection, server, [server, reply, counter] {
                while (QLocalSocket* socket = server->nextPendingConnection()) {
                    // One buffer per connection, kept alive by the handler that captures it,
                    // because a message can arrive in several pieces.
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, reply, counter] {
                        buffer->append(socket->readAll());
                        if (buffer->size() < 4)
                            return;
                        const qint32 length = qFromBigEndian<qint32>(buffer->constData());
                        // With a length of 20, nothing is answered until 24 bytes are there.
                        if (buffer->size() < 4 + length)
                            return;
                        // Its updater window is hidden: "updating" is answered
                        // no, and not counted with the commands under test.
                        QString command;
                        // Only the command at the start of the body is read; a payload behind it
                        // is ignored.
                        QDataStream stream(buffer->mid(4, length));
                        stream.setVersion(QDataStream::Qt_5_15);
                        stream >> command;
                        if (command == QLatin1String("updating")) {
                            socket->write(framed(boolReplyBody(false)));
                            socket->flush();
                            socket->disconnectFromServer();
                            return;
                        }
                        // Counted before the reply is written, so a client that has its answer is
                        // already included.
                        ++*counter;
                        socket->write(reply);
                        socket->flush();
                        // Closing after the reply marks its end for askInstance(), which reads
                        // until the connection is gone.
                        socket->disconnectFromServer();
                    });
                    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
        },
        Qt::BlockingQueuedConnection);
}

FakeInstance::~FakeInstance()
{
    // The server and its sockets must be deleted on the thread they live on, while its event loop
    // still runs. Only then may the thread stop, and it must have stopped before its QThread is
    // destroyed.
    QMetaObject::invokeMethod(worker, [this] { delete worker; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    QFile::remove(lockPath);
    QLocalServer::removeServer(LocalServer::defaultSocketFolder() + QLatin1Char('/') + instanceKey);
}

int FakeInstance::requestCount() const
{
    return *requests;
}

QByteArray boolReplyBody(bool value)
{
    // A bool takes one byte, so false is sent as 00 00 00 01 00 once framed. FakeInstance adds the
    // frame itself and must be given the bare body.
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_13);
    stream << value;
    return body;
}

QByteArray refusalReplyBody(const QString& reason)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_13);
    // The bool comes first, so readBoolReply() reads a refusal as a plain no and leaves the reason
    // unread.
    stream << false << reason;
    return body;
}

QString randomInstanceKey()
{
    QString key;
    // Four numbers of eight hex digits give 32 characters; the zero padding keeps the length
    // fixed, as 0xab becomes 000000ab.
    for (int i = 0; i < 4; ++i)
        key += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return key;
}

void writeStaleLockFile(const QString& path)
{
    // The id of a process that has just ended.
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForStarted();
    // Read while the process object is still active, because processId() is 0 after it has
    // finished. Waiting for the end then frees the id, so that the lock names no live process.
    const qint64 pid = process.processId();
    process.waitForFinished();
    QFile lock(path);
    if (lock.open(QIODevice::WriteOnly)) {
        lock.write(QByteArray::number(pid) + '\n' + QByteArray("mirabo\n") + QSysInfo::machineHostName().toUtf8()
                   + '\n');
    }
}

QByteArray askInstance(const QString& key, const QString& command, const QByteArray& payload, int timeoutMs)
{
    auto reply = std::make_shared<QByteArray>();
    // Asked from another thread so that the caller can go on serving events; the instance asked
    // may live on the calling thread.
    QThread* asker = QThread::create([key, command, payload, timeoutMs, reply] {
        QLocalSocket socket;
        socket.connectToServer(LocalServer::defaultSocketFolder() + QLatin1Char('/') + key);
        if (!socket.waitForConnected(timeoutMs))
            return;
        QByteArray body;
        {
            QDataStream stream(&body, QIODevice::WriteOnly);
            stream.setVersion(QDataStream::Qt_5_13);
            stream << command;
        }
        // The length covers command and payload together. The payload is appended as it is, so the
        // caller must have serialised it.
        socket.write(framed(body + payload));
        socket.waitForBytesWritten(timeoutMs);
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (socket.state() != QLocalSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
            socket.waitForReadyRead(50);
            received += socket.readAll();
        }
        // Picks up bytes that arrived with the disconnect. The length header is then dropped
        // unchecked; no connection or no answer gives an empty result, and a time-out can give a
        // partial one.
        received += socket.readAll();
        *reply = received.mid(4);
    });
    asker->start();
    QElapsedTimer timer;
    timer.start();
    while (!asker->isFinished() && timer.elapsed() < timeoutMs + 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Blocks without serving events if the loop above ran out of time. The thread must end before
    // it is deleted, and the reply is read only after that.
    asker->wait();
    delete asker;
    return *reply;
}

bool readBoolReply(const QByteArray& body, bool* ok)
{
    QDataStream stream(body);
    stream.setVersion(QDataStream::Qt_5_13);
    bool value = false;
    stream >> value;
    // Tells a real no from a missing answer: an empty body gives false with `ok` false, a sent
    // false gives false with `ok` true.
    if (ok)
        *ok = stream.status() == QDataStream::Ok;
    return value;
}
