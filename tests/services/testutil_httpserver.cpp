/*
 * Answers HTTP requests on the loopback interface with prepared replies. A connection's bytes
 * gather in a buffer of its own until a whole request is there; the request is then recorded,
 * announced with requestReceived() and answered from the responses table. The work runs in event
 * handlers, so a test has to keep the event loop running while it waits.
 */
#include "testutil_httpserver.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool TestHttpServer::listen()
{
    // Port 0 lets the system pick a free port. url() reads that port back, so it is of use only
    // after this call succeeded.
    return server.listen(QHostAddress::LocalHost, 0);
}

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

QList<TestHttpServer::Request> TestHttpServer::requestsTo(const QByteArray& path) const
{
    QList<Request> found;
    for (const Request& request : requests) {
        if (request.path == path)
            found << request;
    }
    return found;
}

void TestHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    // The header is still incomplete: the bytes stay in the buffer and the next readyRead tries
    // again.
    if (headerEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    const int length = request.headers.value("content-length").toInt();
    // The 4 is the length of "\r\n\r\n". With headerEnd at 100 and a Content-Length of 20, the
    // request is whole at 124 bytes.
    if (buffer.size() < headerEnd + 4 + length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    requests << request;
    emit requestReceived();
    answer(socket, request);
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    // A path without a prepared response gets the defaults: status 200, an empty body, no delay.
    const Response response = responses.value(request.path);
    if (response.never)
        return;
    // The client may leave during the delay and the socket be deleted; the QPointer is null by
    // then.
    const QPointer<QTcpSocket> target(socket);
    const auto send = [target, response] {
        if (!target)
            return;
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n"
                           + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
                           + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        target->write(reply);
        target->disconnectFromHost();
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}
