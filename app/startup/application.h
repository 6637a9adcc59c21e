#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QCommandLineParser;
class QThreadPool;
class ImageMagickHandler;
class LocalCommandHandler;
class LocalServer;
class LoggingHandler;
class ApplicationWindow;
class SettingsHandler;
class StopSignalHandler;

// The program's QApplication. Its constructor does the synchronous part of
// the start-up (logging, worker pool, command line, settings, actions);
// setupUi() does the rest in the first turn of the event loop. It owns the
// process-wide services and destroys them in reverse order of creation.
class Application : public QApplication
{
    Q_OBJECT

public:
    enum class OpenInMode
    {
        NewWindow = 0,     // files given at start-up open in this instance
        CurrentWindow = 1, // files go to the most recently started instance that answers
        NewOrExisting = 2, // files go to the instance that has that scene open, else open here
    };
    Q_ENUM(OpenInMode)

    Application(int& argc, char** argv);
    ~Application() override;

    bool event(QEvent* event) override;

    // Returns why the files cannot be opened, or an empty text when they
    // are opened, queued by a busy window, or kept until the window exists.
    QString handleFileOpenRequest(const QList<QUrl>& urls);
    void setupUi();

    // The pieces of the start-up that tests exercise without a second
    // QApplication.
    static void setupCommandLineParser(QCommandLineParser& parser);
    static int workerThreadCount(int idealThreadCount);
    // Points the settings store at exactly the file that "settings" names, or
    // at the portable file beside the executable when there is one. Returns
    // why the path given with "settings" cannot be a settings file (and
    // changes nothing), or an empty text.
    static QString chooseSettingsFile(const QCommandLineParser& parser, const QString& applicationDir);
    // Says why "update" cannot run: a package manager installed this program
    // and brings its updates. Empty when the updater installs them itself.
    static QString updateOptionRefusal(const QCommandLineParser& parser);
    // Hands "setting" values of the form "Name=value" to the settings
    // registry for the group "General Settings", which applies each when its
    // setting is declared; other forms are refused with a message. Returns
    // whether every value had that form.
    static bool applySettingOverrides(const QStringList& overrides);
    // Names the overrides that no declared setting took, one line each.
    // Returns whether every override was taken: none was unknown, and none
    // was refused by its setting for its value (already named when it was).
    static bool reportRefusedSettingOverrides();
    // The "openFiles" payload: the given paths, relative ones made absolute
    // against the working folder, so that the receiver opens the same files.
    static QByteArray openFilesPayload(const QStringList& files, const QString& workingDir);

private:
    // True when an instance took the files. Otherwise `refusal` says why an
    // instance that would have taken them could not (empty when none did).
    bool offerFilesToRunningInstances(const QStringList& files, QString& refusal);
    void handleOpenFilesCommand(const QByteArray& payload, LocalCommandHandler* handler);
    // Why files offered now would not be opened; empty when they would be.
    QString openFilesRefusal() const;
    // Sends the reply of an offer that waits for its confirmation, and takes
    // the files only once the confirmation arrives.
    void awaitConfirmation(LocalCommandHandler* handler, const QByteArray& reply,
                           const std::function<void()>& takeFiles);
    static OpenInMode readOpenInMode();
    // SIGTERM, SIGINT or SIGHUP arrived: the window keeps what it must and
    // the program ends.
    void handleStopSignal(int signal);

    // Not owned: the window deletes itself when it is closed.
    // The window while it lives (it deletes itself when closed).
    ApplicationWindow* liveWindow() const;
    QPointer<QWidget> mainWindowWidget;
    ApplicationWindow* mainWindow = nullptr;
    bool windowReady = false;
    // A "setting" value was refused: the run ends with an error once the
    // unknown names are known, instead of going on without what was asked.
    bool settingOverrideRefused = false;
    QList<QUrl> pendingFileOpenRequests;
    std::unique_ptr<LoggingHandler> logging;
    std::unique_ptr<QCommandLineParser> parser;
    std::unique_ptr<SettingsHandler> settingsHandler;
    std::unique_ptr<QThreadPool> workerPool;
    std::unique_ptr<LocalServer> localServer;
    std::unique_ptr<ImageMagickHandler> imageMagick;
    std::unique_ptr<StopSignalHandler> stopSignals;
};

// Set once by the command line; read by isDevBuild() and isTabletMode().
extern bool forceDevMode;
extern bool forceTabletMode;
