#include "app/images/moviecache.h"

#include "app/images/gifreader.h"
#include "app/images/imagerowstore.h"
#include "app/images/imageutils.h"
#include "framework/core/trstring.h"

#include <QBuffer>

MovieCache* MovieCache::instance = nullptr;

namespace {

const Error::Code cacheinvaliderr2 = Error::_registerErrorMessage(
    "cacheinvaliderr2", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Tried to cache invalid movie.")));
const Error::Code cachetoofewframes = Error::_registerErrorMessage(
    "cachetoofewframes", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Movie has too few frames.")));
const Error::Code cachenotamovie = Error::_registerErrorMessage(
    "cachenotamovie", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("File is not a movie.")));

MovieCache::MovieMetadata metadataFrom(const ImageData& data)
{
    MovieCache::MovieMetadata metadata;
    metadata.size = data.size;
    metadata.source = data.source;
    metadata.origin = data.origin;
    metadata.format = data.format;
    metadata.linked = data.sourceType == 1;
    metadata.dataSize = data.data.size();
    return metadata;
}

// A failed result whose handle carries the same error as its load status, so
// that whoever keeps only the handle still knows why it is empty.
Result<ResourceHandle> failure(const Error& error)
{
    ResourceHandle handle;
    handle.setLoadStatus(error);
    return Result<ResourceHandle>(handle, error);
}

} // namespace

MovieCache::MovieCache(ImageRowStore& serializer)
    : serializer(serializer)
    , cache(this)
{
}

MovieCache::~MovieCache()
{
    cache.clear();
}

Result<ResourceHandle> MovieCache::cacheMovie(ImageData data)
{
    const Result<EmptyResultType> loaded = loadImageData(serializer, data);
    if (loaded.isError())
        return failure(loaded.error());

    QBuffer buffer(&data.data);
    if (!buffer.open(QIODevice::ReadOnly) || !GifReader::canRead(&buffer))
        return failure(Error(cachenotamovie));
    {
        // Only the frame count matters here: a file with broken frames still
        // plays up to the first bad one.
        GifReader reader(&buffer);
        if (reader.frameCount() < 2)
            return failure(Error(cachetoofewframes));
        data.size = reader.size();
    }

    const Result<long long> stored = serializer.storeImage(data);
    if (stored.isError())
        return failure(stored.error());

    ResourceHandle::Id id;
    id.resourceId = stored.value();
    // The store hands back the row of identical data; its existing entry and
    // metadata are kept, so the init below runs only for a new entry.
    const MovieMetadata metadata = metadataFrom(data);
    ResourceHandle handle = cache.createHandle(
        id, [&metadata](ResourceHandle& created) { created.setMetadata(metadata); },
        ResourceCache::WithinCacheLock);
    return Result<ResourceHandle>(handle);
}

Result<ResourceHandle> MovieCache::cacheMovie(qint64 imageId)
{
    if (imageId < 0) {
        ResourceHandle handle;
        handle.setLoadStatus(Error(Error::InvalidCache, cacheinvaliderr2));
        return Result<ResourceHandle>(handle);
    }

    Error error;
    ResourceHandle::Id id;
    id.resourceId = imageId;
    ResourceHandle handle = cache.createHandle(
        id,
        [this, imageId, &error](ResourceHandle& created) {
            const Result<ImageData> record = serializer.getImageMetadata(imageId);
            if (record.isError())
                error = record.error();
            // The data size is unknown until the first load reads the bytes.
            created.setMetadata(metadataFrom(record.value()));
        },
        ResourceCache::OutsideCacheLock);
    if (error.isError())
        return failure(error);
    return Result<ResourceHandle>(handle);
}

void MovieCache::clear()
{
    cache.clear();
}

Result<QVariant> MovieCache::doLoad(const ResourceHandle& handle)
{
    Result<ImageData> row = serializer.getImage(handle.getResourceId());
    if (row.isError())
        return row.error();
    ImageData& data = row.value();
    MovieMetadata metadata = handle.metadata<MovieMetadata>();

    const QString sourceBefore = data.source;
    const Result<EmptyResultType> loaded = loadImageData(serializer, data);
    if (loaded.isError())
        return loaded.error();

    bool changed = false;
    if (data.source != sourceBefore) {
        // The linked file was found under another path: remember where.
        const Result<EmptyResultType> updated = serializer.updateImage(handle.getResourceId(), data);
        if (updated.isError())
            return updated.error();
        metadata.source = data.source;
        changed = true;
    }
    if (metadata.dataSize != data.data.size()) {
        metadata.dataSize = data.data.size();
        changed = true;
    }
    if (changed) {
        // The handle is const for the cache's sake; the metadata is shared by
        // the entry, not owned by this handle object.
        const_cast<ResourceHandle&>(handle).setMetadata(metadata);
    }
    return QVariant(data.data);
}

void MovieCache::doDestroy(const ResourceHandle& handle)
{
    // Movie rows stay in the scene store; the entry holds nothing else.
    Q_UNUSED(handle);
}

void MovieCache::doClear() {}
