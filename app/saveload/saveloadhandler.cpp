#include "app/saveload/saveloadhandler.h"

#include "app/files/savefileloader.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/saveload/autosavefiles.h"
#include "app/saveload/saveloadsettings.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/store/commandsaver.h"
#include "app/store/sceneserializer.h"
#include "app/store/scenestatedata.h"
#include "app/store/scenestatesaver.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/errordialog.h"
#include "framework/core/versionutils.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QVariantHash>
#include <QWidget>

#include <algorithm>
#include <limits>

#include <sys/stat.h>

namespace {

const Error::Code commanderr = Error::_registerErrorMessage(
    "commanderr", errorMessage("Failed saving last change to memory, the following issue must be resolved before "
                               "continuing."));
const Error::Code commanderr2 = Error::_registerErrorMessage(
    "commanderr2", errorMessage("The last change failed to save to temporary storage and will not be included in "
                                "this save operation until that issue is resolved."));
const Error::Code cleanuperr = Error::_registerErrorMessage(
    "cleanuperr", errorMessage("Failed to clean up after restoring previous autosave. You may be asked to restore "
                               "this file again next time you start Mirabo until this issue is resolved."));
// Said instead of the "changed outside" question where nobody can answer it.
const Error::Code savechangederr = Error::_registerErrorMessage(
    "savechangederr", errorMessage("The file has been changed outside of Mirabo since it was opened. It was not "
                                   "overwritten."));

const Error::Code saveunreaderr = Error::_registerErrorMessage(
    "saveunreaderr", errorMessage("The file %0 could not be read, so it was not overwritten."));
// A forced open's result belongs to no file, as in the window: the damaged
// file stays for a better recovery.
const Error::Code saverecoverederr = Error::_registerErrorMessage(
    "saverecoverederr", errorMessage("The scene was recovered from the damaged file %0, which stays as it was for "
                                     "another attempt. Save the scene to another file."));

const QString SettingsGroup = QStringLiteral("General Settings");
// A periodic save that met a load or a drag tries again after this.
constexpr int RetryIntervalMs = 1000;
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

// A run without a user refuses a file that fails its integrity check in
// place of the loader, under the loader's key and message. The key is an
// array of its own: a literal could be merged with the loader's and register
// the same code twice.
const char loadIntegrityKey[] = "loadintegerr";
const Error::Code loadintegerr = Error::_registerErrorMessage(
    loadIntegrityKey, errorMessage("Failed to verify the integrity of the file to open."));

bool isSameFile(const QString& first, const QString& second)
{
    if (first.isEmpty() || second.isEmpty())
        return false;
    return QFileInfo(first).absoluteFilePath() == QFileInfo(second).absoluteFilePath();
}

// The same file also when one of the names goes through a link, or is
// another hard link of it.
bool isSameExistingFile(const QString& first, const QString& second)
{
    if (isSameFile(first, second))
        return true;
    struct stat a = {};
    struct stat b = {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
           && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    SaveLoadSettings::periodicSaveInterval().init(*periodicSaveIntervalSetting);

    periodicSaveSetting = std::make_unique<Setting>();
    connect(periodicSaveSetting.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& newValue) { setPeriodicSaving(newValue.toBool()); });
    SaveLoadSettings::periodicSave().init(*periodicSaveSetting);
    // The timer sees the starting value once, stored or not.
    if (periodicSaveSetting->isDefault())
        emit periodicSaveSetting->changed(periodicSaveSetting->get(), periodicSaveSetting->get());

    hideExternalChangeSetting = Setting::create(QStringLiteral("Hide External Change Notification"), QString(),
                                                Setting::DialogChoice, Setting::NotSensitive, SettingsGroup);
    unsavedSceneBehaviorSetting = SaveLoadSettings::unsavedSceneBehavior().create();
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

void SaveLoadHandler::keepUnread(const QStringList& paths)
{
    for (const QString& path : paths)
        keepFile(path, saveunreaderr);
}

void SaveLoadHandler::keepRecoveredSource(const QString& path)
{
    keepFile(path, saverecoverederr);
}

void SaveLoadHandler::keepFile(const QString& path, Error::Code reason)
{
    if (path.isEmpty())
        return;
    // The latest reason is the one given.
    keptFiles.removeIf([&path](const KeptFile& kept) { return kept.path == path; });
    keptFiles.append({path, reason});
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
    return unfinishedEditChanged || commandHandler.cursorId() != saveData.cursorId;
}

void SaveLoadHandler::setEditInProgress(ItemBaseCommand* edit, bool changed)
{
    // The saved flag written with the edit follows it.
    unfinishedEditChanged = edit && changed;
}

void SaveLoadHandler::writeEditInProgress(ItemBaseCommand* edit)
{
    commandSaver->saveInProgress(edit);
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
    if (saveData.path.isEmpty()) {
        saveAs();
        return;
    }
    if (!options.testFlag(SkipTargetChecks) && !QFileInfo::exists(saveData.path)) {
        saveAs();
        return;
    }
    save(saveData.path, options);
}

void SaveLoadHandler::save(QString path, SaveOptions options)
{
    emit saveStarted(path);
    sceneStateSaver->setPaused(true);

    SaveRun run;
    run.path = path;
    run.start = QDateTime::currentDateTime();
    userDecisionShown = false;

    if (lastError.isError()) {
        // Each save while the failure is unresolved wraps it once more.
        lastError.specify(commanderr2);
        displayErrorMessage(lastError);
        run.commandFailurePending = true;
    }

    stopWatcher();

    // Only the scene's own file is compared with what this instance last
    // wrote or read; another target has never been seen, and the loader
    // would fail on one that does not exist yet.
    const QString expectedChecksum =
        options.testFlag(SkipTargetChecks) || !isSameFile(path, saveData.path) ? QString() : saveData.checksum;

    const QFileInfo target(path);
    if (target.exists() && !target.isWritable()) {
        // Without a user the protection stands: the loader then refuses to
        // open the file and the save fails, the file untouched.
        if (!silent) {
            ConfirmButton overwrite(text("Overwrite"), QDialog::Accepted, ConfirmButton::Dangerous);
            ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
            ConfirmDialog dialog(parentWidget, text("Save warning"), {overwrite, cancel});
            const int result = dialog.exec(
                tr("The file you are about to overwrite is write protected. Do you want to try to overwrite it "
                   "anyway?"),
                nullptr, QDialog::Accepted);
            if (result != QDialog::Accepted) {
                endSaveAsCancelled(run);
                return;
            }
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    }

    run.job = new LoadJob;
    connect(run.job, &LoadJob::finished, this, [this, run] { handleSaveFinished(run); });

    loader.setLegacyColors({scene.getItemPlaceholderTextColor(), scene.getItemBackgroundColor()});

    if (options.testFlag(LegacyFormat)) {
        scheduleSave(run, expectedChecksum, options, QImage());
        return;
    }

    // The thumbnail's job may end after this controller: the callback must
    // not reach a deleted one.
    const QPointer<SaveLoadHandler> self(this);
    const auto thumbnailDone = [self, run, expectedChecksum, options](LoadJob* thumbnailJob, QImage image) {
        if (!self) {
            delete run.job;
            return;
        }
        if (thumbnailJob && thumbnailJob->isCanceled()) {
            // Nothing reaches the loader, so the save's own job would never
            // finish and nothing would resume what the save paused.
            self->endSaveAsCancelled(run);
            return;
        }
        self->scheduleSave(run, expectedChecksum, options, image);
    };
    exporter.exportScene(text("Rendering thumbnail"), scene.items(), thumbnailDone,
                         ImageExporter::CanvasBackground | ImageExporter::DefaultSceneColors
                             | ImageExporter::PadToSize,
                         scene.sceneRect(), QSize(256, 256), QSize(20000, 20000), false);
}

void SaveLoadHandler::scheduleSave(const SaveRun& run, const QString& expectedChecksum, SaveOptions options,
                                   const QImage& thumbnail)
{
    SceneStateData state = createSceneStateData(scene);
    state.thumbnail = thumbnail;
    const SaveFileLoader::SaveOptions loaderOptions =
        options.testFlag(LegacyFormat) ? SaveFileLoader::LegacyFormat : SaveFileLoader::SaveOptions();
    SaveFileLoader* target = &loader;
    const QString path = run.path;
    LoadJob* job = run.job;
    const auto kept = std::find_if(keptFiles.cbegin(), keptFiles.cend(),
                                   [&path](const KeptFile& file) { return isSameExistingFile(file.path, path); });
    if (kept != keptFiles.cend()) {
        // Through the loader as every save, so that the run waits for it and
        // learns of its failure.
        const Error refusal(kept->reason, {path});
        scheduler.scheduleLoad(target, [target, job, refusal] { target->refuseSave(job, refusal); });
        return;
    }
    // The old format is written from the items themselves, which the user
    // may change while the save runs: what it needs is taken now, here.
    std::shared_ptr<const SaveFileLoader::LegacyItems> legacyItems;
    if (options.testFlag(LegacyFormat) || (!expectedChecksum.isEmpty() && SaveFileLoader::isLegacySceneFile(path)))
        legacyItems = loader.takeLegacyItems(state.topLevelItems);
    scheduler.scheduleLoad(target, [target, path, expectedChecksum, state, job, loaderOptions, legacyItems] {
        target->save(path, expectedChecksum, state, job, loaderOptions, legacyItems);
    });
}

void SaveLoadHandler::endSaveAsCancelled(const SaveRun& run)
{
    SaveRun cancelled = run;
    std::unique_ptr<LoadJob> job(run.job ? run.job : new LoadJob);
    cancelled.job = job.get();
    cancelJob(cancelled.job);
    handleSaveFinished(cancelled);
}

void SaveLoadHandler::handleSaveFinished(const SaveRun& run)
{
    const qint64 duration = getLoadOpDuration(run.start, run.path, QStringLiteral("Saving"));
    // Read before any dialog: the window may delete the job meanwhile.
    const QList<Error> errors = run.job->errors;
    const bool canceled = run.job->isCanceled();
    const bool success = !canceled && errors.isEmpty();

    if (success) {
        // A change that never reached the store is not in the file: the
        // scene must still count as changed, or closing would lose it.
        saveData.cursorId = run.commandFailurePending ? QUuid::createUuid() : commandHandler.cursorId();
        setSavePath(run.path);
    } else if (!canceled) {
        displayErrorMessage(errors.first());
    }

    sceneStateSaver->setPaused(false);
    emit saveFinished(run.path, duration, success);

    if (success && !queuedOperations.isEmpty()) {
        std::function<void()> operation = queuedOperations.takeFirst();
        QMetaObject::invokeMethod(this, [operation] { operation(); }, Qt::QueuedConnection);
    }
    queuedOperations.clear();

    restartPeriodicSaveTimer();
    periodicSaveRunning = false;
    startWatcher();
}

void SaveLoadHandler::saveAsAfterJob(LoadJob* job)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(job, &LoadJob::finished, this, [this, connection] {
        disconnect(*connection);
        QMetaObject::invokeMethod(this, [this] { saveAs(); }, Qt::QueuedConnection);
    });
}

void SaveLoadHandler::saveAs()
{
    const QString sceneFilter = tr("Mirabo scene") + QStringLiteral(" (*.mrb)");
    const QString legacyName = tr("Legacy Mirabo scene");
    const QString legacyFilter = legacyName + QStringLiteral(" (*.mrb)");
    const QString suggested =
        saveData.path.isEmpty() ? QStringLiteral("NewScene.mrb") : QFileInfo(saveData.path).fileName();

    const QList<QString> paths =
        platformHandler.browse(QFileDialog::AnyFile, tr("Save scene"), QFileDialog::AcceptSave,
                               {sceneFilter, legacyFilter}, suggested, saveData.path,
                               PlatformHandler::GivenOrRememberedPath);
    if (paths.isEmpty() || paths.first().isEmpty()) {
        // Whatever waited for this save does not happen.
        queuedOperations.clear();
        return;
    }
    const QString path = paths.first();

    if (!platformHandler.lastSelectedNameFilter().startsWith(legacyName)) {
        save(path, SkipTargetChecks);
        return;
    }

    ConfirmButton proceed(text("Continue"), QDialog::Accepted, ConfirmButton::Normal);
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Save warning"), {proceed, cancel});
    const int result = dialog.exec(tr("Legacy save format can be opened with older versions of Mirabo but might not "
                                      "support some newer features. Are you sure you want to continue?"),
                                   hideLegacyFormatWarningSetting.get(), QDialog::Accepted);
    if (result == QDialog::Accepted)
        save(path, SaveOptions(SkipTargetChecks) | LegacyFormat);
    else
        save(path, SkipTargetChecks);
}

void SaveLoadHandler::periodicSave()
{
    if (silent || saveData.path.isEmpty() || !QFileInfo::exists(saveData.path) || !hasUnsavedChanges()) {
        // A retry that finds nothing to save goes back to the full rhythm.
        if (periodicSaveTimer->interval() == RetryIntervalMs)
            startPeriodicSaveTimer();
        return;
    }

    periodicSaveTimer->stop();
    const ActionHandler* actions = ActionHandler::instance;
    if (scheduler.isLoading() || (actions && actions->getActiveContinuousAction())) {
        // Not in the middle of a load or a drag: try again shortly.
        periodicSaveTimer->start(RetryIntervalMs);
        return;
    }
    startPeriodicSaveTimer();
    periodicSaveRunning = true;
    save();
}

qint64 SaveLoadHandler::getLoadOpDuration(QDateTime start, QString path, QString operation)
{
    const qint64 ms = start.msecsTo(QDateTime::currentDateTime());
    if (userDecisionShown) {
        qDebug().nospace().noquote() << operation << " '" << path
                                     << "', took(ms)(includes waiting for user input): " << ms;
        return -1;
    }
    qDebug().nospace().noquote() << operation << " '" << path << "', took(ms): " << ms;
    return ms;
}

void SaveLoadHandler::displayErrorMessage(Error error)
{
    if (silent) {
        ::ovassert::logFunctionName("displayErrorMessage");
        qWarning().nospace().noquote() << error.errorString();
        return;
    }
    ErrorDialog dialog(parentWidget);
    dialog.exec(error);
}

void SaveLoadHandler::handleChecksumLoadedBeforeSave(QString, QString computedChecksum, LoadJob* job)
{
    if (computedChecksum == saveData.checksum)
        return;
    if (silent) {
        // Without anyone to ask, what another instance or program wrote
        // stays: this save fails, and says why.
        if (job && !job->isCanceled())
            job->errors.append(Error(savechangederr));
        return;
    }

    userDecisionShown = true;
    actingOnBrokenSave = true;
    ConfirmButton overwrite(text("Overwrite"), QDialog::Accepted, ConfirmButton::Dangerous);
    ConfirmButton saveAsButton(text("Save as"), QDialog::Rejected, ConfirmButton::Primary);
    saveAsButton.setSlot([this, job] { saveAsAfterJob(job); });
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Save warning"), {overwrite, saveAsButton, cancel});
    const QString message = QStringLiteral("<b>%0</b><br><br>%1")
                                .arg(tr("WARNING"),
                                     tr("The file you are trying to overwrite has been changed outside of Mirabo "
                                        "since you opened it. Are you sure you want to overwrite it?"));
    if (dialog.exec(message, nullptr, QDialog::Accepted) != QDialog::Accepted)
        cancelJob(job);
    actingOnBrokenSave = false;
}

void SaveLoadHandler::cancelJob(LoadJob* job)
{
    // LoadJob::cancel sets the flag and reports it only the first time.
    if (job)
        job->cancel();
}

// ---- Loading and the unsaved-changes question ------------------------------

void SaveLoadHandler::load()
{
    platformHandler.browseScene();
}

void SaveLoadHandler::load(QString path, LoadOptions options)
{
    if (forceLoadPending) {
        options |= Recover;
        if (forceBruteForce)
            options |= BruteForce;
        forceLoadPending = false;
        forceBruteForce = false;
    }
    if (path.isEmpty())
        return;

    const bool promptSkipped = options.testFlag(Recover) || options.testFlag(RecoverDatabase);
    if (!promptSkipped
        && !checkForSaveBeforeOperation(
            tr("You still have unsaved changes in the current scene. Do you want to save before loading?"),
            [this, path, options] { load(path, options); }))
        return;

    emit loadStarted(path);
    sceneStateSaver->setPaused(true);
    const QDateTime start = QDateTime::currentDateTime();
    userDecisionShown = false;
    stopWatcher();

    auto* job = new LoadJob;
    connect(job, &LoadJob::finished, this,
            [this, path, job, options, start, promptSkipped] {
                handleLoadFinished(path, job, options, start, promptSkipped);
            });

    // The controller's options map onto the loader's bits one to one.
    SaveFileLoader::LoadOptions loaderOptions;
    if (promptSkipped)
        loaderOptions |= SaveFileLoader::Recover;
    if (options.testFlag(RestoreAutoSave))
        loaderOptions |= SaveFileLoader::RestoreAutoSave;
    // A forced open from the command line recovers as "Try to recover"
    // does, past whatever the header says: the header still tells where
    // the database's first bytes went, and its thumbnail never becomes an
    // item.
    if (options.testFlag(BruteForce))
        loaderOptions |= SaveFileLoader::IgnoreHeaderError;
    if (options.testFlag(RecoverDatabase))
        loaderOptions |= SaveFileLoader::IgnoreHeaderError;

    SaveFileLoader* target = &loader;
    scheduler.scheduleLoad(target, [target, path, job, loaderOptions] { target->load(path, job, loaderOptions); });
}

void SaveLoadHandler::handleLoadFinished(QString path, LoadJob* job, LoadOptions options, QDateTime start,
                                         bool promptSkipped)
{
    const qint64 duration = promptSkipped ? -1 : getLoadOpDuration(start, path, QStringLiteral("Loading"));
    // The window deletes the job once its loader reported the end, which a
    // dialog's event loop below may deliver: nothing reads the job after it.
    const QList<Error> errors = job->errors;
    // A refused load was stopped through its cancel flag but failed.
    const bool refused = refusedLoadJobs.remove(job);
    const bool canceled = job->isCanceled() && !refused;
    const bool success = !canceled && !refused && errors.isEmpty();
    job = nullptr;

    if (success) {
        if (options.testFlag(RestoreAutoSave) && !promptSkipped) {
            saveData.cursorId = QUuid::createUuid();
            saveData.checksum = loader.getLastLoadChecksum();
            Error error = removeAutoSaveFiles(path);
            if (error.isError()) {
                error.specify(cleanuperr);
                displayErrorMessage(error);
            }
        } else if (promptSkipped) {
            // Recovered content is not the file's: it counts as changed and
            // belongs to no file, so that a save asks where to write it and
            // the damaged file stays as it was.
            saveData.cursorId = QUuid::createUuid();
            saveData.checksum.clear();
        } else {
            saveData.checksum = pendingChecksum;
        }
        setSavePath(promptSkipped ? QString() : loader.getLastLoadPath());
    } else if (!canceled && !errors.isEmpty()) {
        displayErrorMessage(errors.first());
    }

    restartPeriodicSaveTimer();
    sceneStateSaver->setPaused(false);

    bool discardPartialScene = false;
    if (!success)
        discardPartialScene = errors.isEmpty() || errors.first().type() != Error::InvalidCache;
    emit loadFinished(path, duration, success, discardPartialScene);

    startWatcher();

    if (pendingReloadOptions != 0) {
        const LoadOptions reload(pendingReloadOptions);
        QMetaObject::invokeMethod(this, [this, path, reload] { load(path, reload); }, Qt::QueuedConnection);
        pendingReloadOptions = 0;
    }
}

bool SaveLoadHandler::checkForSaveBeforeOperation(QString question, std::function<void()> operation)
{
    if (silent)
        return true;
    if (!hasUnsavedChanges())
        return true;

    ConfirmButton saveButton(text("Save"), QDialog::Rejected, ConfirmButton::Primary);
    saveButton.setRememberable(true);
    saveButton.setSlot([this] { saveChosen = true; });
    saveButton.setSaveWarning(
        text("Are you sure you want to automatically <b>save</b> unsaved changes when you close a scene?"),
        {ConfirmButton(text("Yes, always save"), QDialog::Accepted, ConfirmButton::Primary),
         ConfirmButton(text("No, always ask"), QDialog::Rejected, ConfirmButton::Normal)});
    ConfirmButton discard(text("Discard"), QDialog::Accepted, ConfirmButton::Dangerous);
    discard.setRememberable(true);
    discard.setSaveWarning(
        text("Are you sure you want to automatically <b>discard</b> unsaved changes when you close a scene?"),
        {ConfirmButton(text("Yes, always discard"), QDialog::Accepted, ConfirmButton::Primary),
         ConfirmButton(text("No, always ask"), QDialog::Rejected, ConfirmButton::Normal)});
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);

    ConfirmDialog dialog(parentWidget, text("Unsaved warning"), {saveButton, discard, cancel});
    // A scene without a file is never saved without the user: "Save" would
    // have to ask for a path anyway.
    if (saveData.path.isEmpty() && unsavedSceneBehaviorSetting->get<UnsavedSceneBehavior>() == Save)
        dialog.setIgnoreDontShowAgain(true);

    saveChosen = false;
    const int result = dialog.exec(question, unsavedSceneBehaviorSetting.get(), QDialog::Accepted);
    if (result != QDialog::Rejected)
        return true;
    if (saveChosen) {
        saveChosen = false;
        queuedOperations.append(std::move(operation));
        save();
        return false;
    }
    return false;
}

void SaveLoadHandler::handleChecksumLoaded(QString, QString computedChecksum, LoadJob*)
{
    pendingChecksum = computedChecksum;
}

// ---- Load warnings and decisions -------------------------------------------

void SaveLoadHandler::handleChecksumMismatch(LoadJob* job, bool isDatabase)
{
    if (silent) {
        // Nobody can decide whether to open a file that may crash the
        // program or to recover what it holds: it is not opened, and the
        // run goes on. The load's end logs it, as every error of a run
        // without a user.
        job->errors.append(Error(loadintegerr, {loader.getLastLoadPath()}));
        refusedLoadJobs.insert(job);
        cancelJob(job);
        return;
    }

    if (isDatabase) {
        handleCorruptFile(QStringLiteral("<b>%0</b><br><br>%1<br><br>%2")
                              .arg(tr("WARNING"),
                                   tr("The file you are trying to open might be corrupt (incorrect signature)."),
                                   tr("Mirabo can attempt to recover as much data as possible, do you want to "
                                      "continue?")),
                          job, true);
        return;
    }

    userDecisionShown = true;
    actingOnBrokenSave = true;
    ConfirmButton recover(text("Try to recover"), QDialog::Rejected, ConfirmButton::Primary);
    recover.setSlot([this] { pendingReloadOptions = Recover; });
    ConfirmButton openAnyway(text("Open anyway (unstable)"), QDialog::Accepted, ConfirmButton::Dangerous);
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Load error"), {recover, openAnyway, cancel});
    const QString message =
        QStringLiteral("<b>%0</b><br><br>%1<br><br><b>%2</b> - %3<br><br><b>%4</b> %5 - %6")
            .arg(tr("WARNING"),
                 tr("The file you are trying to open might be corrupt (incorrect signature).") + QLatin1Char(' ')
                     + tr("What would you like to do?"),
                 tr("Try to recover"),
                 tr("Attempt to recover the image data by force loading only the images(notes and image positions "
                    "will be lost)."),
                 tr("Open anyway"), tr("(not recommended)"),
                 tr("Might make Mirabo unstable, cause a crash or create a corrupt save file."));
    if (dialog.exec(message, nullptr, QDialog::Accepted) != QDialog::Accepted)
        cancelJob(job);
    actingOnBrokenSave = false;
}

void SaveLoadHandler::handleBrokenItemMetadata(LoadJob* job, bool isDatabase)
{
    handleCorruptFile(QStringLiteral("<b>%0</b><br><br>%1<br><br>%2")
                          .arg(tr("WARNING"), tr("The file you are trying to open might be corrupt."),
                               tr("Mirabo can attempt to recover as much data as possible, do you want to "
                                  "continue?")),
                      job, isDatabase);
}

void SaveLoadHandler::handleCorruptFile(const QString& message, LoadJob* job, bool isDatabase)
{
    if (silent)
        return;

    userDecisionShown = true;
    actingOnBrokenSave = true;
    ConfirmButton recover(text("Try to recover"), QDialog::Rejected, ConfirmButton::Primary);
    recover.setSlot([this, isDatabase] { pendingReloadOptions = isDatabase ? RecoverDatabase : Recover; });
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Load error"), {recover, cancel});
    if (dialog.exec(message, nullptr, QDialog::Accepted) != QDialog::Accepted)
        cancelJob(job);
    actingOnBrokenSave = false;
}

void SaveLoadHandler::handleNewerSave(QString version, LoadJob* job)
{
    const int lastDot = version.lastIndexOf(QLatin1Char('.'));
    const QString compared = version.left(lastDot + 1) + QLatin1Char('0');
    if (silent)
        return;
    // Files of any 2.0.x release are overwritten without asking.
    if (compareVersions(compared, QStringLiteral("2.0.0")) <= 0)
        return;

    // The version comes from the file: it must not be read as markup.
    confirmOverwrite(job, tr("You are about to overwrite a file saved with a newer version of Mirabo (%0). This "
                             "will discard any uses of new features in this scene, are you sure you want to "
                             "overwrite it?")
                              .replace(QStringLiteral("%0"), version.toHtmlEscaped()));
}

void SaveLoadHandler::confirmOverwrite(LoadJob* job, const QString& warning)
{
    userDecisionShown = true;
    ConfirmButton overwrite(text("Overwrite"), QDialog::Accepted, ConfirmButton::Dangerous);
    ConfirmButton saveAsButton(text("Save as"), QDialog::Rejected, ConfirmButton::Primary);
    saveAsButton.setSlot([this, job] { saveAsAfterJob(job); });
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Save warning"), {overwrite, saveAsButton, cancel});
    const QString message = QStringLiteral("<b>%0</b><br><br>%1").arg(tr("WARNING"), warning);
    if (dialog.exec(message, nullptr, QDialog::Accepted) != QDialog::Accepted)
        cancelJob(job);
}

void SaveLoadHandler::handleNewerSaveFormat(LoadJob* job)
{
    if (silent)
        return;

    userDecisionShown = true;
    bool convert = false;
    ConfirmButton keep(text("Keep old format"), QDialog::Accepted, ConfirmButton::Dangerous);
    ConfirmButton convertButton(text("Convert to new format"), QDialog::Accepted, ConfirmButton::Primary);
    convertButton.setSlot([&convert] { convert = true; });
    ConfirmButton cancel(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Legacy save format"), {keep, convertButton, cancel});
    dialog.setDialogId(saveData.path);
    dialog.setDontShowAgainLabel(tr("Remember my choice for this file"));
    const QString message =
        QStringLiteral("%0<br><br>%1<ul style=\"margin:0\">    <li>%2</li>    <li>%3</li>    <li>%4</li></ul><br>%5")
            .arg(tr("This file was saved in an older version of Mirabo."), tr("Convert to the new file format for:"),
                 tr("Faster saving and loading"), tr("Less disk space usage"),
                 tr("Original image file formats are kept (instead of png conversion)"),
                 tr("Once converted, this scene can no longer be opened in older versions of Mirabo."));
    if (dialog.exec(message, overwriteOldFormatSetting.get(), QDialog::Accepted) == QDialog::Accepted)
        loader.setOverwriteOldFormat(convert);
    else
        cancelJob(job);
}

void SaveLoadHandler::handleOverwriteBrokenFile(LoadJob* job)
{
    if (silent)
        return;

    actingOnBrokenSave = true;
    confirmOverwrite(job, tr("The file you are trying to overwrite has been changed outside of Mirabo since you "
                             "opened it and is no longer recognized as a Mirabo scene. Are you sure you want "
                             "to overwrite it?"));
    actingOnBrokenSave = false;
}

void SaveLoadHandler::handleLoadWarning(QString message)
{
    if (silent)
        return;
    ConfirmButton ok(text("OK"), QDialog::Accepted, ConfirmButton::Normal);
    ConfirmDialog dialog(parentWidget, text("Open warning"), {ok});
    // The loader's text may quote the file: shown as plain text.
    dialog.exec(message.toHtmlEscaped(), nullptr, QDialog::Accepted);
}
