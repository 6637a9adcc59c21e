#pragma once

#include "framework/actions/action.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

class Error;
class LocalServer;
class QNetworkAccessManager;
class QNetworkReply;
class Setting;

// One interval of a histogram: values below `upperBound` (and not below the
// previous interval's bound) carry this interval's label.
struct HistogramIntervalData
{
    QString label;
    qint64 upperBound = 0;
};

// The label of the interval that holds the value: "<first" below the first
// bound, "previous-this" inside, ">last" at or above the last bound.
QString toHistogramValue(qint64 value, const QList<HistogramIntervalData>& intervals);

namespace AnalyticsHistograms {
extern const QList<HistogramIntervalData> DurationMs;
extern const QList<HistogramIntervalData> ItemCount;
extern const QList<HistogramIntervalData> SizeBytes;
extern const QList<HistogramIntervalData> SessionSeconds;
} // namespace AnalyticsHistograms

// Collects anonymous usage events (the commands used, the errors shown,
// dialog answers, save and load figures, changed settings) and sends them in
// batches to the statistics tracker that the configuration at the address of
// the "StatisticsUrl" setting names.
//
// Nothing leaves the program, and no client id exists, unless the user
// allowed it ("Analytics Settings/AllowAnalytics") and an address is set.
// The configuration and the tracker are only reached over https or over
// plain http to this machine, since the events carry a stable id.
//
// Lives on the GUI thread.
class AnalyticsHandler : public QObject
{
    Q_OBJECT

public:
    // Counts per trigger source: a binding, a system-wide shortcut, the
    // interface (menus, toolbar buttons, the command palette).
    struct ActionTriggerData
    {
        int shortcut = 0;
        int globalShortcut = 0;
        int interface = 0;
    };

    struct SceneLoadMetrics
    {
        qint64 duration = 0; // milliseconds
        int images = 0;
        int notes = 0;
        int groups = 0;
        int drawings = 0;
        qint64 cacheSize = 0; // bytes of the image cache on disk
    };

    // Neither waits longer than this for a reply; the close waits for both.
    static constexpr int WaitTimeoutMs = 5000;

    AnalyticsHandler(LocalServer& localServer, QObject* parent);
    ~AnalyticsHandler() override;

    Setting* allowAnalyticsSetting() const { return allowAnalytics.get(); }

    // Called once the user answered the consent question (or was not asked).
    void initialize();
    void fetchConfig(bool blocking);
    void sendStartupMetrics();
    void sendShutdownMetrics();

    void registerBlacklistedAction(Action* action);
    void addSceneLoadMetrics(AnalyticsHandler::SceneLoadMetrics metrics, const QString& type);
    void addActionTriggered(const QString& key, Action::TriggerSource source, int count = 1);
    void addErrorTriggered(const Error& error);
    void addDialogAction(const QString& dialogId, const QString& choice);

    QUrlQuery createEventQuery(const QString& category, const QString& action, const QString& name, qint64 value);
    void queueRequest(QUrlQuery event);
    void doBulkRequest(QList<QUrlQuery> events, bool blocking);

    // The key under which an action is counted: the untranslated title of
    // its window (when it has one), its category and its name.
    static QString toActionKey(Action* action);

    // Inspection, for the window's tests and our own.
    QString getClientId() const { return clientId; }
    QList<QUrlQuery> getQueue() const { return queue; }
    ActionTriggerData getActionTriggerData(const QString& key) const { return actionCounters.value(key); }
    bool isConfigKnown() const { return configKnown; }
    bool isStatisticsEnabled() const { return statisticsEnabled; }
    int getBatchSize() const { return batchSize; }
    // Replaces the start of the run, from which the session length counts.
    void setStartTime(const QDateTime& time) { startTime = time; }

signals:
    void configFetched();

private:
    void handleActionCreated(Action* action);
    void handleActionTriggered(Action* action);
    void handleConsentChanged(bool allowed);
    void handleConfigReply(QNetworkReply* reply);
    bool hasConsent() const;
    QUrl configUrl() const;
    // Waits until the reply finished (or, for a configuration, any
    // configuration arrived) or the time-out passed.
    void waitForReply(QNetworkReply* reply, bool untilConfigKnown);

    QNetworkAccessManager* network = nullptr;
    QPointer<QNetworkReply> configReply;
    QString clientId;
    QSet<QString> blacklist;
    QDateTime startTime;
    QList<QUrlQuery> queue;
    QHash<QString, ActionTriggerData> actionCounters;
    std::unique_ptr<Setting> allowAnalytics;
    std::unique_ptr<Setting> clientIdSetting;
    std::unique_ptr<Setting> statisticsUrl;
    LocalServer& localServer;
    QMutex queueMutex;
    bool configKnown = false;
    bool statisticsEnabled = false;
    int siteId = 0;
    QUrl siteUrl;
    QUrl trackerUrl;
    int batchSize = 100;
};
