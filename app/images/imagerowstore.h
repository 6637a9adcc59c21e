#pragma once

#include "app/images/imagedata.h"
#include "framework/core/result.h"

#include <QString>

// What the image caches and decoders need of the scene store: the image rows,
// and the folders a moved linked file is looked for in. The scene store
// implements it; the image layer never sees the store itself. Every
// operation may be called from any thread.
class ImageRowStore
{
public:
    virtual ~ImageRowStore() = default;

    // Stores an image's payload once and returns its image id, reusing the
    // row of the same embedded data (same checksum) or the same linked file.
    virtual Result<long long> storeImage(const ImageData& data) = 0;
    // Rewrites origin, source, width and height of a stored image.
    virtual Result<EmptyResultType> updateImage(long long id, const ImageData& data) = 0;
    // Marks an image row as removed.
    virtual Result<EmptyResultType> removeImage(long long id) = 0;
    // The whole row of the image with its bytes (a linked image: its path).
    virtual Result<ImageData> getImage(long long id) = 0;
    // The row without its bytes.
    virtual Result<ImageData> getImageMetadata(long long id) = 0;

    // The path the scene was last saved to.
    virtual Result<QString> getLastSavePath() = 0;
    // The scene file last loaded.
    virtual Result<QString> getLastLoadPath() = 0;
};
