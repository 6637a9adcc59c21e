#include "app/services/analyticshandler.h"

#include "framework/core/error.h"
#include "framework/core/setting.h"

#include <QDebug>

AnalyticsHandler::AnalyticsHandler(LocalServer& localServer, QObject* parent)
    : QObject(parent)
    , localServer(localServer)
{
    // Registered before the window's set-up so that the settings window and
    // the crash reporter find the user's answer under this key.
    allowAnalytics = Setting::create(QStringLiteral("AllowAnalytics"), QVariant(), Setting::UserOption,
                                     Setting::Sensitive, QStringLiteral("Analytics Settings"));
}

AnalyticsHandler::~AnalyticsHandler() = default;

void AnalyticsHandler::initialize()
{
    if (initialized)
        return;
    initialized = true;
    qInfo().noquote() << "Sending usage statistics is not available in this version.";
}

void AnalyticsHandler::sendShutdownMetrics()
{
    // Nothing is sent in this version.
}

void AnalyticsHandler::addActionTriggered(const QString& name, Action::TriggerSource source, int count)
{
    if (blacklistedActions.contains(name))
        return;
    actionCounts[name] += count;
}

void AnalyticsHandler::registerBlacklistedAction(Action* action)
{
    if (action)
        blacklistedActions.insert(action->getName());
}

void AnalyticsHandler::addErrorTriggered(const Error& error)
{
    ++errors;
}

void AnalyticsHandler::addDialogAction(const QString& dialog, const QString& answer)
{
}

void AnalyticsHandler::addSceneLoadMetrics(SceneLoadMetrics metrics, const QString& name)
{
}
