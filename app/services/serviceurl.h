#pragma once

#include <QByteArray>
#include <QtGlobal>

class QNetworkReply;
class QNetworkRequest;
class QString;
class QUrl;

// Whether the online services may talk to this address: https anywhere, or
// plain http to this machine (a loopback address or "localhost"). What the
// services send or fetch carries ids and instructions that nobody on the way
// may read or replace.
bool isSecureServiceUrl(const QUrl& url);

// A request whose redirects wait for guardServiceReply's verdict.
void requireVerifiedRedirects(QNetworkRequest& request);

// Who takes the bytes of a guarded reply off the network layer.
enum class ServiceReplyReading {
    // The guard, as they arrive; the caller gets them from serviceReplyBody.
    Kept,
    // The caller, as they arrive, through a read buffer of its own.
    Streamed,
};

// Holds a reply of the services to the rules its first address met: every
// redirect must pass isSecureServiceUrl, and the reply is given up once it
// carries more than maxBytes or more than the length it announced. A server
// could otherwise send its answer (and the client id with the next request)
// anywhere, or fill the memory with an answer that never ends. The bytes are
// counted as they arrive, whatever the transfer encoding.
void guardServiceReply(QNetworkReply* reply, qint64 maxBytes,
                       ServiceReplyReading reading = ServiceReplyReading::Kept);

// The body of a kept reply, once it finished.
QByteArray serviceReplyBody(QNetworkReply* reply);

// Why a guarded reply was given up, or an empty text when it was not.
QString serviceReplyRefusal(const QNetworkReply* reply);
