#pragma once

// The real store with the real image caches, wired up as the window set-up
// does it: the caches read and end image rows through the store, and
// reading the scene back asks the caches for handles.

#include "testutil_store.h"

#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/scene/graphicsitem.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

// An item of no kind with a row of its own.
class PlainItem : public GraphicsItem
{
public:
    QRectF boundingRect() const override { return QRectF(0, 0, 1, 1); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

class StoreCachesFixture : public StoreFixture
{
public:
    StoreCachesFixture()
    {
        const QString magick = dir.filePath(QStringLiteral("magick"));
        QDir().mkpath(magick);
        imagemagicksetup::initialize(2, magick);
        pool.setMaxThreadCount(4);
        images = std::make_unique<ImageCache>(*server, *store);
        images->setCacheMode(ImageCache::InMemory);
        movies = std::make_unique<MovieCache>(*store);
        loader = std::make_unique<ResourceLoader>(pool);
        ImageCache::instance = images.get();
        MovieCache::instance = movies.get();
        ResourceLoader::instance = loader.get();
    }

    // Items must be gone before this goes.
    ~StoreCachesFixture()
    {
        pool.waitForDone();
        ResourceLoader::instance = nullptr;
        MovieCache::instance = nullptr;
        ImageCache::instance = nullptr;
        loader.reset();
        movies.reset();
        images.reset();
        pool.waitForDone();
        imagemagicksetup::terminate();
    }

    static QByteArray png(QSize size, QColor colour)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "png");
        return bytes;
    }

    // A new still image, stored through the cache as the loaders do it.
    ResourceHandle cachePng(QSize size, QColor colour)
    {
        ImageData data;
        data.format = QStringLiteral("png");
        data.data = png(size, colour);
        data.source = data.origin = QStringLiteral("/pictures/%1.png").arg(colour.name());
        const Result<ResourceHandle> handle = images->cacheImage(data, false);
        return handle.value();
    }

    QTemporaryDir dir;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<MovieCache> movies;
    std::unique_ptr<ResourceLoader> loader;
};
