#pragma once

#include "app/images/imagedata.h"
#include "app/images/resourcecache.h"
#include "app/images/resourcehandle.h"
#include "app/images/resourceprovider.h"
#include "framework/core/result.h"

#include <QMetaType>
#include <QSize>
#include <QString>

class ImageRowStore;

// The provider of animated GIFs. An entry's loaded value is the encoded file
// itself: frames are decoded one at a time by the Movie that plays it, so a
// long animation costs its file size in memory, not its frame count times its
// screen size. The image row stays in the scene store when the last handle
// goes; nothing else is kept per movie.
class MovieCache : public ResourceProvider
{
public:
    // Descriptive data of a movie, for the item's tooltip and the scene store.
    struct MovieMetadata
    {
        QSize size{-1, -1};
        QString source;
        QString origin;
        QString format;
        bool linked = false;
        qint64 dataSize = 0;
    };

    explicit MovieCache(ImageRowStore& serializer);
    ~MovieCache() override;
    MovieCache(const MovieCache&) = delete;
    MovieCache& operator=(const MovieCache&) = delete;

    // Checks that the data is a GIF of at least two frames, stores it and
    // returns its handle.
    Result<ResourceHandle> cacheMovie(ImageData data);
    // The handle of a movie already in the scene store.
    Result<ResourceHandle> cacheMovie(qint64 id);

    // Every existing handle becomes stale; the store's rows are left alone.
    void clear();
    int resourceCount() const { return cache.resourceCount(); }

    Result<QVariant> doLoad(const ResourceHandle& handle) override;
    void doDestroy(const ResourceHandle& handle) override;
    void doClear() override;

    // Assigned by the window set-up after construction.
    static MovieCache* instance;

private:
    ImageRowStore& serializer;
    ResourceCache cache;
};

Q_DECLARE_METATYPE(MovieCache::MovieMetadata)
