#pragma once

#include "app/images/resourcehandle.h"
#include "app/loaders/loadscheduler.h"
#include "app/scene/bigrational.h"
#include "app/services/autoupdater.h"
#include "app/startup/applicationwindow.h"
#include "app/store/scenestatedata.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/menuutils.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class Action;
class ActionState;
class AnalyticsHandler;
class AutoSaveRecoveryDialog;
class BaseLoader;
class CommandHandler;
class SceneCommandFactory;
class CommandLineExecutor;
class CommandPalette;
class CopyPasteHandler;
class ItemHandover;
class CustomizeSettings;
class ContextMenu;
class GraphicsImageItem;
class GraphicsItem;
class GraphicsItemTreeView;
class GraphicsScene;
class GraphicsView;
class ImageCache;
class ImageExporter;
class ImageLoader;
class KeyBinder;
class LoadJob;
class LocalServer;
class LoggingHandler;
class MainToolbar;
class MovieCache;
class OverlayLayoutHandler;
class PlatformHandler;
class ProgressEntry;
class ProgressWidget;
class QCommandLineParser;
class QMenuBar;
class QPushButton;
class QSplitter;
class QThreadPool;
class RelinkDialog;
class Relinker;
class ResourceLoader;
class SaveFileLoader;
class SaveLoadHandler;
class SceneSerializerSqlite;
class SceneStatusIcon;
class Setting;
class SlideshowControls;
class TitleBarHandler;
class ToastHandler;
struct LoadSource;

// The program's one top-level window and the owner of every scene service.
//
// Its set-up creates the scene store, the scene, the canvas, the caches and
// the five loaders in a fixed order and wires them together; its constructor
// then acts on the command line. Every bulk read or write of the scene runs
// on the loader thread through scheduleLoad: a job's start reaches the window
// through a blocking connection, so that the job's hook and cancel handler
// exist before it produces anything, its items change thread on the loader
// thread and are added here as they arrive, and its end places them as one
// undo step.
class MainWindow : public QWidget, public LoadScheduler, public ApplicationWindow
{
    Q_OBJECT

public:
    enum PerformanceMode { NoCache = 0, OnDisk = 1, InMemory = 2, InMemoryNoMips = 3 };
    Q_ENUM(PerformanceMode)
    enum CopyBackgroundMode { NoBackground = 0, AlwaysBackground = 1, BackgroundIfMultiselect = 2 };
    Q_ENUM(CopyBackgroundMode)
    enum WindowMode { Normal = 0, MouseTransparent = 1, Overlay = 2, MouseTransparentOverlay = 3, LastMode = 4 };
    Q_ENUM(WindowMode)
    // Silent runs ask nothing and log no shown error; NoProgress jobs get no
    // progress row (and so cannot be cancelled from it).
    enum LoadModeFlag { NoProgress = 1, Silent = 2 };
    Q_DECLARE_FLAGS(LoadMode, LoadModeFlag)

    MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& log);
    ~MainWindow() override;

    QString currentSaveFile() const override;
    QWidget* windowWidget() override { return this; }
    void setLoadMode(LoadMode flags);
    LoadMode getLoadMode() const { return loadMode; }

    // ---- Load pipeline ---------------------------------------------------
    void scheduleLoad(BaseLoader* loader, std::function<void()> function) override;
    bool isLoading() const override;
    // Cancels every job that has a progress row and returns once the last
    // running job has ended; events are served meanwhile.
    void cancelLoadersAndWait();

    // ---- Placing loaded items ----------------------------------------------
    void insertGeneratedImages(bool pack, QList<GraphicsItem*> items, QList<GraphicsItem*> previousSelection);

    // ---- Entry points ------------------------------------------------------
    void handleDrop(LoadSource& source);
    void copy();
    void cut();
    void paste(const QPointF& globalPos);
    // Pastes at the cursor; the items then go under `parent`, with order
    // values between `begin` and `end` (-1: after `begin`, no upper bound).
    void positionedPaste(GraphicsItem* parent, const BigRational& begin, const BigRational& end);

    // ---- Locks ---------------------------------------------------------------
    // Whether the scene may be edited now; tells the user why not.
    bool allowSceneEdits();
    // Files from outside wait in queuedOpenRequests while the canvas is
    // locked for a load, a failed save or relinking.
    bool keepsOpenRequestsUntilFree() const;
    void updateSceneLockState();

    // For the commands, the tests and the services that reach the window.
    GraphicsScene* getScene() const { return scene; }
    GraphicsView* getView() const { return view; }
    CommandHandler* getCommandHandler() const { return commandHandler; }
    ImageLoader* getImageLoader() const { return imageLoader; }
    SaveFileLoader* getSaveFileLoader() const { return saveFileLoader; }
    CopyPasteHandler* getCopyPasteHandler() const { return copyPasteHandler; }
    ImageExporter* getImageExporter() const { return imageExporter; }
    Relinker* getRelinker() const { return relinker; }
    SaveLoadHandler* getSaveLoadHandler() const { return saveLoadHandler; }
    SceneSerializerSqlite* getSerializer() const { return serializer; }
    ProgressWidget* getProgressWidget() const { return progressWidget; }
    AnalyticsHandler* getAnalyticsHandler() const { return analyticsHandler; }
    ToastHandler* getToastHandler() const { return toastHandler; }
    MainFrame* getFrame() { return &frame; }
    QThread* getLoaderThread() { return &loaderThread; }
    CommandLineExecutor* getCommandLineExecutor() const { return commandLineExecutor; }

signals:
    void loadRequested();
    void cancelAllLoadJobs();
    void loaderDone();

public slots:
    void startNewInstance(QString applicationPath, QList<QString> extraArgs, bool deElevate);
    void clearScene();
    void forceClear();
    void loadImages();
    void loadPhotos();
    void loadCameraPhotos();
    void loadImage(LoadSource& loadSource);
    QString handleOpenFileRequest(QList<QUrl> files) override;
    QString openFilesRefusal() override;
    void loadImageFromClipboard(QPointF pos);
    void loadImageFromClipboard();
    bool tryClose();
    void undo();
    void redo();
    void hardExit(int exitCode);
    // The program is asked to stop (a logout, `kill`, Ctrl+C in the
    // terminal). Unsaved changes are merged into the autosave at once and the
    // process ends at once, leaving the autosave and the lock as a crash
    // would, so that the next start offers the scene back. Without unsaved
    // changes the window closes as it normally does.
    void stopOnSignal() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Answers to the loaders (see setupUi for the connection types).
    void loaderStarted(QString title, LoadJob* job);
    void setProgressRange(int min, int max, LoadJob* job);
    void setProgress(int value, LoadJob* job);
    void setProgressMessage(QString text, bool animate, LoadJob* job);
    // Runs on the loader thread.
    void itemGenerated(GraphicsItem* item, LoadJob* job);
    void handleImageLoaded(GraphicsImageItem* item, ResourceHandle handle, LoadJob* job);
    void sceneStateLoaded(SceneStateData state);
    void loaderFinished(LoadJob* job);

private:
    void setupUi();
    // Centres a window that has no stored place in the available area, and
    // steps it aside from the windows of other running instances.
    void placeWindow(const QRect& available);
    // The six commands scripts run with the option "command".
    void registerCommandLineCommands();
    // Writes the requested dumps; true when one was asked for.
    bool writeDumps(QCommandLineParser& parser);
    // Offers the autosaves of earlier runs; false when start-up is to end.
    bool runRecoveryStep(const QStringList& positional, const QString& applicationPath);
    // Queues the load of an autosave of a dead instance into this window.
    void queueRestoreLoad();
    // Why a path given to restore is refused; empty when it is an autosave
    // of an instance that is gone.
    QString restoreRefusal(const QString& path) const;
    void askForConsent();
    // An item the loader thread handed over enters the scene.
    void placeGeneratedItem(GraphicsItem* item, LoadJob* job);
    void registerLoader(BaseLoader* loader);
    // The per-job hooks of the loaders that place items.
    void connectImageLoaderJob(LoadJob* job);
    void connectCopyPasteJob(LoadJob* job);
    QList<GraphicsItem*> selectionToAnnotate() const;
    void connectSaveFileJob(LoadJob* job);
    void cancelJob(LoadJob* job);
    // Shows the progress display once its delay ran out, unless the window
    // cannot show it now.
    void progressDelayElapsed();
    // Title, label, tooltip and "Loaded Scene" from the scene's path.
    void rebuildTitle();
    QPointF viewportCenter() const;
    // Later services called at their place in the set-up.
    void migrateColors();
    void adjustRecentFiles(const QString& path);
    void trackLoadOperationMetric(const QString& name, qint64 milliseconds);
    // Reloads the images whose load failed for a reason that may pass.
    void retryLoadingLockedImages();
    // The files of the scene's images that are embedded because they lie in
    // the temporary folder, whatever "Embed Local Files" says.
    QStringList embeddedTemporaryFiles() const;
    // Asks for one new file for all the items and relinks them to it; false
    // when no file was chosen.
    bool relinkMissingImage(QList<GraphicsImageItem*> items);
    // One undo step for everything relinked since the last one.
    void createRelinkUndoAction();
    void handleRunningOutOfMemory();
    // Writes what is unsaved to the autosave and ends the process without
    // teardown, so that the next start offers the scene back.
    [[noreturn]] void keepChangesAndExit();
    // Ends the open question and looks again shortly, as the nested event
    // loops unwind; gives up on them after about half a minute.
    void retryStopAfterOpenQuestion();
    // Ends the innermost open question (or menu) as cancelled.
    void endOpenQuestion();

    bool colorMigrationScheduled = false;
    LocalServer& localServer;
    QThreadPool& threadPool;
    SceneSerializerSqlite* serializer = nullptr;
    ActionState* loadingState = nullptr;
    MainFrame frame;
    TitleBarHandler* titleBarHandler = nullptr;
    ImageCache* imageCache = nullptr;
    MovieCache* movieCache = nullptr;
    ResourceLoader* resourceLoader = nullptr;
    bool manualUpdateCheck = false;
    AutoSaveRecoveryDialog* recoveryDialog = nullptr;
    QString restorePath;
    ToastHandler* toastHandler = nullptr;
    ImageLoader* imageLoader = nullptr;
    CommandLineExecutor* commandLineExecutor = nullptr;
    OverlayLayoutHandler* overlayLayoutHandler = nullptr;
    SlideshowControls* slideshowControls = nullptr;
    GraphicsView* view = nullptr;
    GraphicsScene* scene = nullptr;
    Action* overlayAction = nullptr;
    std::unique_ptr<Action> loadMostRecentAction;
    ContextMenu* mainMenu = nullptr;
    QPointF lastCanvasMousePos;
    std::unique_ptr<AutoUpdater> updater;
    AutoUpdater::UpdateMessage pendingUpdateMessage;
    QString versionUrl;
    QString restartProgram;
    QList<QString> restartArgs;
    QList<Action*> recentFileActions;
    SaveFileLoader* saveFileLoader = nullptr;
    CopyPasteHandler* copyPasteHandler = nullptr;
    ImageExporter* imageExporter = nullptr;
    CommandHandler* commandHandler = nullptr;
    // The scene's own edits (adds, grouping); made before the scene, which
    // asks for them on user actions only, never while it is torn down.
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    QString sceneName;
    QString currentSavePath;
    PlatformHandler* platformHandler = nullptr;
    ActionState* overlayedState = nullptr;
    bool overlayOnShow = false;
    bool maskUpdateQueued = false;
    QThread loaderThread;
    LoadMode loadMode;
    int runningLoadCount = 0;
    BaseLoader* lastScheduledLoader = nullptr;
    QHash<BaseLoader*, std::function<void(LoadJob*)>> jobHooks;
    QHash<LoadJob*, QList<GraphicsItem*>> generatedItems;
    // Takes the loaders' items over to this thread.
    std::unique_ptr<ItemHandover> itemHandover;
    QHash<LoadJob*, QList<GraphicsItem*>> partialItems;
    ProgressWidget* progressWidget = nullptr;
    QTimer progressTimer;
    QHash<LoadJob*, ProgressEntry*> progressEntries;
    bool clearStoreOnClear = true;
    SaveLoadHandler* saveLoadHandler = nullptr;
    Relinker* relinker = nullptr;
    SceneStatusIcon* sceneStatusIcon = nullptr;
    MainToolbar* mainToolbar = nullptr;
    KeyBinder* keyBinder = nullptr;
    // Made when first opened (getCommandPalette): a start that never
    // searches the commands does not build its window.
    CommandPalette* commandPalette = nullptr;
    AnalyticsHandler* analyticsHandler = nullptr;
    LoggingHandler& loggingHandler;

    // ---- Set-up and start-up (members only the window's set-up and start-up use) -
    QSplitter* splitter = nullptr;
    QTimer* hierarchyWidthTimer = nullptr;
    bool hierarchyShown = false;
    bool updateMode = false;
    // The scene's folder; empty while the scene was never saved or opened.
    QString sceneFolder;
    // A pending save failure keeps the canvas locked until it is resolved.
    bool saveFailurePending = false;
    // A scene-file load asked for a clear; its end may clear again.
    bool clearRequested = false;
    // Command-line commands run: nobody answers a question or reads an
    // error dialog until they are done.
    bool unattended = false;
    // Files handed over while the window was busy; opened once the canvas
    // is free again.
    QList<QUrl> queuedOpenRequests;
    void openQueuedFiles();
    // A stop signal came: the questions ended for it were not answered.
    bool stopRequested = false;
    // What the program ends with after a stop signal: a run of command-line
    // commands that the signal cut short did not do what its script asked.
    int stopExitCode = 0;
    int stopAttempts = 0;
    bool trackOperationMetrics = false;
    qint64 editedNoteId = -1;
    ActionState* canUndoState = nullptr;
    ActionState* canRedoState = nullptr;
    ActionState* loadedSceneState = nullptr;

    // ---- Load pipeline, placing and entry points ------------------------------
    bool positionedInsertPending = false;
    GraphicsItem* insertParent = nullptr;
    BigRational insertBegin;
    BigRational insertEnd;
    bool ownFormatPastePending = false;
    QPointF pastePosition;
    // The items the last placement selected: a selection the program made,
    // not one a new note could be meant for.
    QSet<qint64> selectedByPlacement;
    // A paste asked for while the copy before it still makes its picture:
    // it runs, at this point, once loading is over.
    std::optional<QPointF> pasteAfterCopy;
    // The window's cancel-all request per running job. Held here, not tied to
    // the job: the job lives on the busy loader thread, where a call queued
    // to it would only run after the job had ended.
    QHash<LoadJob*, QMetaObject::Connection> cancelAllConnections;

    // ---- Application settings: files, saving, windows, adding images and input --
private:
    // Each block creates its settings in order; the window keeps every one of
    // them under its own member for its operations and the settings window.
    void setupFileSettings();
    void setupInputSettings();
    // Hands the downscale size of the three downscale settings to both
    // loaders that make images; does nothing until all three exist.
    void applyAutoDownscale();

    friend class TestFileSettings;

    // Files, saving, warnings, window mode at start-up, updates, maximizing.
    std::unique_ptr<Setting> embedLocalFiles;
    std::unique_ptr<Setting> periodicSaveInterval;
    std::unique_ptr<Setting> periodicSave;
    std::unique_ptr<Setting> unsavedSceneBehavior;
    std::unique_ptr<Setting> missingRecentFileWarning;
    std::unique_ptr<Setting> hideTransparentToMouseWarning;
    std::unique_ptr<Setting> hideOverlayModeWarning;
    std::unique_ptr<Setting> hidePasteWarning;
    std::unique_ptr<Setting> defaultWindowMode;
    std::unique_ptr<Setting> lastWindowMode;
    std::unique_ptr<Setting> checkForUpdates;
    std::unique_ptr<Setting> checkForBeta;
    std::unique_ptr<Setting> updateUrl;
    std::unique_ptr<Setting> lockWhileMaximized;
    std::unique_ptr<Setting> maximizedAboveTaskbar;
    // Adding images, canvas input and downscaling.
    std::unique_ptr<Setting> dropFocus;
    std::unique_ptr<Setting> selectNew;
    std::unique_ptr<Setting> selectNewPackMethod;
    std::unique_ptr<Setting> scaleOnResize;
    std::unique_ptr<Setting> autoLoad;
    std::unique_ptr<Setting> openFilesIn;
    std::unique_ptr<Setting> drawImageBorders;
    std::unique_ptr<Setting> wheelFunctionality;
    std::unique_ptr<Setting> invertWheel;
    std::unique_ptr<Setting> trackpadGestures;
    std::unique_ptr<Setting> selectTextOnEditingStart;
    std::unique_ptr<Setting> doubleClickImageFocus;
    std::unique_ptr<Setting> autoDownscaleMaxWidth;
    std::unique_ptr<Setting> autoDownscaleMaxHeight;
    std::unique_ptr<Setting> autoDownscale;

    // ---- Application settings: gizmo, history, performance and appearance -------
private:
    friend class TestViewSettings;

    void setupWindowSettings();
    void setupPerformanceSettings();
    // Handlers of the settings below.
    void applyPerformanceMode(const QVariant& value);
    void applyWindowBorder(bool border);
    void applyTrayMode(bool enabled);
    void handleTrayActivation(int reason);
    void handleApplicationStateChange(Qt::ApplicationState state);
    // QSystemTrayIcon::isSystemTrayAvailable, replaceable so that the tray
    // handling can be exercised where no tray exists.
    static bool (*systemTrayAvailable)();

    std::unique_ptr<Setting> transformGizmo;
    std::unique_ptr<Setting> transformGizmoDisplayMode;
    std::unique_ptr<Setting> transformGizmoHandleSize;
    std::unique_ptr<Setting> transformGizmoFadeWhenInactive;
    // The next four and the pinch settings exist in tablet mode only.
    std::unique_ptr<Setting> transformGizmoRotationMode;
    std::unique_ptr<Setting> transformGizmoLollipopHandleSize;
    std::unique_ptr<Setting> transformGizmoLollipopLength;
    std::unique_ptr<Setting> pinchDeadzoneSize;
    std::unique_ptr<Setting> pinchDeadzoneResetDelay;
    std::unique_ptr<Setting> activateSelectedImages;
    std::unique_ptr<Setting> redos;
    std::unique_ptr<Setting> alignmentPadding;
    std::unique_ptr<Setting> moveThreshold;
    std::unique_ptr<Setting> resizeBorder;
    std::unique_ptr<Setting> popupLabelEnabled;
    std::unique_ptr<Setting> sceneStatusIconPlacement;
    std::unique_ptr<Setting> performanceMode;
    std::unique_ptr<Setting> compressStreamedImages;
    std::unique_ptr<Setting> mainWindowBorder;
    std::unique_ptr<Setting> disableMouseTransparencyOnActivate;
    std::unique_ptr<Setting> slideshowInterval;
    std::unique_ptr<Setting> slideshowStepMode;
    std::unique_ptr<Setting> slideshowFadeMode;
    std::unique_ptr<Setting> temporaryDirectory;
    std::unique_ptr<Setting> allowAnalytics;
    std::unique_ptr<Setting> statisticsUrl;
    std::unique_ptr<Setting> copyAsImage;
    std::unique_ptr<Setting> copyMaxSize;
    std::unique_ptr<Setting> copyBackground;
    std::unique_ptr<Setting> copyBorders;
    std::unique_ptr<Setting> copyIncludeChildren;
    std::unique_ptr<Setting> showEmptyScenePlaceholder;
    std::unique_ptr<Setting> lastStyle;
    std::unique_ptr<Setting> hierarchySize;
    std::unique_ptr<Setting> showFullPathInTitlebar;
    std::unique_ptr<Setting> defaultImageSampling;
    // Only when a system tray exists.
    std::unique_ptr<Setting> showInTray;
    class QSystemTrayIcon* trayIcon = nullptr;
    // The style fragment that hides the window border; -1 while none.
    int borderStyleId = -1;

private:
    // Made by the actions' set-up; null until then.
    Setting* canvasLockedSetting = nullptr;

    // ---- Closing, clearing and restarting ---------------------------------------
public:
    // Closes the window; when the close goes ahead, `newApplicationPath` (or
    // this program when empty) starts again with `sceneToReopen`. A refused
    // close drops the request.
    void restart(const QString& sceneToReopen, const QString& newApplicationPath, bool deElevate);
    // Asks about unsaved changes, then lets the updater install.
    void handleUpdateRequested();
    // Developer actions that exercise crash reporting: the first logs a
    // failed assertion and goes on, the second ends the process abnormally.
    void simulateAssert();
    [[noreturn]] void simulateCrash();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:

    // ---- Hooks, hints, title and feedback ----------------------------------------
private:
    friend class TestHooks;
    friend class TestTitle;
    friend class TestNoteHooks;

    // Notes made from pasted or dropped text. The HTML a note gets for a
    // text: a web address becomes a link to itself, escaped so that the
    // address cannot carry markup of its own; empty for text kept as text.
    static QString noteLinkHtml(const QString& text);
    // A note made by a loader faces the viewer at screen size, whatever the
    // view's zoom and rotation.
    void orientNewNote(GraphicsItem* item);
    // Asks before a very long text becomes a note; declining cancels the
    // job. Blocking for the loader thread.
    void validateNotePaste(const QString& text, LoadJob* job);
    // Loader thread: hands the new note to this thread and waits while it
    // is filled there.
    void requestNoteSetup(class GraphicsTextItem* note, const QString& text, bool html);
    void setupNoteContent(class GraphicsTextItem* note, const QString& text, bool html);
    // The note being edited when a save starts is edited again, its cursor
    // in place, when the save's job ends.
    void rememberEditedNote();
    void restoreEditedNote();

    // Job hooks of the relinker and the exporter (the others are above).
    void connectRelinkJob(LoadJob* job);
    void connectExportJob(LoadJob* job);
    // Renders copied items for the clipboard, or completes the copy without
    // an image.
    void copyItemsAsImage(QList<GraphicsItem*> items);
    int copyRenderOptions(int itemCount) const;
    // Swaps a relinked image into its item; an invalid handle is a failure.
    void imageRelinked(qint64 itemId, const ResourceHandle& imageHandle, LoadJob* job = nullptr);

    // Texts naming a shortcut, kept in step with their action's bindings.
    void setupShortcutHints();
    void watchHintAction(Action* action);
    Action* findWindowAction(const QString& name) const;
    void updateLockToolTip();
    void updateRelinkHint();

    // Every error shown to the user passes here once.
    void reportError(const Error& error);
    // Turns the questions and error dialogs of the whole program into log
    // records, for as long as nobody is there to answer them.
    void setUnattended(bool on);
    void showSyncFailedToast(Error error);
    void handleSplitterMoved();
    void updateUndoRedoStates();
    void showCommandMessage(const QString& message);
    void handleOpenRequest(const QString& path);

    // Canvas handlers.
    void handleFocusedMissingImage(GraphicsImageItem* image);
    // The missing images to relink with `image`; empty when its status asks
    // for a retry instead.
    QList<GraphicsImageItem*> relinkGroupFor(GraphicsImageItem* image) const;
    void handleViewDrop(const class QMimeData* mimeData, QPointF position);
    void handleSceneLinkClicked(const QString& link, bool newWindow);
    void handleImageCacheError(const Error& error);

    // The scene's identity and the save/load workflow's reports.
    void handleSavePathChanged(const QString& path);
    void handleSaveStarted(const QString& path);
    void handleSaveFinished(const QString& path, qint64 duration, bool success);
    void handleSaveFailed();
    void handleSaveFailureResolved();
    void handleLoadStarted(const QString& path);
    void handleLoadFinished(const QString& path, qint64 duration, bool success, bool clear);

    QWidget* emptySceneWidget = nullptr;
    ActionState* missingImagesState = nullptr;
    // Filled by the scene's image bookkeeping; relinking takes items out.
    QSet<GraphicsImageItem*> missingImages;
    // Per item relinked by the running relink job, the image it had before.
    QHash<GraphicsImageItem*, ResourceHandle> relinkedImages;
    QList<Error> relinkErrors;

    // ---- Actions, states and menus -------------------------------------------------
public:
    // The menus are made when first asked for, from the actions that were
    // registered when the window was set up.
    ContextMenu* getMainMenu();
    ContextMenu* getTitleBarMenu();
    // The hidden menu bar that only a system menu bar would show.
    QMenuBar* getMenuBar();
    // Whether a menu's widgets exist yet.
    bool menusBuilt() const { return mainMenu || titleBarMenu || menuBar; }
    // What "Selected Images" exports: the selection, plus every descendant
    // of a selected group none of whose children is selected itself.
    QList<GraphicsItem*> selectedImagesForExport() const;

public slots:
    void relinkMissingImages();
    // Pops up the title bar's menu over the title bar, else "main".
    void showMainMenu();

private:
    // The group conditions, then every action of the window in order.
    void setupActions();
    // The submenu names, "main", "macTitle", "titlebar" and the toolbar.
    void setupMenus();
    void setupMainToolbar(class ActionHandler* handler);

    Action* pasteAction = nullptr;
    Action* mouseTransparentAction = nullptr;
    Action* lockWindowAction = nullptr;
    Action* lockCanvasAction = nullptr;
    Action* loadImagesAction = nullptr;
    Action* relinkAction = nullptr;
    ContextMenu* recentFilesMenu = nullptr;
    ContextMenu* titleBarMenu = nullptr;
    QMenuBar* menuBar = nullptr;
    MenuUtils::MenuPlan mainMenuPlan;
    MenuUtils::MenuPlan titleBarMenuPlan;
    MenuUtils::MenuPlan menuBarPlan;
    std::unique_ptr<Setting> canvasLockedOwner;

    // ---- Window modes and locks ------------------------------------------------------
public slots:
    // `force` skips the question (and, when overlay mode is left, keeps the
    // remembered mode: only the close forces that, so the next start can
    // bring the mode back).
    void setMouseTransparent(bool transparent, bool force = false);
    void toggleMouseTransparent();
    void setOverlay(bool overlay, bool force = false);
    void toggleOverlay();
    // Enters the modes of `mode` without asking; never leaves one.
    void setWindowMode(MainWindow::WindowMode mode);
    void setWindowLocked(bool locked);
    void setCanvasLocked(bool locked);
    void increaseMasterOpacity();
    void decreaseMasterOpacity();
    // Copies the colour preset at the index into the active colours; an
    // empty custom preset changes nothing and says so.
    void applyColorPreset(int index);

private:
    friend class TestWindowModes;

    // The end of the set-up: the frame's filter, the default aliases, the
    // lock hints, the start-up window mode and the two lock settings.
    void setupLastStates();
    void applyWindowLocked(bool locked);
    void applyCanvasLocked(bool locked);
    void stepMasterOpacity(int percent);
    // Runs a frame call without the frame's own notices.
    void quietFrameCall(const std::function<void()>& call);
    void rememberWindowMode(int mode);

    // Cleared by the first application-state change after start-up.
    bool ignoreNextActivation = true;
    bool mouseTransparent = false;
    bool alwaysOnTopBeforeTransparent = false;
    bool maximizedBeforeOverlay = false;
    bool windowLockedBeforeOverlay = false;
    QRectF sceneRectBeforeOverlay;
    int overlayStyleId = -1;
    std::unique_ptr<Setting> windowLockedSetting;
    // The window system maximises and restores after the request returns:
    // the view is fitted again to `overlayFitTarget` at each resize until
    // the deadline, once the view has handled the resize itself. With
    // `overlayFitWidens` the target is the selection, shown at the current
    // zoom unless it does not fit.
    void fitOverlayView();
    QRectF overlayFitTarget;
    bool overlayFitWidens = false;
    QDeadlineTimer overlayFitDeadline;

    // ---- Scene hooks and small window actions -------------------------------------
public slots:
    void resizeToSelection();
    void toggleHierarchy();
    // As the user asks for it: the panel shown takes the keyboard, and the
    // canvas gets it back when the panel that had it goes.
    void toggleHierarchyFocused();
    void showHelp();
    void showAbout();
    void showKeybinder();
    void showSettings();
    // Overlay mask refresh: the whole window shows while the view changes,
    // and is cut to the drawn pixels again once it has painted.
    void viewUpdateStarted();
    void viewUpdateFinished();
    // Keep "Images Loading" and "Missing Images" in step with the scene.
    void handleItemAdded(GraphicsItem* item);
    void handleItemRemoved(GraphicsItem* item);
    void handleSceneClearedChanged(bool cleared);
    // The links of the help and about texts.
    void handleLinkClicked(const QUrl& url);

private:
    friend class TestSceneHooks;

    void handleImageLoadFinished(GraphicsImageItem* item);
    void refreshOverlayMask();
    void handleHierarchySplitterMoved();

    // Image items of the scene whose image has not finished loading.
    int pendingImageLoads = 0;
    ActionState* imagesLoadingState = nullptr;
    // Made by the first toggleHierarchy; lives as long as the window.
    GraphicsItemTreeView* hierarchyPanel = nullptr;
    // Made on first use and kept.
    class HelpDialog* helpDialog = nullptr;
    class AboutDialog* aboutDialog = nullptr;
    class LicenseDialog* licenseDialog = nullptr;

    // ---- Recent files and settings kept from older versions -----------------------
public:
    KeyBinder* getKeyBinder() const { return keyBinder; }
    // The command palette, made on the first call.
    CommandPalette* getCommandPalette();
    // An old colour was carried over: the set-up brings the custom colour
    // themes in line once every colour exists.
    void scheduleColorMigration();

public slots:
    // Makes the number of slots follow "NumOfRecentFiles".
    void updateNumOfRecentLoadedFiles();
    void removeRecentFile(const QString& path);
    // Writes the list to the slot actions, their states and the settings.
    void updateRecentFileActions();
    void loadRecentFile(int recentIndex);
    void loadMostRecentFile();
    // The first slot answers the bindings the user gave "Load Most Recent".
    void setLoadMostRecentShortcut();

private:
    friend class TestRecentFiles;
    friend class TestSettingsMigrations;

    // One path per slot, newest first; an empty text is a free slot. Always
    // as long as recentFileActions.
    QList<QString> recentFiles;
    // "Load Recent %0" of every slot ever made; kept when slots go.
    QList<ActionState*> recentFileStates;
    std::unique_ptr<Setting> numOfRecentFilesSetting;

    // ---- Relinking missing images ---------------------------------------------------
private:
    friend class TestRelinking;

    // The end of a dialog pass: its undo step, then the deletion of what
    // stayed unresolved when the user asked for it.
    void finishRelinkPass();
    void forgetRelinkDialog();
    // A scene clear: the relinks collected so far, those still on their way
    // and a running dialog pass are dropped without an undo step.
    void dropPendingRelinks();

    // The dialog of the running pass; null when none runs.
    RelinkDialog* relinkDialog = nullptr;
    QSet<LoadJob*> runningRelinkJobs;
    // Running jobs whose results a clear made meaningless.
    QSet<LoadJob*> staleRelinkJobs;

    // ---- The settings window's tabs -------------------------------------------------
public:
    // The settings pages by their tab's source name; the key binder is not
    // among them. Asking builds them.
    const QMap<QString, CustomizeSettings*>& getSettingsPages() const;

private:
    friend class TestSettingsUi;

    // Registers the settings window's content: one action per tab now, the
    // seven tabs and the footer when first needed. Runs once, after every
    // application setting exists.
    void createSettingsUi();
    // The settings window, searched for the title bar's rows.
    void showTitleBarSettings();
    // The overlay panels re-place themselves when the room they have changes.
    void connectOverlayRelayout();

    class SettingsWindowContent* settingsContent = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MainWindow::LoadMode)
