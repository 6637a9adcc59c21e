#pragma once

// A small HTTP(S) server on 127.0.0.1 for the web tests: each path answers
// with a fixed response, or streams, stalls, redirects, answers late or not
// at all. It runs on the test's thread and is served while the client waits
// in its event loop. Every request is kept whole (method, headers, body).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

struct HttpResponse
{
    enum Mode {
        Whole,     // headers and body at once
        Endless,   // no length, body bytes for as long as the client reads
        Stall,     // the announced length, a few bytes, then silence
        Silent,    // no answer at all; the connection stays open
        Drip,      // the announced length, then one body byte every delayMs
    };
    QByteArray status = "200 OK";
    QByteArray contentType = "application/octet-stream";
    QByteArray body;
    QList<QByteArray> headers;
    Mode mode = Whole;
    // Announced length for Stall (and for Whole when not negative).
    qint64 announced = -1;
    // How long the answer waits after the request arrived.
    int delayMs = 0;
};

struct HttpRequest
{
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    // With a certificate and key the server speaks HTTPS.
    explicit TestHttpServer(const QSslCertificate& certificate = QSslCertificate(), const QSslKey& key = QSslKey())
    {
        if (!certificate.isNull()) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate);
            configuration.setPrivateKey(key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(configuration);
            server = ssl;
        } else {
            server = new QTcpServer(this);
        }
        connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestHttpServer::accept);
        server->listen(QHostAddress::LocalHost);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3")
            .arg(qobject_cast<QSslServer*>(server) ? "https" : "http")
            .arg(server->serverPort())
            .arg(path);
    }

    void route(const QByteArray& path, const HttpResponse& response) { routes.insert(path, response); }

    // The paths requested, in order.
    QList<QByteArray> requests;
    // The requests whole, in order.
    QList<HttpRequest> received;

    QList<HttpRequest> receivedAt(const QByteArray& path) const
    {
        QList<HttpRequest> found;
        for (const HttpRequest& request : received) {
            if (request.path == path)
                found << request;
        }
        return found;
    }
    // Body bytes written by streaming responses.
    qint64 streamed = 0;

signals:
    void requested(QByteArray path);

private:
    void accept()
    {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    HttpRequest request;
                    request.method = lines.value(0).split(' ').value(0);
                    request.path = lines.value(0).split(' ').value(1);
                    for (const QByteArray& line : lines.mid(1)) {
                        const qsizetype colon = line.indexOf(':');
                        if (colon > 0)
                            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
                    }
                    const qsizetype length = request.headers.value("content-length").toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    requests << request.path;
                    received << request;
                    emit requested(request.path);
                    answer(socket, request.path);
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& path)
    {
        // A path routed without its query answers every query.
        const QByteArray plain = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
        const HttpResponse response = routes.value(
            path, routes.value(plain, HttpResponse{"404 Not Found", "text/plain", "missing"}));
        if (response.mode == HttpResponse::Silent)
            return;
        if (response.delayMs > 0 && response.mode != HttpResponse::Drip)
            QTimer::singleShot(response.delayMs, socket, [this, socket, response] { respond(socket, response); });
        else
            respond(socket, response);
    }

    void respond(QTcpSocket* socket, const HttpResponse& response)
    {
        QByteArray head = "HTTP/1.1 " + response.status + "\r\nContent-Type: " + response.contentType + "\r\n";
        for (const QByteArray& header : response.headers)
            head += header + "\r\n";
        switch (response.mode) {
        case HttpResponse::Whole:
            head += "Content-Length: "
                    + QByteArray::number(response.announced >= 0 ? response.announced : response.body.size())
                    + "\r\n\r\n";
            socket->write(head + response.body);
            break;
        case HttpResponse::Stall:
            head += "Content-Length: " + QByteArray::number(response.announced) + "\r\n\r\n";
            socket->write(head + response.body);
            break;
        case HttpResponse::Endless: {
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            const QByteArray chunk(256 * 1024, 'x');
            auto more = [this, socket, chunk] {
                // Keeps a little in flight, so that what was written shows
                // what the client took.
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 2 * chunk.size()) {
                    socket->write(chunk);
                    streamed += chunk.size();
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
            break;
        }
        case HttpResponse::Drip: {
            head += "Content-Length: " + QByteArray::number(response.announced) + "\r\n\r\n";
            socket->write(head);
            auto* drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [this, socket] {
                if (socket->state() == QAbstractSocket::ConnectedState) {
                    socket->write("x");
                    ++streamed;
                }
            });
            drip->start(response.delayMs > 0 ? response.delayMs : 100);
            break;
        }
        case HttpResponse::Silent:
            break;
        }
    }

    QTcpServer* server = nullptr;
    QHash<QByteArray, HttpResponse> routes;
};

// A self-signed certificate for 127.0.0.1, made with openssl for the run.
struct TestCertificate
{
    QSslCertificate certificate;
    QSslKey key;

    static TestCertificate create(const QString& name)
    {
        TestCertificate result;
        QTemporaryDir dir;
        const QString keyPath = dir.filePath(name + QStringLiteral(".key"));
        const QString certPath = dir.filePath(name + QStringLiteral(".pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out",
                       certPath});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return result;
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return result;
        result.certificate = QSslCertificate(&certFile, QSsl::Pem);
        result.key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
        return result;
    }
};
