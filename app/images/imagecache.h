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
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <optional>

class ImageStore;
class TempFolders;
class ImageRowStore;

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

    // A picture decoded from an image's bytes and the processor time that
    // took: what decodes faster than its level file could be written and
    // read back is decoded again rather than written.
    struct DecodedImage
    {
        Result<QImage> image;
        qint64 nanoseconds = 0;
        // Valid for a picture decoded band by band and let go as it went
        // (`decodeLoadedInBands`): the size of that picture, of which
        // `image` holds nothing. Its level 0 is decoded again when asked for.
        QSize checkedSize;
    };

    ImageCache(TempFolders& localServer, ImageRowStore& serializer, QObject* parent = nullptr);
    ~ImageCache() override;

    // Decodes data whose bytes are loaded, on any thread, without the cache:
    // imports decode on the worker pool and hand the result to cacheImage.
    static DecodedImage decodeLoaded(ImageData& data);
    // The same for a picture too large to be held whole: a JPEG, a still GIF
    // or a PNG of the short ways is decoded band by band (a GIF's codes
    // walked through) and not kept. Nothing for anything else, which has to
    // be decoded whole (`decodeLoaded`).
    static std::optional<DecodedImage> decodeLoadedInBands(ImageData& data);
    // Whether the cache keeps every level 0 it is given (in memory), which
    // a picture decoded band by band would leave it without.
    bool keepsEveryLevelZero() const;

    // Decodes new image data, stores its row and returns its level-0 handle.
    // Undecodable data is an error unless `keepUndecodable`, which stores the
    // row anyway and returns a handle whose load status is the decoding error.
    Result<ResourceHandle> cacheImage(ImageData data, bool keepUndecodable);
    // The same for data the caller has decoded already (`decodeLoaded`).
    Result<ResourceHandle> cacheImage(ImageData data, DecodedImage decoded, bool keepUndecodable);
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
    // Decoded level-0 pictures held for their first smaller level, at most
    // this many at once, and at most this many bytes of them: about a
    // 2000 x 2000 picture. The newest is held whatever its size, until the
    // next one comes: a canvas showing a new item at a close zoom asks for
    // its level 0 straight away. Older large ones are not held; their first
    // smaller level comes from their level file or, for a photo, from a
    // reduced decode, either far cheaper than the memory they would hold
    // while an import goes on.
    static constexpr int FreshPictureCount = 4;
    static constexpr qint64 FreshPictureBytes = qint64(16) << 20;
    int freshPictureCount() const;
    // The bytes of the fresh pictures held now: an import counts them as
    // held, since they stay in memory beside the pictures it decodes.
    qint64 freshPictureBytes() const;
    // Lets the fresh pictures go, writing those worth a level file first,
    // all of them or all but the newest: for an import whose next picture
    // would otherwise not fit beside them.
    void releaseFreshPictures(bool keepNewest = false);
    // Returns once every picture let go so far has its level file.
    void finishWrites();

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
    // A level 0 just decoded, kept in memory until a smaller level has been
    // made from it or newer ones push it out: then it is written to the store
    // only when decoding it again would cost more than its file.
    struct FreshPicture
    {
        MipId id;
        QImage picture;
        int mipCount = 0;
        bool writeWhenDropped = false;
        int storeGeneration = 0;
        // Tells a picture apart from a later one of the same image id.
        quint64 serial = 0;
    };

    void resetCache();
    // Keeps a decoded level 0 as the mode wants it: in the store, or, on
    // disk, fresh in memory for the smaller level that usually follows.
    void keepLevelZero(const ImageMetadata& metadata, const QImage& picture, qint64 decodeNanoseconds);
    bool takeFreshPicture(qint64 imageId, QImage& picture);
    bool hasFreshPicture(qint64 imageId) const;
    // A smaller level of an embedded JPEG decoded reduced by the codec, where
    // level 0 is not at hand and would otherwise be decoded whole only to be
    // scaled down. False when that does not apply; `image` is then untouched.
    bool loadReducedLevel(const ImageMetadata& metadata, QImage& image);
    // Forgets the image's fresh level 0, writing it first where that pays.
    void dropFreshPicture(qint64 imageId, bool write);
    void dropFreshPictures(QList<FreshPicture> dropped);
    // Writes pictures listed in `writingPictures` off the calling thread:
    // the storing thread lets pictures go, and their level files (a
    // compression and a write each) would hold up every row after them.
    // Until written they are found like fresh ones. Returns when at most one
    // is left to write.
    void writeInBackground(QList<FreshPicture> queued);
    // Returns once no picture of the image is waiting for its file.
    void waitForWrites(qint64 imageId);

    CacheMode cacheMode = NoCache;
    // Read by the loader thread and the pool while the GUI thread sets it.
    std::atomic<bool> mipsEnabled{true};
    bool compressDiskCache = true;
    TempFolders& localServer;
    ImageRowStore& serializer;
    mutable QReadWriteLock storeLock{QReadWriteLock::Recursive};
    std::unique_ptr<ImageStore> store;
    // Counts the stores made, and tells whether the current one is on disk;
    // both under `storeLock`.
    int storeGeneration = 0;
    bool storeOnDisk = false;
    bool storeInMemory = false;
    // Guards the two lists of pictures alone; nothing else is locked while
    // it is held.
    mutable QMutex freshMutex;
    QList<FreshPicture> freshPictures;
    // Let go and not written yet, under `freshMutex`; `written` is woken as
    // each is done. The storing thread goes on while one is written, and
    // waits while more are, so that it holds no more pictures than that.
    QList<FreshPicture> writingPictures;
    QWaitCondition written;
    quint64 nextSerial = 0;
    QThreadPool writer;
    ResourceCache cache;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ImageCache::ImageOptions)

size_t qHash(const ImageCache::MipId& id, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(ImageCache::MipId)
Q_DECLARE_METATYPE(ImageCache::ImageMetadata)
