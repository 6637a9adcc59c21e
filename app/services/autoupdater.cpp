#include "app/services/autoupdater.h"

#include <QDebug>
#include <QWidget>

AutoUpdater::AutoUpdater(LocalServer& localServer, LoggingHandler& loggingHandler, QWidget* parent)
    : QObject(parent)
    , localServer(localServer)
    , loggingHandler(loggingHandler)
{
    qRegisterMetaType<AutoUpdater::UpdateMessage>();
    qRegisterMetaType<AutoUpdater::VersionCheckResult>();
}

void AutoUpdater::checkForUpdates(bool updaterMode, bool beta, bool showProgress, const QString& applicationPath,
                                  const QString& checkAddress, const QString& sceneToReopen)
{
    emit versionCheckStarted();
    const QString message = tr("Checking for updates is not available in this version.");
    logNotAvailable(message);
    // Queued like a real check's answer, so that callers that react to the
    // start see the end only afterwards.
    QMetaObject::invokeMethod(
        this, [this, message] { emit versionCheckFinished(Failed, message); }, Qt::QueuedConnection);
}

void AutoUpdater::askForUpdate(const AutoUpdater::UpdateMessage& message, const QString& styleSheet)
{
    logNotAvailable(tr("Updating is not available in this version."));
}

void AutoUpdater::startUpdate(const QString& sceneToReopen)
{
    logNotAvailable(tr("Updating is not available in this version."));
}

void AutoUpdater::logNotAvailable(const QString& text)
{
    if (loggedNotices.contains(text))
        return;
    loggedNotices.insert(text);
    qInfo().noquote() << text;
}
