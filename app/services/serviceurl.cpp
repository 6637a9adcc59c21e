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

void guardServiceReply(QNetworkReply* reply, qint64 maxBytes)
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
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes, tooLarge](qint64 received, qint64 total) {
                         if (received > maxBytes)
                             tooLarge();
                         else if (total >= 0 && received > total)
                             refuse(reply, QCoreApplication::translate("ServiceUrl", "The server sent more than it "
                                                                                     "announced."));
                     });
}

QString serviceReplyRefusal(const QNetworkReply* reply)
{
    return reply->property(RefusalProperty).toString();
}
