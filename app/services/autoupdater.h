#pragma once

#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

class LocalServer;
class LoggingHandler;
class QWidget;

// Will check an address for newer versions, offer them and install them.
//
// This version contacts nothing: every check ends at once as failed with a
// message saying that checking for updates is not available.
class AutoUpdater : public QObject
{
    Q_OBJECT

public:
    struct UpdateMessage
    {
        QString message;
        QString version;
        QString url;
    };

    enum VersionCheckResult { Failed = 0, UpToDate = 1, NewVersion = 2 };
    Q_ENUM(VersionCheckResult)

    AutoUpdater(LocalServer& localServer, LoggingHandler& loggingHandler, QWidget* parent);

    void checkForUpdates(bool updaterMode, bool beta, bool showProgress, const QString& applicationPath,
                         const QString& checkAddress, const QString& sceneToReopen);
    void askForUpdate(const AutoUpdater::UpdateMessage& message, const QString& styleSheet);
    void startUpdate(const QString& sceneToReopen);

signals:
    void updateAvailable(AutoUpdater::UpdateMessage message);
    void finishedUpdating(const QString& sceneToReopen, const QString& applicationPath, bool dropElevation);
    void versionCheckStarted();
    void versionCheckFinished(AutoUpdater::VersionCheckResult result, QString message);
    void updateRequested();
    void aboutToRestart();

private:
    void logNotAvailable(const QString& text);

    LocalServer& localServer;
    LoggingHandler& loggingHandler;
    // Each notice is logged once per run, however often it is asked for.
    QSet<QString> loggedNotices;
};

Q_DECLARE_METATYPE(AutoUpdater::UpdateMessage)
