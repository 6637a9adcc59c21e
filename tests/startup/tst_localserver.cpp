// The messages between instances. The peers on the other end are written
// here from raw sockets and hand-built bytes, so that the wire format is
// checked against its description rather than against the server's own code.

#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/startup/socketmonitor.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtEndian>

#include <unistd.h>

namespace {
// Writes a number as four bytes, highest first: 7 becomes 00 00 00 07. The buffer may start
// uninitialized because all four bytes are overwritten. A negative value is allowed and gives the
// bad lengths of refusesBadFrameLength(): -1 becomes ff ff ff ff.
QByteArray bigEndian32(qint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian<qint32>(value, bytes.data());
    return bytes;
}

// A command name as a data-stream string: its byte count, then UTF-16BE.
QByteArray encodedName(const QString& name)
{
    // The count is in bytes and size() is in 16-bit units, hence the factor of two: "echo" starts
    // with 00 00 00 08, followed by 00 65 00 63 and so on.
    QByteArray bytes = bigEndian32(qint32(name.size() * 2));
    for (QChar c : name) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xff));
    }
    return bytes;
}

// The length covers the body only, not its own four bytes: frame("body") starts with 00 00 00 04
// and is eight bytes long in all.
QByteArray frame(const QByteArray& body)
{
    return bigEndian32(qint32(body.size())) + body;
}

// The payload follows the name directly, with no length of its own; it reaches to the end of the
// frame. "echo" with three bytes of payload makes a body of 4 + 8 + 3 = 15 bytes, so 19 bytes on
// the wire.
QByteArray request(const QString& command, const QByteArray& payload)
{
    return frame(encodedName(command) + payload);
}

// Pretends that an instance with this key runs: its lock file is all that
// the other instances look at.
void announce(const LocalServer& server, const QString& key, int ageSeconds = 0)
{
    QFile lock(server.getTempFolderPath() + QLatin1Char('/') + key + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("0\n");
    lock.close();
    // Opened again so that the time is set on a file to which nothing more is written; a later
    // write would move the time forward again. ReadWrite keeps the content, which WriteOnly alone
    // would cut off.
    QVERIFY(lock.open(QIODevice::ReadWrite));
    // The age is subtracted from the present: 30 puts the file half a minute into the past.
    // sendStrategies() uses this to fix the order in which instances are found.
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

// Repeats one character 32 times, so that each test can name its peers by a single letter or digit
// and the keys stay distinct.
QString fakeKey(char digit)
{
    return QString(32, QLatin1Char(digit));
}

// A raw peer that stands for an instance with this key: it listens where that
// instance would, and its lock file says it runs.
void listenAs(QLocalServer& peer, const LocalServer& sender, const QString& key, int ageSeconds = 0)
{
    // A socket file left behind by an earlier run that crashed would make listen() fail.
    QLocalServer::removeServer(sender.socketPath(key));
    QVERIFY(peer.listen(sender.socketPath(key)));
    // Announced last, so that the lock file does not point to a socket that is not listening yet.
    announce(sender, key, ageSeconds);
}

// Runs a blocking call in a thread of its own while this thread keeps handling events. The peers
// and receivers of the tests live in this thread, so a blocking sendCommand() made here would keep
// them from answering and run into its time-out. The second function is called on every pass for
// peers that are polled and not driven by signals; its result is ignored.
void runInThread(const std::function<void()>& work, const std::function<bool()>& whileWaiting = {})
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->start();
    while (!thread->isFinished()) {
        if (whileWaiting)
            whileWaiting();
        // Returns after about ten milliseconds at most, so that the end of the thread and the
        // polled peers are looked at again soon.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Waits until the thread has fully ended, since a QThread object must not be destroyed before
    // that.
    thread->wait();
}
} // namespace

// Tests LocalServer from both ends: as the receiver, with a raw QLocalSocket as the client, and as
// the sender, with a raw QLocalServer as the peer. Two tests let real servers talk to each other,
// and three look at SocketMonitor and LocalCommandHandler on a bare connection. Sockets and
// servers share the main thread, so nothing moves until its event loop runs; that is why the tests
// wait with QTRY macros or use runInThread() for blocking calls. Instances find each other through
// lock files, which cleanup() removes after each test.
class TestLocalServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void receivedRequestIsDispatchedAndAnswered_data();
    void receivedRequestIsDispatchedAndAnswered();
    void unknownCommandClosesWithoutReply();
    void pingSucceedsWithEmptyReply();
    void refusesBadFrameLength_data();
    void refusesBadFrameLength();
    void floodOfWaitingConnectionsKeepsServing();
    void socketReachableOnlyByUser();
    void peerOfAnotherUserIsNoInstance();
    void synchronousRequestBytes();
    void synchronousReplyIsBounded();
    void sendStrategies_data();
    void sendStrategies();
    void noOtherInstanceSendsNothing();
    void asyncConversationBetweenInstances();
    void asyncToDeadInstanceReportsEmptyReply();
    void watchdogClosesSilentConnection();
    void watchdogWaitsAfterCompleteFrame();
    void handlerCloseIsIdempotent();
    void emptyWriteEndsConnection();
    void replacedAndDestroyedHandlers();

private:
    // Passed by reference to every server made here, so it has to outlive them. The clean-up of
    // stale resources is awaited through it.
    QThreadPool pool;
    // Declared before the handler that holds a pointer to it, so it is destroyed after the
    // handler.
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
};

// Installs one settings registry for the whole run. Its file lies in the temporary folder, which
// keeps the tests away from the user's own settings.
void TestLocalServer::initTestCase()
{
    store = std::make_unique<SettingsStore>(nullptr, QDir::temp().filePath(QStringLiteral("localserver.ini")));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    SettingsHandler::instance = settings.get();
}

void TestLocalServer::cleanup()
{
    // The limit is static, and synchronousReplyIsBounded() lowers it. Restored here, it comes back
    // even when that test fails halfway.
    SocketMonitor::setFrameSizeLimit(SocketMonitor::MaxFrameSize);
    // Fake lock files of one test must not look like live instances to the next.
    QDir root(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Mirabo"));
    for (const QString& name : root.entryList({QStringLiteral("*.lock")}, QDir::Files))
        root.remove(name);
}

void TestLocalServer::receivedRequestIsDispatchedAndAnswered_data()
{
    QTest::addColumn<int>("chunkSize");
    // Zero stands for no splitting.
    QTest::newRow("whole frame at once") << 0;
    // Two bytes at a time cut through the four-byte length, so the server must not take the first
    // bytes to arrive for a complete number.
    QTest::newRow("length split in two") << 2;
    QTest::newRow("byte by byte") << 1;
}

void TestLocalServer::receivedRequestIsDispatchedAndAnswered()
{
    QFETCH(int, chunkSize);
    LocalServer server(pool);
    QByteArray received;
    // The handler gets the bare payload, without length and command name, and likewise writes a
    // bare reply; the frame around it is the server's work.
    server.registerCommandHandler(QStringLiteral("echo"), this, [&received](const QByteArray& payload,
                                                                           LocalCommandHandler* handler) {
        received = payload;
        handler->write("pong:" + payload);
        // Closing directly after writing must not lose the reply: the client still has to receive
        // it in full before the connection ends.
        handler->close();
    });

    QLocalSocket client;
    client.connectToServer(server.socketPath(server.getKey()));
    QVERIFY(client.waitForConnected(1000));
    // The explicit length keeps the zero byte and the "b" after it, where a plain C string would
    // end. A payload treated as text anywhere on the way would come out shorter.
    const QByteArray bytes = request(QStringLiteral("echo"), QByteArray("a\0b", 3));
    if (chunkSize == 0) {
        client.write(bytes);
    } else {
        for (int i = 0; i < bytes.size(); i += chunkSize) {
            client.write(bytes.mid(i, chunkSize));
            // The flush sends the piece now, and the short wait lets the server's side read it
            // before the next one is written. Without both, the pieces could arrive joined and the
            // row would test nothing new.
            client.flush();
            QTest::qWait(2);
        }
    }
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received, QByteArray("a\0b", 3));
    // The reply comes back in the same form as a request's frame but without a command name: 00 00
    // 00 08, then the eight bytes.
    QCOMPARE(client.readAll(), frame(QByteArray("pong:a\0b", 8)));
}

void TestLocalServer::unknownCommandClosesWithoutReply()
{
    LocalServer server(pool);
    // The expected debug message shows that the command was read correctly and only then found to
    // have no handler.
    QTest::ignoreMessage(QtDebugMsg, "Received command: \"ping\"");
    QLocalSocket client;
    client.connectToServer(server.socketPath(server.getKey()));
    QVERIFY(client.waitForConnected(1000));
    client.write(request(QStringLiteral("ping"), QByteArray()));
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    // Not even a frame of length zero is sent; the client sees nothing but the end of the
    // connection.
    QCOMPARE(client.readAll(), QByteArray());
}

void TestLocalServer::pingSucceedsWithEmptyReply()
{
    // Nobody answers "ping": the exchange still counts as made, and the
    // sender learns of the missing reply through an empty one.
    LocalServer sender(pool);
    LocalServer receiver(pool);
    bool result = false;
    int calls = 0;
    // Starts with a text of its own, so that an empty reply can be told from a callback that was
    // not called.
    QByteArray reply = "not called";
    runInThread([&]() {
        // Blocks the worker thread for up to three seconds, while the receiver is served by the
        // events that runInThread() handles in this thread.
        result = sender.sendCommand(receiver.getKey(), QStringLiteral("ping"), QByteArray(), 3000,
                                    [&](const QByteArray& r) {
                                        reply = r;
                                        ++calls;
                                    });
    });
    QVERIFY(result);
    // One missing reply leads to exactly one call of the callback.
    QCOMPARE(calls, 1);
    QCOMPARE(reply, QByteArray());
}

// These lengths have to be refused from the four bytes alone. The rows cover a number below zero,
// one step beyond each of the two limits, and a value far beyond what a request needs.
void TestLocalServer::refusesBadFrameLength_data()
{
    QTest::addColumn<qint32>("length");
    QTest::newRow("negative") << qint32(-1);
    QTest::newRow("above the limit") << qint32(SocketMonitor::MaxFrameSize + 1);
    // A request carries a command and a list of paths, never a gigabyte.
    QTest::newRow("above the request limit") << qint32(SocketMonitor::MaxRequestSize + 1);
    QTest::newRow("a gigabyte") << qint32(1 << 30);
}

void TestLocalServer::refusesBadFrameLength()
{
    QFETCH(qint32, length);
    LocalServer server(pool);
    bool called = false;
    server.registerCommandHandler(QStringLiteral("echo"), this,
                                  [&called](const QByteArray&, LocalCommandHandler*) { called = true; });
    // Matched by pattern, since the number in the message differs from row to row.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused a frame of")));

    QLocalSocket client;
    client.connectToServer(server.socketPath(server.getKey()));
    QVERIFY(client.waitForConnected(1000));
    // Far fewer bytes follow than the large lengths announce. A server that waited for the rest
    // before judging would keep the connection open, and the next line would time out.
    client.write(bigEndian32(length) + encodedName(QStringLiteral("echo")));
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    // The bytes after the length do name a registered command, so this shows that nothing behind a
    // refused length is acted on.
    QVERIFY(!called);
}

void TestLocalServer::floodOfWaitingConnectionsKeepsServing()
{
    // Connections that announce a frame and never finish it hold the memory
    // of what they sent: only so many may wait, the oldest making room.
    LocalServer server(pool);
    server.registerCommandHandler(QStringLiteral("echo"), this,
                                  [](const QByteArray& payload, LocalCommandHandler* handler) {
                                      handler->write("pong:" + payload);
                                      handler->close();
                                  });
    // An expected message is used up by one occurrence, so it is announced once for each
    // connection that goes beyond the limit.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Too many connections waiting")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Too many connections waiting")));

    const int extra = 2;
    // Keeps the client sockets alive; one that was destroyed would close its connection and free a
    // place by itself.
    std::vector<std::unique_ptr<QLocalSocket>> waiting;
    // Announces the largest request allowed but sends only 64 KiB of it, so the length is accepted
    // and the frame stays incomplete.
    const QByteArray unfinished = bigEndian32(qint32(SocketMonitor::MaxRequestSize)) + QByteArray(64 * 1024, 'x');
    for (int i = 0; i < LocalServer::MaxPendingConnections + extra; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(server.socketPath(server.getKey()));
        QVERIFY(socket->waitForConnected(1000));
        socket->write(unfinished);
        socket->flush();
        waiting.push_back(std::move(socket));
        // One at a time, so that "oldest" is well defined.
        QTest::qWait(5);
    }
    // With a limit of N, the connections N + 1 and N + 2 each push out the oldest one still
    // waiting, which are those at index 0 and 1.
    for (int i = 0; i < extra; ++i)
        QTRY_COMPARE(waiting[i]->state(), QLocalSocket::UnconnectedState);
    // Checked before the next client connects, because that client makes the connection at index 2
    // give way.
    for (size_t i = extra; i < waiting.size(); ++i)
        QCOMPARE(waiting[i]->state(), QLocalSocket::ConnectedState);

    // A well-behaved peer is still answered.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Too many connections waiting")));
    QLocalSocket client;
    client.connectToServer(server.socketPath(server.getKey()));
    QVERIFY(client.waitForConnected(1000));
    client.write(request(QStringLiteral("echo"), "hi"));
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.readAll(), frame("pong:hi"));
}

void TestLocalServer::socketReachableOnlyByUser()
{
    LocalServer server(pool);
    const QFileInfo socket(server.socketPath(server.getKey()));
    QVERIFY2(socket.exists(), qPrintable(socket.filePath()));
    // All bits outside the owner's own. Both checks ask that none of them be set, whatever the
    // owner may do.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                                            | QFileDevice::ExeOther;
    QCOMPARE(socket.permissions() & others, QFileDevice::Permissions());
    // Nobody else can even reach it: it lies in a folder of this user's alone,
    // not right in the shared temporary folder where anyone may make a socket.
    const QFileInfo folder(socket.absolutePath());
    QCOMPARE(folder.absoluteFilePath(), LocalServer::defaultSocketFolder());
    // Compared with the effective user, because that is the one to whom files made by this process
    // belong.
    QCOMPARE(folder.ownerId(), uint(::geteuid()));
    QCOMPARE(folder.permissions() & others, QFileDevice::Permissions());
}

void TestLocalServer::peerOfAnotherUserIsNoInstance()
{
    LocalServer sender(pool);
    // Something that answers "true" to every request at a key whose lock
    // file is left from an earlier run.
    const QString peerKey = fakeKey('7');
    QLocalServer peer;
    listenAs(peer, sender, peerKey);
    // Answers as soon as anything arrives, without reading it. If the sender accepted this peer,
    // the call below would therefore succeed and the test would notice.
    connect(&peer, &QLocalServer::newConnection, &peer, [&peer] {
        while (QLocalSocket* socket = peer.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                socket->write(frame(QByteArrayLiteral("\x01")));
                socket->disconnectFromServer();
            });
        }
    });

    // It runs as another user.
    LocalServer::setPeerUserIdForTests(65534);
    // Goes back to the real user even when one of the checks below fails and returns early;
    // otherwise the later tests would find their own peers refused.
    auto realPeers = qScopeGuard([] { LocalServer::setPeerUserIdForTests(-1); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("belongs to another user")));
    // Starts as true, so that the false expected below must come from the call.
    bool result = true;
    int replies = 0;
    runInThread([&]() {
        result = sender.sendCommand(QStringLiteral("restoringAutoSaves"), QByteArray(), 3000,
                                    LocalServer::StopOnFirstSuccess, [&](const QByteArray&) { ++replies; });
    });
    QVERIFY(!result);
    QCOMPARE(replies, 0);

    // Its lock file names no instance: the clean-up removes it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("belongs to another user")));
    const QString lock = sender.getTempFolderPath() + QLatin1Char('/') + peerKey + QStringLiteral(".lock");
    // Returns before the work is done: it runs in the pool, so the lock file may still be there on
    // the next line.
    sender.cleanupStaleResources(peerKey);
    // waitForDone(0) only asks whether the pool is idle. The macro repeats the question and
    // handles events in between, for up to twenty seconds.
    QTRY_VERIFY_WITH_TIMEOUT(pool.waitForDone(0), 20000);
    QVERIFY(!QFileInfo::exists(lock));
    QVERIFY(sender.getOtherServerKeys().isEmpty());
}

void TestLocalServer::synchronousRequestBytes()
{
    LocalServer sender(pool);
    const QString peerKey = fakeKey('a');
    QLocalServer peer;
    listenAs(peer, sender, peerKey);

    // The literal keeps its zero bytes, seven bytes in all, because the macro takes the length
    // from the array and not from the first zero.
    const QByteArray payload = QByteArrayLiteral("\x00\x00\x00\x01xyz");
    bool result = false;
    QByteArray reply;
    int replies = 0;
    QLocalSocket* connection = nullptr;
    QByteArray requestBytes;
    // Built by hand: nine letters make 18 bytes of name, so the body is 4 + 18 + 7 = 29 bytes and
    // the whole request 33.
    const QByteArray expected = request(QStringLiteral("openFiles"), payload);
    runInThread(
        [&]() {
            result = sender.sendCommand(peerKey, QStringLiteral("openFiles"), payload, 3000,
                                        [&](const QByteArray& r) {
                                            reply = r;
                                            ++replies;
                                        });
        },
        [&]() {
            // Polled and taken over once; there is a single connection to expect.
            if (!connection && peer.hasPendingConnections())
                connection = peer.nextPendingConnection();
            // The request may arrive in several pieces, so they are collected until the expected
            // size is reached. After that the condition no longer holds, which keeps the peer from
            // answering twice.
            if (connection && requestBytes.size() < expected.size()) {
                requestBytes += connection->readAll();
                if (requestBytes.size() >= expected.size()) {
                    connection->write(frame(QByteArrayLiteral("\x01")));
                    connection->flush();
                    // Closes only once the bytes already written have been sent, so the reply
                    // still reaches the sender.
                    connection->disconnectFromServer();
                }
            }
            return true;
        });
    QVERIFY(result);
    QCOMPARE(requestBytes, expected);
    QCOMPARE(replies, 1);
    QCOMPARE(reply, QByteArrayLiteral("\x01"));
}

void TestLocalServer::synchronousReplyIsBounded()
{
    // A peer that takes the request and then sends without end must neither
    // fill this side's memory nor hold it until the time-out.
    SocketMonitor::setFrameSizeLimit(256 * 1024);
    LocalServer sender(pool);
    const QString peerKey = fakeKey('9');
    QLocalServer peer;
    listenAs(peer, sender, peerKey);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused a reply of more than")));
    bool result = false;
    bool called = false;
    QElapsedTimer elapsed;
    elapsed.start();
    QLocalSocket* connection = nullptr;
    const QByteArray chunk(64 * 1024, 'x');
    runInThread(
        [&]() {
            // The time-out is twenty seconds and the check below allows ten, so a call that ended
            // only through its time-out would fail the test.
            result = sender.sendCommand(peerKey, QStringLiteral("requestPasteData"), QByteArray("p"), 20000,
                                        [&](const QByteArray&) { called = true; });
        },
        [&]() {
            if (!connection && peer.hasPendingConnections())
                connection = peer.nextPendingConnection();
            // Stops adding chunks while a megabyte is still unsent, so that the endless peer does
            // not fill this process's own memory either. The state is asked first because the
            // sender is expected to hang up in the middle.
            if (connection && connection->state() == QLocalSocket::ConnectedState
                && connection->bytesToWrite() < 1024 * 1024)
                connection->write(chunk);
            return true;
        });
    // The request was delivered, so the call reports success, while the refused reply does not
    // reach the callback. A peer that closes without replying is treated differently: there the
    // callback gets an empty reply, as in pingSucceedsWithEmptyReply().
    QVERIFY(result);
    QVERIFY(!called);
    QVERIFY2(elapsed.elapsed() < 10000, "the exchange waited for its time-out");
    QVERIFY(connection);
    // The sender has to end the connection itself, as the peer would go on sending.
    QTRY_COMPARE(connection->state(), QLocalSocket::UnconnectedState);
}

// Instances are asked from the most recently started to the oldest, so the order of the names is
// part of the expectation. With the first strategy the replies end after "b".
void TestLocalServer::sendStrategies_data()
{
    QTest::addColumn<int>("strategy");
    QTest::addColumn<QStringList>("expectedOrder");
    QTest::newRow("stop on first success") << int(LocalServer::StopOnFirstSuccess) << QStringList{QStringLiteral("b")};
    QTest::newRow("send to all") << int(LocalServer::SendToAll)
                                 << QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
}

void TestLocalServer::sendStrategies()
{
    QFETCH(int, strategy);
    QFETCH(QStringList, expectedOrder);
    LocalServer sender(pool);

    // Three raw peers, "b" started last; each answers with its own name.
    std::vector<std::unique_ptr<QLocalServer>> peers;
    const QList<char> names = {'d', 'c', 'b'};
    for (int i = 0; i < names.size(); ++i) {
        const QString key = fakeKey(names[i]);
        auto peer = std::make_unique<QLocalServer>();
        // The index gives the age: "d" is 30 seconds old, "c" 20 and "b" 10. The newest comes
        // first, which turns the order of the list around.
        listenAs(*peer, sender, key, 30 - i * 10);
        peers.push_back(std::move(peer));
    }
    QCOMPARE(sender.getOtherServerKeys(), (QStringList{fakeKey('b'), fakeKey('c'), fakeKey('d')}));
    QCOMPARE(sender.otherServersCount(), 3);

    QStringList replies;
    bool result = false;
    QList<QLocalSocket*> connections;
    runInThread(
        [&]() {
            result = sender.sendCommand(QStringLiteral("updating"), QByteArray(), 3000,
                                        LocalServer::SendStrategy(strategy),
                                        [&](const QByteArray& r) { replies.append(QString::fromLatin1(r)); });
        },
        [&]() {
            for (int i = 0; i < int(peers.size()); ++i) {
                if (!peers[i]->hasPendingConnections())
                    continue;
                QLocalSocket* socket = peers[i]->nextPendingConnection();
                connections.append(socket);
                // The name is copied into the lambda, since the loop moves on before the answer is
                // given. One byte is enough to tell who replied.
                const auto answer = [socket, name = names[i]]() {
                    socket->readAll();
                    socket->write(frame(QByteArray(1, name)));
                    socket->flush();
                    socket->disconnectFromServer();
                };
                // The request may have arrived while the connection was pending.
                QObject::connect(socket, &QLocalSocket::readyRead, socket, answer);
                // In that case the signal has already been emitted and would not come again, so
                // the answer is given directly.
                if (socket->bytesAvailable() > 0)
                    answer();
            }
            return true;
        });
    QVERIFY(result);
    // All three peers are ready to answer, so with the first strategy the missing replies of "c"
    // and "d" show that the sender stopped by itself.
    QCOMPARE(replies, expectedOrder);
}

// Covers the ways in which there is nobody to send to: no other instance at all, the server's own
// key, and a key without a lock file. The blocking calls return false and leave the callback
// alone.
void TestLocalServer::noOtherInstanceSendsNothing()
{
    LocalServer server(pool);
    QVERIFY(server.getOtherServerKeys().isEmpty());
    bool called = false;
    const auto callback = [&called](const QByteArray&) { called = true; };
    QVERIFY(!server.sendCommand(QStringLiteral("openFiles"), QByteArray(), 100, LocalServer::SendToAll, callback));
    QVERIFY(!server.sendCommand(server.getKey(), QStringLiteral("ping"), QByteArray(), 100, callback));
    QVERIFY(!server.sendCommand(fakeKey('e'), QStringLiteral("ping"), QByteArray(), 100, callback));
    QVERIFY(!called);

    bool asyncCalled = false;
    // The asynchronous form has no result to return, so it reports the missing instance through
    // the callback, with an empty reply and a null handler. A callback must therefore check the
    // handler before using it.
    server.sendCommandAsync(fakeKey('e'), QStringLiteral("loadedAutoSave"), QByteArray(), this,
                            [&](const QByteArray& reply, LocalCommandHandler* handler) {
                                asyncCalled = true;
                                QVERIFY(reply.isEmpty());
                                QVERIFY(!handler);
                            });
    // Checked without handling any events: the callback has already run when the call returns.
    QVERIFY(asyncCalled);
}

// The messages go back and forth over one connection: "first", "hello", "second", "reply to
// second". Each side answers from its readDone signal, and the connection stays open until close()
// is called.
void TestLocalServer::asyncConversationBetweenInstances()
{
    LocalServer sender(pool);
    LocalServer receiver(pool);
    QVERIFY(sender.getOtherServerKeys().contains(receiver.getKey()));

    // The receiver answers twice: once to the request, once to a follow-up.
    receiver.registerCommandHandler(QStringLiteral("requestPasteData"), this,
                                    [](const QByteArray& payload, LocalCommandHandler* handler) {
                                        QCOMPARE(payload, QByteArrayLiteral("first"));
                                        // Connected before "hello" is written, so the follow-up
                                        // that it sets off cannot be missed. The handler is also
                                        // the context object, so the connection ends together with
                                        // it.
                                        QObject::connect(handler, &LocalCommandHandler::readDone, handler,
                                                         [handler](const QByteArray& data) {
                                                             handler->write("reply to " + data);
                                                             handler->close();
                                                         });
                                        // Written without close(), unlike in the simpler tests:
                                        // this is what lets the sender use the same connection
                                        // again.
                                        handler->write("hello");
                                    });

    QByteArrayList seen;
    bool done = false;
    // The callback gets only the first reply. The later ones arrive through the readDone signal of
    // the handler that is passed along.
    sender.sendCommandAsync(receiver.getKey(), QStringLiteral("requestPasteData"), "first", this,
                            [&](const QByteArray& reply, LocalCommandHandler* handler) {
                                seen.append(reply);
                                QVERIFY(handler);
                                QObject::connect(handler, &LocalCommandHandler::readDone, handler,
                                                 [&seen, handler](const QByteArray& data) {
                                                     seen.append(data);
                                                     handler->close();
                                                 });
                                QObject::connect(handler, &LocalCommandHandler::done, this, [&done] { done = true; });
                                // The conversation goes on after finish(): the write that follows
                                // is still sent and its answer received. What ends it is the
                                // close() in the lambda above.
                                handler->finish();
                                handler->write("second");
                            });
    QTRY_VERIFY(done);
    // "hello" came through the callback and the second entry through readDone, each one once and
    // in this order.
    QCOMPARE(seen, (QByteArrayList{"hello", "reply to second"}));
}

// The lock file says that the instance runs, but nothing listens at its socket. The failure shows
// only on connecting, so the callback comes later and with a handler, unlike the immediate null
// handler for a key without a lock file. That handler still emits done, so a caller waiting for
// the signal is not left hanging.
void TestLocalServer::asyncToDeadInstanceReportsEmptyReply()
{
    LocalServer sender(pool);
    const QString deadKey = fakeKey('f');
    // Makes sure that no socket file from another run is in the way of the failure wanted here.
    QLocalServer::removeServer(sender.socketPath(deadKey));
    announce(sender, deadKey);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Communication with another Mirabo instance failed")));
    bool called = false;
    bool done = false;
    sender.sendCommandAsync(deadKey, QStringLiteral("loadedAutoSave"), "x", this,
                            [&](const QByteArray& reply, LocalCommandHandler* handler) {
                                called = true;
                                QVERIFY(reply.isEmpty());
                                QVERIFY(handler);
                                QObject::connect(handler, &LocalCommandHandler::done, this, [&done] { done = true; });
                            });
    QTRY_VERIFY(called);
    QTRY_VERIFY(done);
}

void TestLocalServer::watchdogClosesSilentConnection()
{
    QLocalServer raw;
    const QString name = fakeKey('1');
    QLocalServer::removeServer(name);
    QVERIFY(raw.listen(name));
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(1000));
    // The server learns of the client through the event loop. Without this wait
    // nextPendingConnection() could return null.
    QTRY_VERIFY(raw.hasPendingConnections());

    auto* monitor = new SocketMonitor(this, raw.nextPendingConnection());
    // Shortened to a tenth of a second so that the test need not sit out the normal limit.
    monitor->setTimeoutInterval(100);
    // Both spies are in place before events are handled again, so no signal of the monitor is
    // missed.
    QSignalSpy reads(monitor, &SocketMonitor::finishedReading);
    QSignalSpy disconnects(monitor, &SocketMonitor::disconnected);
    QTest::ignoreMessage(QtWarningMsg,
                         "Communication with another Mirabo instance failed: No response within timeout limit.");
    QTRY_COMPARE(disconnects.size(), 1);
    // A silent peer also ends the reading: the signal comes once, with false as its second
    // argument to mark the failure. Whoever waits for a frame thus hears of the time-out as well.
    QCOMPARE(reads.size(), 1);
    QCOMPARE(reads.first().at(1).toBool(), false);
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
}

void TestLocalServer::watchdogWaitsAfterCompleteFrame()
{
    // The watchdog announces a time-out with a warning, so any warning at all fails this test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QLocalServer raw;
    const QString name = fakeKey('2');
    QLocalServer::removeServer(name);
    QVERIFY(raw.listen(name));
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(1000));
    QTRY_VERIFY(raw.hasPendingConnections());

    // The monitor deletes itself once the connection has ended, and the QPointer turns null at
    // that moment. A plain pointer could not show this.
    QPointer<SocketMonitor> monitor = new SocketMonitor(this, raw.nextPendingConnection());
    monitor->setTimeoutInterval(100);
    QSignalSpy reads(monitor.data(), &SocketMonitor::finishedReading);
    client.write(frame("body"));
    QTRY_COMPARE(reads.size(), 1);
    QCOMPARE(reads.first().at(0).toByteArray(), QByteArray("body"));

    // A side waiting for the next frame waits without limit.
    QTest::qWait(400);
    QVERIFY(monitor);
    QVERIFY(monitor->isConnected());
    QCOMPARE(client.state(), QLocalSocket::ConnectedState);
    // Told beforehand that the other side will hang up. The end of the connection must then pass
    // without a warning.
    monitor->expectDisconnect();
    client.disconnectFromServer();
    QTRY_VERIFY(!monitor);
}

void TestLocalServer::handlerCloseIsIdempotent()
{
    QLocalServer raw;
    const QString name = fakeKey('3');
    QLocalServer::removeServer(name);
    QVERIFY(raw.listen(name));
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(1000));
    QTRY_VERIFY(raw.hasPendingConnections());
    auto* monitor = new SocketMonitor(this, raw.nextPendingConnection());
    QPointer<LocalCommandHandler> handler = new LocalCommandHandler(this, {}, monitor);
    QSignalSpy done(handler.data(), &LocalCommandHandler::done);
    handler->close();
    // The handler still exists here, as its deletion waits for the event loop, so the second call
    // is legal. It must not emit done again, or the owner would clean up twice.
    handler->close();
    QCOMPARE(done.size(), 1);
    QVERIFY(!handler->isConnected());
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    // The handler goes by itself once events are handled; the code that closed it need not delete
    // it.
    QTRY_VERIFY(!handler);
    // Counted again after the deletion, which must not emit the signal a second time either.
    QCOMPARE(done.size(), 1);
}

void TestLocalServer::emptyWriteEndsConnection()
{
    LocalServer server(pool);
    // The handler does not call close(): the empty write alone has to end the connection, and no
    // frame of length zero may reach the client.
    server.registerCommandHandler(QStringLiteral("empty"), this,
                                  [](const QByteArray&, LocalCommandHandler* handler) { handler->write(QByteArray()); });
    QLocalSocket client;
    client.connectToServer(server.socketPath(server.getKey()));
    QVERIFY(client.waitForConnected(1000));
    client.write(request(QStringLiteral("empty"), QByteArray()));
    QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(client.readAll(), QByteArray());
}

void TestLocalServer::replacedAndDestroyedHandlers()
{
    LocalServer server(pool);
    QString answeredBy;
    auto context = std::make_unique<QObject>();
    // Makes a handler that leaves its name behind. The name is copied, since the handler outlives
    // this call, while the result is shared by reference with the whole test.
    const auto answer = [&answeredBy](const QString& name) {
        return [&answeredBy, name](const QByteArray&, LocalCommandHandler* handler) {
            answeredBy = name;
            handler->close();
        };
    };
    // Registering a command again replaces its handler, even with the same context object, so
    // "first" must not answer.
    server.registerCommandHandler(QStringLiteral("who"), context.get(), answer(QStringLiteral("first")));
    server.registerCommandHandler(QStringLiteral("who"), context.get(), answer(QStringLiteral("second")));

    // One complete exchange with a fresh client. It returns when the server has closed the
    // connection, so a handler that is going to run has already run by then.
    const auto ask = [&server]() {
        QLocalSocket client;
        client.connectToServer(server.socketPath(server.getKey()));
        QVERIFY(client.waitForConnected(1000));
        client.write(request(QStringLiteral("who"), QByteArray()));
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    };
    ask();
    QCOMPARE(answeredBy, QStringLiteral("second"));

    // A context that was replaced by another takes nothing with it.
    auto other = std::make_unique<QObject>();
    server.registerCommandHandler(QStringLiteral("who"), other.get(), answer(QStringLiteral("third")));
    // The old context goes after the command has passed to another one. Its end may only remove
    // handlers that still belong to it, and "third" does not.
    context.reset();
    answeredBy.clear();
    ask();
    QCOMPARE(answeredBy, QStringLiteral("third"));

    // The handler goes with its context object.
    answeredBy.clear();
    other.reset();
    // The request now meets an unknown command: the connection closes without a reply, which is
    // what ask() waits for, and no name is recorded.
    ask();
    QCOMPARE(answeredBy, QString());
}

// Sockets and timers need an event loop but no GUI, so a plain core application is enough and no
// display is required.
QTEST_GUILESS_MAIN(TestLocalServer)
#include "tst_localserver.moc"
