/*
 * Groups levels by image id in an outer hash and by full mip id in an inner one, so removing one
 * outer entry drops all of an image's levels.
 */
#include "inmemoryimagestore.h"

void InMemoryImageStore::storeMip(ImageCache::MipId id, QImage image, int)
{
    QWriteLocker locker(&lock);
    images[id.imageId].insert(id, std::move(image));
}

bool InMemoryImageStore::loadMip(ImageCache::MipId id, QImage& image)
{
    QReadLocker locker(&lock);
    // Lookups here must not insert, since other readers may hold the lock too.
    auto const outer = images.constFind(id.imageId);
    if (outer == images.cend())
        return false;
    auto const inner = outer->constFind(id);
    if (inner == outer->cend())
        return false;
    image = *inner;
    return true;
}

void InMemoryImageStore::destroyMips(qint64 imageId)
{
    QWriteLocker locker(&lock);
    images.remove(imageId);
}
