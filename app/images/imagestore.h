#pragma once

#include "app/images/imagecache.h"

#include <QImage>

// Keeps the image levels the image cache has computed so that each is decoded
// or scaled once. Called from any thread; each store locks itself.
class ImageStore
{
public:
    virtual ~ImageStore() = default;

    // Keeps `image` as the level `id`; `mipCount` is the image's level count.
    virtual void storeMip(ImageCache::MipId id, QImage image, int mipCount) = 0;
    // True with `image` set when the level is known; `image` untouched else.
    virtual bool loadMip(ImageCache::MipId id, QImage& image) = 0;
    // Forgets every level of the image.
    virtual void destroyMips(qint64 imageId) = 0;
};
