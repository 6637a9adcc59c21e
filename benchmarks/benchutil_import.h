#pragma once

#include "benchmarks/benchutil_measure.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/magickmemorypool.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/startup/localserver.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <memory>

#include <malloc.h>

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

    // One import of `paths` on a loader thread, as a drop of the files does
    // it, until the caches' background work is done too: its items in the
    // order made, the seconds it took and its peak memory above where it
    // started (-1 where the kernel does not tell).
    struct Import
    {
        QList<GraphicsItem*> items;
        double seconds = 0;
        qint64 peak = -1;
    };

    Import import(const QList<QString>& paths)
    {
        Import result;
        QThread loaderThread;
        auto* loader = new ImageLoader(*store, *toasts, &pool);
        loader->moveToThread(&loaderThread);
        loaderThread.start();
        QEventLoop done;
        QObject::connect(
            loader, &BaseLoader::itemGenerated, loader,
            [&](GraphicsItem* item, LoadJob*) { result.items << item; }, Qt::DirectConnection);
        QObject::connect(loader, &BaseLoader::finished, &done, [&](LoadJob* job) {
            job->deleteLater();
            done.quit();
        });
        // Whatever earlier decodes left mapped for reuse (the memory pool's
        // free blocks, the allocator's free memory) would serve the import
        // without showing in the resident size: it starts from none of it,
        // as a program's first import does.
        MagickMemoryPool::instance().trim();
        malloc_trim(0);
        resetPeakMemory();
        const qint64 memoryBefore = residentMemory();
        PeakSampler peak;
        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(loader, [&] { loader->load(paths, 0.f, 0.f, nullptr); });
        done.exec();
        pool.waitForDone();
        result.seconds = double(timer.nsecsElapsed()) / 1e9;
        const qint64 highest = peak.stop();
        if (memoryBefore >= 0 && highest >= 0)
            result.peak = highest - memoryBefore;
        loader->deleteLater();
        loaderThread.quit();
        loaderThread.wait();
        return result;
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
