#pragma once

#include "app/images/tempfolders.h"
#include "framework/core/error.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QLocalServer;
class QLockFile;
class QThreadPool;
class LocalCommandHandler;
class SocketMonitor;
class Setting;

// The messenger between the running instances of the program on one machine.
//
// Every instance listens on a local socket named by its random instance key
// and announces itself with a lock file of the same name in the shared
// temporary root. Through it a starting instance hands its files to a running
// one, instances ask each other about their state, and pasted items travel
// from the copying instance to the pasting one. The same object hands out the
// per-instance temporary paths and removes what instances that died left
// behind.
class LocalServer : public QObject, public TempFolders
{
    Q_OBJECT

public:
    enum SendStrategy
    {
        StopOnFirstSuccess = 0, // most recently started first, until one accepts
        SendToAll = 1,
    };
    Q_ENUM(SendStrategy)

    enum CleanupMethod
    {
        DeleteStale = 0, // entries of a dead instance are deleted at the next start
        KeepStale = 1,   // never deleted by the clean-up (autosaves wait for recovery)
    };
    Q_ENUM(CleanupMethod)

    using CommandHandlerFunction = std::function<void(const QByteArray& payload, LocalCommandHandler* handler)>;
    using ReplyCallback = std::function<void(const QByteArray& reply)>;
    // Given a reply of a two-step exchange: whether to confirm it.
    using ConfirmCallback = std::function<bool(const QByteArray& reply)>;

    struct CommandHandlerData
    {
        CommandHandlerFunction handler;
        QObject* context = nullptr;
    };

    // Connections that have not sent their whole request yet; more make room
    // by closing the oldest.
    static constexpr int MaxPendingConnections = 16;

    explicit LocalServer(QThreadPool& pool);
    ~LocalServer() override;

    QString getKey() const;
    // Where the instance of a key listens: in defaultSocketFolder, or else
    // in the temporary root; either is this user's alone.
    QString socketPath(const QString& serverKey) const;
    // The folder of this user's sockets below the system's temporary folder.
    static QString defaultSocketFolder();
    // Why the temporary directory of the settings was refused (it is not
    // this user's, or others may change or read it); no error when it is used.
    Error temporaryDirectoryProblem() const;

    // Whether the process at the other end of a connected socket runs as
    // this user: only then is it an instance to talk to.
    static bool peerIsThisUser(qintptr socketDescriptor);
    // Lets tests pose as another user's peer: the user id that the check
    // sees for every peer, or -1 for the real one.
    static void setPeerUserIdForTests(qint64 userId);

    // Synchronous exchange with one other instance. Returns whether the
    // instance accepted the connection within the time-out; the reply (empty
    // when the peer closed without one) goes to the callback.
    bool sendCommand(const QString& key, const QString& command, const QByteArray& data, int timeoutMs,
                     const ReplyCallback& callback);
    // Synchronous exchange with the other instances in start order, newest
    // first. True when at least one exchange succeeded.
    bool sendCommand(const QString& command, const QByteArray& data, int timeoutMs, SendStrategy strategy,
                     const ReplyCallback& callback);
    // The same exchanges in two steps, for a request whose receiver must
    // not act on it unless this side still waits for the answer: the
    // receiver replies, and acts only once the confirmation that follows
    // reaches it (its reply says so). A reply that `confirm` accepts is
    // confirmed; an exchange without a reply in time is dropped from this
    // side, which tells the receiver not to act, and does not count as
    // done: with StopOnFirstSuccess the next instance is asked. Returns how
    // many confirmations reached their receivers, or -1 when no exchange
    // got its reply in time.
    int sendConfirmedCommand(const QString& command, const QByteArray& data, int timeoutMs, SendStrategy strategy,
                             const ConfirmCallback& confirm);
    // The body of the confirmation frame.
    static QByteArray confirmation();
    // Starts a conversation and returns at once; the callback gets the first
    // reply frame (empty on failure) and the handle to go on talking.
    void sendCommandAsync(const QString& key, const QString& command, const QByteArray& data, QObject* context,
                          const CommandHandlerFunction& callback);
    void registerCommandHandler(const QString& command, QObject* context, const CommandHandlerFunction& handler);

    QString getTempFolderPath() const;
    QString getTempFolderPath(const QString& resource) const override;
    QString getTempFolderPath(const QString& key, const QString& resource) const;
    void registerTempResource(const QString& name, CleanupMethod method);
    void registerStaleTempResource(const QString& name) override;

    QStringList getOtherServerKeys() const;
    int otherServersCount() const;
    // The other instances that started before this one (their lock files
    // are older; the key decides between two of the same age). Two
    // instances started together count each other differently.
    int earlierServersCount() const;

    void cleanupStaleResources();
    void cleanupStaleResources(const QString& key);

    using RemovalFailed = std::function<void(const QString& path, const QString& reason)>;
    // Removes the files, in the given order, on a thread of their own and
    // returns at once: removing a large file can take longer than the rest
    // of an ending program. The lock file is released only once they are
    // gone (see the destructor), so that another instance never finds them
    // without their living owner and takes them for a crash's remains.
    // `failed` is called on that thread for each file that stays.
    void removeBeforeUnlocking(const QStringList& paths, const RemovalFailed& failed);

    // Instance keys are 32 lower-case hexadecimal digits. Only such names are
    // ever treated as keys of other instances' files.
    static bool isValidKey(const QString& key);

    // The resource name that an entry's candidate name stands for, or an
    // empty text when it stands for none. Public for the clean-up's tests.
    QString resolveResourceName(const QString& candidate) const;

private:
    void onNewConnection();
    bool chooseTempRoot(const QString& path);
    void chooseSocketFolder();

    QString key;
    QString tempRoot;
    QString socketFolder;
    Error tempRootProblem;
    std::unique_ptr<QLockFile> lockFile;
    // Joined before the lock file is released.
    std::vector<std::thread> removals;
    QMutex removalsLock;
    std::unique_ptr<Setting> tempDirectorySetting;
    QHash<QString, CleanupMethod> tempResources;
    QThreadPool& pool;

    QLocalServer* server = nullptr;
    QList<QPointer<SocketMonitor>> pendingConnections;
    QHash<QString, CommandHandlerData> commandHandlers;
    mutable QMutex commandHandlersLock;
    mutable QRecursiveMutex sendLock;
};
