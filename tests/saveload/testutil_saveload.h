#pragma once

// The save and load controller over the real store, scene-file loader,
// toasts and undo stack, as the window builds it, with settings that a test
// stores before the controller reads them.

#include "app/files/savefileloader.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadscheduler.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/scenestateviewinterface.h"
#include "app/store/sqlqueryutils.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QFileSystemWatcher>
#include <QGraphicsView>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVariantHash>
#include <QWidget>

#include <memory>

inline Error::Code saveLoadTestStoreFailure()
{
    static const Error::Code code =
        Error::_registerErrorMessage("saveloadteststorefailure", TrString(QString(), QStringLiteral("%0")));
    return code;
}

// The real store; its writes can be made to fail as a locked or full
// database makes them fail.
class SwitchableStore : public SceneSerializerSqlite
{
public:
    using SceneSerializerSqlite::SceneSerializerSqlite;

    Result<EmptyResultType> transaction() override
    {
        if (failWrites)
            return Result<EmptyResultType>(Error(saveLoadTestStoreFailure(), {QStringLiteral("store unavailable")}));
        return SceneSerializerSqlite::transaction();
    }

    bool failWrites = false;
};

// A real QGraphicsView with the reports the scene-state saver follows.
class SaveLoadTestView : public QGraphicsView, public SceneStateViewInterface
{
public:
    using QGraphicsView::QGraphicsView;

    QGraphicsView& stateView() override { return *this; }
    QMetaObject::Connection connectVisibleSceneRectChanged(QObject* context, std::function<void()> handler) override
    {
        return connect(&timer, &QTimer::timeout, context, std::move(handler));
    }
    PlaybackNotifierInterface* playbackNotifier() override { return nullptr; }

private:
    QTimer timer;
};

class SaveLoadTestScheduler : public LoadScheduler
{
public:
    void scheduleLoad(BaseLoader*, std::function<void()> fn) override { fn(); }
    bool isLoading() const override { return loading; }

    bool loading = false;
};

class SaveLoadTestProvider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 600, 400); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

class SaveLoadFixture
{
public:
    // `stored` holds settings keys and values as the settings file has them
    // before the program starts.
    explicit SaveLoadFixture(const QVariantHash& stored = {})
    {
        settingsStore = std::make_unique<SettingsStore>(nullptr, dir.filePath(QStringLiteral("settings.ini")));
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            settingsStore->set(it.key(), it.value());
        settings = std::make_unique<SettingsHandler>(settingsStore.get(), QStringLiteral("2.0.3"));
        SettingsHandler::instance = settings.get();

        server = std::make_unique<LocalServer>(pool);
        store = std::make_unique<SwitchableStore>(*server, nullptr);
        store->setWarnOnMainThreadDiskUsage(false);

        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        toasts = new ToastHandler(window.get(), &provider);
        platform = new PlatformHandler(window.get());
        commands = std::make_unique<CommandHandler>();
        scene = std::make_unique<GraphicsScene>(nullptr, *commands);
        view = std::make_unique<SaveLoadTestView>(scene.get());
        exporter = std::make_unique<ImageExporter>(*store, *toasts, scheduler, *scene, *window, *platform);
        loader = std::make_unique<SaveFileLoader>(pool, *store);
        handler = new SaveLoadHandler(window.get(), *loader, *commands, scheduler, *view, *scene, *platform, *store,
                                      *toasts, *exporter);
    }

    ~SaveLoadFixture()
    {
        delete handler;
        loader.reset();
        exporter.reset();
        view.reset();
        scene->clear();
        scene.reset();
        commands.reset();
        window.reset();
        pool.waitForDone();
        store.reset();
        server.reset();
        settings.reset();
        SettingsHandler::instance = nullptr;
        settingsStore.reset();
    }

    // A new group item, added as one undo step. Its row exists already, as
    // the loaders make it, but gets the name only from the step.
    GraphicsGroupItem* addGroup(const QString& name)
    {
        auto* item = new GraphicsGroupItem();
        item->setId(store->storeItem(item, -1).value());
        item->setName(name);
        scene->addItem(item, true);
        return item;
    }

    QTimer* periodicTimer() const { return handler->findChild<QTimer*>(QStringLiteral("periodicSaveTimer")); }
    QFileSystemWatcher* watcher() const
    {
        return handler->findChild<QFileSystemWatcher*>(QStringLiteral("fileWatcher"));
    }

    // One row of the in-memory database (empty when none).
    QSqlRecord memoryRow(const QString& table, qint64 id)
    {
        QSqlRecord record;
        SceneSerializerSqlite::DBConnectionHandle connection =
            store->getMemConnection(SceneSerializer::AccessMode::Read);
        query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table),
              [&](QSqlQuery& rows) {
                  if (rows.next())
                      record = rows.record();
                  return QSqlError();
              },
              {id}, connection.database);
        return record;
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settingsStore;
    std::unique_ptr<SettingsHandler> settings;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<SwitchableStore> store;
    SaveLoadTestProvider provider;
    SaveLoadTestScheduler scheduler;
    std::unique_ptr<QWidget> window;
    ToastHandler* toasts = nullptr;
    PlatformHandler* platform = nullptr;
    std::unique_ptr<CommandHandler> commands;
    std::unique_ptr<GraphicsScene> scene;
    std::unique_ptr<SaveLoadTestView> view;
    std::unique_ptr<ImageExporter> exporter;
    std::unique_ptr<SaveFileLoader> loader;
    SaveLoadHandler* handler = nullptr;
};
