/*
 * Asks the desktop over D-Bus to let the person pick a pixel and turns the answer into a signal.
 * pick subscribes to a request object's response and then sends the call; the call's own reply
 * only reports an error or another request path, and the colour arrives in handleResponse. These
 * steps share requestPath, which is non-empty exactly while a pick runs, and finish clears it
 * along with the subscription.
 */
#include "framework/customize/colorpickportal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A channel value of the portal: a double from 0 to 1.
bool isChannel(double value)
{
    // NaN fails both comparisons, so it is rejected too.
    return value >= 0.0 && value <= 1.0;
}

} // namespace

ColorPickPortal::ColorPickPortal(QObject* parent)
    : QObject(parent)
{
}

void ColorPickPortal::pick()
{
    if (isPicking())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        emit unavailable();
        return;
    }

    // The answer comes as a signal of a request object whose path the
    // portal derives from the caller's bus name and a token; listening
    // before asking means no answer can come first.
    const QString token = QStringLiteral("mirabo%1").arg(QRandomGenerator::global()->generate());
    // A bus name such as :1.42 loses its colon and becomes 1_42, so with token mirabo7 the path
    // ends in /request/1_42/mirabo7.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    requestPath = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    bus.connect(portalService, requestPath, requestInterface, QStringLiteral("Response"), this,
                SLOT(handleResponse(uint,QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("PickColor"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token}};
    // Asynchronous: the interface never waits for the desktop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // Ending the pick before the signal lets a slot start a new one at once.
            finish();
            emit unavailable();
            return;
        }
        // An older portal names its own request object.
        const QString path = reply.value().path();
        // The response may have been handled before this reply; requestPath is then empty, and
        // storing a path again would leave a pick running that nothing ends.
        if (isPicking() && path != requestPath) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            bus.disconnect(portalService, requestPath, requestInterface, QStringLiteral("Response"), this,
                           SLOT(handleResponse(uint,QVariantMap)));
            requestPath = path;
            bus.connect(portalService, requestPath, requestInterface, QStringLiteral("Response"), this,
                        SLOT(handleResponse(uint,QVariantMap)));
        }
    });
}

void ColorPickPortal::handleResponse(uint response, const QVariantMap& results)
{
    // A response delivered after the pick has ended is dropped, which keeps it to one answer.
    if (!isPicking())
        return;
    finish();
    // 0 is success; 1 the person cancelled, which needs no word; 2 anything
    // else.
    if (response == 1)
        return;
    // These start outside the valid range, so a failed response, a missing colour or one of
    // another type all reach the unavailable branch below.
    double red = -1.0;
    double green = -1.0;
    double blue = -1.0;
    if (response == 0 && results.contains(QStringLiteral("color"))) {
        const QVariant value = results.value(QStringLiteral("color"));
        if (value.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            argument.beginStructure();
            argument >> red >> green >> blue;
            argument.endStructure();
        }
    }
    if (!isChannel(red) || !isChannel(green) || !isChannel(blue)) {
        emit unavailable();
        return;
    }
    emit picked(QColor::fromRgbF(float(red), float(green), float(blue)));
}

void ColorPickPortal::finish()
{
    // The disconnect must name the path that was subscribed, so requestPath is cleared only
    // afterwards.
    QDBusConnection::sessionBus().disconnect(portalService, requestPath, requestInterface,
                                             QStringLiteral("Response"), this,
                                             SLOT(handleResponse(uint,QVariantMap)));
    requestPath.clear();
}
