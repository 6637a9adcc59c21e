#include "application.h"

#include "app/startup/applicationwindow.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localcommandhandler.h"
#include "app/startup/localserver.h"
#include "app/startup/startupsettings.h"
#include "app/startup/stopsignalhandler.h"
#include "app/startup/updatepolicy.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/core/settings.h"
#include "framework/core/settingshandler.h"

#include <QCommandLineParser>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QScreen>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

bool forceDevMode = false;
bool forceTabletMode = false;

namespace {
constexpr auto StreamVersion = QDataStream::Qt_5_15; // stream version 19
constexpr int OpenFilesTimeoutMs = 3000;
// Follows the list of an "openFiles" offer, and the "yes" of a receiver that
// then waits for the offer's confirmation before it opens anything: an
// answer that comes after the offering instance gave up (and opened the
// files itself) must not open them a second time. Instances without it
// ignore what follows the list, and take or refuse the files at once.
constexpr qint32 ConfirmedHandOver = 2;
// How long a receiver waits for the confirmation; the offering instance
// sends it as soon as it has the answer.
constexpr int ConfirmationWaitMs = 30000;
const QString GeneralSettings = QStringLiteral("General Settings");

// Files that reached this instance and will not be opened are named in the
// log, so that none is lost without a trace.
void logRefusedFiles(const QList<QUrl>& urls, const QString& refusal)
{
    if (refusal.isEmpty())
        return;
    for (const QUrl& url : urls)
        qWarning().noquote() << QStringLiteral("Not opening ") + (url.isLocalFile() ? url.toLocalFile() : url.toString())
                                    + QStringLiteral(": ") + refusal;
}
} // namespace

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    logging = std::make_unique<LoggingHandler>();

    workerPool = std::make_unique<QThreadPool>();
    workerPool->setObjectName(QStringLiteral("Mirabo Worker"));
    workerPool->setThreadPriority(QThread::LowestPriority);
    QThreadPool::globalInstance()->setThreadPriority(QThread::LowestPriority);
    workerPool->setMaxThreadCount(workerThreadCount(QThread::idealThreadCount()));

    parser = std::make_unique<QCommandLineParser>();
    setupCommandLineParser(*parser);
    parser->process(*this);
    // The command help is read, or piped into a pager or a file: the
    // start-up records would stand before it there. They go to the log only.
    if (parser->isSet(QStringLiteral("command-help")))
        logging->setInfoOnConsole(false);

    QString startProblem = updateOptionRefusal(*parser);
    if (startProblem.isEmpty())
        startProblem = chooseSettingsFile(*parser, getApplicationDir().absolutePath());
    if (!startProblem.isEmpty()) {
        // Like a malformed option: nothing has started yet that needs ending.
        std::fprintf(stderr, "%s\n", qPrintable(startProblem));
        std::exit(EXIT_FAILURE);
    }

    // The log file before the settings: what the settings file and the
    // overrides are found to hold belongs in it as much as on the console.
    logging->init(parser.get());

    settingsHandler = std::make_unique<SettingsHandler>(QStringLiteral("2.0.3"));
    SettingsHandler::instance = settingsHandler.get();
    // Older versions' keys are carried forward when a setting is first
    // declared, and one ("OpenFilesIn") is read before any window exists.
    if (ApplicationWindow::starter().addSettingsMigrators)
        ApplicationWindow::starter().addSettingsMigrators();

    settingOverrideRefused = !applySettingOverrides(parser->values(QStringLiteral("setting")));

    // From here on a logout or a `kill` ends the program through the event
    // loop, so that the last changes reach the autosave first.
    stopSignals = std::make_unique<StopSignalHandler>();
    connect(stopSignals.get(), &StopSignalHandler::stopRequested, this, &Application::handleStopSignal);

    if (parser->isSet(QStringLiteral("force-dev-mode")))
        forceDevMode = true;
    if (parser->isSet(QStringLiteral("force-tablet-mode")))
        forceTabletMode = true;

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty())
        qInfo() << "Started with arguments:" << arguments.join(QLatin1Char(' '));

    ActionHandler::instance = new ActionHandler(this);

    // A screen whose free area changes (a panel appears or moves) must make
    // the windows lay out their overlays again.
    for (QScreen* screen : QGuiApplication::screens()) {
        connect(screen, &QScreen::availableGeometryChanged, this, []() {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                window->requestUpdate();
        });
    }
}

Application::~Application()
{
    stopSignals.reset();
    imageMagick.reset();
    localServer.reset();
    workerPool.reset();
    settingsHandler.reset();
    SettingsHandler::instance = nullptr;
    parser.reset();
    logging.reset();
}

void Application::setupCommandLineParser(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Mirabo - Simple and lightweight reference image viewer."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Files to open on startup."),
                                 QString());

    const auto add = [&parser](const QStringList& names, const QString& description, const QString& valueName,
                               bool hidden) {
        QCommandLineOption option(names, description, valueName);
        if (hidden)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    add({QStringLiteral("u"), QStringLiteral("update")},
        updaterInstallsUpdates() ? QStringLiteral("Force start updating if a new version exists.")
                                 : packageManagerUpdatesText(),
        QStringLiteral("Target path"), false);
    add({QStringLiteral("s"), QStringLiteral("settings")}, QStringLiteral("Force location of the settings file."),
        QStringLiteral(".ini path"), false);
    add({QStringLiteral("S"), QStringLiteral("setting")},
        QStringLiteral("Set a specified setting, named with spaces or as the settings file writes it "
                       "(Embed Local Files or Embed_Local_Files)."),
        QStringLiteral("Setting name=new value"), false);
    add({QStringLiteral("l"), QStringLiteral("logfile")}, QStringLiteral("Log all output to this file."),
        QStringLiteral("Target path"), false);
    add({QStringLiteral("b"), QStringLiteral("brute-force")},
        QStringLiteral("Brute force open .mrb file without any metadata. This can be used to recover images from "
                       "a partially corrupt .mrb file."),
        QStringLiteral(".mrb path"), false);
    add({QStringLiteral("c"), QStringLiteral("command")},
        QStringLiteral("Run a named command. use --command-help to view available commands."),
        QStringLiteral("commandName;arg1;arg2"), false);
    add({QStringLiteral("C"), QStringLiteral("command-help")},
        QStringLiteral("Displays information on available commands."), QString(), false);
    add({QStringLiteral("print-keybindings")}, QStringLiteral("Print all current keybindings to a JSON document."),
        QStringLiteral(".json path"), false);
    add({QStringLiteral("print-settings")}, QStringLiteral("Print settings to a JSON document."),
        QStringLiteral(".json path"), false);
    add({QStringLiteral("print-errors")}, QStringLiteral("Print errors to a JSON document."),
        QStringLiteral(".json path"), false);
    add({QStringLiteral("restore")}, QStringLiteral("Restores and takes ownership of autosaved file."),
        QStringLiteral(".mrb path"), false);
    add({QStringLiteral("debug-log")}, QStringLiteral("Enable debug logging"), QString(), false);
    // For the program's developers only.
    add({QStringLiteral("force-dev-mode")}, QStringLiteral("Force developer mode"), QString(), true);
    add({QStringLiteral("force-tablet-mode")}, QStringLiteral("Force tablet mode"), QString(), false);
    add({QStringLiteral("update-url")}, QStringLiteral("Update URL"), QStringLiteral("url"), false);
}

int Application::workerThreadCount(int idealThreadCount)
{
    return idealThreadCount >= 5 ? idealThreadCount : 4;
}

QString Application::updateOptionRefusal(const QCommandLineParser& parser)
{
    // An update run would otherwise wait, without a window, for a check that
    // a packaged program never makes.
    if (parser.isSet(QStringLiteral("update")) && !updaterInstallsUpdates())
        return packageManagerUpdatesText();
    return QString();
}

QString Application::chooseSettingsFile(const QCommandLineParser& parser, const QString& applicationDir)
{
    if (parser.isSet(QStringLiteral("settings"))) {
        // The file named is the file used, so that nothing is ever written
        // beside a file the user did not name, nor at the root of the disk.
        const QString path = parser.value(QStringLiteral("settings"));
        if (path.trimmed().isEmpty())
            return QStringLiteral("The settings file path is empty.");
        const QFileInfo info(path);
        if (path.endsWith(QLatin1Char('/')) || info.isDir())
            return QStringLiteral("The settings file path %1 is a folder.").arg(path);
        if (!QFileInfo(info.absolutePath()).isDir())
            return QStringLiteral("The folder of the settings file %1 does not exist.").arg(path);
        Settings::setFilePath(info.absoluteFilePath());
        return QString();
    }

    // Portable use: a settings file beside the executable keeps the program's
    // settings in the program's folder.
    const QString portableFile = applicationDir + QLatin1Char('/') + Settings::getFileName() + QStringLiteral(".ini");
    if (QFileInfo::exists(portableFile))
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, applicationDir);
    return QString();
}

bool Application::applySettingOverrides(const QStringList& overrides)
{
    bool wellFormed = true;
    for (const QString& value : overrides) {
        // Only the first "=" separates: a value may hold more of them (an
        // address with a query).
        const qsizetype separator = value.indexOf(QLatin1Char('='));
        if (separator <= 0) {
            qWarning().noquote() << QStringLiteral("Unknown setting: ") + value
                                        + QStringLiteral(" (expected name=value)");
            wellFormed = false;
            continue;
        }
        SettingsHandler::instance->addOverride(GeneralSettings + QLatin1Char('/') + value.left(separator),
                                               value.mid(separator + 1));
    }
    return wellFormed;
}

bool Application::reportRefusedSettingOverrides()
{
    // Every setting has been declared by now: a name nobody declared is a
    // typo, which would otherwise sit in the settings file doing nothing.
    const QString prefix = GeneralSettings + QLatin1Char('/');
    const QStringList unknown = SettingsHandler::instance->takeUnusedOverrides();
    for (const QString& key : unknown)
        qWarning().noquote() << QStringLiteral("Unknown setting: ") + key.mid(prefix.size());
    const bool valuesTaken = SettingsHandler::instance->takeRefusedOverrides().isEmpty();
    return unknown.isEmpty() && valuesTaken;
}

QByteArray Application::openFilesPayload(const QStringList& files, const QString& workingDir)
{
    const QDir dir(workingDir);
    QStringList absolute;
    for (const QString& file : files) {
        // Addresses such as https://… are not paths and pass unchanged.
        const bool isAddress = file.contains(QStringLiteral("://"));
        absolute.append(isAddress ? file : QDir::cleanPath(dir.absoluteFilePath(file)));
    }
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(StreamVersion);
    stream << absolute;
    return payload;
}

Application::OpenInMode Application::readOpenInMode()
{
    const auto setting = StartupSettings::openFilesIn().create();
    return setting->get<OpenInMode>();
}

bool Application::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        const QList<QUrl> urls{static_cast<QFileOpenEvent*>(event)->url()};
        logRefusedFiles(urls, handleFileOpenRequest(urls));
        return true;
    }
    return QApplication::event(event);
}

ApplicationWindow* Application::liveWindow() const
{
    return mainWindowWidget ? mainWindow : nullptr;
}

QString Application::handleFileOpenRequest(const QList<QUrl>& urls)
{
    if (!windowReady) {
        pendingFileOpenRequests.append(urls);
        return QString();
    }
    if (ApplicationWindow* window = liveWindow())
        return window->handleOpenFileRequest(urls);
    return QStringLiteral("its window is closing");
}

bool Application::offerFilesToRunningInstances(const QStringList& files, QString& refusal)
{
    const OpenInMode mode = readOpenInMode();
    if (mode == OpenInMode::NewWindow)
        return false;

    // Taken at once by an instance that does not wait for a confirmation.
    bool takenUnconfirmed = false;
    // A refusal may carry the reason why an instance that takes files could
    // not open them; an instance that only declines (another scene is open
    // there) gives none.
    const auto onReply = [&takenUnconfirmed, &refusal](const QByteArray& reply) {
        QDataStream stream(reply);
        stream.setVersion(StreamVersion);
        bool taken = false;
        stream >> taken;
        if (stream.status() != QDataStream::Ok)
            return false;
        if (taken) {
            qint32 handOver = 0;
            stream >> handOver;
            if (stream.status() == QDataStream::Ok && handOver >= ConfirmedHandOver)
                return true;
            takenUnconfirmed = true;
            return false;
        }
        QString reason;
        stream >> reason;
        if (stream.status() == QDataStream::Ok && !reason.isEmpty() && refusal.isEmpty())
            refusal = reason;
        return false;
    };
    QByteArray payload = openFilesPayload(files, QDir::currentPath());
    {
        QDataStream stream(&payload, QIODevice::Append);
        stream.setVersion(StreamVersion);
        stream << ConfirmedHandOver;
    }
    const auto strategy = mode == OpenInMode::CurrentWindow ? LocalServer::StopOnFirstSuccess : LocalServer::SendToAll;
    const int confirmed = localServer->sendConfirmedCommand(QStringLiteral("openFiles"), payload, OpenFilesTimeoutMs,
                                                            strategy, onReply);
    return confirmed > 0 || takenUnconfirmed;
}

QString Application::openFilesRefusal() const
{
    // Before the window exists the files wait for it.
    if (!windowReady)
        return QString();
    if (ApplicationWindow* window = liveWindow())
        return window->openFilesRefusal();
    return QStringLiteral("its window is closing");
}

void Application::setupUi()
{
    localServer = std::make_unique<LocalServer>(*workerPool);

    const QStringList files = parser->positionalArguments();
    QString refusal;
    if (!files.isEmpty() && offerFilesToRunningInstances(files, refusal)) {
        qInfo() << "Passed files to already running instance, quitting.";
        QCoreApplication::exit(0);
        return;
    }
    if (!refusal.isEmpty()) {
        // The files were meant for that window; opening them here instead
        // would surprise the user as much as losing them.
        qCritical().noquote() << QStringLiteral("The running instance could not open the files: ") + refusal;
        QCoreApplication::exit(1);
        return;
    }

    localServer->registerCommandHandler(
        QStringLiteral("openFiles"), this,
        [this](const QByteArray& payload, LocalCommandHandler* handler) { handleOpenFilesCommand(payload, handler); });

    imageMagick = std::make_unique<ImageMagickHandler>(*localServer, workerPool->maxThreadCount());

    mainWindow = ApplicationWindow::starter().create(*localServer, *workerPool, *parser, *logging);
    mainWindowWidget = mainWindow->windowWidget();
    windowReady = true;

    if (!pendingFileOpenRequests.isEmpty()) {
        const QList<QUrl> pending = std::exchange(pendingFileOpenRequests, {});
        logRefusedFiles(pending, mainWindow->handleOpenFileRequest(pending));
    }

    QGuiApplication::setQuitOnLastWindowClosed(false);
    localServer->cleanupStaleResources();
    settingsHandler->finishSettingsSetup();
    if (!reportRefusedSettingOverrides())
        settingOverrideRefused = true;
    if (settingOverrideRefused) {
        // A script that sets what it relies on must learn that it was not
        // set; a window left running would report success at its close.
        qCritical().noquote() << QStringLiteral("Stopping: a setting given with --setting was refused.");
        QCoreApplication::exit(1);
    }
}

void Application::handleStopSignal(int signal)
{
    qInfo().noquote() << QStringLiteral("Stopping on signal ") + StopSignalHandler::signalName(signal)
                             + QLatin1Char('.');
    if (ApplicationWindow* window = liveWindow())
        window->stopOnSignal();
    else
        // Commands stopped before their window was up did not run at all.
        QCoreApplication::exit(parser && parser->isSet(QStringLiteral("command")) ? 1 : 0);
}

void Application::handleOpenFilesCommand(const QByteArray& payload, LocalCommandHandler* handler)
{
    const OpenInMode mode = readOpenInMode();

    QStringList files;
    qint32 handOver = 0;
    {
        QDataStream stream(payload);
        stream.setVersion(StreamVersion);
        stream >> files;
        if (stream.status() != QDataStream::Ok)
            files.clear();
        else
            stream >> handOver;
    }
    // An offer without a handler to answer through is acted on at once.
    const bool awaitsConfirmation = handler && handOver >= ConfirmedHandOver;

    QByteArray reply;
    QDataStream replyStream(&reply, QIODevice::WriteOnly);
    replyStream.setVersion(StreamVersion);

    std::function<void()> takeFiles;
    if (mode == OpenInMode::NewOrExisting) {
        bool accepted = false;
        ApplicationWindow* window = liveWindow();
        if (window && !files.isEmpty()) {
            const QString offered = QFileInfo(files.first()).canonicalFilePath();
            const QString open = QFileInfo(window->currentSaveFile()).canonicalFilePath();
            accepted = !offered.isEmpty() && offered == open;
        }
        replyStream << accepted;
        if (accepted) {
            takeFiles = [this] {
                if (ApplicationWindow* window = liveWindow())
                    window->windowWidget()->activateWindow();
            };
        }
    } else {
        QList<QUrl> urls;
        for (const QString& file : std::as_const(files))
            urls.append(QUrl::fromLocalFile(file));
        // The sender quits once the files are taken: files this instance
        // cannot open are refused, with the reason, for the sender to report.
        const QString refusal = awaitsConfirmation ? openFilesRefusal() : handleFileOpenRequest(urls);
        replyStream << refusal.isEmpty();
        if (!refusal.isEmpty()) {
            replyStream << refusal;
            logRefusedFiles(urls, refusal);
        } else if (awaitsConfirmation) {
            takeFiles = [this, urls] { logRefusedFiles(urls, handleFileOpenRequest(urls)); };
        }
    }

    if (!handler)
        return;
    if (!awaitsConfirmation || !takeFiles) {
        if (!awaitsConfirmation && takeFiles)
            takeFiles();
        handler->write(reply);
        handler->close();
        return;
    }
    replyStream << ConfirmedHandOver;
    awaitConfirmation(handler, reply, takeFiles);
}

void Application::awaitConfirmation(LocalCommandHandler* handler, const QByteArray& reply,
                                    const std::function<void()>& takeFiles)
{
    // The offering instance leaves either way once it has its answer.
    handler->finish();
    auto settled = std::make_shared<bool>(false);
    connect(handler, &LocalCommandHandler::readDone, this, [handler, takeFiles, settled](const QByteArray& data) {
        if (*settled)
            return;
        *settled = true;
        if (data == LocalServer::confirmation())
            takeFiles();
        else
            qWarning().noquote() << QStringLiteral("Not opening the files another instance offered: its "
                                                   "confirmation did not arrive.");
        handler->close();
    });
    connect(handler, &LocalCommandHandler::done, this, [handler, settled] {
        if (*settled)
            return;
        *settled = true;
        // It gave up before the answer reached it, and opens the files itself.
        qInfo().noquote() << QStringLiteral("Not opening the files another instance offered: it stopped waiting "
                                            "for this one.");
        handler->close();
    });
    QTimer::singleShot(ConfirmationWaitMs, handler, [handler] { handler->close(); });
    handler->write(reply);
}
