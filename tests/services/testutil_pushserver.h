#pragma once

// An HTTP server on 127.0.0.1 on a thread of its own, for one request: it
// answers with a body that never ends and writes it as fast as the client
// takes it, so that a client whose own thread is busy meets it as it would
// a fast server far away. It stops by itself once it wrote its limit, when
// the client goes, or after half a minute without a request or progress.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

class PushingHttpServer : public QThread
{
public:
    enum Framing {
        Chunked,    // "Transfer-Encoding: chunked", one chunk after another
        UntilClose, // no length: the body ends when the connection does
    };

    PushingHttpServer(Framing framing, qint64 limit)
        : framing(framing)
        , limit(limit)
    {
        start();
        listening.acquire();
    }
    ~PushingHttpServer() override { wait(); }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
    }
    bool requested() const { return gotRequest.load(); }
    // Body bytes handed to the system so far.
    qint64 pushed() const { return written.load(); }
    bool ended() const { return done.load(); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        port = server.serverPort();
        listening.release();
        if (!server.waitForNewConnection(30000)) {
            done = true;
            return;
        }
        QTcpSocket* socket = server.nextPendingConnection();
        QByteArray request;
        while (!request.contains("\r\n\r\n") && socket->waitForReadyRead(30000))
            request += socket->readAll();
        gotRequest = true;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
        head += framing == Chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "Connection: close\r\n\r\n";
        socket->write(head);
        const QByteArray chunk(64 * 1024, ' ');
        const QByteArray piece =
            framing == Chunked ? QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n" : chunk;
        while (written.load() < limit && socket->state() == QAbstractSocket::ConnectedState) {
            socket->write(piece);
            // Waits while the client does not read; a client that stopped
            // for good is left after the silence.
            bool moving = true;
            while (moving && socket->bytesToWrite() > 0)
                moving = socket->waitForBytesWritten(30000);
            if (!moving)
                break;
            written += chunk.size();
        }
        socket->abort();
        delete socket;
        done = true;
    }

private:
    const Framing framing;
    const qint64 limit;
    quint16 port = 0;
    QSemaphore listening;
    std::atomic<bool> gotRequest{false};
    std::atomic<bool> done{false};
    std::atomic<qint64> written{0};
};
