/*
 * Implements the image store on a nested hash behind a read-write lock, so loads can run side by
 * side while storing and destroying get exclusive access.
 */
#pragma once

#include "app/images/imagestore.h"

#include <QHash>
#include <QReadWriteLock>

// Keeps every level in memory.
class InMemoryImageStore : public ImageStore
{
public:
    InMemoryImageStore() = default;

    void storeMip(ImageCache::MipId id, QImage image, int mipCount) override;
    bool loadMip(ImageCache::MipId id, QImage& image) override;
    void destroyMips(qint64 imageId) override;

private:
    QReadWriteLock lock{QReadWriteLock::Recursive};
    QHash<qint64, QHash<ImageCache::MipId, QImage>> images;
};
