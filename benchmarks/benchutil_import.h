#pragma once

#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/startup/localserver.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <memory>

// What an import through ImageLoader needs, as the program sets it up: the
// settings, the worker pool, the real scene store (SQLite), ImageMagick and
// the image caches on disk (the program's default), in `dir`. Ended in the
// reverse order, ImageMagick last.
class ImportSetup
{
public:
    explicit ImportSetup(const QTemporaryDir& dir)
        : settingsStore(nullptr, dir.filePath(QStringLiteral("settings.ini")))
        , settings(&settingsStore, QStringLiteral("2.0.3"))
        , server(pool)
    {
        SettingsHandler::instance = &settings;
        store = std::make_unique<SceneSerializerSqlite>(server, nullptr);
        const QString magickDir = dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(magickDir);
        imagemagicksetup::initialize(QThread::idealThreadCount(), magickDir);
        images = std::make_unique<ImageCache>(server, *store);
        images->setCacheMode(ImageCache::OnDisk);
        movies = std::make_unique<MovieCache>(*store);
        resources = std::make_unique<ResourceLoader>(pool);
        ImageCache::instance = images.get();
        MovieCache::instance = movies.get();
        ResourceLoader::instance = resources.get();
        toasts = std::make_unique<ToastHandler>(&window, &overlays);
    }

    ~ImportSetup()
    {
        pool.waitForDone();
        ResourceLoader::instance = nullptr;
        MovieCache::instance = nullptr;
        ImageCache::instance = nullptr;
        toasts.reset();
        resources.reset();
        movies.reset();
        images.reset();
        store.reset();
        pool.waitForDone();
        imagemagicksetup::terminate();
        SettingsHandler::instance = nullptr;
    }

    class NoOverlays : public OverlayLayoutProvider
    {
    public:
        QRect availableOverlayRect() const override { return QRect(0, 0, 800, 600); }
        QRect availableBottomBarRect(int) const override { return QRect(); }
    };

    SettingsStore settingsStore;
    SettingsHandler settings;
    QThreadPool pool;
    LocalServer server;
    std::unique_ptr<SceneSerializerSqlite> store;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<MovieCache> movies;
    std::unique_ptr<ResourceLoader> resources;
    QWidget window;
    NoOverlays overlays;
    std::unique_ptr<ToastHandler> toasts;
};
