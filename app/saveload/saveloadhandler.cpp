#include "app/saveload/saveloadhandler.h"

#include "app/files/savefileloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/startup/toasthandler.h"
#include "app/store/commandsaver.h"
#include "app/store/sceneserializer.h"
#include "app/store/scenestatesaver.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"

#include <QDebug>
#include <QFile>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>
#include <QVariantHash>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

TrString errorMessage(const char* text)
{
    return TrString(QStringLiteral("ErrorMessage"), QString::fromUtf8(text));
}

const Error::Code commanderr = Error::_registerErrorMessage(
    "commanderr", errorMessage("Failed saving last change to memory, the following issue must be resolved before "
                               "continuing."));
const Error::Code commanderr2 = Error::_registerErrorMessage(
    "commanderr2", errorMessage("The last change failed to save to temporary storage and will not be included in "
                                "this save operation until that issue is resolved."));
const Error::Code cleanuperr = Error::_registerErrorMessage(
    "cleanuperr", errorMessage("Failed to clean up after restoring previous autosave. You may be asked to restore "
                               "this file again next time you start Mirabo until this issue is resolved."));

const QString SettingsGroup = QStringLiteral("General Settings");
const QString CommandFailureToastId = QStringLiteral("CommandSaver::saveFailed");

TrString text(const char* source)
{
    return TrString(QStringLiteral("SaveLoadHandler"), QString::fromUtf8(source));
}

// A stored 0, a negative or an oversized number of minutes must neither
// make the timer fire on every turn of the event loop nor overflow into a
// timer that never fires: the minutes are kept within 1 to 99999, multiplied
// in 64 bits, and the result is capped at what QTimer takes.
int periodicSaveIntervalMs(const QVariant& minutes)
{
    constexpr qint64 MinMinutes = 1;
    constexpr qint64 MaxMinutes = 99999;
    bool ok = false;
    qint64 value = minutes.toLongLong(&ok);
    if (!ok)
        value = MinMinutes;
    const qint64 ms = std::clamp(value, MinMinutes, MaxMinutes) * 60000;
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

void logNotAvailable(const char* function)
{
    qWarning().nospace().noquote() << function << ": not available yet";
}

} // namespace

SaveLoadHandler::SaveLoadHandler(QWidget* parent, SaveFileLoader& loader, CommandHandler& commandHandler,
                                 LoadScheduler& scheduler, SceneStateViewInterface& view, GraphicsScene& scene,
                                 PlatformHandler& platformHandler, SceneSerializer& serializer,
                                 ToastHandler& toastHandler, ImageExporter& exporter)
    : QObject(parent)
    , parentWidget(parent)
    , loader(loader)
    , commandHandler(commandHandler)
    , scheduler(scheduler)
    , scene(scene)
    , platformHandler(platformHandler)
    , toastHandler(toastHandler)
    , exporter(exporter)
{
    commandSaver = new CommandSaver(commandHandler, serializer, *this, this);
    connect(commandSaver, &CommandSaver::saveFailed, this, &SaveLoadHandler::handleCommandSaveFailed);

    sceneStateSaver = new SceneStateSaver(serializer, view, scene, this);

    // The loader lives on the loader thread. Its questions block it until
    // the answer is in place; the checksum and the warnings need no answer.
    const auto blocking = Qt::BlockingQueuedConnection;
    connect(&loader, &SaveFileLoader::checksumSaved, this,
            [this](QString checksum, LoadJob*) { saveData.checksum = checksum; });
    connect(&loader, &SaveFileLoader::checksumLoaded, this, &SaveLoadHandler::handleChecksumLoaded, blocking);
    connect(&loader, &SaveFileLoader::checksumLoadedBeforeSave, this,
            &SaveLoadHandler::handleChecksumLoadedBeforeSave, blocking);
    connect(&loader, &SaveFileLoader::checksumMismatchDetected, this, &SaveLoadHandler::handleChecksumMismatch,
            blocking);
    connect(&loader, &SaveFileLoader::brokenItemMetadataDetected, this, &SaveLoadHandler::handleBrokenItemMetadata,
            blocking);
    connect(&loader, &SaveFileLoader::aboutToOverwriteSaveFromNewerVersion, this, &SaveLoadHandler::handleNewerSave,
            blocking);
    connect(&loader, &SaveFileLoader::aboutToOverwriteOldFormat, this, &SaveLoadHandler::handleNewerSaveFormat,
            blocking);
    connect(&loader, &SaveFileLoader::aboutToOverwriteBrokenFile, this, &SaveLoadHandler::handleOverwriteBrokenFile,
            blocking);
    connect(&loader, &SaveFileLoader::loadWarning, this, &SaveLoadHandler::handleLoadWarning);

    periodicSaveTimer = new QTimer(this);
    periodicSaveTimer->setObjectName(QStringLiteral("periodicSaveTimer"));
    periodicSaveTimer->setSingleShot(false);
    connect(periodicSaveTimer, &QTimer::timeout, this, &SaveLoadHandler::periodicSave);

    // Connected before they are declared, so that a stored value reaches the
    // timer during construction.
    periodicSaveIntervalSetting = std::make_unique<Setting>();
    connect(periodicSaveIntervalSetting.get(), &Setting::changed, this, [this] { restartPeriodicSaveTimer(); });
    periodicSaveIntervalSetting->init(QStringLiteral("PeriodicSaveInterval"), 10, Setting::UserOption,
                                      Setting::NotSensitive, SettingsGroup);

    periodicSaveSetting = std::make_unique<Setting>();
    connect(periodicSaveSetting.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& newValue) { setPeriodicSaving(newValue.toBool()); });
    periodicSaveSetting->init(QStringLiteral("PeriodicSave"), false, Setting::UserOption, Setting::NotSensitive,
                              SettingsGroup);
    // The timer sees the starting value once, stored or not.
    if (periodicSaveSetting->isDefault())
        emit periodicSaveSetting->changed(periodicSaveSetting->get(), periodicSaveSetting->get());

    hideExternalChangeSetting = Setting::create(QStringLiteral("Hide External Change Notification"), QString(),
                                                Setting::DialogChoice, Setting::NotSensitive, SettingsGroup);
    unsavedSceneBehaviorSetting =
        Setting::create(QStringLiteral("Unsaved Scene Behavior"), QVariant::fromValue(Prompt), Setting::UserOption,
                        Setting::NotSensitive, SettingsGroup);
    hideLegacyFormatWarningSetting = Setting::create(QStringLiteral("Hide Save As Legacy Format Warning"), false,
                                                     Setting::DialogChoice, Setting::NotSensitive, SettingsGroup);
    // Keyed by scene file paths, so personal.
    overwriteOldFormatSetting = Setting::create(QStringLiteral("Overwrite Old Format Warning"), QVariantHash(),
                                                Setting::DialogChoice, Setting::Sensitive, SettingsGroup);

    fileWatcher = new QFileSystemWatcher(this);
    fileWatcher->setObjectName(QStringLiteral("fileWatcher"));
    connect(fileWatcher, &QFileSystemWatcher::fileChanged, this, &SaveLoadHandler::handleFileChanged);

    // The scene that exists now counts as saved.
    saveData.cursorId = commandHandler.cursorId();
}

SaveLoadHandler::~SaveLoadHandler() = default;

void SaveLoadHandler::setSilent(bool value)
{
    silent = value;
}

void SaveLoadHandler::forceLoadNext()
{
    forceLoadPending = true;
    forceBruteForce = true;
}

bool SaveLoadHandler::periodicSavingEnabled() const
{
    return periodicSaveRunning;
}

bool SaveLoadHandler::isActingOnBrokenSave() const
{
    return actingOnBrokenSave;
}

bool SaveLoadHandler::hasUnsavedChanges() const
{
    return commandHandler.cursorId() != saveData.cursorId;
}

void SaveLoadHandler::clear()
{
    saveData.cursorId = commandHandler.cursorId();
    saveData.checksum.clear();
    setSavePath(QString());
    stopWatcher();
}

void SaveLoadHandler::setSavePath(QString path)
{
    saveData.path = path;
    emit savePathChanged(path);
}

void SaveLoadHandler::startWatcher()
{
    if (!saveData.path.isEmpty())
        fileWatcher->addPath(saveData.path);
}

void SaveLoadHandler::stopWatcher()
{
    const QStringList paths = fileWatcher->files() + fileWatcher->directories();
    if (!paths.isEmpty())
        fileWatcher->removePaths(paths);
}

void SaveLoadHandler::restartPeriodicSaveTimer()
{
    if (periodicSaveTimer->isActive())
        startPeriodicSaveTimer();
}

void SaveLoadHandler::setPeriodicSaving(bool on)
{
    if (on && !periodicSaveTimer->isActive())
        startPeriodicSaveTimer();
    else if (!on && periodicSaveTimer->isActive())
        periodicSaveTimer->stop();
}

void SaveLoadHandler::startPeriodicSaveTimer()
{
    periodicSaveTimer->start(periodicSaveIntervalMs(periodicSaveIntervalSetting->get()));
}

void SaveLoadHandler::queueLoadOperationAndSave(std::function<void()> operation)
{
    saveChosen = false;
    queuedOperations.append(std::move(operation));
    save();
}

void SaveLoadHandler::handleCommandSaveFailed(Error error)
{
    error.specify(commanderr);

    ToastHandler::ToastOptions options;
    options.id = CommandFailureToastId;
    // The toast belongs to the window and may outlive this controller.
    const QPointer<SaveLoadHandler> self(this);
    options.action = [self] { return self && self->retryFailedCommand(); };
    toastHandler.queueToast(error, options);

    lastError = error;
    emit saveFailed();
}

bool SaveLoadHandler::retryFailedCommand()
{
    emit saveFailureResolved();
    lastError = Error();
    // A failure again comes back synchronously through the handler above.
    commandSaver->retry();
    return !lastError.isError();
}

void SaveLoadHandler::handleFileChanged(const QString& path)
{
    if (scheduler.isLoading())
        return;
    if (!QFile::exists(path))
        return;

    // Editors replace files by renaming over them, and the watcher drops a
    // replaced file; when no question is asked the file must stay watched.
    const auto keepWatching = [this, path] {
        if (!fileWatcher->files().contains(path))
            fileWatcher->addPath(path);
    };

    QFile file(path);
    SaveFileLoader::SaveMetadata metadata;
    if (file.open(QIODevice::ReadOnly))
        metadata = loader.loadFileMetadata(&file);
    else
        metadata.error = fileErrorToError(file);
    file.close();

    // An empty checksum matches nothing: a file whose content could not be
    // hashed is not known to be ours.
    if (!metadata.actualChecksum.isEmpty() && metadata.actualChecksum == saveData.checksum) {
        keepWatching();
        return;
    }

    if (metadata.error.isError()) {
        ::ovassert::logFunctionName("operator()");
        qWarning().nospace().noquote() << "Failed to read metadata of externally changed file: "
                                       << metadata.error.errorString();
        // Another program may still be writing it: no question, but the next
        // save must not take the file for the one this instance knows.
        saveData.cursorId = QUuid::createUuid();
        keepWatching();
        return;
    }

    const bool timerWasActive = periodicSaveTimer->isActive();
    periodicSaveTimer->stop();
    fileWatcher->removePath(path);

    ConfirmButton reload(text("Reload"), QDialog::Accepted, ConfirmButton::Normal);
    ConfirmButton ignore(text("Ignore"), QDialog::Rejected, ConfirmButton::Normal);
    ignore.setRememberable(true);
    ConfirmDialog dialog(parentWidget, text("External change detected"), {reload, ignore});
    const int result = dialog.exec(tr("This scene has been changed externally, do you want to reload it?"),
                                   hideExternalChangeSetting.get(), QDialog::Rejected);
    if (result == QDialog::Accepted) {
        load(path);
    } else {
        // The next save writes this scene over the foreign version.
        saveData.cursorId = QUuid::createUuid();
    }

    fileWatcher->addPath(path);
    if (timerWasActive)
        startPeriodicSaveTimer();
}

// ---- Saving --------------------------------------------------------------

void SaveLoadHandler::save(SaveOptions options)
{
    logNotAvailable(Q_FUNC_INFO);
}

void SaveLoadHandler::save(QString path, SaveOptions options)
{
    logNotAvailable(Q_FUNC_INFO);
}

void SaveLoadHandler::saveAs()
{
    logNotAvailable(Q_FUNC_INFO);
}

void SaveLoadHandler::periodicSave()
{
    logNotAvailable(Q_FUNC_INFO);
}

qint64 SaveLoadHandler::getLoadOpDuration(QDateTime start, QString path, QString operation)
{
    return -1;
}

void SaveLoadHandler::displayErrorMessage(Error error)
{
    // Logged until errors are shown, so that none is lost.
    ::ovassert::logFunctionName("displayErrorMessage");
    qWarning().nospace().noquote() << error.errorString();
}

void SaveLoadHandler::handleChecksumLoadedBeforeSave(QString storedChecksum, QString computedChecksum, LoadJob* job)
{
}

// ---- Loading and the unsaved-changes question ------------------------------

void SaveLoadHandler::load()
{
    logNotAvailable(Q_FUNC_INFO);
}

void SaveLoadHandler::load(QString path, LoadOptions options)
{
    logNotAvailable(Q_FUNC_INFO);
}

bool SaveLoadHandler::checkForSaveBeforeOperation(QString question, std::function<void()> operation)
{
    if (silent || !hasUnsavedChanges())
        return true;
    // Without the question nothing may discard the unsaved changes.
    logNotAvailable(Q_FUNC_INFO);
    return false;
}

void SaveLoadHandler::handleChecksumLoaded(QString storedChecksum, QString computedChecksum, LoadJob* job)
{
}

// ---- Load warnings and decisions -------------------------------------------
// Until they ask, every job is left alone: the loader goes on.

void SaveLoadHandler::handleChecksumMismatch(LoadJob* job, bool isDatabase)
{
}

void SaveLoadHandler::handleBrokenItemMetadata(LoadJob* job, bool isDatabase)
{
}

void SaveLoadHandler::handleCorruptFile(const QString& message, LoadJob* job, bool isDatabase)
{
}

void SaveLoadHandler::handleNewerSave(QString version, LoadJob* job)
{
}

void SaveLoadHandler::handleNewerSaveFormat(LoadJob* job)
{
}

void SaveLoadHandler::handleOverwriteBrokenFile(LoadJob* job)
{
}

void SaveLoadHandler::handleLoadWarning(QString message)
{
    // Logged until it is shown, so that the warning is not lost.
    qWarning().noquote() << message;
}
