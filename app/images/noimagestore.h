#pragma once

#include "app/images/imagestore.h"

// Keeps nothing: every load computes its level again.
class NoImageStore : public ImageStore
{
public:
    void storeMip(ImageCache::MipId id, QImage image, int mipCount) override;
    bool loadMip(ImageCache::MipId id, QImage& image) override;
    void destroyMips(qint64 imageId) override;
};
