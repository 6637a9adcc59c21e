#pragma once

#include "app/store/unsavedchangesinterface.h"
#include "framework/core/error.h"

#include <QDateTime>
#include <QFlags>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

class CommandHandler;
class CommandSaver;
class GraphicsScene;
class ItemBaseCommand;
class QImage;
class ImageExporter;
class LoadJob;
class LoadScheduler;
class PlatformHandler;
class QFileSystemWatcher;
class QTimer;
class QWidget;
class SaveFileLoader;
class SceneSerializer;
class SceneStateSaver;
class SceneStateViewInterface;
class Setting;
class ToastHandler;

// Stands between the user and the scene-file loader: it owns every decision
// a save or a load needs from the user, keeps track of whether the open scene
// differs from its file, saves periodically when allowed and watches the
// scene file for changes made by other programs. It also owns the two objects
// that mirror the scene into the autosave store.
//
// Lives on the GUI thread. The loader runs on the loader thread and asks its
// questions through blocking queued connections, so the loader thread waits
// while a question is open here; none of them may be emitted from the GUI
// thread.
class SaveLoadHandler : public QObject, public UnsavedChangesInterface
{
    Q_OBJECT

public:
    // The remembered answer of the unsaved-changes question; the names are
    // the texts of the question's buttons, so a setting converts to and from
    // them.
    enum UnsavedSceneBehavior {
        Prompt = 0,
        Discard = 1,
        Save = 2,
    };
    Q_ENUM(UnsavedSceneBehavior)

    enum LoadOption {
        // Load without asking about unsaved changes, salvaging what can be read.
        Recover = 1,
        // The same for a file in the database format.
        RecoverDatabase = 2,
        // Another instance's autosave copy: deleted once loaded.
        RestoreAutoSave = 4,
        BruteForce = 8,
    };
    Q_DECLARE_FLAGS(LoadOptions, LoadOption)

    enum SaveOption {
        // Write without comparing the target with what was last saved or loaded.
        SkipTargetChecks = 1,
        LegacyFormat = 2,
    };
    Q_DECLARE_FLAGS(SaveOptions, SaveOption)

    // The scene file that the open scene belongs to.
    struct SaveData
    {
        // Empty for a scene that was never saved or loaded.
        QString path;
        // The undo position at which the scene last equalled its file. A
        // fresh random id marks the scene as changed without touching the
        // undo stack.
        QUuid cursorId;
        // Of the file as this instance last wrote or read it.
        QString checksum;
    };

    // The view is only handed on to the scene-state saver.
    SaveLoadHandler(QWidget* parent, SaveFileLoader& loader, CommandHandler& commandHandler, LoadScheduler& scheduler,
                    SceneStateViewInterface& view, GraphicsScene& scene, PlatformHandler& platformHandler,
                    SceneSerializer& serializer, ToastHandler& toastHandler, ImageExporter& exporter);
    ~SaveLoadHandler() override;

    // Without dialogs: for command-line commands and relinking.
    void setSilent(bool silent);
    // The next load(path, options) recovers by brute force.
    void forceLoadNext();
    // Files that a run of command-line commands failed to load, or could not
    // read at all: no later save of the run writes over them (it fails and
    // says why), so a script that opens and saves again never replaces a
    // file it could not read with what happened to be open.
    void keepUnread(const QStringList& paths);
    // The damaged file a forced open of such a run recovered from: no save of
    // the run writes over it either.
    void keepRecoveredSource(const QString& path);
    // True only while a save started by the periodic timer runs.
    bool periodicSavingEnabled() const;
    bool isActingOnBrokenSave() const;
    // Also true while an edit in progress (a note being edited) differs from
    // where it began, before it reaches the undo history.
    bool hasUnsavedChanges() const override;
    // An edit in progress counts as unsaved while `changed`. Null once the
    // edit has ended.
    void setEditInProgress(ItemBaseCommand* edit, bool changed);
    // Writes what an edit in progress holds now to the store.
    void writeEditInProgress(ItemBaseCommand* edit);

    // Emits savePathChanged also when the path did not change.
    void setSavePath(QString path);
    void startWatcher();
    void stopWatcher();
    // Only while the timer runs: starts it again with the current interval.
    void restartPeriodicSaveTimer();
    void setPeriodicSaving(bool on);
    void queueLoadOperationAndSave(std::function<void()> operation);

    // Saving.
    void save(SaveOptions options = {});
    void save(QString path, SaveOptions options = {});
    void saveAs();
    void periodicSave();
    qint64 getLoadOpDuration(QDateTime start, QString path, QString operation);
    void displayErrorMessage(Error error);

    // Loading and the unsaved-changes question.
    void load();
    void load(QString path, LoadOptions options = {});
    // True: go ahead now. False: do not (cancelled, or queued behind a save).
    bool checkForSaveBeforeOperation(QString question, std::function<void()> operation);

public slots:
    // The window emptied the scene: forget the scene file.
    void clear();

signals:
    void savePathChanged(QString path);
    void saveStarted(QString path);
    void saveFinished(QString path, qint64 duration, bool success);
    void saveFailed();
    void saveFailureResolved();
    void loadStarted(QString path);
    void loadFinished(QString path, qint64 duration, bool success, bool discardPartialScene);

private:
    // Answers to the loader. The blocking ones run while the loader thread
    // waits and decide through the job's cancel flag or
    // SaveFileLoader::setOverwriteOldFormat before they return.
    void handleChecksumLoaded(QString storedChecksum, QString computedChecksum, LoadJob* job);
    void handleChecksumLoadedBeforeSave(QString storedChecksum, QString computedChecksum, LoadJob* job);
    void handleChecksumMismatch(LoadJob* job, bool isDatabase);
    void handleBrokenItemMetadata(LoadJob* job, bool isDatabase);
    void handleCorruptFile(const QString& message, LoadJob* job, bool isDatabase);
    void handleNewerSave(QString version, LoadJob* job);
    void handleNewerSaveFormat(LoadJob* job);
    void handleOverwriteBrokenFile(LoadJob* job);
    // Asks whether to overwrite the file the job saves to, with the warning
    // (HTML) under a "WARNING" title; "Save as" saves elsewhere after the job,
    // anything but "Overwrite" cancels the job.
    void confirmOverwrite(LoadJob* job, const QString& warning);
    void handleLoadWarning(QString message);

    void handleCommandSaveFailed(Error error);
    bool retryFailedCommand();
    void handleFileChanged(const QString& path);
    void startPeriodicSaveTimer();

    // One save from its start to its end, as the finished handler needs it.
    struct SaveRun
    {
        QString path;
        LoadJob* job = nullptr;
        QDateTime start;
        // A change had failed to reach the store when the save began, so the
        // file lacks it.
        bool commandFailurePending = false;
    };
    // Writes the scene state and hands the save to the loader thread.
    void scheduleSave(const SaveRun& run, const QString& expectedChecksum, SaveOptions options, const QImage& thumbnail);
    void handleSaveFinished(const SaveRun& run);
    // Ends a save that never reached the loader as a cancelled save.
    void endSaveAsCancelled(const SaveRun& run);
    // Opens the save-as dialog once the job's cancelled save has finished.
    void saveAsAfterJob(LoadJob* job);
    void handleLoadFinished(QString path, LoadJob* job, LoadOptions options, QDateTime start, bool promptSkipped);
    static void cancelJob(LoadJob* job);

    QWidget* parentWidget;
    SaveFileLoader& loader;
    CommandHandler& commandHandler;
    LoadScheduler& scheduler;
    GraphicsScene& scene;
    PlatformHandler& platformHandler;
    ToastHandler& toastHandler;
    ImageExporter& exporter;

    QFileSystemWatcher* fileWatcher = nullptr;
    SceneStateSaver* sceneStateSaver = nullptr;
    CommandSaver* commandSaver = nullptr;
    SaveData saveData;
    bool periodicSaveRunning = false;
    QTimer* periodicSaveTimer = nullptr;
    bool silent = false;
    bool actingOnBrokenSave = false;
    bool forceLoadPending = false;
    bool forceBruteForce = false;
    bool saveChosen = false;
    bool userDecisionShown = false;
    // An edit in progress differs from where it began.
    bool unfinishedEditChanged = false;
    // The last failure of the command saver that is not resolved yet.
    Error lastError;
    // Run one by one after a successful save.
    QList<std::function<void()>> queuedOperations;
    // Reported while a load runs; taken over when it succeeds.
    QString pendingChecksum;
    // A second load of the same file once the current one has finished.
    int pendingReloadOptions = 0;
    // Loads that were stopped without a user to ask: they end as failures,
    // not as cancellations.
    QSet<LoadJob*> refusedLoadJobs;
    // Given to keepUnread and keepRecoveredSource, with the error a save to
    // them fails with.
    struct KeptFile
    {
        QString path;
        Error::Code reason;
    };
    void keepFile(const QString& path, Error::Code reason);
    QList<KeptFile> keptFiles;

    std::unique_ptr<Setting> periodicSaveSetting;
    std::unique_ptr<Setting> periodicSaveIntervalSetting;
    std::unique_ptr<Setting> hideExternalChangeSetting;
    std::unique_ptr<Setting> unsavedSceneBehaviorSetting;
    std::unique_ptr<Setting> hideLegacyFormatWarningSetting;
    std::unique_ptr<Setting> overwriteOldFormatSetting;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SaveLoadHandler::LoadOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(SaveLoadHandler::SaveOptions)
