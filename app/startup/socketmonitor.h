#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

// Watches one local socket of a conversation between instances: frames the
// outgoing bytes, assembles the incoming frame and closes the connection when
// the peer stays silent in the middle of an exchange. Deletes itself after
// its clean-up.
//
// A frame is a 32-bit big-endian length followed by that many body bytes.
class SocketMonitor : public QObject
{
    Q_OBJECT

public:
    // Longest frame body accepted from a peer. Generous enough for the items
    // of a large paste with their embedded images; anything longer (or a
    // negative length) is a broken or hostile peer and ends the connection
    // before a byte of it is buffered for reading.
    static constexpr qint64 MaxFrameSize = qint64(1) << 30;
    // Longest frame accepted from a peer that connected to this instance:
    // requests carry a command and at most a list of paths. Anyone of the
    // same user may connect, so this is what one connection may make the
    // instance buffer.
    static constexpr qint64 MaxRequestSize = qint64(4) << 20;
    static constexpr int DefaultTimeoutMs = 30000;

    // The limit in force for frames and for the replies of synchronous
    // exchanges, MaxFrameSize unless a test lowers it instead of sending a
    // gigabyte.
    static qint64 frameSizeLimit();
    static void setFrameSizeLimit(qint64 bytes);

    // Frames longer than frameLimit end the connection; a negative limit
    // stands for frameSizeLimit().
    SocketMonitor(QObject* parent, QLocalSocket* socket, qint64 frameLimit = -1);
    ~SocketMonitor() override;

    void write(QByteArray data);
    void cleanup();
    void expectDisconnect();
    bool isConnected() const;

    // Tests shorten the watchdog instead of waiting half a minute.
    void setTimeoutInterval(int ms);

signals:
    void disconnected();
    void finishedReading(const QByteArray& data, bool ok);
    void finishedWriting();

public slots:
    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64 bytes);

private:
    void onTimeout();
    void onError(QLocalSocket::LocalSocketError error);
    void onDisconnected();

    QLocalSocket* socket = nullptr;
    qint64 frameLimit = 0;
    // Body length of the frame being read (0 while none is announced), or,
    // after a write, the bytes of that write not yet confirmed.
    qint64 counter = 0;
    bool wholeFrameRead = false;
    QByteArray pendingWrite;
    QTimer timer;
    bool disconnectExpected = false;
};
