#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the online services' tests: it
// records every request and answers each path as told (status, body, delay,
// or never).
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool never = false; // keeps the connection open without an answer
    };

    explicit TestHttpServer(QObject* parent = nullptr);

    bool listen();
    QUrl url(const QString& path) const;
    void setResponse(const QByteArray& path, const Response& response) { responses.insert(path, response); }

    QList<Request> requests;
    // The requests of one path, in arrival order.
    QList<Request> requestsTo(const QByteArray& path) const;

signals:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);

    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffers;
    QHash<QByteArray, Response> responses;
};
