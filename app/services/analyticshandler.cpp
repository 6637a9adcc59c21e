/*
 * Turns what the user does into event queries for the statistics tracker. Single events go through
 * createEventQuery into a queue that is posted once it outgrows the batch size, while action
 * triggers only raise counters that become events at shutdown. Whatever the route, doBulkRequest
 * is the gate that checks consent, address and configuration before it posts. The configuration
 * arrives asynchronously, and its signal releases the startup batch. Queue, counters and blacklist
 * share one non-recursive mutex, which must not be held while a blocking send runs its event loop.
 */
#include "app/services/analyticshandler.h"

#include "app/services/servicesettings.h"
#include "app/services/serviceurl.h"
#include "app/startup/applicationutils.h"
#include "app/startup/localserver.h"
#include "app/startup/startupsettings.h"
#include "app/store/sqlqueryutils.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/error.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWidget>

namespace AnalyticsHistograms {
// Bounds have to rise from entry to entry, because toHistogramValue stops at the first one above
// the value. A duration of 250 skips 10 and 100, stops at 1000 and is labelled "100ms-1s".
const QList<HistogramIntervalData> DurationMs = {
    {QStringLiteral("10ms"), 10},     {QStringLiteral("100ms"), 100}, {QStringLiteral("1s"), 1000},
    {QStringLiteral("2s"), 2000},     {QStringLiteral("5s"), 5000},   {QStringLiteral("10s"), 10000},
    {QStringLiteral("20s"), 20000},   {QStringLiteral("30s"), 30000}, {QStringLiteral("60s"), 60000},
};
const QList<HistogramIntervalData> ItemCount = {
    {QStringLiteral("1"), 1},     {QStringLiteral("2"), 2},     {QStringLiteral("5"), 5},
    {QStringLiteral("10"), 10},   {QStringLiteral("25"), 25},   {QStringLiteral("50"), 50},
    {QStringLiteral("100"), 100}, {QStringLiteral("250"), 250}, {QStringLiteral("500"), 500},
    {QStringLiteral("1000"), 1000},
};
// Units are multiples of 1024, so "10kb" is 10 * 1024 = 10240. From "2gb" on the bounds no longer
// fit a signed 32-bit integer.
const QList<HistogramIntervalData> SizeBytes = {
    {QStringLiteral("10kb"), 10240LL},
    {QStringLiteral("100kb"), 102400LL},
    {QStringLiteral("1mb"), 1048576LL},
    {QStringLiteral("10mb"), 10485760LL},
    {QStringLiteral("100mb"), 104857600LL},
    {QStringLiteral("500mb"), 524288000LL},
    {QStringLiteral("1gb"), 1073741824LL},
    {QStringLiteral("2gb"), 2147483648LL},
    {QStringLiteral("5gb"), 5368709120LL},
    {QStringLiteral("10gb"), 10737418240LL},
};
// These bounds are seconds, not milliseconds as in DurationMs. A session of 400 seconds falls into
// "5min-15min".
const QList<HistogramIntervalData> SessionSeconds = {
    {QStringLiteral("1min"), 60},   {QStringLiteral("5min"), 300},  {QStringLiteral("15min"), 900},
    {QStringLiteral("30min"), 1800}, {QStringLiteral("1h"), 3600},  {QStringLiteral("2h"), 7200},
    {QStringLiteral("4h"), 14400},  {QStringLiteral("8h"), 28800},
};
} // namespace AnalyticsHistograms

namespace {

// The configuration is a handful of values and the tracker's answer is not
// read at all: more than this is no reply of a statistics server.
constexpr qint64 MaxReplyBytes = 64 * 1024;

// A random id, 16 lower-case hex digits, unrelated to anything on the machine.
QString makeClientId()
{
    // The hash serves only to bring the random UUID into an even row of hex digits: MD5 gives 32
    // of them, and the first 16 are kept.
    const QByteArray uuid = QUuid::createUuid().toString(QUuid::WithBraces).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(uuid, QCryptographicHash::Md5).toHex().left(16));
}

// A value that names a place on this machine or on the net tells more about
// the user than which option they chose.
bool looksLikePathOrAddress(const QString& text)
{
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("~/")) || QDir::isAbsolutePath(text))
        return true;
    // QDir::isAbsolutePath follows the rules of the platform it runs on, so a Windows drive path
    // is matched here for the other platforms too.
    static const QRegularExpression drivePath(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    if (drivePath.match(text).hasMatch())
        return true;
    // A scheme alone is not enough: "mode:dark" parses with the scheme "mode" but has no host, so
    // it still counts as a plain value.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && (!url.host().isEmpty() || url.isLocalFile());
}

// QUrlQuery leaves "+" alone, which the tracker reads as a space
// ("Ctrl+Z" would arrive as "Ctrl Z").
QString queryValue(const QString& text)
{
    // Works on a copy, since replace() changes the string in place. QUrlQuery keeps the sequence
    // "%2B" encoded when the query is written out.
    QString value = text;
    return value.replace(QLatin1Char('+'), QLatin1String("%2B"));
}

QNetworkRequest serviceRequest(const QUrl& url)
{
    // Both the configuration fetch and the event post start here, so the redirect rule is set
    // before either request is sent.
    QNetworkRequest request(url);
    requireVerifiedRedirects(request);
    request.setHeader(QNetworkRequest::UserAgentHeader, getUserAgent());
    return request;
}

// Walks the error and its nested errors depth first and adds up equal codes in the order they
// first appear. An error A with two sub-errors B gives {A, 1}, {B, 2}.
void countErrorCodes(const Error& error, QList<QPair<QString, int>>& counts)
{
    const QString code = error.code().toString();
    auto it = std::find_if(counts.begin(), counts.end(), [&code](const auto& entry) { return entry.first == code; });
    if (it == counts.end())
        counts.append({code, 1});
    else
        ++it->second;
    for (const Error& sub : error.subErrors())
        countErrorCodes(sub, counts);
}

} // namespace

QString toHistogramValue(qint64 value, const QList<HistogramIntervalData>& intervals)
{
    // A value equal to a bound belongs to the next interval, since the comparison is strict: with
    // DurationMs, 9 gives "<10ms", 10 gives "10ms-100ms" and 60000 gives ">60s". An empty list
    // gives an empty label.
    for (int i = 0; i < intervals.size(); ++i) {
        if (intervals.at(i).upperBound > value) {
            if (i == 0)
                return QStringLiteral("<%1").arg(intervals.at(i).label);
            return QStringLiteral("%1-%2").arg(intervals.at(i - 1).label, intervals.at(i).label);
        }
    }
    return intervals.isEmpty() ? QString() : QStringLiteral(">%1").arg(intervals.last().label);
}

AnalyticsHandler::AnalyticsHandler(LocalServer& localServer, QObject* parent)
    : QObject(parent)
    , network(new QNetworkAccessManager(this))
    , startTime(QDateTime::currentDateTime())
    , localServer(localServer)
{
    // Actions are only noticed through this signal, so one created before this object exists is
    // not counted.
    if (ActionHandler::instance)
        connect(ActionHandler::instance, &ActionHandler::actionCreated, this, &AnalyticsHandler::handleActionCreated);

    // Shared with crash reporting and the settings window: one answer for all.
    // Only a clear yes is consent: the settings layer leaves any other
    // stored text unset (with a warning), so the question comes again.
    allowAnalytics = StartupSettings::allowAnalytics().create();
    // Both settings have to exist before handleConsentChanged runs below, because it reads and
    // writes the client id through clientIdSetting.
    clientIdSetting = ServiceSettings::analyticsClientId().create();
    statisticsUrl = ServiceSettings::statisticsUrl().create();

    connect(allowAnalytics.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant&) { handleConsentChanged(hasConsent()); });
    // Run once by hand, as no change signal comes for an answer stored in an earlier run: this
    // loads the kept id or makes the first one.
    handleConsentChanged(hasConsent());
}

AnalyticsHandler::~AnalyticsHandler() = default;

bool AnalyticsHandler::hasConsent() const
{
    return allowAnalytics->get<bool>();
}

QUrl AnalyticsHandler::configUrl() const
{
    // An address of nothing but spaces becomes an empty URL, which the callers take as statistics
    // being switched off.
    return QUrl(statisticsUrl->get().toString().trimmed(), QUrl::TolerantMode);
}

// The id exists only while the user allows statistics: made when they say
// yes, forgotten when they say no.
void AnalyticsHandler::handleConsentChanged(bool allowed)
{
    if (allowed) {
        // An id that is already stored is kept, so the same one is used from run to run for as
        // long as consent lasts.
        if (clientIdSetting->isDefault() || clientIdSetting->get().toString().isEmpty())
            clientIdSetting->set(makeClientId());
        clientId = clientIdSetting->get().toString();
    } else {
        if (!clientIdSetting->isDefault())
            clientIdSetting->remove();
        // Events made from now on carry an empty id. doBulkRequest puts the current one in if
        // consent is given again.
        clientId.clear();
    }
}

void AnalyticsHandler::initialize()
{
    // The reply is delivered by the event loop, so connecting to configFetched after starting the
    // fetch is still in time. The unique connection keeps a second call from sending the startup
    // batch twice.
    if (hasConsent())
        fetchConfig(false);
    // Also a configuration fetched later in the run, once the user agreed.
    connect(this, &AnalyticsHandler::configFetched, this, &AnalyticsHandler::sendStartupMetrics,
            Qt::UniqueConnection);
}

void AnalyticsHandler::fetchConfig(bool blocking)
{
    const QUrl url = configUrl();
    if (url.isEmpty())
        return;
    if (!isSecureServiceUrl(url)) {
        qDebug().noquote() << "AnalyticsHandler::fetchConfig: refusing an address that is neither https nor on this "
                              "machine:"
                           << url.toDisplayString();
        // Counting the refusal as a known configuration with statistics off makes doBulkRequest
        // return early instead of trying again with each batch.
        configKnown = true;
        statisticsEnabled = false;
        return;
    }
    // One fetch at a time: a batch that falls due meanwhile waits for the
    // one in flight (or, not blocking, is dropped as it would be anyway).
    if (!configReply) {
        configReply = network->get(serviceRequest(url));
        // The lambda needs its own pointer, because handleConfigReply clears configReply while the
        // reply is still being handled.
        QNetworkReply* reply = configReply;
        guardServiceReply(reply, MaxReplyBytes);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { handleConfigReply(reply); });
    }
    // The wait also works on a reply that an earlier, non-blocking call started, since configReply
    // then already points to it.
    if (blocking)
        waitForReply(configReply, true);
}

void AnalyticsHandler::handleConfigReply(QNetworkReply* reply)
{
    // Deletion is deferred because this runs inside the reply's own finished signal. Clearing
    // configReply lets a later call start a new fetch.
    reply->deleteLater();
    configReply = nullptr;
    if (configKnown)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const QString refusal = serviceReplyRefusal(reply);
        qDebug().noquote() << "AnalyticsHandler::fetchConfig: " + (refusal.isEmpty() ? reply->errorString() : refusal);
    }
    // A reply that failed, also one given up half way, configures nothing.
    const QJsonObject config = reply->error() == QNetworkReply::NoError
                                   ? QJsonDocument::fromJson(serviceReplyBody(reply)).object()
                                   : QJsonObject();
    // Nothing resets this flag, so the first outcome holds for the rest of the run. A failed fetch
    // or unreadable JSON leaves an empty object, and the defaults below then turn statistics off.
    configKnown = true;
    statisticsEnabled = config.value(QStringLiteral("statistics_enabled")).toBool(false);
    siteId = config.value(QStringLiteral("site_id")).toInt(0);
    siteUrl = QUrl(config.value(QStringLiteral("site_url")).toString(), QUrl::TolerantMode);
    trackerUrl = QUrl(config.value(QStringLiteral("tracker_url")).toString(), QUrl::TolerantMode);
    // The limit is what the queue may hold without being sent: with 20, the 21st event triggers
    // the batch, and with 0 each queued event is sent at once.
    batchSize = config.value(QStringLiteral("batch_size")).toInt(0);
    if (statisticsEnabled && !isSecureServiceUrl(trackerUrl)) {
        qDebug().noquote() << "AnalyticsHandler::fetchConfig: refusing a tracker address that is neither https nor "
                              "on this machine:"
                           << trackerUrl.toDisplayString();
        statisticsEnabled = false;
    }
    // Emitted also when statistics are off, since a blocking wait ends on it. The startup batch is
    // then dropped by doBulkRequest.
    emit configFetched();
}

void AnalyticsHandler::waitForReply(QNetworkReply* reply, bool untilConfigKnown)
{
    // A loop of its own per wait: the reply of another request (the startup
    // batch sent while the close waits for the configuration) must not end it.
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (untilConfigKnown)
        connect(this, &AnalyticsHandler::configFetched, &loop, &QEventLoop::quit);
    QTimer::singleShot(WaitTimeoutMs, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // use up the whole time-out. User input is held back so that no new commands start inside this
    // nested loop.
    if (!reply->isFinished() && !(untilConfigKnown && configKnown))
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void AnalyticsHandler::sendStartupMetrics()
{
    QList<QUrlQuery> events;
    events << createEventQuery(QStringLiteral("session"), QStringLiteral("startup"), QStringLiteral("startup"), 1);
    events << createEventQuery(QStringLiteral("session"), QStringLiteral("threads"),
                               QString::number(QThread::idealThreadCount()), 1);
    if (SettingsHandler::instance) {
        const QHash<QString, QList<Setting*>> settings = SettingsHandler::instance->getSettings();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
            // Several Setting objects can share a key, and the first one speaks for all. value(0)
            // gives null for an empty list, which the next check skips.
            const Setting* setting = it.value().value(0);
            if (!setting || setting->getType() == Setting::Internal || setting->isDefault()
                || setting->getSensitivity() != Setting::NotSensitive)
                continue;
            // Only changed, non-internal and non-sensitive settings get this far. The text itself
            // is checked as well, because a harmless option may still hold a path.
            const QString value = qvariantToString(setting->get());
            if (looksLikePathOrAddress(value))
                continue;
            events << createEventQuery(QStringLiteral("setting"), setting->getKey(), value, 1);
        }
    }
    const int others = localServer.otherServersCount();
    if (others > 0)
        events << createEventQuery(QStringLiteral("session"), QStringLiteral("multi-instance"), QString::number(others),
                                   1);
    // Sent directly as a batch of its own, past the queue, so it doesn't count towards the batch
    // size.
    doBulkRequest(events, false);
}

void AnalyticsHandler::sendShutdownMetrics()
{
    QList<QUrlQuery> events;
    {
        // The lock covers only the gathering of events. The blocking send below runs an event
        // loop, and a slot in it that counts an action would wait for this mutex on the same
        // thread for ever.
        QMutexLocker locker(&queueMutex);
        queue << createEventQuery(QStringLiteral("session"), QStringLiteral("shutdown"), QStringLiteral("shutdown"),
                                  1);
        for (auto it = actionCounters.cbegin(); it != actionCounters.cend(); ++it) {
            const ActionTriggerData& data = it.value();
            const QList<QPair<QString, int>> counts = {{QStringLiteral("shortcut"), data.shortcut},
                                                       {QStringLiteral("global shortcut"), data.globalShortcut},
                                                       {QStringLiteral("interface"), data.interface}};
            // Each source that was used becomes its own event with the count as value: 3 shortcut
            // uses and 1 click give two events for the action.
            for (const auto& [source, count] : counts) {
                if (count > 0)
                    queue << createEventQuery(QStringLiteral("actions"), it.key(), source, count);
            }
        }
        // The label groups the session while the event value carries the exact seconds: 400 is
        // sent as "5min-15min" with the value 400.
        const qint64 seconds = startTime.secsTo(QDateTime::currentDateTime());
        queue << createEventQuery(QStringLiteral("session"), QStringLiteral("duration"),
                                  toHistogramValue(seconds, AnalyticsHistograms::SessionSeconds), seconds);
        events = queue;
    }
    doBulkRequest(events, true);
}

void AnalyticsHandler::registerBlacklistedAction(Action* action)
{
    if (!action)
        return;
    QMutexLocker locker(&queueMutex);
    // The key is stored, not the pointer, so the action needs its final parent, category and name
    // by now. If one changes later, the key built at trigger time no longer matches.
    blacklist.insert(toActionKey(action));
}

void AnalyticsHandler::addSceneLoadMetrics(AnalyticsHandler::SceneLoadMetrics metrics, const QString& type)
{
    const QString category = QStringLiteral("scene");
    // Sends a count both as label and as value: 7 images give "5-10" with 7, and none gives "<1"
    // with 0.
    const auto itemEvent = [&](const char* suffix, int count) {
        queueRequest(createEventQuery(category, type + QLatin1String(suffix),
                                      toHistogramValue(count, AnalyticsHistograms::ItemCount), count));
    };
    queueRequest(createEventQuery(category, type + QStringLiteral("/duration"),
                                  toHistogramValue(metrics.duration, AnalyticsHistograms::DurationMs),
                                  metrics.duration));
    itemEvent("/nofImages", metrics.images);
    itemEvent("/nofNotes", metrics.notes);
    itemEvent("/nofGroups", metrics.groups);
    itemEvent("/nofDraws", metrics.drawings);
    // A size of zero sends no event, so it doesn't show up in the lowest interval.
    if (metrics.cacheSize > 0) {
        queueRequest(createEventQuery(category, type + QStringLiteral("/cacheDiskSize"),
                                      toHistogramValue(metrics.cacheSize, AnalyticsHistograms::SizeBytes),
                                      metrics.cacheSize));
    }
}

void AnalyticsHandler::addActionTriggered(const QString& key, Action::TriggerSource source, int count)
{
    QMutexLocker locker(&queueMutex);
    if (blacklist.contains(key))
        return;
    switch (source) {
    case Action::Binding:
        actionCounters[key].shortcut += count;
        break;
    case Action::SystemGlobal:
        actionCounters[key].globalShortcut += count;
        break;
    case Action::Other:
        actionCounters[key].interface += count;
        break;
    // Other sources are not counted. As the map is only indexed inside the cases, they leave no
    // empty entry behind either.
    default:
        break;
    }
}

void AnalyticsHandler::addErrorTriggered(const Error& error)
{
    // Equal codes are merged first, so an error with many identical sub-errors costs one event per
    // distinct code.
    QList<QPair<QString, int>> counts;
    countErrorCodes(error, counts);
    for (const auto& [code, count] : counts)
        queueRequest(createEventQuery(QStringLiteral("error"), QStringLiteral("error"), code, count));
}

void AnalyticsHandler::addDialogAction(const QString& dialogId, const QString& choice)
{
    // The id becomes the event's action, which createEventQuery asserts to be non-empty. An empty
    // choice is allowed and sent as "empty".
    if (dialogId.isEmpty())
        return;
    queueRequest(createEventQuery(QStringLiteral("confirm"), dialogId, choice, 1));
}

QUrlQuery AnalyticsHandler::createEventQuery(const QString& eventCategory, const QString& eventAction,
                                             const QString& eventName, qint64 value)
{
    QUrlQuery event;
    event.addQueryItem(QStringLiteral("rec"), QStringLiteral("1"));
    // The id may still be empty or outdated here. The site id is missing on purpose, as it is
    // known only once the configuration has arrived; doBulkRequest completes both.
    event.addQueryItem(QStringLiteral("_id"), clientId);
    OV_ASSERT(!eventCategory.isEmpty(), "Tracking category must be set!");
    event.addQueryItem(QStringLiteral("e_c"), queryValue(eventCategory));
    OV_ASSERT(!eventAction.isEmpty(), "Tracking action must be set!");
    event.addQueryItem(QStringLiteral("e_a"), queryValue(eventAction));
    event.addQueryItem(QStringLiteral("e_n"), eventName.isEmpty() ? QStringLiteral("empty") : queryValue(eventName));
    event.addQueryItem(QStringLiteral("e_v"), QString::number(value));
    return event;
}

void AnalyticsHandler::queueRequest(QUrlQuery event)
{
    QMutexLocker locker(&queueMutex);
    queue.append(event);
    // With the default of 100, the 101st event sends all 101. The mutex is held during the send,
    // so it has to stay non-blocking. The queue is emptied first, and a batch that doBulkRequest
    // turns down is lost.
    if (queue.size() > batchSize) {
        const QList<QUrlQuery> batch = queue;
        queue.clear();
        doBulkRequest(batch, false);
    }
}

void AnalyticsHandler::doBulkRequest(QList<QUrlQuery> events, bool blocking)
{
    if (configKnown && !statisticsEnabled)
        return;
    // Consent is asked for again at the moment of sending, so events queued before the user
    // withdrew it stay here.
    if (!hasConsent())
        return;
    // No address: statistics are off.
    if (configUrl().isEmpty())
        return;
    if (!configKnown) {
        // A non-blocking caller only sets the fetch going and its events are dropped. A blocking
        // one waits and carries on if the configuration came in time and allows statistics.
        fetchConfig(blocking);
        if (!blocking || !configKnown || !statisticsEnabled)
            return;
    }

    QNetworkRequest request = serviceRequest(trackerUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QJsonArray requests;
    for (QUrlQuery& event : events) {
        // Events counted before the user agreed were made without an id.
        if (event.queryItemValue(QStringLiteral("_id")) != clientId) {
            QList<QPair<QString, QString>> items = event.queryItems();
            for (auto& item : items) {
                if (item.first == QLatin1String("_id"))
                    item.second = clientId;
            }
            event.setQueryItems(items);
        }
        event.addQueryItem(QStringLiteral("idsite"), QString::number(siteId));
        // Each event travels as a query string with a leading "?", and all of them go as one JSON
        // array in a single post.
        requests.append(QStringLiteral("?") + event.query(QUrl::FullyEncoded));
    }
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("requests"), requests}})
                                .toJson(QJsonDocument::Indented);
    qDebug().noquote() << "Sending analytics values:" << QString::fromUtf8(body);

    QNetworkReply* reply = network->post(request, body);
    guardServiceReply(reply, MaxReplyBytes);
    connect(reply, &QNetworkReply::finished, this, [reply] {
        if (reply->error() != QNetworkReply::NoError) {
            const QString refusal = serviceReplyRefusal(reply);
            qDebug().noquote() << "AnalyticsHandler::doBulkRequest: "
                                      + (refusal.isEmpty() ? reply->errorString() : refusal);
        }
        reply->deleteLater();
    });
    if (blocking)
        waitForReply(reply, false);
}

void AnalyticsHandler::handleActionCreated(Action* action)
{
    // The flag is read once, at creation, so an action has to carry UserAction before it is
    // announced.
    if (!action || !action->getActionFlags().testFlag(Action::UserAction))
        return;
    connect(action, &QAction::triggered, this, [this, action] { handleActionTriggered(action); });
    connect(action, &Action::continuousBegin, this, [this, action] { handleActionTriggered(action); });
}

void AnalyticsHandler::handleActionTriggered(Action* action)
{
    addActionTriggered(toActionKey(action), action->getTriggerSource(), 1);
}

QString AnalyticsHandler::toActionKey(Action* action)
{
    QString title;
    // An action's parent may be a plain object, so the chain is climbed to the nearest widget,
    // whose window can supply the title.
    QObject* object = action->parent();
    while (object && !object->isWidgetType())
        object = object->parent();
    if (object)
        title = static_cast<QWidget*>(object)->window()->property("originalTitle").toString();
    // Built from source texts so that the key stays the same in every interface language. Category
    // "File" and name "Open" give "File/Open", or "Main/File/Open" in a window titled "Main".
    const QString key = QStringLiteral("%1/%2").arg(action->getCategory().sourceText(), action->getName());
    return title.isEmpty() ? key : title + QLatin1Char('/') + key;
}
