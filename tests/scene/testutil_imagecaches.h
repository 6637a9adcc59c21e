/*
 * Builds an ImageCache, a MovieCache and a ResourceLoader over an in-memory store and one thread
 * pool, and publishes them through their static instance pointers while a fixture object lives.
 * The constructor prepares ImageMagick first, then the server and store, then the objects built
 * from those; the destructor drains the pool and undoes this in reverse. The encoding helpers turn
 * a flat colour into image bytes, and the cache helpers pass such bytes to cacheImage. The
 * instance pointers are shared by the whole program, so a second live fixture would replace the
 * first one's.
 */
#pragma once

// The image caches, the loader and a stand-in scene store, wired up the way
// the window set-up does it, for tests of image items.

#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/startup/localserver.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

struct ImageCachesFixture
{
    QTemporaryDir dir;
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<MemorySceneSerializer> store;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<MovieCache> movies;
    std::unique_ptr<ResourceLoader> loader;

    ImageCachesFixture()
    {
        const QString magick = dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(magick);
        imagemagicksetup::initialize(2, magick);
        pool.setMaxThreadCount(4);
        server = std::make_unique<LocalServer>(pool);
        store = std::make_unique<MemorySceneSerializer>();
        images = std::make_unique<ImageCache>(*server, *store);
        images->setCacheMode(ImageCache::InMemory);
        movies = std::make_unique<MovieCache>(*store);
        loader = std::make_unique<ResourceLoader>(pool);
        // Set last, when all three objects exist, so the pointers never lead to a partly built
        // set.
        ImageCache::instance = images.get();
        MovieCache::instance = movies.get();
        ResourceLoader::instance = loader.get();
    }

    // Items (and their requests) must be gone before this goes.
    ~ImageCachesFixture()
    {
        // Jobs still running may use the caches, so they finish before a pointer is cleared or an
        // object freed.
        pool.waitForDone();
        ResourceLoader::instance = nullptr;
        MovieCache::instance = nullptr;
        ImageCache::instance = nullptr;
        loader.reset();
        movies.reset();
        images.reset();
        store.reset();
        server.reset();
        // Catches jobs queued while the objects above were torn down; none may still run when
        // ImageMagick is terminated.
        pool.waitForDone();
        imagemagicksetup::terminate();
    }

    // A picture of one colour, encoded in `format`.
    static QByteArray encoded(QSize size, QColor colour, const char* format)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    static QByteArray png(QSize size, QColor colour) { return encoded(size, colour, "png"); }

    ResourceHandle cacheEncoded(QSize size, QColor colour, const char* format)
    {
        ImageData data;
        data.format = QString::fromLatin1(format);
        data.data = encoded(size, colour, format);
        return cacheImage(data).value();
    }

    ResourceHandle cachePng(QSize size, QColor colour, const QString& source = QString(),
                            const QString& origin = QString())
    {
        ImageData data;
        data.format = QStringLiteral("png");
        data.data = png(size, colour);
        data.source = source;
        data.origin = origin;
        return cacheImage(data).value();
    }
};
