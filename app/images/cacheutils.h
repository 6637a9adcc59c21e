#pragma once

#include "app/images/imagecache.h"
#include "app/images/imagedata.h"
#include "app/images/resourcehandle.h"
#include "framework/core/result.h"

#include <QImage>

// The one door through which new image data becomes a cached resource:
// animated GIFs go to the movie cache, everything else (and GIFs the movie
// cache refuses, such as single frames) to the image cache. Undecodable data
// is an error and gives no handle. Uses the caches' global instances.
Result<ResourceHandle> cacheImage(const ImageData& data);
// The same for a payload the caller has decoded already, for example on the
// worker pool (`ImageCache::decodeLoaded`), having found that it is no movie
// (`isMovie`): it goes to the image cache straight away.
Result<ResourceHandle> cacheImage(const ImageData& data, ImageCache::DecodedImage decoded);

// Whether `cacheImage` offers the payload to the movie cache first, so that
// decoding it beforehand may be wasted.
bool isMovieCandidate(const ImageData& data);
// Whether the movie cache takes the payload, whose bytes are loaded: a
// movie candidate of at least two frames. Reads the frame headers only.
bool isMovie(const ImageData& data);

// The picture a handle shows now: the loaded level of an image, or for a
// movie the frame (and grey rendering) kept in the handle's own metadata as a
// QPair<int, bool>. A movie frame is decoded from the file on every call.
QImage resourceToImage(const ResourceHandle& handle);

// Whether the handle's loaded value is empty.
bool resourceImageIsNull(const ResourceHandle& handle);

// Whether the handle was made by the movie cache's global instance.
bool isMovieHandle(const ResourceHandle& handle);
