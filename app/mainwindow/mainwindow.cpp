#include "mainwindow.h"

#include "app/files/savefileloader.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/baseloader.h"
#include "app/loaders/commandlineexecutor.h"
#include "app/loaders/copypastehandler.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/loaders/relinker.h"
#include "app/scene/graphicsitem.h"
#include "app/startup/application.h"
#include "app/startup/toasthandler.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "app/scene/graphicsimageitem.h"
#include "framework/actions/action.h"
#include "framework/frames/baseframe.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/popuplabel.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QCloseEvent>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QTextStream>
#include <QVBoxLayout>

namespace {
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

// Offers the overlays the whole content area until the window's own layout
// handler, which keeps clear of its bars, takes over.
class ContentAreaLayoutProvider : public OverlayLayoutProvider
{
public:
    explicit ContentAreaLayoutProvider(QWidget* area)
        : OverlayLayoutProvider(area)
        , area(area)
    {
        area->installEventFilter(this);
    }
    QRect availableOverlayRect() const override { return area->rect(); }
    QRect availableBottomBarRect(int) const override { return area->rect(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == area && event->type() == QEvent::Resize)
            emit availableRectChanged();
        return false;
    }

private:
    QWidget* area;
};
} // namespace

MainWindow::MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& logging)
    : server(server)
    , pool(pool)
    , logging(logging)
{
    setAttribute(Qt::WA_DeleteOnClose);

    openFilesIn = Setting::create(QStringLiteral("OpenFilesIn"), QVariant::fromValue(Application::OpenInMode::NewWindow),
                                  Setting::UserOption, Setting::NotSensitive, QStringLiteral("General Settings"));
    resize(800, 600);

    // Titled with the program's name, which is not translated.
    frame = new BaseFrame(this);
    frame->setupUi(this, TrString(QString(), QStringLiteral("Mirabo")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    if (!ToolTipHandler::instance) {
        toolTipHandler = new ToolTipHandler(this);
        ToolTipHandler::instance = toolTipHandler;
    }
    auto* layoutProvider = new ContentAreaLayoutProvider(frame->contentWidget);
    toastHandler = new ToastHandler(frame->contentWidget, layoutProvider);
    // The skin's colours are not applied yet; until then toasts get a plain
    // panel of their own so that their text does not float over the window.
    frame->contentWidget->setStyleSheet(
        QStringLiteral("Notification > QFrame { background: palette(base); border-radius: 8px; border: none; }"));
    if (ActionHandler* actions = ActionHandler::instance) {
        connect(actions, &ActionHandler::globalHandlerErrorEncountered, this, [this](const Error& error) {
            ToastHandler::ToastOptions options;
            options.id = QStringLiteral("globalKeyHandler");
            options.action = [this] {
                const Error retry = ActionHandler::instance ? ActionHandler::instance->reloadGlobalKeyHandler() : Error();
                if (!retry.isError())
                    return true;
                // Still failing: the open toast shows the latest reason.
                ToastHandler::ToastOptions again;
                again.id = QStringLiteral("globalKeyHandler");
                toastHandler->queueToast(retry, again);
                return false;
            };
            toastHandler->queueToast(error, options);
        });
    }

    // Created with the window so that the autosave names are registered
    // while it runs; destroyed with it, which discards the autosave file.
    sceneSerializer = new SceneSerializerSqlite(server, this);
    connect(sceneSerializer, &SceneSerializerSqlite::syncFailed, this, [](const Error& error) {
        // Logged until there is a message with a retry to show it in.
        qWarning().noquote() << "Failed to write the scene to its autosave file:" << error.errorString();
    });

    // The canvas fills the content area; the scene belongs to the view.
    commandHandler = new CommandHandler(this);
    scene = new GraphicsScene(nullptr, *commandHandler);
    slideshowControls = new SlideshowControls(frame->contentWidget, layoutProvider);
    platformHandler = new PlatformHandler(this);
    installEventFilter(platformHandler);
    connect(platformHandler, &PlatformHandler::loadRequested, this, [this](const QString& path) {
        if (isLoading())
            return;
        qInfo() << "Opening scene files is not available in this version:" << path;
    });
    auto* viewContainer = new QWidget(frame->contentWidget);
    viewContainer->setObjectName(QStringLiteral("viewContainer"));
    auto* viewLayout = new QVBoxLayout(viewContainer);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    // Until the window frame with its modes brings it, the window keeps the
    // maximized state the canvas pans by.
    maximizedState = ActionHandler::instance
                         ? ActionHandler::instance->createActionState<ActionState>(QStringLiteral("Window Maximized"), false)
                         : new ActionState(this, QStringLiteral("Window Maximized"), false);
    view = new GraphicsView(scene, viewContainer, *commandHandler, *sceneSerializer, maximizedState, slideshowControls,
                            *toastHandler, layoutProvider, *ToolTipHandler::instance, *platformHandler);
    view->setFrameShape(QFrame::NoFrame);
    view->setAlignmentPadding(10);
    viewLayout->addWidget(view);
    frame->contentLayout->insertWidget(0, viewContainer, 1);
    connect(view, &GraphicsView::requestUndo, commandHandler, &CommandHandler::undo);
    connect(view, &GraphicsView::requestRedo, commandHandler, &CommandHandler::redo);
    // Undo and redo on their keys until the window's own action table
    // takes them over.
    if (ActionHandler* actions = ActionHandler::instance) {
        const Action::ActionFlags flags = Action::UserAction | Action::AllowSystemGlobal;
        actions->createAction(QStringLiteral("Undo"), TrString(QStringLiteral("Action"), QStringLiteral("Undo")),
                              TrString(), this, [this] { commandHandler->undo(); },
                              ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_Z), ActionBinding::Trigger), {}, flags);
        actions->createAction(QStringLiteral("Redo"), TrString(QStringLiteral("Action"), QStringLiteral("Redo")),
                              TrString(), this, [this] { commandHandler->redo(); },
                              ActionBinding(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), ActionBinding::Trigger),
                              {}, flags);
    }
    connectCanvas();

    setupCaches();
    setupLoaders();
    setupExporter();
    setupCommandLine();
    platformHandler->initialize(server);

    connect(this, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);

    if (writeDumps(parser)) {
        QCoreApplication::exit(0);
        return;
    }
    if (runCommandLine(parser))
        return;

    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // Web addresses pass as they are; paths stay as given until loaded.
        QList<QUrl> urls;
        for (const QString& file : files)
            urls.append(file.contains(QStringLiteral("://")) ? QUrl(file) : QUrl::fromLocalFile(file));
        handleOpenFileRequest(urls);
    }
    show();
}

MainWindow::~MainWindow()
{
    stopLoaders();
    // The items hold handles of the caches: the canvas and its scene go
    // first, then the caches, the loader of resources before the stores.
    delete view;
    view = nullptr;
    scene = nullptr;
    delete frame;
    frame = nullptr;
    if (ResourceLoader::instance == resourceLoader)
        ResourceLoader::instance = nullptr;
    delete resourceLoader;
    if (MovieCache::instance == movieCache.get())
        MovieCache::instance = nullptr;
    movieCache.reset();
    if (ImageCache::instance == imageCache)
        ImageCache::instance = nullptr;
    delete imageCache;
    if (ToolTipHandler::instance == toolTipHandler)
        ToolTipHandler::instance = nullptr;
}

bool MainWindow::writeDumps(QCommandLineParser& parser)
{
    const QString keybindings = QStringLiteral("print-keybindings");
    const QString settings = QStringLiteral("print-settings");
    const QString errors = QStringLiteral("print-errors");
    if (!parser.isSet(keybindings) && !parser.isSet(settings) && !parser.isSet(errors))
        return false;

    if (parser.isSet(keybindings))
        qWarning().noquote() << "The key binding list is not available in this version.";
    if (parser.isSet(settings))
        qWarning().noquote() << "The settings list is not available in this version.";
    if (parser.isSet(errors))
        writeDump(parser.value(errors), Error::errorMessagesToJson());
    return true;
}

void MainWindow::handleOpenFileRequest(QList<QUrl> urls)
{
    LoadSource source;
    for (const QUrl& url : std::as_const(urls)) {
        qInfo() << "Open file requested:" << (url.isLocalFile() ? url.toLocalFile() : url.toString());
        // Relative paths are meant from where the program was started.
        source.urls.append(url.isLocalFile() ? QUrl::fromLocalFile(QFileInfo(url.toLocalFile()).absoluteFilePath()) : url);
    }
    if (!source.urls.isEmpty())
        loadImage(source);
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

QString MainWindow::currentSaveFile() const
{
    return QString();
}

void MainWindow::setupCaches()
{
    imageCache = new ImageCache(server, *sceneSerializer, this);
    ImageCache::instance = imageCache;
    // May be reported from a worker thread; shown here.
    connect(imageCache, &ImageCache::errorEncountered, this, [this](const Error& error) {
        ErrorDialog dialog(this);
        dialog.exec(error);
    });
    movieCache = std::make_unique<MovieCache>(*sceneSerializer);
    MovieCache::instance = movieCache.get();
    resourceLoader = new ResourceLoader(pool, this);
    ResourceLoader::instance = resourceLoader;
}

void MainWindow::setupLoaders()
{
    loadingState = ActionHandler::instance
                       ? ActionHandler::instance->createActionState<ActionState>(QStringLiteral("Loading"), false)
                       : new ActionState(this, QStringLiteral("Loading"), false);
    loaderThread.setObjectName(QStringLiteral("Loader"));

    imageLoader = new ImageLoader(*sceneSerializer, *toastHandler);
    saveFileLoader = new SaveFileLoader(pool, *sceneSerializer);
    auto* copyPasteHandler = new CopyPasteHandler(saveFileLoader, server, *sceneSerializer, *toastHandler);
    relinker = new Relinker;
    addLoader(imageLoader);
    addLoader(saveFileLoader);
    addLoader(copyPasteHandler);
    addLoader(relinker);

    // Scene files among opened files wait for the save and load workflow.
    connect(imageLoader, &ImageLoader::mrbFileFound, this, [](const QString& path) {
        qInfo() << "Opening scene files is not available in this version:" << path;
    });

    // Inherit first, then lower: a thread's priority can only be set once it
    // runs.
    loaderThread.start(QThread::InheritPriority);
    loaderThread.setPriority(QThread::LowPriority);
}

void MainWindow::addLoader(BaseLoader* loader, std::function<void(LoadJob*)> jobHook)
{
    loader->moveToThread(&loaderThread);
    loaders.append(loader);
    if (jobHook)
        jobHooks.insert(loader, std::move(jobHook));
    connect(loader, &BaseLoader::started, this, &MainWindow::loaderStarted, Qt::BlockingQueuedConnection);
    connect(loader, &BaseLoader::progressRangeChanged, this, &MainWindow::setProgressRange);
    connect(loader, &BaseLoader::progressChanged, this, &MainWindow::setProgress);
    connect(loader, &BaseLoader::progressMessage, this, &MainWindow::setProgressMessage);
    connect(loader, &BaseLoader::itemGenerated, this, &MainWindow::itemGenerated, Qt::DirectConnection);
    connect(loader, &BaseLoader::finished, this, &MainWindow::loaderFinished);
}

void MainWindow::stopLoaders()
{
    if (!loaderThread.isRunning() && loaders.isEmpty())
        return;
    // A job blocked in its start waits for this thread, so the wait runs
    // this thread's events.
    cancelLoadersAndWait();
    emit cancelAllLoadJobs();
    loaderThread.quit();
    loaderThread.wait();
    qDeleteAll(loaders);
    loaders.clear();
    jobHooks.clear();
    imageLoader = nullptr;
    saveFileLoader = nullptr;
    relinker = nullptr;
}

void MainWindow::loadImage(LoadSource& source)
{
    if (!imageLoader)
        return;
    scheduleLoad(imageLoader, [loader = imageLoader, source] { loader->load(source, nullptr); });
}

void MainWindow::scheduleLoad(BaseLoader* loader, std::function<void()> fn)
{
    ++scheduledLoads;
    updateLoadingState();
    // The count drops once the function has run, job or not, so that waiting
    // for the loaders never leaves a queued job behind nor waits for one
    // that never starts.
    QMetaObject::invokeMethod(loader, [this, fn = std::move(fn)] {
        fn();
        QMetaObject::invokeMethod(this, [this] {
            --scheduledLoads;
            updateLoadingState();
        }, Qt::QueuedConnection);
    });
}

bool MainWindow::isLoading() const
{
    return loadingState && loadingState->getState().toBool();
}

void MainWindow::updateLoadingState()
{
    if (loadingState)
        loadingState->setState(runningJobs > 0 || scheduledLoads > 0);
}

void MainWindow::cancelLoadersAndWait()
{
    if (!isLoading())
        return;
    QEventLoop loop;
    auto quitWhenIdle = [this, &loop] {
        if (!isLoading())
            loop.quit();
    };
    connect(this, &MainWindow::loaderDone, &loop, quitWhenIdle);
    connect(loadingState, &ActionState::stateChanged, &loop, quitWhenIdle);
    // Jobs that start while this waits are cancelled at their start.
    cancelingAll = true;
    emit cancelAllLoadJobs();
    loop.exec();
    cancelingAll = false;
}

void MainWindow::cancelJob(LoadJob* job)
{
    job->cancel();
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && maximizedState)
        maximizedState->setState(isMaximized());
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    cancelLoadersAndWait();
    QWidget::closeEvent(event);
}

void MainWindow::loaderStarted(QString operationName, LoadJob* job)
{
    Q_UNUSED(operationName);
    ++runningJobs;
    updateLoadingState();
    if (auto hook = jobHooks.value(job->loader))
        hook(job);
    // The window's context keeps the cancellation on this thread, where the
    // job is known to be alive until its finish is handled.
    cancelConnections.insert(job, connect(this, &MainWindow::cancelAllLoadJobs, this, [this, job] { cancelJob(job); }));
    if (cancelingAll)
        cancelJob(job);
}

void MainWindow::setProgressRange(int, int, LoadJob*)
{
    // Shown once the window has its progress rows.
}

void MainWindow::setProgress(int, LoadJob*)
{
}

void MainWindow::setProgressMessage(QString, bool, LoadJob*)
{
}

void MainWindow::itemGenerated(GraphicsItem* item, LoadJob* job)
{
    // Still on the loader thread, which owns the new item: only from here
    // can it be handed to the window's thread.
    QThread* target = thread();
    item->moveToThread(target);
    const QList<GraphicsItem*> descendants = item->childItems(true);
    for (GraphicsItem* child : descendants)
        child->moveToThread(target);
    QMetaObject::invokeMethod(this, [this, item, job] {
        generatedItems[job].append(item);
        scene->addItem(item, false);
    }, Qt::QueuedConnection);
}

void MainWindow::loaderFinished(LoadJob* job)
{
    generatedItems.remove(job);
    disconnect(cancelConnections.take(job));
    runningJobs = qMax(0, runningJobs - 1);
    updateLoadingState();
    job->deleteLater();
    emit loaderDone();
}

void MainWindow::connectCanvas()
{
    // Opening scenes and relinking come with the save and load workflow;
    // until then the requests are recorded.
    connect(view, &GraphicsView::emptyCanvasDoubleClicked, this,
            [] { qInfo() << "Opening a scene is not available in this version."; });
    // Whatever was dropped (files, links, HTML, images, text) lands where it
    // was dropped.
    connect(view, &GraphicsView::dropRequested, this, [this](const QMimeData* data, QPointF pos) {
        LoadSource source = LoadSource::fromQMimeData(data);
        source.position = pos;
        loadImage(source);
    });
    connect(view, &GraphicsView::mrbLinkClicked, this, [this](const QString& link, bool newWindow) {
        qInfo() << "Scene link clicked, new window:" << newWindow;
        handleOpenFileRequest({QUrl::fromLocalFile(link)});
    });
    connect(view, &GraphicsView::focusedMissingImage, this, [](GraphicsImageItem* image) {
        qInfo() << "Missing image:" << (image ? image->getOrigin() : QString());
    });

    // A window resize by its edge scales the scene rectangle that was
    // visible when the drag began, not the one of each intermediate size.
    if (Action* resize = frame->resizeAction()) {
        connect(resize, &Action::continuousBegin, this,
                [this](QPointF, Action*) { view->setPreResizeSceneRect(view->visibleSceneRect()); });
        connect(resize, &Action::continuousEnd, this,
                [this](Action::ContinuousUpdateData, Action*) { view->setPreResizeSceneRect(QRectF()); });
    }

    const QString group = QStringLiteral("General Settings");
    auto text = [](const char* source) { return QVariant::fromValue(TrString(QStringLiteral("Setting"), QString::fromUtf8(source))); };
    scaleOnResize = Setting::createAndConnect(
        QStringLiteral("ScaleOnResize"), false, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setScaleOnResize(value.toBool()); }, this, group,
        {{QStringLiteral("label"), text("Scale scene on window resize")},
         {QStringLiteral("description"),
          text("Enable to allow the canvas zoom to keep up accordingly when resizing the Mirabo window, instead of "
               "staying static and cropping the view area.")}});
    activateSelectedImages = Setting::createAndConnect(
        QStringLiteral("ActivateSelectedImages"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setActivateSelectedImages(value.toBool()); }, this,
        group,
        {{QStringLiteral("label"), text("Bring selected images to front")},
         {QStringLiteral("description"),
          text("Set whether selecting an image should re-arrange the layer order of the images.")}});
    alignmentPadding = Setting::createAndConnect(
        QStringLiteral("Alignment Padding"), 10, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setAlignmentPadding(value.toInt()); }, this, group,
        {{QStringLiteral("label"), text("Alignment padding")},
         {QStringLiteral("description"),
          text("Set the spacing between aligned items when organizing images, in pixels.")},
         {QStringLiteral("min"), 0},
         {QStringLiteral("max"), 999},
         {QStringLiteral("suffix"), text("px")}});
}

ImageExporter* MainWindow::getImageExporter() const
{
    return imageExporter.data();
}

void MainWindow::setupExporter()
{
    auto* exporter = new ImageExporter(*sceneSerializer, *toastHandler, *this, *scene, *this, *platformHandler);
    imageExporter = exporter;
    addLoader(exporter, [this](LoadJob* job) {
        connect(job, &LoadJob::finished, this, [this, job] {
            const bool exported = job->title == QLatin1String("Exporting images")
                                  || job->title == QLatin1String("Exporting scene");
            if (!exported || job->isCanceled() || !job->errors.isEmpty() || !frame || !frame->popupLabel)
                return;
            frame->popupLabel->show(QStringLiteral("Export"), tr("Export successful!"), QString(),
                                    QStringLiteral(":/icons/load_success.svg"), 2000);
        });
    });
}

void MainWindow::setupCommandLine()
{
    commandLineExecutor = new CommandLineExecutor(this);
    using Command = CommandLineExecutor::Command;
    using Arg = CommandLineExecutor::CommandArg;
    auto arg = [](const QVariant& value, const QString& name, bool optional, const QString& description) {
        Arg a;
        a.defaultValue = value;
        a.name = name;
        a.description = description;
        a.optional = optional ? 1 : 0;
        return a;
    };

    Command load;
    load.description = QStringLiteral("Loads given files. Additionally, If the files are images, you can provide x and "
                                      "y coordinates for where to place the loaded images.");
    load.args = {arg(QStringList{QString()}, QStringLiteral("Paths"), false, QStringLiteral("Files to load.")),
                 arg(0, QStringLiteral("X"), true, QStringLiteral("X-coordinate of the center of the loaded images")),
                 arg(0, QStringLiteral("Y"), true, QStringLiteral("Y-coordinate of the center of the loaded images"))};
    load.loaders = {imageLoader, saveFileLoader};
    load.function = [this](QList<QVariant> values) {
        if (values.size() != 3 || !imageLoader)
            return;
        const QList<QString> paths = values.at(0).toStringList();
        const float x = values.at(1).toFloat();
        const float y = values.at(2).toFloat();
        scheduleLoad(imageLoader, [loader = imageLoader, paths, x, y] { loader->load(paths, x, y, nullptr); });
    };
    commandLineExecutor->registerCommand(QStringLiteral("load"), load);
    // Until scene files can be opened, a command that names one has failed.
    connect(imageLoader, &ImageLoader::mrbFileFound, commandLineExecutor,
            [this](const QString&) { commandLineExecutor->reportFailure(QString()); });

    Command save;
    save.description = QStringLiteral("Saves the current scene.");
    save.args = {arg(QString(), QStringLiteral("Path"), false, QStringLiteral("Output file path."))};
    // Nothing to wait for while saving is not available.
    save.function = [this](QList<QVariant> values) {
        if (values.size() != 1)
            return;
        commandLineExecutor->reportFailure(QStringLiteral("Saving scene files is not available in this version: ")
                                           + values.at(0).toString());
    };
    commandLineExecutor->registerCommand(QStringLiteral("save"), save);

    Command exportScene;
    exportScene.description = QStringLiteral("Exports the current scene.");
    exportScene.args = {
        arg(QString(), QStringLiteral("Path"), false, QStringLiteral("Output file path.")),
        arg(-1, QStringLiteral("Width"), true,
            QStringLiteral("Width of the output image (1-20000). If set to -1 it will try to use the width of the scene.")),
        arg(-1, QStringLiteral("Height"), true,
            QStringLiteral("Height of the output image (1-20000). If set to -1 it will try to use the height of the "
                           "scene.")),
        arg(true, QStringLiteral("Canvas background"), true, QStringLiteral("Include canvas background.")),
        arg(true, QStringLiteral("Image borders"), true, QStringLiteral("Include image borders.")),
        arg(true, QStringLiteral("Include children"), true, QStringLiteral("Include child items."))};
    // The render, then the writing of the file.
    exportScene.loaders = {imageExporter.data(), imageExporter.data()};
    exportScene.function = [this](QList<QVariant> values) {
        if (values.size() != 6 || !imageExporter)
            return;
        ImageExporter::GraphicsItemsRenderOptions options;
        if (values.at(4).toBool())
            options |= ImageExporter::ImageBorders;
        if (values.at(3).toBool())
            options |= ImageExporter::CanvasBackground;
        if (values.at(5).toBool())
            options |= ImageExporter::IncludeChildren;
        imageExporter->exportScene(values.at(0).toString(), values.at(1).toInt(), values.at(2).toInt(), options, {});
    };
    commandLineExecutor->registerCommand(QStringLiteral("exportScene"), exportScene);

    Command exportImages;
    exportImages.description = QStringLiteral("Exports all images in the current scene to individual png files.");
    exportImages.args = {
        arg(QString(), QStringLiteral("Output directory"), false,
            QStringLiteral("The directory must exist for the export to succeed.")),
        arg(true, QStringLiteral("Export cropping"), true,
            QStringLiteral("If this is set to false the images will be exported unmodified.")),
        arg(QString(), QStringLiteral("Name override"), true,
            QStringLiteral("If this is provided all exported images will be named according to this string. %0 = "
                           "Original name, %1 = Sequence number, %2 = Sequence number with leading zeroes, and %3 = "
                           "Scene name. An empty template will result in the original name."))};
    exportImages.loaders = {imageExporter.data()};
    exportImages.function = [this](QList<QVariant> values) {
        if (values.size() != 3 || !imageExporter)
            return;
        // No scene has a name until scene files can be saved and opened.
        imageExporter->exportAllImages(values.at(0).toString(), values.at(1).toBool(), values.at(2).toString(),
                                       tr("Untitled"));
    };
    commandLineExecutor->registerCommand(QStringLiteral("exportImages"), exportImages);

    Command exit;
    exit.description = QStringLiteral("Closes the application.");
    exit.args = {arg(0, QStringLiteral("Exit code"), true, QString())};
    exit.function = [this](QList<QVariant> values) {
        if (values.size() != 1)
            return;
        forceClear();
        QCoreApplication::exit(commandLineExecutor->exitCode(values.at(0).toInt()));
    };
    commandLineExecutor->registerCommand(QStringLiteral("exit"), exit);

    Command clearScene;
    clearScene.description = QStringLiteral("Clears the current scene.");
    clearScene.function = [this](QList<QVariant>) { forceClear(); };
    commandLineExecutor->registerCommand(QStringLiteral("clearScene"), clearScene);
}

bool MainWindow::runCommandLine(QCommandLineParser& parser)
{
    if (parser.isSet(QStringLiteral("command-help"))) {
        commandLineExecutor->printHelp();
        QCoreApplication::exit(0);
        return true;
    }
    if (parser.isSet(QStringLiteral("command")))
        commandLineExecutor->executeCommandLine(parser.values(QStringLiteral("command")));
    return false;
}

void MainWindow::forceClear()
{
    cancelLoadersAndWait();
    // No level may be read into the caches while they are emptied.
    if (resourceLoader)
        resourceLoader->pause(true);
    if (imageCache)
        imageCache->clear();
    if (movieCache)
        movieCache->clear();
    sceneSerializer->clear();
    if (scene)
        scene->clear();
    commandHandler->clear();
    if (resourceLoader)
        resourceLoader->pause(false);
}
