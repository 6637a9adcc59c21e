// The window's set-up: every service, model, view and loader in a fixed
// order, wired together, then the application settings and the states the
// loaders drive.

#include "mainwindow.h"

#include "app/commands/scenecommandfactory.h"
#include "app/files/savefileloader.h"
#include "app/loaders/itemhandover.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceloader.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/loaders/relinker.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/services/analyticshandler.h"
#include "app/startup/application.h"
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/store/scenestatedata.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/scenestateviewinterface.h"
#include "app/toolbars/emptyscenewidget.h"
#include "app/view/graphicsview.h"
#include "app/toolbars/playbacktoolbar.h"
#include "app/view/scenestatusicon.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/frames/commandpalette.h"
#include "framework/core/error.h"
#include "framework/core/platformutils.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/progresswidget.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString ProgramName = QStringLiteral("Mirabo");

// The window's states live in the action registry, which the conditions of
// the action groups read; without one (a bare test) the window keeps them.
ActionState* makeState(QObject* fallbackParent, const QString& name, const QVariant& initial)
{
    if (ActionHandler* actions = ActionHandler::instance)
        return actions->createActionState<ActionState>(name, initial);
    return new ActionState(fallbackParent, name, initial);
}

// What the scene-state saver follows of the canvas.
class ViewStateAdapter : public QObject, public SceneStateViewInterface
{
public:
    explicit ViewStateAdapter(GraphicsView* view)
        : QObject(view)
        , view(view)
    {
    }
    QGraphicsView& stateView() override { return *view; }
    QMetaObject::Connection connectVisibleSceneRectChanged(QObject* context, std::function<void()> handler) override
    {
        return QObject::connect(view, &GraphicsView::visibleSceneRectChanged, context, std::move(handler));
    }
    PlaybackNotifierInterface* playbackNotifier() override { return view->getPlaybackToolbar(); }

private:
    GraphicsView* view;
};

} // namespace

void MainWindow::placeWindow(const QRect& available)
{
    QPoint place = frame.hasStoredPosition()
        ? pos()
        : available.center() - QPoint(width() / 2, height() / 2);
    // Another window of the program stands where this one would open: it
    // either never moved (then it sits where this one is placed) or stored
    // where it went. Each further window steps aside from the one before;
    // of two started together, the later one does.
    const int others = localServer.earlierServersCount();
    if (others > 0) {
        const int step = 40;
        place += QPoint(step, step) * others;
        if (place.x() + width() > available.right() + 1)
            place.setX(available.left() + (place.x() - available.left()) % step);
        if (place.y() + height() > available.bottom() + 1)
            place.setY(available.top() + (place.y() - available.top()) % step);
    }
    move(place);
}

void MainWindow::setupUi()
{
    // Window properties.
    setAcceptDrops(true);
    setMinimumSize(50, 50);
    // A first start opens at a size one can work in on any screen; the
    // palette, the relink list and the dialogs take their sizes from it.
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 900, 600);
    resize((available.size() * 2 / 3).expandedTo(QSize(600, 400)).boundedTo(available.size()));

    // The frame and the window's names; the frame restores a stored size and
    // place.
    frame.setupUi(this, TrString());
    placeWindow(available);
    setWindowTitle(ProgramName);
    setProperty("originalTitle", ProgramName);
    if (QLayout* outer = frame.layout())
        outer->setContentsMargins(1, 1, 1, 1);
    frame.setObjectName(QStringLiteral("mainWindow"));
    frame.setAutoCenterOnParent(true);
    QFrame* viewContainer = frame.viewContainer;

    // The splitter that will hold the hierarchy panel beside the canvas.
    splitter = new QSplitter(frame.contentWidget);
    hierarchyWidthTimer = new QTimer(splitter);
    hierarchyWidthTimer->setSingleShot(true);
    hierarchyWidthTimer->setInterval(2000);
    connect(splitter, &QSplitter::splitterMoved, this, [this](int, int) { handleSplitterMoved(); });
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(viewContainer);
    frame.contentLayout->addWidget(splitter);

    // Title bar, overlay layout, toasts.
    titleBarHandler = new TitleBarHandler(&frame);
    overlayLayoutHandler = new OverlayLayoutHandler(this);
    // A header that floats over the canvas takes room from the overlays.
    overlayLayoutHandler->setFadeModeSource([this] { return int(titleBarHandler->getFadeMode()); });
    connect(titleBarHandler, &TitleBarHandler::fadeModeChanged, overlayLayoutHandler,
            &OverlayLayoutHandler::availableRectChanged);
    toastHandler = new ToastHandler(viewContainer, overlayLayoutHandler);

    // Errors shown anywhere are counted, and logged unless the run is
    // silent. The hooks outlive any one window, so they hold it weakly.
    const QPointer<MainWindow> self(this);
    const QPointer<AnalyticsHandler> analytics(analyticsHandler);
    connect(toastHandler, &ToastHandler::errorQueued, this, &MainWindow::reportError, Qt::QueuedConnection);
    ErrorDialog::setErrorCallback([self](const Error& error) {
        if (self)
            self->reportError(error);
    });
    ConfirmDialog::setConfirmCallback([analytics](const QString& dialog, const QString& answer) {
        if (analytics)
            analytics->addDialogAction(dialog, answer);
    });
    if (ActionHandler* actions = ActionHandler::instance) {
        connect(actions, &ActionHandler::globalHandlerErrorEncountered, this, [this](const Error& error) {
            ToastHandler::ToastOptions options;
            options.id = QStringLiteral("globalKeyHandler");
            options.idleTimeout = 5000;
            // Retrying cannot help in a Wayland session.
            if (!PlatformUtils::isWaylandSession()) {
                options.action = [] {
                    return ActionHandler::instance && !ActionHandler::instance->reloadGlobalKeyHandler().isError();
                };
            }
            toastHandler->queueToast(error, options);
        });
    }

    // Platform services.
    platformHandler = new PlatformHandler(this);
    installEventFilter(platformHandler);
    // Saves that finish while the platform layer starts are not counted.
    trackOperationMetrics = false;
    platformHandler->initialize(localServer);
    trackOperationMetrics = true;
    connect(platformHandler, &PlatformHandler::runningOutOfMemory, this, &MainWindow::handleRunningOutOfMemory);
    connect(platformHandler, &PlatformHandler::loadRequested, this, &MainWindow::handleOpenRequest);
    connect(platformHandler, &PlatformHandler::newSaveRequested, this,
            [this](const QString& path) { saveLoadHandler->save(path, SaveLoadHandler::SkipTargetChecks); });
    connect(platformHandler, &PlatformHandler::dropRequested, this, [this](const QMimeData* data) {
        LoadSource source = LoadSource::fromQMimeData(data);
        handleDrop(source);
    });

    // The undo stack.
    commandHandler = new CommandHandler(this);
    canUndoState = makeState(this, QStringLiteral("Can undo"), true);
    canRedoState = makeState(this, QStringLiteral("Can redo"), true);
    connect(commandHandler, &CommandHandler::changed, this, &MainWindow::updateUndoRedoStates);
    connect(commandHandler, &CommandHandler::commandMessage, this, &MainWindow::showCommandMessage);

    // The scene store; a failed flush offers a retry until one succeeds.
    serializer = new SceneSerializerSqlite(localServer, this);
    connect(serializer, &SceneSerializerSqlite::syncFinished, this,
            [this] { toastHandler->closeToast(QStringLiteral("syncFailed")); });
    connect(serializer, &SceneSerializerSqlite::syncFailed, this, &MainWindow::showSyncFailedToast);

    // The scene. Its item bookkeeping (images loading or missing, the
    // empty state) comes with the scene hooks.
    sceneCommands = std::make_unique<SceneCommandFactory>(*commandHandler);
    scene = new GraphicsScene(this, *commandHandler, *sceneCommands);
    scene->installEventFilter(this);
    connect(scene, &GraphicsScene::clearedChanged, this, &MainWindow::handleSceneClearedChanged);
    connect(scene, &GraphicsScene::itemAdded, this, &MainWindow::handleItemAdded);
    connect(scene, &GraphicsScene::itemRemoved, this, &MainWindow::handleItemRemoved);

    // The canvas.
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    slideshowControls = new SlideshowControls(frame.contentWidget, overlayLayoutHandler);
    view = new GraphicsView(scene, viewContainer, *commandHandler, *serializer, frame.getMaximizedState(),
                            slideshowControls, *toastHandler, overlayLayoutHandler, *frame.getToolTipHandler(),
                            *platformHandler);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    view->setSizePolicy(policy);
    viewContainer->setFocusProxy(view);
    // The frame focuses its content when it shows; the canvas is what the
    // content is, so that the canvas chords (paste, copy, cut) work at once.
    frame.contentWidget->setFocusProxy(viewContainer);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    view->setAlignmentPadding(10);
    view->setFrameShape(QFrame::NoFrame);
    // The busy indicator for long redraws comes with the scene hooks.
    connect(view, &GraphicsView::updateStarted, this, &MainWindow::viewUpdateStarted);
    connect(view, &GraphicsView::updateFinished, this, &MainWindow::viewUpdateFinished);
    connect(view, &GraphicsView::focusedMissingImage, this, &MainWindow::handleFocusedMissingImage);
    connect(view, &GraphicsView::dropRequested, this, &MainWindow::handleViewDrop);
    connect(view, &GraphicsView::requestUndo, this, &MainWindow::undo);
    connect(view, &GraphicsView::requestRedo, this, &MainWindow::redo);
    connect(view, &GraphicsView::mrbLinkClicked, this, &MainWindow::handleSceneLinkClicked);

    // The hint on an empty canvas.
    auto* emptySceneWidget = new EmptySceneWidget(view->viewport());
    this->emptySceneWidget = emptySceneWidget;
    emptySceneWidget->setLayoutProvider(overlayLayoutHandler);
    connect(scene, &GraphicsScene::clearedChanged, emptySceneWidget,
            [this, emptySceneWidget](bool cleared) {
                emptySceneWidget->setVisible(cleared && showEmptyScenePlaceholder
                                             && showEmptyScenePlaceholder->get<bool>());
            },
            Qt::QueuedConnection);
    connect(emptySceneWidget, &EmptySceneWidget::browseRequested, this, &MainWindow::loadImages);
    connect(emptySceneWidget, &EmptySceneWidget::helpRequested, this, &MainWindow::showHelp);
    // The help window comes later; its request goes nowhere yet.

    // Layout.
    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(0, 0, 0, 0);
    windowLayout->addWidget(&frame);
    viewContainer->layout()->addWidget(view);

    // The caches, published for the items and loaders.
    imageCache = new ImageCache(localServer, *serializer, this);
    ImageCache::instance = imageCache;
    connect(imageCache, &ImageCache::errorEncountered, this, &MainWindow::handleImageCacheError);
    movieCache = new MovieCache(*serializer);
    MovieCache::instance = movieCache;
    resourceLoader = new ResourceLoader(threadPool, this);
    ResourceLoader::instance = resourceLoader;

    itemHandover = std::make_unique<ItemHandover>(
        this, [this](GraphicsItem* item, LoadJob* job) { placeGeneratedItem(item, job); });
    // The five loaders, on the loader thread.
    imageLoader = new ImageLoader(*serializer, *toastHandler, &threadPool);
    saveFileLoader = new SaveFileLoader(threadPool, *serializer);
    copyPasteHandler = new CopyPasteHandler(saveFileLoader, localServer, *serializer, *toastHandler);
    imageExporter = new ImageExporter(*serializer, *toastHandler, *this, *scene, *this, *platformHandler);
    relinker = new Relinker;
    for (BaseLoader* loader : std::initializer_list<BaseLoader*>{imageLoader, saveFileLoader, copyPasteHandler,
                                                                 imageExporter, relinker})
        registerLoader(loader);

    // What each loader's new job connects to.
    jobHooks.insert(imageLoader, [this](LoadJob* job) { connectImageLoaderJob(job); });
    jobHooks.insert(saveFileLoader, [this](LoadJob* job) { connectSaveFileJob(job); });
    jobHooks.insert(copyPasteHandler, [this](LoadJob* job) { connectCopyPasteJob(job); });
    jobHooks.insert(relinker, [this](LoadJob* job) { connectRelinkJob(job); });
    jobHooks.insert(imageExporter, [this](LoadJob* job) { connectExportJob(job); });

    // The loaders' further signals. The paste question blocks the loader
    // until answered; the note set-up starts on the loader thread, which
    // alone can hand the note over, and waits there while it is filled.
    connect(imageLoader, &ImageLoader::validatePasteText, this, &MainWindow::validateNotePaste,
            Qt::BlockingQueuedConnection);
    connect(imageLoader, &ImageLoader::textItemSetupRequested, this, &MainWindow::requestNoteSetup,
            Qt::DirectConnection);
    connect(imageLoader, &ImageLoader::mrbFileFound, this, [this](const QString& path) { saveLoadHandler->load(path); });
    connect(saveFileLoader, &SaveFileLoader::itemImageLoaded, this, &MainWindow::handleImageLoaded);
    connect(saveFileLoader, &SaveFileLoader::partialItemGenerated, this,
            [this](GraphicsItem* item, LoadJob* job) { partialItems[job].append(item); });
    connect(saveFileLoader, &SaveFileLoader::loadedSceneState, this,
            [this](SceneStateData state, LoadJob*) { sceneStateLoaded(state); }, Qt::BlockingQueuedConnection);
    connect(saveFileLoader, &SaveFileLoader::sceneClearRequested, this,
            [this](bool clearSceneSerializer) {
                clearStoreOnClear = clearSceneSerializer;
                clearRequested = true;
                forceClear();
            },
            Qt::BlockingQueuedConnection);
    // A copy completes only once it has its image; finalizeCopy may be
    // called from any thread.
    connect(copyPasteHandler, &CopyPasteHandler::itemsCopyRequested, this, &MainWindow::copyItemsAsImage);
    connect(relinker, &Relinker::itemRelinked, this,
            [this](Relinker::ItemData item, ResourceHandle handle, LoadJob* job) {
                imageRelinked(item.itemId, handle, job);
            });

    // The loader thread: started, then lowered (a thread's priority can
    // only be set once it runs).
    loaderThread.setObjectName(QStringLiteral("Loader"));
    loaderThread.start(QThread::InheritPriority);
    loaderThread.setPriority(QThread::LowPriority);

    // The save and load controller.
    auto* viewState = new ViewStateAdapter(view);
    saveLoadHandler = new SaveLoadHandler(this, *saveFileLoader, *commandHandler, *this, *viewState, *scene,
                                          *platformHandler, *serializer, *toastHandler, *imageExporter);
    sceneName = tr("Untitled");
    connect(saveLoadHandler, &SaveLoadHandler::savePathChanged, this, &MainWindow::handleSavePathChanged);
    connect(commandHandler, &CommandHandler::changed, this, &MainWindow::rebuildTitle);
    // A note being edited is a change before it becomes an undo step.
    connect(view, &GraphicsView::editInProgressChanged, this, [this](ItemBaseCommand* edit, bool changed) {
        // The controller goes first when the window is deleted.
        if (!saveLoadHandler)
            return;
        saveLoadHandler->setEditInProgress(edit, changed);
        rebuildTitle();
    });
    connect(view, &GraphicsView::editInProgressDue, this, [this](ItemBaseCommand* edit) {
        if (saveLoadHandler)
            saveLoadHandler->writeEditInProgress(edit);
    });
    connect(saveLoadHandler, &SaveLoadHandler::saveStarted, this, &MainWindow::handleSaveStarted);
    connect(saveLoadHandler, &SaveLoadHandler::saveFinished, this, &MainWindow::handleSaveFinished);
    connect(saveLoadHandler, &SaveLoadHandler::saveFailed, this, &MainWindow::handleSaveFailed);
    connect(saveLoadHandler, &SaveLoadHandler::saveFailureResolved, this, &MainWindow::handleSaveFailureResolved);
    connect(saveLoadHandler, &SaveLoadHandler::loadStarted, this, &MainWindow::handleLoadStarted);
    connect(saveLoadHandler, &SaveLoadHandler::loadFinished, this, &MainWindow::handleLoadFinished);
    connect(view, &GraphicsView::emptyCanvasDoubleClicked, saveLoadHandler, qOverload<>(&SaveLoadHandler::load));

    // The command-line executor and its commands.
    commandLineExecutor = new CommandLineExecutor(this);
    registerCommandLineCommands();

    // Theme colours and the style sheet.
    if (ColorCustomizer* colors = frame.getColorCustomizer()) {
        frame.setupColors();
        colors->addColor(TrString(QStringLiteral("Setting"), QStringLiteral("Item background")),
                         QColor(17, 17, 17, 217), 50);
        colors->setDefaultColor(QStringLiteral("Item background"), QColor(183, 183, 183, 217),
                                QStringLiteral("Light"));
        colors->changeColorDisplayName(QStringLiteral("Secondary background"),
                                       TrString(QStringLiteral("Setting"), QStringLiteral("Canvas")));
        colors->changeColorDisplayName(QStringLiteral("Background"),
                                       TrString(QStringLiteral("Setting"), QStringLiteral("Canvas background")));
        colors->addStyleBaseFile(QStringLiteral(":/style.qss"));
        migrateColors();
        colors->flushPendingUpdate();
    }

    // The application settings, block by block.
    setupFileSettings();
    setupInputSettings();
    setupWindowSettings();
    setupPerformanceSettings();

    // The key binder takes in every action made from here on; it becomes
    // the settings window's "Keyboard shortcuts" tab with the other tabs.
    keyBinder = new KeyBinder(this);
    keyBinder->hide();

    // The progress display, shown only once a load has run for a while.
    progressWidget = new ProgressWidget(viewContainer, ProgressWidget::StartHidden | ProgressWidget::KeepVisibleOnCancel);
    progressTimer.setSingleShot(true);
    progressTimer.setInterval(500);
    connect(&progressTimer, &QTimer::timeout, this, &MainWindow::progressDelayElapsed);

    // The window's states.
    loadingState = makeState(this, QStringLiteral("Loading"), false);
    overlayedState = makeState(this, QStringLiteral("Overlayed"), false);
    imagesLoadingState = makeState(this, QStringLiteral("Images Loading"), false);
    sceneStatusIcon = new SceneStatusIcon(view, *frame.getToolTipHandler(), overlayLayoutHandler, imagesLoadingState);
    missingImagesState = makeState(this, QStringLiteral("Missing Images"), false);
    setupShortcutHints();
    loadedSceneState = makeState(this, QStringLiteral("Loaded Scene"), false);
    setupActions();
    setupMenus();
    setupLastStates();
    rebuildTitle();
}

CommandPalette* MainWindow::getCommandPalette()
{
    if (!commandPalette)
        commandPalette = new CommandPalette(this);
    return commandPalette;
}

void MainWindow::registerLoader(BaseLoader* loader)
{
    loader->moveToThread(&loaderThread);
    // The start blocks the loader thread until the job's hook and progress
    // row exist; generated items are taken over on the loader thread, where
    // they were made.
    connect(loader, &BaseLoader::started, this, &MainWindow::loaderStarted, Qt::BlockingQueuedConnection);
    connect(loader, &BaseLoader::progressRangeChanged, this, &MainWindow::setProgressRange);
    connect(loader, &BaseLoader::progressChanged, this, &MainWindow::setProgress);
    connect(loader, &BaseLoader::progressMessage, this, &MainWindow::setProgressMessage);
    connect(loader, &BaseLoader::itemGenerated, this, &MainWindow::itemGenerated, Qt::DirectConnection);
    connect(loader, &BaseLoader::finished, this, &MainWindow::loaderFinished);
}
