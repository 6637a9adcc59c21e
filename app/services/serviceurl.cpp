#include "app/services/serviceurl.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QVariant>

namespace {

const char* const RefusalProperty = "serviceRefusal";
// What the network layer may hold of a kept reply before the guard takes it.
constexpr qint64 KeptReadBufferBytes = 64 * 1024;

const QString BodyName = QStringLiteral("serviceReplyBody");

// The bytes of a kept reply taken so far; a child of the reply.
class ReplyBody : public QObject
{
public:
    explicit ReplyBody(QObject* reply)
        : QObject(reply)
    {
        setObjectName(BodyName);
    }
    QByteArray bytes;
};

ReplyBody* bodyOf(const QNetworkReply* reply)
{
    return dynamic_cast<ReplyBody*>(reply->findChild<QObject*>(BodyName, Qt::FindDirectChildrenOnly));
}

void refuse(QNetworkReply* reply, const QString& reason)
{
    if (!reply->property(RefusalProperty).toString().isEmpty())
        return;
    reply->setProperty(RefusalProperty, reason);
    reply->abort();
}

} // namespace

bool isSecureServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

void requireVerifiedRedirects(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void guardServiceReply(QNetworkReply* reply, qint64 maxBytes, ServiceReplyReading reading)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isSecureServiceUrl(target))
            emit reply->redirectAllowed();
        else
            refuse(reply, QCoreApplication::translate("ServiceUrl", "The server redirected to an address that is "
                                                                    "neither https nor on this computer: %1")
                              .arg(target.toDisplayString()));
    });
    const auto tooLarge = [reply, maxBytes] {
        refuse(reply,
               QCoreApplication::translate("ServiceUrl", "The server sent more than the %1 this answer may hold.")
                   .arg(QLocale::c().formattedDataSize(maxBytes)));
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes, tooLarge] {
        bool known = false;
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && announced > maxBytes)
            tooLarge();
    });
    if (reading == ServiceReplyReading::Kept) {
        // Qt's network thread reads ahead without limit and hands the bytes
        // over through the event loop: while this thread is busy, an answer
        // that never ends (a chunked one announces no length) piles up in
        // memory long before a progress report could say how much came. A
        // small buffer makes the network thread wait for this one, which
        // takes the bytes as they come and counts them.
        reply->setReadBufferSize(KeptReadBufferBytes);
        auto* body = new ReplyBody(reply);
        QObject::connect(reply, &QNetworkReply::readyRead, body, [reply, body, maxBytes, tooLarge] {
            const qint64 room = maxBytes + 1 - body->bytes.size();
            if (room > 0)
                body->bytes += reply->read(qMin(reply->bytesAvailable(), room));
            if (body->bytes.size() > maxBytes)
                tooLarge();
        });
    }
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                         if (received > maxBytes)
                             tooLarge();
                         else if (total >= 0 && received > total)
                             refuse(reply, QCoreApplication::translate("ServiceUrl", "The server sent more than it "
                                                                                     "announced."));
                     });
}

QByteArray serviceReplyBody(QNetworkReply* reply)
{
    ReplyBody* body = bodyOf(reply);
    if (!body)
        return reply->readAll();
    // What came with the end, within the bound.
    const qint64 room = qMax<qint64>(0, reply->readBufferSize() + 1);
    body->bytes += reply->read(room);
    return body->bytes;
}

QString serviceReplyRefusal(const QNetworkReply* reply)
{
    return reply->property(RefusalProperty).toString();
}
