#pragma once

#include "framework/core/error.h"
#include "framework/frames/baseframe.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

class DialogButton;
class HtmlBrowser;
class IconButton;
class QJsonObject;
class LocalServer;
class LoggingHandler;
class ProgressBar;
class ProgressEntry;
class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QTemporaryDir;
class QTimer;
class RichTextLabel;
class Setting;

// The updater: asks the update server for the newest version, offers it in a
// prompt whose text and buttons the server chooses, downloads the changed
// files and installers, checks each against its SHA-256 sum, runs the
// installers one at a time, replaces the program's files with backups and a
// revert, and then offers the restart. The window stays hidden until an
// update runs.
//
// The server is the "UpdateUrl" setting (or the address given for one run);
// without one nothing is ever sent. Requests go only to https addresses (plain
// http on this computer only where a test allows it). Nothing is installed
// unless the reply is signed with the build's key (UpdateSignature), which
// vouches for its sums, and every path of the reply must stay inside the
// folder it names, because the reply says which programs to run and which
// files to write.
class AutoUpdater : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(int progressBarHeight READ getProgressBarHeight WRITE setProgressBarHeight)

public:
    enum VersionCheckResult { CheckFailed = 0, UpToDate = 1, NewVersion = 2 };
    Q_ENUM(VersionCheckResult)

    // What a request fetches, which sets how much its answer may hold and
    // how long it may take.
    enum class Fetch { VersionQuery, Changelog, Image, File };

    struct UpdateButton
    {
        QString label;
        // "accept", "skip", "reject"; anything else only opens the url.
        QString action;
        QString role;
        QString url;
        QString style;
        QPoint position;
    };

    // The offer the prompt is built from.
    struct UpdateMessage
    {
        QString version;
        QString message;
        QList<UpdateButton> buttons;
        QString consentLabel;
        QString consentStyle;
        QPoint consentPosition;
        QHash<QUrl, QImage> images;
    };

    struct UpdateFileData
    {
        QString path;
        QString checksum;
        bool isMain = false;
        // A new file gets execute permission only when it is the program
        // ("main") or its entry says it is a program ("executable").
        bool isExecutable = false;
    };

    struct LinkData
    {
        QString path;
        QString target;
    };

    struct DownloadEntry
    {
        UpdateFileData file;
        bool isInstaller = false;
        QString installerArguments;
        int expectedExitCode = 0;
        int progress = 0;
        qint64 size = 0;
        QString localPath;
    };

    AutoUpdater(LocalServer& server, LoggingHandler& logging, QWidget* parent);
    ~AutoUpdater() override;

    // An empty versionUrl takes the "UpdateUrl" setting. Without any address
    // a forced check ends at once as failed and any other check does nothing.
    void checkForUpdates(bool updateMode, bool beta, bool forced, const QString& applicationPath,
                         const QString& versionUrl, const QString& sceneToReopen);
    // Runs the modal prompt; emits updateRequested when it is accepted.
    void askForUpdate(AutoUpdater::UpdateMessage message, const QString& styleSheet);
    void startUpdate(const QString& sceneToReopen);

    void fail(Error error, bool quiet);
    void fetchChangelog();
    void setChangeLogText(const QString& html);
    void runUpdate();
    void updateTotalProgress();
    void startInstalling(int index);
    void finalizeUpdate();
    // Escape closes like the close button, under the same rules.
    void reject() override;

    int getProgressBarHeight() const { return progressBarHeight; }
    void setProgressBarHeight(int height) { progressBarHeight = height; }

    // What the last replies left; read by the window and the tests.
    const UpdateMessage& getUpdateMessage() const { return updateMessage; }
    const std::vector<UpdateFileData>& getUpdateFiles() const { return updateFiles; }
    const std::vector<LinkData>& getUpdateLinks() const { return updateLinks; }
    const std::vector<UpdateFileData>& getDeleteFiles() const { return deleteFiles; }
    const std::vector<DownloadEntry>& getDownloadEntries() const { return downloadEntries; }
    const QStringList& getCopyFiles() const { return copyFiles; }
    bool getSkipPlatformAdjust() const { return skipPlatformAdjust; }
    QString getNewVersion() const { return newVersion; }
    QString getApplicationPath() const { return applicationPath; }
    bool isUpdateFinished() const { return updateFinished; }
    const Error& getLastError() const { return lastError; }
    ProgressEntry* getProgressEntry() const { return progressEntry; }
    ProgressBar* getProgressBar() const { return progressBar; }
    DialogButton* getMainButton() const { return mainButton; }
    DialogButton* getDetailsButton() const { return detailsButton; }
    RichTextLabel* getStatusLabel() const { return statusLabel; }
    HtmlBrowser* getChangelogView() const { return changelogView; }
    QString getUpdateDataPath() const;

    // The share of an installer's entry after this many ticks: half for the
    // download, then a curve that approaches but never reaches the end.
    static int installerProgress(int ticks);
    // The address a check goes to: the given one, else the setting.
    static QString configuredVersionUrl(const QString& versionUrl);
    // Whether a server path is relative, free of "..", and still inside root
    // once joined, with the parents that exist resolved.
    static bool isSafeRelativePath(const QString& root, const QString& path);
    // A server's style sheet for a prompt widget with only its colours and
    // sizes: nothing in it may name a file or a picture, or make the prompt
    // larger than a screen.
    static QString safeStyleSheet(const QString& style);

    // Test seams: how long a request may go without progress, the pause
    // between attempts to restore a backup, the free space of the volume
    // holding a path (a negative answer asks the volume), and a call just
    // before each downloaded file is moved into place.
    static void setRequestTimeout(int ms);
    // How long a query, the change log or a picture may take in all.
    static void setRequestDeadline(int ms);
    static void setRestorePause(int ms);
    static void setAvailableSpaceHook(std::function<qint64(const QString& path)> hook);
    static void setBeforeMoveHook(std::function<void(const QString& target)> hook);
    // Lets a test's local server answer over plain http on this computer;
    // a program started by a test allows it when the environment variable
    // MIRABO_TEST_UPDATE_HTTP is 1.
    static void setPlainHttpOnLoopbackForTests(bool allowed);

signals:
    void versionCheckStarted();
    void versionCheckFinished(AutoUpdater::VersionCheckResult result, QString message);
    void updateAvailable(AutoUpdater::UpdateMessage message);
    void finishedUpdating(const QString& sceneToReopen, const QString& newApplicationPath, bool forcedUpdate);
    void updateRequested();
    void aboutToRestart();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleVersionQuery(QNetworkReply* reply);
    void readOffer(const QJsonObject& object);
    void handleImageReply(QNetworkReply* reply, const QUrl& url, int index, int batch);
    void finalizeUpdateMessage();
    void handleChangelogReply(QNetworkReply* reply);
    void showLastError();
    // The check's good end: nothing newer, with the success mark.
    void showUpToDate(const Error& result);
    // Ends the run on a status text and icon, the main button closing.
    void finishWithStatus(const QString& text, const QString& status, const QString& iconPath);
    void handleStatusLink(const QString& link);
    void makeProgressEntry();
    QUrl makerUrl(const QString& path) const;
    void openWebUrl(const QUrl& url) const;
    // A GET through the manager, or null (with the reason) for an address
    // the updater must not use.
    QNetworkReply* request(QNetworkAccessManager* manager, const QString& url, Fetch kind, QString* refusal);
    // The reply's error as the user should read it.
    static QString replyErrorText(const QNetworkReply* reply);
    struct DownloadSink;
    // Starts downloads until the bounded number runs or none is left.
    void startNextDownloads();
    bool startDownload(int index);
    void handleDownloadHeaders(QNetworkReply* reply, int index, DownloadSink& sink);
    bool handleDownloadData(QNetworkReply* reply, int index, DownloadSink& sink);
    void handleDownloadProgress(QNetworkReply* reply, int index, qint64 received, qint64 total);
    void handleDownloadFinished(QNetworkReply* reply, int index, DownloadSink& sink);
    void tickInstaller(int index);
    void handleInstallerFinished(int index, int exitCode, int exitStatus);
    void handleInstallerError(int index);
    void releaseInstaller();
    // The folder the update's relative paths start from.
    QString installationFolder(bool* fromBundle = nullptr) const;
    bool validateServerPaths();
    // Refuses a run whose reply the build's key did not sign; a build without
    // a key refuses every run.
    bool offerIsSigned();
    // Refuses a run that names a file or an installer without its SHA-256
    // sum. (A deletion whose sum does not match the file keeps the file.)
    bool namesSha256Sums();
    // Refuses, before anything is touched, a run that would delete the
    // running program's executable.
    bool keepsOwnExecutable();
    bool programFolderWritable() const;
    bool installFiles();

    int progressBarHeight = 8;
    LocalServer& localServer;
    LoggingHandler& loggingHandler;
    QString applicationPath;
    QString sceneToReopen;
    QString userAgent;
    QNetworkAccessManager* versionQueryManager = nullptr;
    QPointer<QNetworkReply> versionReply;
    QNetworkAccessManager* downloadManager = nullptr;
    UpdateMessage updateMessage;
    std::unique_ptr<Setting> skipVersionSetting;
    std::unique_ptr<Setting> updateUrlSetting;
    std::unique_ptr<Setting> allowAnalyticsSetting;
    std::vector<UpdateFileData> updateFiles;
    std::vector<LinkData> updateLinks;
    std::vector<UpdateFileData> deleteFiles;
    std::vector<DownloadEntry> downloadEntries;
    bool updateMode = false;
    // Whether the build's key signed the last version reply.
    bool offerVerified = false;
    bool updateFinished = false;
    bool skipPlatformAdjust = false;
    QString versionUrl;
    QString newVersion;
    QString rawChangelogUrl;
    QString changelogUrl;
    QString filesUrl;
    QStringList copyFiles;
    QTimer* installerTimer = nullptr;
    QProcess* installerProcess = nullptr;
    int installerTicks = 0;
    // The installer's process id, kept after it ended: its group may live on.
    qint64 installerGroup = 0;
    QQueue<int> pendingInstallers;
    BaseFrame frame;
    DialogButton* mainButton = nullptr;
    DialogButton* detailsButton = nullptr;
    Error lastError;
    HtmlBrowser* changelogView = nullptr;
    QNetworkAccessManager* changelogManager = nullptr;
    ProgressEntry* progressEntry = nullptr;
    ProgressBar* progressBar = nullptr;
    RichTextLabel* statusLabel = nullptr;
    IconButton* statusIcon = nullptr;
    std::unique_ptr<QTemporaryDir> updateDataDir;
    // The downloads of the current run: the next entry to fetch, and how
    // many are under way; their sinks, by entry, while they are.
    int nextDownload = 0;
    int runningDownloads = 0;
    QHash<int, DownloadSink*> downloadSinks;
    std::vector<bool> imageFetched;
    // Image replies of an earlier offer carry an older number and are
    // dropped, so that they neither mark a flag nor emit the new offer.
    int imageBatch = 0;
    // The files this run moved away, by target, for the revert.
    QHash<QString, QString> backups;
};

Q_DECLARE_METATYPE(AutoUpdater::UpdateMessage)
