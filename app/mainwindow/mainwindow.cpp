#include "mainwindow.h"

#include "app/commands/scenecommandfactory.h"
#include "app/files/savefileloader.h"
#include "app/loaders/itemhandover.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadsource.h"
#include "app/loaders/relinker.h"
#include "app/mainwindow/settingsmigrations.h"
#include "app/saveload/autosaverecoverydialog.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/notelayoutqueue.h"
#include "app/services/analyticshandler.h"
#include "app/services/updateicon.h"
#include "app/settings/settingswindowcontent.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"
#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/keybinder.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/commandpalette.h"
#include "framework/frames/confirmdialog.h"
#include "framework/widgets/contextmenu.h"

#include <QCloseEvent>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDataStream>
#include <QKeyEvent>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <QThreadPool>
#include <QWindow>

#include <functional>
#include <utility>

namespace {

// Calls `then` on `context`, once, in the turn after `window` is first
// exposed: the expose paints and shows the window's first frame. Gone with
// the window; nothing is called when the context is gone first.
class AfterFirstExpose : public QObject
{
public:
    AfterFirstExpose(QWindow* window, QObject* context, std::function<void()> then)
        : QObject(window), context(context), then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (then && event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            std::function<void()> call = std::exchange(then, {});
            if (context)
                QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QObject> context;
    std::function<void()> then;
};

// Replies between instances are written at this stream version.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_5_13;
constexpr int RestoringProbeTimeoutMs = 5000;

// A printable character typed without a command modifier. Space stays with
// the canvas, and key codes above the Unicode range are Qt's special keys.
bool isTypedCharacter(const QKeyEvent& event)
{
    return !event.text().isEmpty()
           && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
           && event.key() <= 0xFFFFFF && event.key() != Qt::Key_Space;
}

// On the canvas, a key held for a drag (S picks a colour, D coordinates, C
// crops) is not typing: its press comes before the button that starts the
// action.
bool opensCommandPalette(const QKeyEvent& event)
{
    if (!isTypedCharacter(event))
        return false;
    if (ActionHandler* handler = ActionHandler::instance) {
        const QKeyCombination pressed = event.keyCombination();
        for (const QList<QAction*>& actions : handler->getActions()) {
            for (QAction* entry : actions) {
                const auto* action = qobject_cast<Action*>(entry);
                if (!action || !action->isEnabled())
                    continue;
                for (const ActionBinding& binding : action->getBindings()) {
                    if (binding.buttons != Qt::NoButton && binding.sequence.count() == 1
                        && binding.sequence[0] == pressed)
                        return false;
                }
            }
        }
    }
    return true;
}

// Writes text to the file named by an option. A file that cannot be opened
// is skipped without a message, like every dump.
void writeDump(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << text;
    stream.flush();
    file.flush();
    file.close();
}

QByteArray boolReply(bool value)
{
    QByteArray reply;
    QDataStream stream(&reply, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << value;
    return reply;
}

// Whether the instance with this key still runs: its lock file exists and is
// held. A stale lock file of a dead instance is taken over and dropped here,
// as the start-up's clean-up would do anyway.
bool instanceRunning(const LocalServer& server, const QString& key)
{
    if (!server.getOtherServerKeys().contains(key))
        return false;
    QLockFile lock(server.getTempFolderPath() + QLatin1Char('/') + key + QStringLiteral(".lock"));
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    return lock.error() == QLockFile::LockFailedError;
}

} // namespace

namespace mainwindowerrors {

static TrString mainWindowErrorMessage(const char* text)
{
    return TrString(QStringLiteral("ErrorMessage"), QString::fromUtf8(text));
}

// Registered here so that "print-errors" lists them all, also those that are
// raised by later features. The set-up raises the first two.
extern const Error::Code periodicflusherr;
extern const Error::Code relinkerr;
extern const Error::Code missingloaderr;
extern const Error::Code settingsfileerr;
extern const Error::Code settingsimporterr;
extern const Error::Code settingsexporterr;
const Error::Code periodicflusherr =
    Error::_registerErrorMessage("periodicflusherr", mainWindowErrorMessage("Failed flushing changes to disk."));
const Error::Code relinkerr = Error::_registerErrorMessage("relinkerr", mainWindowErrorMessage("Relinking failed."));
const Error::Code assoerr = Error::_registerErrorMessage("assoerr", mainWindowErrorMessage("Access denied: %0"));
const Error::Code assoinsterr = Error::_registerErrorMessage(
    "assoinsterr", mainWindowErrorMessage("Failed to install file associations for .mrb files."));
const Error::Code assouninsterr = Error::_registerErrorMessage(
    "assouninsterr", mainWindowErrorMessage("Failed to uninstall file associations for .mrb files. Running Mirabo as "
                                                          "admin might solve this problem."));
const Error::Code thumbmisserr =
    Error::_registerErrorMessage("thumbmisserr", mainWindowErrorMessage("Missing thumbnail handler: %0"));
const Error::Code thumbinsterr = Error::_registerErrorMessage(
    "thumbinsterr", mainWindowErrorMessage("Failed to install thumbnail provider. A reinstall might solve this problem."));
const Error::Code thumbuninsterr = Error::_registerErrorMessage(
    "thumbuninsterr", mainWindowErrorMessage("Failed to uninstall thumbnail provider. A reinstall might solve this problem."));
const Error::Code thumbregerr =
    Error::_registerErrorMessage("thumbregerr", mainWindowErrorMessage("Regsvr returned exit code %0."));
const Error::Code restarterr =
    Error::_registerErrorMessage("restarterr", mainWindowErrorMessage("Failed to restart Mirabo, please restart manually."));
const Error::Code restarterr2 =
    Error::_registerErrorMessage("restarterr2", mainWindowErrorMessage("Failed executing command line: %0"));
const Error::Code missingloaderr =
    Error::_registerErrorMessage("missingloaderr", mainWindowErrorMessage("The system cannot find the file specified: %0"));
const Error::Code settingsfileerr =
    Error::_registerErrorMessage("settingsfileerr", mainWindowErrorMessage("Settings: %0"));
const Error::Code settingsimporterr =
    Error::_registerErrorMessage("settingsimporterr", mainWindowErrorMessage("Settings were not imported: %0"));
const Error::Code settingsexporterr =
    Error::_registerErrorMessage("settingsexporterr", mainWindowErrorMessage("Settings were not exported: %0"));

} // namespace mainwindowerrors

// A restore deletes the file it loaded, so only the autosave of an instance
// that is gone may be restored: anything else (a user's scene file, a path
// that leaves the temporary root, this or a running instance's working file)
// would be lost. Returns why the path is refused, or an empty text.
QString MainWindow::restoreRefusal(const QString& path) const
{
    const QFileInfo given(path);
    if (!given.exists() || !given.isFile())
        return QStringLiteral("no such file");
    const QString canonical = given.canonicalFilePath();
    const QString root = QFileInfo(localServer.getTempFolderPath()).canonicalFilePath();
    const QFileInfo target(canonical);
    if (root.isEmpty() || target.absolutePath() != root)
        return QStringLiteral("not in the temporary folder");
    static const QRegularExpression autoSaveName(
        QStringLiteral("^([0-9a-f]{32})_(?:[0-9]+-)?AutoSave\\.mrb$"));
    const QRegularExpressionMatch match = autoSaveName.match(target.fileName());
    if (!match.hasMatch())
        return QStringLiteral("not an autosave");
    const QString key = match.captured(1);
    if (key == localServer.getKey())
        return QStringLiteral("this instance's own autosave");
    if (instanceRunning(localServer, key))
        return QStringLiteral("its instance is still running");
    return QString();
}

namespace {

// The start-up sits below the window and reaches it only through
// ApplicationWindow; this says how the window is made.
[[maybe_unused]] const bool windowStarterRegistered = [] {
    ApplicationWindow::setStarter(
        {[](LocalServer& server, QThreadPool& pool, QCommandLineParser& parser,
            LoggingHandler& log) -> ApplicationWindow* { return new MainWindow(server, pool, parser, log); },
         [] { addSettingsMigrators(nullptr); }});
    return true;
}();

} // namespace

MainWindow::MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& log)
    : QWidget(nullptr)
    , localServer(server)
    , threadPool(pool)
    , loaderThread(this)
    , loggingHandler(log)
{
    // What held it for an earlier window of this process does not hold.
    NoteLayoutQueue::instance().release(NoteLayoutQueue::WhileClosing);
    NoteLayoutQueue::instance().release(NoteLayoutQueue::WhileLoading);
    qRegisterMetaType<GraphicsItem*>();
    qRegisterMetaType<GraphicsImageItem*>();

    setAttribute(Qt::WA_DeleteOnClose);
    // The skin and the application's resources are initialised by main()
    // before any window exists; there are no licence texts yet.

    // Again, now with this window for the conversions that reach it; before
    // the set-up declares any setting the table names.
    addSettingsMigrators(this);

    // Asked by a starting instance before it offers autosaves of its own, so
    // that two instances never offer the same files at once.
    localServer.registerCommandHandler(QStringLiteral("restoringAutoSaves"), this,
                                       [this](const QByteArray&, LocalCommandHandler* handler) {
                                           if (!handler)
                                               return;
                                           handler->write(boolReply(recoveryDialog && recoveryDialog->isVisible()));
                                           handler->close();
                                       });

    analyticsHandler = new AnalyticsHandler(localServer, this);

    // A script has nobody at the screen from the first moment: what the
    // set-up itself reports (a cache folder that cannot be made) must not
    // wait for an answer either.
    if (parser.isSet(QStringLiteral("command")))
        setUnattended(true);

    setupUi();

    // The log said so when the file was opened; the window says it once.
    const QString settingsProblem = SettingsHandler::instance->storeProblem();
    if (!settingsProblem.isEmpty())
        toastHandler->queueToast(Error(mainwindowerrors::settingsfileerr, {settingsProblem}));
    const Error tempProblem = localServer.temporaryDirectoryProblem();
    if (tempProblem.isError())
        toastHandler->queueToast(tempProblem);
    // The store logs a failed write; the window says it too, as the changed
    // settings are at risk until a later write succeeds.
    connect(SettingsHandler::instance, &SettingsHandler::storeWriteFailed, this, [this](const QString& problem) {
        if (toastHandler)
            toastHandler->queueToast(Error(mainwindowerrors::settingsfileerr, {problem}));
    });

    QString applicationPath = getApplicationFilePath();
    QStringList positional = parser.positionalArguments();

    // Empty: the updater asks the "UpdateUrl" setting at each check.
    if (parser.isSet(QStringLiteral("update-url")))
        versionUrl = parser.value(QStringLiteral("update-url"));

    if (writeDumps(parser)) {
        QCoreApplication::exit(0);
        return;
    }
    if (parser.isSet(QStringLiteral("command-help"))) {
        commandLineExecutor->printHelp();
        QCoreApplication::exit(0);
        return;
    }

    if (parser.isSet(QStringLiteral("command"))) {
        // Scripts run without questions and without logging shown errors.
        // Once the last command has run, a window left open is the user's:
        // it asks before changes are lost and shows what goes wrong.
        setLoadMode(Silent);
        // The canvas asks for the pictures it shows once the commands are
        // done: a run that ends with "exit" would otherwise decode levels
        // for frames nobody waits for, and wait for those decodes to end.
        if (resourceLoader)
            resourceLoader->hold(true);
        connect(
            commandLineExecutor, &CommandLineExecutor::finished, this,
            [this] {
                // Said in the log, so that whoever drives the program knows
                // when the window is theirs.
                qInfo().noquote() << QStringLiteral("Command-line commands done.");
                setLoadMode(loadMode & ~LoadMode(Silent));
                setUnattended(false);
                if (resourceLoader)
                    resourceLoader->hold(false);
            },
            Qt::SingleShotConnection);
        // A forced open asked for beside the commands is the scene they
        // work on: it runs first, and its failure fails the run.
        QList<CommandLineExecutor::CommandJob> leading;
        if (parser.isSet(QStringLiteral("brute-force"))) {
            CommandLineExecutor::CommandJob forcedOpen;
            forcedOpen.name = QStringLiteral("brute-force");
            forcedOpen.loaders = {saveFileLoader};
            const QString path = parser.value(QStringLiteral("brute-force"));
            forcedOpen.text = QStringLiteral("--brute-force ") + path;
            forcedOpen.function = [this, path](QList<QVariant>) {
                // What it recovers belongs to no file, as in the window.
                saveLoadHandler->keepRecoveredSource(path);
                saveLoadHandler->forceLoadNext();
                saveLoadHandler->load(path);
            };
            forcedOpen.failed = [this, path](QList<QVariant>) { saveLoadHandler->keepUnread({path}); };
            leading.append(forcedOpen);
        }
        commandLineExecutor->executeCommandLine(parser.values(QStringLiteral("command")), leading);
        show();
    } else {
        updateMode = parser.isSet(QStringLiteral("update"));
        if (updateMode) {
            applicationPath = parser.value(QStringLiteral("update"));
        } else {
            if (parser.isSet(QStringLiteral("brute-force"))) {
                saveLoadHandler->forceLoadNext();
                positional = {parser.value(QStringLiteral("brute-force"))};
            }
            if (parser.isSet(QStringLiteral("restore"))) {
                const QString path = parser.value(QStringLiteral("restore"));
                if (!path.isEmpty()) {
                    const QString refusal = restoreRefusal(path);
                    if (refusal.isEmpty()) {
                        restorePath = path;
                        queueRestoreLoad();
                    } else {
                        qWarning().noquote() << "Refusing to restore" << path << "-" << refusal;
                    }
                }
            } else if (!runRecoveryStep(positional, applicationPath)) {
                return;
            }
        }

        localServer.registerCommandHandler(QStringLiteral("loadedAutoSave"), this,
                                           [this](const QByteArray& payload, LocalCommandHandler* handler) {
                                               if (!handler)
                                                   return;
                                               const QString path = QString::fromUtf8(payload);
                                               // The asker may never close its end: the
                                               // connection ends here once the answer is out.
                                               connect(handler, &LocalCommandHandler::writeDone, handler,
                                                       &LocalCommandHandler::close);
                                               handler->finish();
                                               handler->write(boolReply(path == restorePath));
                                           });

        updater = std::make_unique<AutoUpdater>(localServer, loggingHandler, updateMode ? nullptr : this);
        connect(updater.get(), &AutoUpdater::updateAvailable, this, [this](AutoUpdater::UpdateMessage message) {
            if (runningLoadCount != 0) {
                pendingUpdateMessage = message;
                return;
            }
            ColorCustomizer* colors = frame.getColorCustomizer();
            updater->askForUpdate(message, colors ? colors->presetStyle(QStringLiteral("Dark")) : QString());
        });
        connect(updater.get(), &AutoUpdater::finishedUpdating, this, &MainWindow::restart);
        connect(updater.get(), &AutoUpdater::updateRequested, this, &MainWindow::handleUpdateRequested);
        connect(updater.get(), &AutoUpdater::aboutToRestart, this, &MainWindow::forceClear);
        // The System tab follows the check; it keeps what it is told until
        // its page is built.
        if (settingsContent) {
            connect(updater.get(), &AutoUpdater::versionCheckStarted, settingsContent, [this] {
                settingsContent->setUpdateCheckEnabled(false);
                if (manualUpdateCheck)
                    settingsContent->setUpdateStatus(UpdateIcon::Unknown, tr("Checking..."));
            });
            connect(updater.get(), &AutoUpdater::versionCheckFinished, settingsContent,
                    [this](AutoUpdater::VersionCheckResult result, const QString& message) {
                        settingsContent->setUpdateCheckEnabled(true);
                        if (manualUpdateCheck) {
                            UpdateIcon::Status status = UpdateIcon::Unknown;
                            if (result == AutoUpdater::NewVersion)
                                settingsContent->offerUpdate();
                            else if (result == AutoUpdater::UpToDate)
                                status = UpdateIcon::Success;
                            else if (result == AutoUpdater::CheckFailed)
                                status = UpdateIcon::Failed;
                            settingsContent->setUpdateStatus(status, message);
                        }
                        manualUpdateCheck = false;
                    });
            connect(settingsContent, &SettingsWindowContent::updateCheckRequested, this, [this] {
                manualUpdateCheck = true;
                updater->checkForUpdates(false, checkForBeta->get<bool>(), true, getApplicationFilePath(), versionUrl,
                                         currentSavePath);
                settingsContent->setUpdateCheckEnabled(false);
            });
        }

        if (!updateMode)
            show();
        if (checkForUpdates->get<bool>() || updateMode) {
            const bool reopenOne = positional.size() == 1 && positional.first().endsWith(QStringLiteral(".mrb"));
            updater->checkForUpdates(updateMode, checkForBeta->get<bool>(), false, applicationPath, versionUrl,
                                     reopenOne ? positional.first() : QString());
        }
    }

    QMetaObject::invokeMethod(this, &MainWindow::askForConsent, Qt::QueuedConnection);
    connect(this, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);
}

MainWindow::~MainWindow()
{
    // The dialogs must not report to a window that is gone.
    if (unattended)
        setUnattended(false);
    emit cancelAllLoadJobs();
    // A load may be blocked in a question to the controller that nobody can
    // answer any more: the controller goes first, which drops the question
    // and lets the loader go on to see its cancellation.
    delete saveLoadHandler;
    saveLoadHandler = nullptr;
    // The loaders have no parent; their deletion runs on their thread as it
    // winds down.
    for (QObject* loader : std::initializer_list<QObject*>{imageLoader, saveFileLoader, copyPasteHandler,
                                                          imageExporter, relinker}) {
        if (loader)
            loader->deleteLater();
    }
    loaderThread.quit();
    // A loader may also wait in a blocking call to this window (a job's
    // start, a clear request); those calls are served while waiting, or the
    // two threads would wait for each other for ever.
    while (!loaderThread.wait(QDeadlineTimer(10)))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    imageLoader = nullptr;
    saveFileLoader = nullptr;
    copyPasteHandler = nullptr;
    imageExporter = nullptr;
    relinker = nullptr;

    // Image items hold handles of the caches, and undo steps may hold items
    // that left the scene: the undo stack, the canvas and the scene go
    // before the caches, which go before the store they read.
    if (commandHandler)
        commandHandler->clear();
    // The canvas owns its scene.
    delete view;
    view = nullptr;
    scene = nullptr;
    if (ResourceLoader::instance == resourceLoader)
        ResourceLoader::instance = nullptr;
    delete resourceLoader;
    resourceLoader = nullptr;
    if (MovieCache::instance == movieCache)
        MovieCache::instance = nullptr;
    delete movieCache;
    movieCache = nullptr;
    if (ImageCache::instance == imageCache)
        ImageCache::instance = nullptr;
    delete imageCache;
    imageCache = nullptr;
}

bool MainWindow::writeDumps(QCommandLineParser& parser)
{
    const QString keybindings = QStringLiteral("print-keybindings");
    const QString settings = QStringLiteral("print-settings");
    const QString errors = QStringLiteral("print-errors");
    if (!parser.isSet(keybindings) && !parser.isSet(settings) && !parser.isSet(errors))
        return false;

    if (parser.isSet(keybindings) && keyBinder)
        writeDump(parser.value(keybindings), keyBinder->keybindingsToJson());
    if (parser.isSet(settings)) {
        QJsonObject pages;
        const QMap<QString, CustomizeSettings*>& settingsPages = getSettingsPages();
        for (auto it = settingsPages.cbegin(); it != settingsPages.cend(); ++it)
            pages.insert(it.key(), QJsonDocument::fromJson(it.value()->settingsToJson().toUtf8()).object());
        writeDump(parser.value(settings), QString::fromUtf8(QJsonDocument(pages).toJson(QJsonDocument::Indented)));
    }
    if (parser.isSet(errors))
        writeDump(parser.value(errors), Error::errorMessagesToJson());
    return true;
}

bool MainWindow::runRecoveryStep(const QStringList& positional, const QString& applicationPath)
{
    recoveryDialog = new AutoSaveRecoveryDialog(localServer, *serializer);

    bool otherInstanceRestoring = false;
    localServer.sendCommand(QStringLiteral("restoringAutoSaves"), QByteArray(), RestoringProbeTimeoutMs,
                            LocalServer::SendToAll, [&otherInstanceRestoring](const QByteArray& reply) {
                                QDataStream stream(reply);
                                stream.setVersion(StreamVersion);
                                bool restoring = false;
                                stream >> restoring;
                                if (stream.status() == QDataStream::Ok)
                                    otherInstanceRestoring = restoring;
                            });

    const auto dropDialog = [this] {
        recoveryDialog->deleteLater();
        recoveryDialog = nullptr;
    };

    if (otherInstanceRestoring) {
        // That instance offers the autosaves; the files given here wait for
        // the user to start again.
        qInfo().noquote() << "Another instance is restoring autosaves; skipping recovery and the given files.";
        dropDialog();
        return true;
    }

    connect(recoveryDialog, &AutoSaveRecoveryDialog::recoverRequested, this,
            [this, applicationPath](AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry) {
                QStringList arguments = getRestartArgs(loggingHandler);
                arguments << QStringLiteral("--restore") << entry->path;
                QProcess::startDetached(applicationPath, arguments);
            });
    connect(recoveryDialog, &AutoSaveRecoveryDialog::recoverInstantRequested, this,
            [this](AutoSaveRecoveryDialog::AutoSaveRestoreEntry* entry) {
                restorePath = entry->path;
                if (!restorePath.isEmpty())
                    queueRestoreLoad();
            });

    // A stop signal ends the question unanswered: this instance then ends
    // without loading anything.
    int result = stopRequested ? 1 : recoveryDialog->exec();
    if (stopRequested)
        result = 1;
    if (result == 0) {
        LoadSource source;
        for (const QString& file : positional) {
            qInfo() << "Open file requested:" << file;
            source.urls.append(QUrl::fromLocalFile(file));
        }
        if (!source.urls.isEmpty()) {
            scheduleLoad(imageLoader, [loader = imageLoader, source] { loader->load(source, nullptr); });
        } else if (autoLoad->get<bool>() && !recentFileActions.isEmpty()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!isLoading() && !recentFileActions.isEmpty())
                        recentFileActions.first()->trigger(Action::TriggerSource(0));
                },
                Qt::QueuedConnection);
        }
    } else if (result == 1) {
        // The autosaves were taken over by other instances, or the program
        // was asked to stop while the question was open: this one ends.
        QCoreApplication::exit(0);
        dropDialog();
        return false;
    }
    dropDialog();
    return true;
}

void MainWindow::queueRestoreLoad()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            const SaveLoadHandler::LoadOptions options(SaveLoadHandler::RestoreAutoSave);
            qInfo().noquote() << QStringLiteral("Restoring autosave %0 (load options %1)")
                                     .arg(restorePath)
                                     .arg(int(options));
            saveLoadHandler->load(restorePath, options);
        },
        Qt::QueuedConnection);
}

void MainWindow::askForConsent()
{
    Setting* allow = analyticsHandler->allowAnalyticsSetting();
    if (!loadMode.testFlag(Silent) && allow && allow->isDefault()) {
        // The question comes over the window once the window is on the
        // screen: asked at once, its dialog was built, styled and shown
        // before the window's own first frame, at a first start.
        QWindow* handle = windowHandle();
        if (isVisible() && handle && !handle->isExposed()) {
            new AfterFirstExpose(handle, this, [this] { askForConsent(); });
            return;
        }
        // A stop signal while the question is open closes the window, and
        // its deferred deletion runs in the question's own event loop. So the
        // dialog lives on the heap as the window's child, and nothing here
        // touches the window once it is gone.
        QPointer<MainWindow> self(this);
        QPointer<ConfirmDialog> dialog = new ConfirmDialog(
            this, TrString(QStringLiteral("MainWindow"), QStringLiteral("Help improve Mirabo with data?")),
            {ConfirmButton(TrString(QStringLiteral("MainWindow"), QStringLiteral("Don't allow")), QDialog::Rejected,
                           ConfirmButton::Normal),
             ConfirmButton(TrString(QStringLiteral("MainWindow"), QStringLiteral("Allow")), QDialog::Accepted,
                           ConfirmButton::Primary)});
        const QString text =
            tr("Help us make Mirabo better by sending anonymous statistics about usage to the statistics server set "
               "in the settings: how often commands are used, which errors are shown, how long saves and loads take "
               "and how many items scenes hold, and which settings differ from their defaults. No personal data, "
               "file names or images will be sent. You can turn this off at any time in settings.");
        const int result = dialog->exec(text, nullptr, QDialog::Accepted);
        if (!self)
            return;
        delete dialog;
        // Ended by a stop signal, the question was not answered.
        if (stopRequested)
            return;
        allow->set(result == QDialog::Accepted);
    }
    analyticsHandler->initialize();
}

QString MainWindow::currentSaveFile() const
{
    return currentSavePath;
}

void MainWindow::setLoadMode(LoadMode flags)
{
    loadMode = flags;
    if (saveLoadHandler)
        saveLoadHandler->setSilent(flags.testFlag(Silent));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove && view && watched == view->viewport())
        lastCanvasMousePos = static_cast<QMouseEvent*>(event)->globalPosition();
    // A mode change's maximise or restore resizes the view only after it
    // asked; the fit follows once the view has adjusted itself.
    if (event->type() == QEvent::Resize && view && watched == view && !overlayFitDeadline.hasExpired()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!overlayFitDeadline.hasExpired())
                    fitOverlayView();
            },
            Qt::QueuedConnection);
    }
    // Typing into the open main menu searches every command instead of the
    // menu's entries; the menu gives way to the palette.
    if (event->type() == QEvent::KeyPress && mainMenu && watched == mainMenu) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isTypedCharacter(*key)) {
            const QString text = key->text();
            mainMenu->close();
            getCommandPalette()->show(text);
            return true;
        }
    }
    // A character typed on the canvas starts a search in the command palette.
    // Keys that the input dispatch took for an action never get here, and
    // what is typed into an edited note is the note's.
    if (event->type() == QEvent::KeyPress && view && !view->editingTextItem()
        && (watched == view || watched == view->viewport())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (opensCommandPalette(*key)) {
            getCommandPalette()->show(key->text());
            return true;
        }
    }
    return false;
}

void MainWindow::undo()
{
    // A locked canvas holds every edit back, its history included.
    if (view && view->isLocked())
        return;
    viewUpdateStarted();
    commandHandler->undo();
    viewUpdateFinished();
}

void MainWindow::redo()
{
    if (view && view->isLocked())
        return;
    viewUpdateStarted();
    commandHandler->redo();
    viewUpdateFinished();
}

// Services of later versions, called at their place already.

void MainWindow::trackLoadOperationMetric(const QString& name, qint64 milliseconds)
{
    if (!analyticsHandler)
        return;
    AnalyticsHandler::SceneLoadMetrics metrics;
    metrics.duration = milliseconds;
    if (scene) {
        // Each item counts once, as the first kind it is.
        for (GraphicsItem* item : scene->items()) {
            if (qobject_cast<GraphicsImageItem*>(item))
                ++metrics.images;
            else if (qobject_cast<GraphicsTextItem*>(item))
                ++metrics.notes;
            else if (qobject_cast<GraphicsDrawItem*>(item))
                ++metrics.drawings;
            else if (qobject_cast<GraphicsGroupItem*>(item))
                ++metrics.groups;
        }
    }
    metrics.cacheSize = imageCache ? imageCache->getTempCacheDirSize() : 0;
    analyticsHandler->addSceneLoadMetrics(metrics, name);
}
