/*
 * Discards stored levels and reports every load as a miss.
 */
#include "noimagestore.h"

void NoImageStore::storeMip(ImageCache::MipId, QImage, int) {}

bool NoImageStore::loadMip(ImageCache::MipId, QImage&)
{
    return false;
}

void NoImageStore::destroyMips(qint64) {}
