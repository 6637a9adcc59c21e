#pragma once

#include "framework/actions/action.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class Error;
class LocalServer;
class Setting;

// Will collect usage statistics (triggered actions, errors, dialog answers,
// scene load figures) and send them while the user allows it.
//
// This version sends nothing anywhere: it registers the user's consent
// setting and counts actions and errors in memory only, so that what would
// be counted can be checked.
class AnalyticsHandler : public QObject
{
    Q_OBJECT

public:
    struct SceneLoadMetrics
    {
        qint64 duration = 0;
        int images = 0;
        int notes = 0;
        int groups = 0;
        int drawings = 0;
        qint64 cacheSize = 0;
    };

    AnalyticsHandler(LocalServer& localServer, QObject* parent);
    ~AnalyticsHandler() override;

    Setting* allowAnalyticsSetting() const { return allowAnalytics.get(); }

    void initialize();
    void sendShutdownMetrics();

    void addActionTriggered(const QString& name, Action::TriggerSource source, int count = 1);
    void registerBlacklistedAction(Action* action);
    void addErrorTriggered(const Error& error);
    void addDialogAction(const QString& dialog, const QString& answer);
    void addSceneLoadMetrics(SceneLoadMetrics metrics, const QString& name);

    int actionCount(const QString& name) const { return actionCounts.value(name); }
    int errorCount() const { return errors; }

private:
    LocalServer& localServer;
    std::unique_ptr<Setting> allowAnalytics;
    QHash<QString, int> actionCounts;
    QSet<QString> blacklistedActions;
    int errors = 0;
    bool initialized = false;
};
