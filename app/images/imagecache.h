#pragma once

#include "app/images/imagedata.h"
#include "app/images/resourcecache.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceprovider.h"
#include "framework/core/error.h"
#include "framework/core/result.h"

#include <QFlags>
#include <QHash>
#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QReadWriteLock>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>

class ImageStore;
class LocalServer;
class SceneSerializer;

// The provider of still images. Every image is one row of the scene store;
// the cache hands out handles to its levels: level 0 is the image as stored,
// each further level 0.4 times smaller (with half again as many pixels a side
// for sharpness), optionally grey. Computed levels are kept in an image store
// chosen by the cache mode: nowhere, in memory or in files.
//
// The cache also ends images: when the last handle of an image's level 0
// goes, its stored levels are deleted and its row is removed from the scene
// store. That happens while the resource cache's mutex is held, so the scene
// store must never call into a cache while it holds locks of its own.
//
// Lock order: the resource cache's locks, then `storeLock`, then the store's.
class ImageCache : public QObject, public ResourceProvider
{
    Q_OBJECT

public:
    enum CacheMode
    {
        NoCache = 0,
        OnDisk = 1,
        InMemory = 2,
    };
    Q_ENUM(CacheMode)

    enum ImageOption
    {
        NoOptions = 0,
        Grayscale = 1,
    };
    Q_DECLARE_FLAGS(ImageOptions, ImageOption)
    Q_FLAG(ImageOptions)

    // Names one stored level.
    struct MipId
    {
        qint64 imageId = -1;
        int level = 0;
        int options = 0;

        bool operator==(const MipId& other) const
        {
            return imageId == other.imageId && level == other.level && options == other.options;
        }
        bool operator!=(const MipId& other) const { return !(*this == other); }
    };

    // The shared metadata of every entry of this cache.
    struct ImageMetadata
    {
        QSize size{-1, -1};
        QSize originalSize{-1, -1};
        QString source;
        QString origin;
        QString format;
        bool linked = false;
        int mipCount = 0;
        qint64 dataSize = 0;
        qint64 imageId = -1;
        int mipLevel = 0;
        int options = 0;
        // In a level entry: a handle of the image's plain level 0, which keeps
        // the image alive as long as any of its levels. Null in level 0.
        ResourceHandle baseHandle;
    };

    ImageCache(LocalServer& localServer, SceneSerializer& serializer, QObject* parent = nullptr);
    ~ImageCache() override;

    // Decodes new image data, stores its row and returns its level-0 handle.
    // Undecodable data is an error unless `keepUndecodable`, which stores the
    // row anyway and returns a handle whose load status is the decoding error.
    Result<ResourceHandle> cacheImage(ImageData data, bool keepUndecodable);
    // The level-0 handle of an existing image row.
    Result<ResourceHandle> cacheImage(qint64 imageId);

    // The handle of the level and options of the image of `handle` (any valid
    // handle of that image).
    ResourceHandle getMipHandle(const ResourceHandle& handle, int level, ImageOptions options = NoOptions);
    int getImageMipCount(const ResourceHandle& handle) const;
    int getMaxMipCount() const;

    // The scale of a level against level 0: 0.4 (as a float) to the power of
    // the level.
    static double mipLod(int level);
    static QSize calculateMipSize(QSize size, int level);

    void setCacheMode(CacheMode mode);
    CacheMode getCacheMode() const { return cacheMode; }
    void setMipsEnabled(bool enabled);
    bool getMipsEnabled() const { return mipsEnabled.load(); }
    void setCompressDiskCache(bool compress);
    bool getCompressDiskCache() const { return compressDiskCache; }

    // Every handle becomes stale and the store starts empty; rows are left to
    // the scene store, which the window clears separately.
    void clear();
    qint64 getTempCacheDirSize() const;
    qint64 getImageCacheSize() const;

    Result<QVariant> doLoad(const ResourceHandle& handle) override;
    void doDestroy(const ResourceHandle& handle) override;
    void doClear() override;

    // Assigned by the window set-up after construction.
    static ImageCache* instance;

signals:
    // May be emitted on a worker thread.
    void errorEncountered(Error error);
    void cacheModeChanged(ImageCache::CacheMode newCacheMode);
    void maxMipCountChanged(int mipCount);

private:
    void resetCache();

    CacheMode cacheMode = NoCache;
    // Read by the loader thread and the pool while the GUI thread sets it.
    std::atomic<bool> mipsEnabled{true};
    bool compressDiskCache = true;
    LocalServer& localServer;
    SceneSerializer& serializer;
    mutable QReadWriteLock storeLock{QReadWriteLock::Recursive};
    std::unique_ptr<ImageStore> store;
    ResourceCache cache;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ImageCache::ImageOptions)

size_t qHash(const ImageCache::MipId& id, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(ImageCache::MipId)
Q_DECLARE_METATYPE(ImageCache::ImageMetadata)
