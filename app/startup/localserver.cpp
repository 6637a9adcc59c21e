#include "localserver.h"

#include "app/startup/localcommandhandler.h"
#include "app/startup/socketmonitor.h"
#include "app/startup/startupsettings.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QRunnable>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <climits>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const Error::Code tmpdirrefusederr = Error::_registerErrorMessage(
    "tmpdirrefusederr",
    errorMessage("The temporary directory \"%0\" is not used: %1 The default location is used instead."));

constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19
constexpr int PingTimeoutMs = 30000;
constexpr int FrameHeaderSize = 4;

QByteArray frame(const QByteArray& body)
{
    QByteArray result(4, Qt::Uninitialized);
    qToBigEndian<qint32>(qint32(body.size()), result.data());
    return result + body;
}

QByteArray requestBody(const QString& command, const QByteArray& data)
{
    QByteArray body;
    {
        QDataStream stream(&body, QIODevice::WriteOnly);
        stream.setVersion(StreamVersion);
        stream << command;
    }
    return body + data;
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(qBound(qint64(0), deadline.remainingTime(), qint64(INT_MAX)));
}

bool writeWhole(QLocalSocket& socket, const QByteArray& bytes, const QDeadlineTimer& deadline)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        if (socket.state() != QLocalSocket::ConnectedState || !socket.waitForBytesWritten(remainingMs(deadline)))
            return false;
    }
    return true;
}

// The user id that the peer check sees for every peer; -1: the real one.
std::atomic<qint64> fakedPeerUserId{-1};

// A socket at a key's place is only an instance of this program when it
// runs as this user: anything else is no instance at all, whatever it says.
bool connectFor(QLocalSocket& socket, const QString& socketPath, const QString& command, int timeoutMs)
{
    qDebug() << "Sending command" << command << "to" << socketPath;
    socket.connectToServer(socketPath, QIODevice::ReadWrite);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!LocalServer::peerIsThisUser(socket.socketDescriptor())) {
        qWarning().noquote() << QStringLiteral("The socket \"%1\" belongs to another user: ignored.").arg(socketPath);
        socket.abort();
        return false;
    }
    return true;
}

// Why a folder that someone else could change or read is no place for this
// user's instances; empty when it is fit. Never follows a link.
QString privateFolderProblem(const QString& folder)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("It cannot be read.");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("It is not a folder.");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("It belongs to another user.");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("Other users may write to it.");
    return QString();
}

// Makes the folder for this user alone (its parents as usual) unless it
// exists; one that exists is checked, and closed to others when it is this
// user's. Empty when the folder is fit, else why not.
QString makePrivateFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return QStringLiteral("It cannot be created.");
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("It cannot be created.");
    const QString problem = privateFolderProblem(folder);
    if (!problem.isEmpty())
        return problem;
    // An older version made it readable by all: what lies in it is private.
    if (::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("Its permissions cannot be set.");
    return QString();
}

// One synchronous exchange over a fresh connection. Takes no lock, so that
// the stale-data jobs can ping from the worker pool without blocking the
// instance. True when the instance accepted the connection; what goes wrong
// afterwards is only logged.
bool sendCommand(const QString& socketPath, const QString& command, const QByteArray& data, int timeoutMs,
                 const LocalServer::ReplyCallback& callback)
{
    QLocalSocket socket;
    if (!connectFor(socket, socketPath, command, timeoutMs))
        return false;
    if (!writeWhole(socket, frame(requestBody(command, data)), QDeadlineTimer(timeoutMs))) {
        qWarning() << "Failed to write data to socket: Command:" << command << "Data:" << data
                   << "Error:" << socket.errorString();
        return true;
    }

    // Waits for the receiver to close while taking in what it sends, so that
    // a peer that keeps sending cannot make this side buffer without end: a
    // reply longer than the longest frame is refused and the connection cut.
    const qint64 maxReply = FrameHeaderSize + SocketMonitor::frameSizeLimit();
    const QDeadlineTimer deadline(timeoutMs);
    while (socket.bytesAvailable() <= maxReply && socket.state() != QLocalSocket::UnconnectedState
           && !deadline.hasExpired())
        socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
    if (socket.bytesAvailable() > maxReply) {
        qWarning().noquote() << "Communication with another Mirabo instance failed: Refused a reply of more than"
                             << maxReply << "bytes.";
        socket.abort();
        return true;
    }
    if (socket.state() != QLocalSocket::UnconnectedState) {
        qWarning() << "Error encountered while waiting for disconnect: Command:" << command << "Data:" << data
                   << "Error:" << socket.errorString();
        return true;
    }

    if (callback) {
        QByteArray reply = socket.readAll();
        // The length in front is not needed: the peer's closing marks the end.
        reply.remove(0, qMin<qsizetype>(4, reply.size()));
        callback(reply);
    }
    return true;
}

// One frame from the peer before the deadline; false when it closed first,
// sent a frame longer than allowed, or took too long.
bool readFrame(QLocalSocket& socket, const QDeadlineTimer& deadline, QByteArray& body)
{
    qint64 length = -1;
    for (;;) {
        if (length < 0 && socket.bytesAvailable() >= FrameHeaderSize) {
            char header[FrameHeaderSize];
            socket.read(header, FrameHeaderSize);
            length = qFromBigEndian<qint32>(header);
            if (length < 0 || length > SocketMonitor::frameSizeLimit())
                return false;
        }
        if (length >= 0 && socket.bytesAvailable() >= length) {
            body = socket.read(length);
            return true;
        }
        if (socket.state() != QLocalSocket::ConnectedState || deadline.hasExpired())
            return false;
        socket.waitForReadyRead(remainingMs(deadline));
    }
}

// One two-step exchange over a fresh connection: -1 without a reply in
// time, else whether a confirmation reached the system for the peer.
int confirmedExchange(const QString& socketPath, const QString& command, const QByteArray& data, int timeoutMs,
                      const LocalServer::ConfirmCallback& confirm)
{
    QLocalSocket socket;
    if (!connectFor(socket, socketPath, command, timeoutMs))
        return -1;
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray reply;
    if (!writeWhole(socket, frame(requestBody(command, data)), deadline) || !readFrame(socket, deadline, reply)) {
        // The receiver finds this side gone, and drops the request.
        qWarning().noquote() << QStringLiteral("No reply to \"%1\" from another Mirabo instance within %2 ms.")
                                    .arg(command)
                                    .arg(timeoutMs);
        socket.abort();
        return -1;
    }
    if (!confirm || !confirm(reply)) {
        socket.disconnectFromServer();
        return 0;
    }
    if (!writeWhole(socket, frame(LocalServer::confirmation()), QDeadlineTimer(timeoutMs))) {
        qWarning().noquote() << QStringLiteral("Another Mirabo instance was gone before it had the confirmation of "
                                               "\"%1\".")
                                    .arg(command);
        socket.abort();
        return 0;
    }
    // The receiver ends the talk once it has the confirmation; the bytes are
    // its to read whether or not that comes in time.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMs);
    return 1;
}

// Removes what one instance left behind, unless the instance still answers.
class CleanupJobRunner : public QRunnable
{
public:
    CleanupJobRunner(QString key, QStringList entries, QString rootPrefix, QString socketPath)
        : key(std::move(key))
        , entries(std::move(entries))
        , rootPrefix(std::move(rootPrefix))
        , socketPath(std::move(socketPath))
    {
    }

    void run() override
    {
        if (sendCommand(socketPath, QStringLiteral("ping"), QByteArray(), PingTimeoutMs, nullptr))
            return; // alive: its files are in use

        QFile::remove(rootPrefix + key + QStringLiteral(".lock"));
        // A socket that answered as another user is not this program's to remove.
        const QFileInfo socketInfo(socketPath);
        if (socketInfo.exists() && socketInfo.ownerId() == ::geteuid())
            QFile::remove(socketPath);
        for (const QString& entry : std::as_const(entries)) {
            qDebug() << "Cleaning up stale data from previous run:" << entry;
            const QString path = rootPrefix + entry;
            const QFileInfo info(path);
            if (info.isDir() && !info.isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }

private:
    QString key;
    QStringList entries;
    QString rootPrefix;
    QString socketPath;
};

QStringList listEntries(const QString& root, QDir::Filters filters, const QStringList& nameFilters = {})
{
    QDir dir(root);
    return dir.entryList(nameFilters, filters | QDir::NoDotAndDotDot, QDir::Time);
}
} // namespace

LocalServer::LocalServer(QThreadPool& pool)
    : pool(pool)
{
    key = QUuid::createUuid().toString(QUuid::Id128);

    tempDirectorySetting = StartupSettings::temporaryDirectory().create();

    if (!chooseTempRoot(tempDirectorySetting->get().toString()))
        chooseTempRoot(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    chooseSocketFolder();

    const QString lockPath = tempRoot + QLatin1Char('/') + key + QStringLiteral(".lock");
    lockFile = std::make_unique<QLockFile>(lockPath);
    if (!lockFile->tryLock(0))
        qWarning() << "Failed to create lock file. This server key might already be in use:" << key;
    else
        QFile::setPermissions(lockPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    server = new QLocalServer(this);
    // Only processes of the same user may talk to this instance.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, &LocalServer::onNewConnection);
    const QString ownSocket = socketPath(key);
    if (!QLocalServer::removeServer(ownSocket))
        qWarning() << "Failed to remove previous Mirabo local server.";
    if (!server->listen(ownSocket))
        qWarning().noquote() << "Failed to start Mirabo local server: " + server->errorString();
}

LocalServer::~LocalServer()
{
    // No stale-data job may outlive the object whose root it works in.
    pool.waitForDone();
    // Files handed over for removal go before the lock that vouches for them.
    {
        QMutexLocker locker(&removalsLock);
        for (std::thread& removal : removals)
            removal.join();
        removals.clear();
    }
    lockFile.reset();
    tempDirectorySetting.reset();
}

bool LocalServer::chooseTempRoot(const QString& path)
{
    if (path.isEmpty())
        return false;
    // A relative path would put the instances' data below whatever folder
    // the program was started in, a different one at each start.
    if (QDir::isRelativePath(path)) {
        qWarning().noquote() << QStringLiteral("The temporary directory \"%1\" is not an absolute path: the default "
                                               "location is used.")
                                    .arg(path);
        return false;
    }
    const QString folder = QDir(path + QStringLiteral("/Mirabo")).absolutePath();
    tempRoot = folder;
    qInfo() << "Setting up temporary directory at:" << folder;
    // The autosaves in it hold whole scenes, and the lock files in it name
    // the instances to talk to: a folder that someone else may change or
    // read is refused.
    const QString problem = makePrivateFolder(folder);
    if (!problem.isEmpty()) {
        qWarning().noquote() << "Failed to create temporary directory '" + folder + "': " + problem;
        if (!tempRootProblem.isError())
            tempRootProblem = Error(tmpdirrefusederr, {folder, problem});
        return false;
    }
    return true;
}

QString LocalServer::defaultSocketFolder()
{
    return QDir::tempPath() + QStringLiteral("/mirabo-") + QString::number(::geteuid());
}

void LocalServer::chooseSocketFolder()
{
    // A folder of this user's alone in the temporary folder keeps socket
    // paths short, as they must be. One that someone else made first is
    // refused: the instance folder serves then.
    socketFolder = defaultSocketFolder();
    const QString problem = makePrivateFolder(socketFolder);
    if (problem.isEmpty())
        return;
    qWarning().noquote() << "The socket folder '" + socketFolder + "' is not used: " + problem;
    socketFolder = tempRoot;
}

QString LocalServer::socketPath(const QString& serverKey) const
{
    return socketFolder + QLatin1Char('/') + serverKey;
}

Error LocalServer::temporaryDirectoryProblem() const
{
    return tempRootProblem;
}

bool LocalServer::peerIsThisUser(qintptr socketDescriptor)
{
    struct ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0
        || length != sizeof(credentials))
        return false;
    const qint64 faked = fakedPeerUserId.load();
    const uid_t peer = faked >= 0 ? uid_t(faked) : credentials.uid;
    return peer == ::geteuid();
}

void LocalServer::setPeerUserIdForTests(qint64 userId)
{
    fakedPeerUserId = userId;
}

QString LocalServer::getKey() const
{
    return key;
}

bool LocalServer::isValidKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(key).hasMatch();
}

// --- receiving -------------------------------------------------------------

void LocalServer::onNewConnection()
{
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        // Connections that have not yet sent their request are few at any
        // time; a flood of them makes room by dropping the oldest, so that
        // the instance keeps answering and what they buffer stays bounded
        // (MaxPendingConnections frames of at most MaxRequestSize).
        pendingConnections.removeIf([](const QPointer<SocketMonitor>& pending) { return pending.isNull(); });
        while (pendingConnections.size() >= MaxPendingConnections) {
            qWarning().noquote() << "Communication with another Mirabo instance failed: Too many connections "
                                    "waiting; the oldest was closed.";
            QPointer<SocketMonitor> oldest = pendingConnections.takeFirst();
            if (oldest)
                oldest->cleanup();
        }
        auto* monitor = new SocketMonitor(this, socket, SocketMonitor::MaxRequestSize);
        pendingConnections.append(monitor);
        connect(monitor, &SocketMonitor::finishedReading, this, [this, monitor](const QByteArray& data, bool ok) {
            pendingConnections.removeAll(monitor);
            if (!ok) {
                monitor->cleanup();
                return;
            }
            QDataStream stream(data);
            stream.setVersion(StreamVersion);
            QString command;
            stream >> command;
            qDebug() << "Received command:" << command;

            CommandHandlerData entry;
            {
                QMutexLocker locker(&commandHandlersLock);
                const auto it = commandHandlers.constFind(command);
                if (stream.status() != QDataStream::Ok || it == commandHandlers.constEnd() || !it->context) {
                    locker.unlock();
                    monitor->cleanup();
                    return;
                }
                entry = *it;
            }
            const QByteArray payload = data.mid(stream.device()->pos());
            auto* handler = new LocalCommandHandler(this, entry.handler, monitor);
            disconnect(monitor, nullptr, this, nullptr);
            if (entry.context->thread() == QThread::currentThread()) {
                handler->handleCommand(payload);
            } else {
                QMetaObject::invokeMethod(
                    entry.context, [handler, payload]() { handler->handleCommand(payload); },
                    Qt::QueuedConnection);
            }
        });
    }
}

void LocalServer::registerCommandHandler(const QString& command, QObject* context,
                                         const CommandHandlerFunction& handler)
{
    {
        QMutexLocker locker(&commandHandlersLock);
        commandHandlers.insert(command, CommandHandlerData{handler, context});
    }
    // The server's own handlers end with it: its destroyed signal comes after
    // its members are gone, so nothing may be looked up then.
    if (context == this)
        return;
    // Only the handler this context registered goes with it: a later
    // registration of the same command by another object must survive.
    connect(
        context, &QObject::destroyed, this,
        [this, command, context]() {
            QMutexLocker locker(&commandHandlersLock);
            const auto it = commandHandlers.constFind(command);
            if (it != commandHandlers.cend() && it->context == context)
                commandHandlers.erase(it);
        },
        Qt::DirectConnection);
}

// --- sending ---------------------------------------------------------------

bool LocalServer::sendCommand(const QString& key, const QString& command, const QByteArray& data, int timeoutMs,
                              const ReplyCallback& callback)
{
    QMutexLocker locker(&sendLock);
    if (!getOtherServerKeys().contains(key))
        return false;
    return ::sendCommand(socketPath(key), command, data, timeoutMs, callback);
}

bool LocalServer::sendCommand(const QString& command, const QByteArray& data, int timeoutMs,
                              SendStrategy strategy, const ReplyCallback& callback)
{
    QMutexLocker locker(&sendLock);
    bool anySucceeded = false;
    for (const QString& other : getOtherServerKeys()) {
        if (::sendCommand(socketPath(other), command, data, timeoutMs, callback)) {
            anySucceeded = true;
            if (strategy == StopOnFirstSuccess)
                break;
        }
    }
    return anySucceeded;
}

int LocalServer::sendConfirmedCommand(const QString& command, const QByteArray& data, int timeoutMs,
                                      SendStrategy strategy, const ConfirmCallback& confirm)
{
    QMutexLocker locker(&sendLock);
    int confirmed = -1;
    for (const QString& other : getOtherServerKeys()) {
        const int result = confirmedExchange(socketPath(other), command, data, timeoutMs, confirm);
        if (result < 0)
            continue;
        confirmed = qMax(confirmed, 0) + result;
        if (strategy == StopOnFirstSuccess)
            break;
    }
    return confirmed;
}

QByteArray LocalServer::confirmation()
{
    return QByteArrayLiteral("confirmed");
}

void LocalServer::sendCommandAsync(const QString& key, const QString& command, const QByteArray& data,
                                   QObject* context, const CommandHandlerFunction& callback)
{
    QMutexLocker locker(&sendLock);
    if (!getOtherServerKeys().contains(key)) {
        if (callback)
            callback(QByteArray(), nullptr);
        return;
    }
    qDebug() << "Sending async command " << command << "to" << key;
    // Not the context's children: a widget deletes its children before it
    // stops receiving signals, and a socket closed then would answer into the
    // half-destroyed context (whose data is gone already). They go with the
    // context instead, without a word, unless the exchange ended first.
    auto* socket = new QLocalSocket;
    // Ahead of the monitor, which writes the request once connected.
    connect(socket, &QLocalSocket::connected, socket, [socket] {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qWarning().noquote() << "A socket of another user answered as a Mirabo instance: ignored.";
            socket->abort();
        }
    });
    auto* monitor = new SocketMonitor(nullptr, socket);
    connect(context, &QObject::destroyed, monitor, [monitor, socketGuard = QPointer<QLocalSocket>(socket)] {
        monitor->disconnect();
        delete monitor;
        delete socketGuard.data();
    });
    connect(monitor, &SocketMonitor::finishedReading, context,
            [monitor, context, callback](const QByteArray& data, bool) {
                auto* handler = new LocalCommandHandler(context, callback, monitor);
                disconnect(monitor, nullptr, context, nullptr);
                handler->handleCommand(data);
            });
    monitor->write(requestBody(command, data));
    socket->connectToServer(socketPath(key), QIODevice::ReadWrite);
}

// --- instances and temporary folders ---------------------------------------

void LocalServer::removeBeforeUnlocking(const QStringList& paths, const RemovalFailed& failed)
{
    auto remove = [paths, failed]() {
        for (const QString& path : paths) {
            QFile file(path);
            if (file.exists() && !file.remove() && failed)
                failed(path, file.errorString());
        }
    };
    QMutexLocker locker(&removalsLock);
    try {
        removals.emplace_back(remove);
    } catch (const std::system_error&) {
        // No thread to be had: the files go now, still before the lock.
        remove();
    }
}

QStringList LocalServer::getOtherServerKeys() const
{
    QMutexLocker locker(&sendLock);
    QStringList keys;
    const QStringList lockFiles =
        listEntries(tempRoot, QDir::Files, {QStringLiteral("*.lock")});
    for (const QString& name : lockFiles) {
        const QString base = name.section(QLatin1Char('.'), 0, 0);
        if (base != key)
            keys.append(base);
    }
    return keys;
}

int LocalServer::otherServersCount() const
{
    return getOtherServerKeys().size();
}

int LocalServer::earlierServersCount() const
{
    // A lock file is written once, when its instance starts.
    const auto startOf = [this](const QString& serverKey) {
        return QFileInfo(tempRoot + QLatin1Char('/') + serverKey + QStringLiteral(".lock")).lastModified();
    };
    const QDateTime own = startOf(key);
    int count = 0;
    for (const QString& other : getOtherServerKeys()) {
        const QDateTime started = startOf(other);
        if (!own.isValid() || !started.isValid() || started < own || (started == own && other < key))
            ++count;
    }
    return count;
}

QString LocalServer::getTempFolderPath() const
{
    return tempRoot;
}

QString LocalServer::getTempFolderPath(const QString& resource) const
{
    return getTempFolderPath(key, resource);
}

QString LocalServer::getTempFolderPath(const QString& key, const QString& resource) const
{
    QMutexLocker locker(&sendLock);
    if (!tempResources.contains(resource)) {
        qWarning().noquote() << "Getting temp folder for unregistered resource, it will not be cleaned up "
                                "properly! Use registerTempResource to declare it.";
    }
    return tempRoot + QLatin1Char('/') + key + QLatin1Char('_') + resource;
}

void LocalServer::registerTempResource(const QString& name, CleanupMethod method)
{
    QMutexLocker locker(&sendLock);
    tempResources.insert(name, method);
}

void LocalServer::registerStaleTempResource(const QString& name)
{
    registerTempResource(name, DeleteStale);
}

QString LocalServer::resolveResourceName(const QString& candidate) const
{
    QMutexLocker locker(&sendLock);
    if (tempResources.contains(candidate))
        return candidate;

    // Several names may fit; a name that keeps its entries wins, so that an
    // autosave is never deleted because some other pattern also fits it, and
    // among equals the longest name, so that the choice is the same every run.
    QString best;
    for (auto it = tempResources.constBegin(); it != tempResources.constEnd(); ++it) {
        const QString& name = it.key();
        const QRegularExpression pattern(name);
        const bool fits = candidate.endsWith(name) || (pattern.isValid() && pattern.match(candidate).hasMatch());
        if (!fits)
            continue;
        if (best.isEmpty()) {
            best = name;
            continue;
        }
        const bool keeps = it.value() == KeepStale;
        const bool bestKeeps = tempResources.value(best) == KeepStale;
        if ((keeps && !bestKeeps) || (keeps == bestKeeps && name.size() > best.size()))
            best = name;
    }
    if (!best.isEmpty())
        return best;

    QStringList pieces = candidate.split(QLatin1Char('.'));
    pieces.removeLast();
    const QString shortened = pieces.join(QLatin1Char('.'));
    return tempResources.contains(shortened) ? shortened : QString();
}

void LocalServer::cleanupStaleResources()
{
    QMutexLocker locker(&sendLock);
    QStringList keys = getOtherServerKeys();
    const QStringList entries = listEntries(tempRoot, QDir::Files | QDir::Dirs | QDir::System);
    for (const QString& entry : entries) {
        const QStringList parts = entry.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        const QString& candidate = parts.first();
        if (candidate != key && !keys.contains(candidate))
            keys.append(candidate);
    }
    for (const QString& other : std::as_const(keys))
        cleanupStaleResources(other);
}

void LocalServer::cleanupStaleResources(const QString& otherKey)
{
    QMutexLocker locker(&sendLock);
    // Anything but a real instance key is left alone: a stray name must
    // never select, as a pattern or otherwise, the files of another instance.
    if (!isValidKey(otherKey) || otherKey == key)
        return;

    const QString prefix = otherKey + QLatin1Char('_');
    QStringList deletions;
    const QStringList entries = listEntries(tempRoot, QDir::Files | QDir::Dirs | QDir::System);
    for (const QString& entry : entries) {
        if (!entry.startsWith(prefix))
            continue;
        const QStringList parts = entry.split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        const QString resolved = resolveResourceName(parts.at(1));
        if (!resolved.isEmpty() && tempResources.value(resolved) == DeleteStale)
            deletions.append(entry);
    }
    pool.start(new CleanupJobRunner(otherKey, deletions, tempRoot + QLatin1Char('/'), socketPath(otherKey)));
}
