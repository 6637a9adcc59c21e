#pragma once

#include "app/loaders/loadscheduler.h"

#include <QHash>
#include <QPointer>
#include <QList>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class ActionState;
class BaseFrame;
class BaseLoader;
class GraphicsItem;
class GraphicsScene;
class ImageCache;
class CommandLineExecutor;
class ImageExporter;
class ImageLoader;
class LoadJob;
class MovieCache;
class Relinker;
class ResourceLoader;
class SaveFileLoader;
struct LoadSource;
class CommandHandler;
class GraphicsView;
class PlatformHandler;
class SlideshowControls;
class QCommandLineParser;
class QLabel;
class QThreadPool;
class LocalServer;
class LoggingHandler;
class SceneSerializerSqlite;
class Setting;
class ToastHandler;
class ToolTipHandler;

// The program's top-level window.
//
// For now it does what the start-up relies on: it acts on the command line
// (the error-message dump; the other dumps and command-line commands report
// that they are not available yet), loads the files it is asked to open into
// the scene, answers which scene file it has open (none yet) and hosts the
// canvas. Closing it waits for the loaders, then deletes it; its destruction
// ends the event loop.
//
// It owns the loader thread and the loaders on it. A job's start reaches the
// window through a blocking connection, so the job's hook and cancel
// connection exist before the job produces anything; generated items change
// thread on the loader thread and are added to the scene on this one.
class MainWindow : public QWidget, public LoadScheduler
{
    Q_OBJECT

public:
    MainWindow(LocalServer& server, QThreadPool& pool, QCommandLineParser& parser, LoggingHandler& logging);
    ~MainWindow() override;

    // Loads the files (or web addresses) at the scene origin.
    void handleOpenFileRequest(QList<QUrl> urls);
    QString currentSaveFile() const;

    // Loads what the source holds at its position through the image loader.
    void loadImage(LoadSource& source);

    void scheduleLoad(BaseLoader* loader, std::function<void()> fn) override;
    bool isLoading() const override;
    // Cancels every job and returns once none runs and none is queued.
    void cancelLoadersAndWait();

    // Moves a loader (created without parent) to the loader thread, connects
    // it to the window and takes ownership. The hook runs for each new job
    // of that loader, on this thread, before the job goes on.
    void addLoader(BaseLoader* loader, std::function<void(LoadJob*)> jobHook = {});

    GraphicsScene* getScene() const { return scene; }
    ImageLoader* getImageLoader() const { return imageLoader; }
    SaveFileLoader* getSaveFileLoader() const { return saveFileLoader; }
    Relinker* getRelinker() const { return relinker; }
    ImageExporter* getImageExporter() const;
    QThread* getLoaderThread() { return &loaderThread; }

signals:
    // Every running job is to cancel.
    void cancelAllLoadJobs();
    // A finished job has been handled (its row removed, it is deleted).
    void loaderDone();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void loaderStarted(QString operationName, LoadJob* job);
    void setProgressRange(int min, int max, LoadJob* job);
    void setProgress(int value, LoadJob* job);
    void setProgressMessage(QString message, bool elipsis, LoadJob* job);
    // Runs on the loader thread.
    void itemGenerated(GraphicsItem* item, LoadJob* job);
    void loaderFinished(LoadJob* job);

private:
    // Writes the requested dumps; true when one was asked for and the
    // process is to end.
    bool writeDumps(QCommandLineParser& parser);
    // The caches the image items and loaders reach through their instances.
    void setupCaches();
    // The loader thread with its loaders, started at low priority.
    void setupLoaders();
    void stopLoaders();
    void cancelJob(LoadJob* job);
    // "Loading" holds while a job runs or a scheduled function has not run.
    void updateLoadingState();
    // The canvas's requests to the window and the options it follows.
    void connectCanvas();
    // The exporter on the loader thread, with its job hook.
    void setupExporter();
    // The commands scripts run with the option "command".
    void setupCommandLine();
    // Acts on "command-help" and "command"; true when the process is to end.
    bool runCommandLine(QCommandLineParser& parser);
    // Empties the scene, its store, the caches and the undo stack without
    // asking.
    void forceClear();

    LocalServer& server;
    QThreadPool& pool;
    LoggingHandler& logging;
    // The window's frame until the main frame with its modes takes over.
    BaseFrame* frame = nullptr;
    // The one scene store, a child of the window.
    SceneSerializerSqlite* sceneSerializer = nullptr;
    // The undo stack and the canvas with its collaborators.
    CommandHandler* commandHandler = nullptr;
    SlideshowControls* slideshowControls = nullptr;
    PlatformHandler* platformHandler = nullptr;
    GraphicsView* view = nullptr;
    GraphicsScene* scene = nullptr;
    // Published as their instances; the movie cache has no parent.
    ImageCache* imageCache = nullptr;
    std::unique_ptr<MovieCache> movieCache;
    ResourceLoader* resourceLoader = nullptr;

    // The loaders live on the loader thread and have no parent; the window
    // deletes them once the thread has ended.
    QThread loaderThread;
    QList<BaseLoader*> loaders;
    ImageLoader* imageLoader = nullptr;
    SaveFileLoader* saveFileLoader = nullptr;
    Relinker* relinker = nullptr;
    QHash<BaseLoader*, std::function<void(LoadJob*)>> jobHooks;
    // Owned by the loader list like the others; guarded, as the list is
    // emptied when the loaders stop.
    QPointer<ImageExporter> imageExporter;
    CommandLineExecutor* commandLineExecutor = nullptr;

    ActionState* maximizedState = nullptr;
    // Loader state, all on this thread.
    ActionState* loadingState = nullptr;
    int runningJobs = 0;
    int scheduledLoads = 0;
    bool cancelingAll = false;
    QHash<LoadJob*, QList<GraphicsItem*>> generatedItems;
    QHash<LoadJob*, QMetaObject::Connection> cancelConnections;
    // Until the window set-up exists: the program's tool tips, and the
    // toasts over the content area.
    ToolTipHandler* toolTipHandler = nullptr;
    ToastHandler* toastHandler = nullptr;
    // Declared here, before the settings are closed, as the settings window
    // will show it; the application reads the same key when files arrive.
    std::unique_ptr<Setting> openFilesIn;
    // Options of the canvas that the window keeps in step with the view.
    std::unique_ptr<Setting> scaleOnResize;
    std::unique_ptr<Setting> activateSelectedImages;
    std::unique_ptr<Setting> alignmentPadding;
};
