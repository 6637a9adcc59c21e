/*
 * Sorts images between two caches and gets pictures back from their handles. A payload whose
 * format says gif is offered to the movie cache first; when that refuses it, or when the caller
 * passes a picture already decoded, it goes to the image cache. Both cacheImage overloads end in
 * cacheWith. On the way back the handle's provider tells whether its value is GIF bytes or a
 * QImage.
 */
#include "app/images/cacheutils.h"

#include "app/images/gifreader.h"
#include "app/images/imagecache.h"
#include "app/images/moviecache.h"
#include "framework/core/ovassert.h"

#include <QBuffer>
#include <QPair>

#include <optional>

bool isMovieHandle(const ResourceHandle& handle)
{
    // Without the first test, a null provider would equal a missing movie cache and pass for a
    // movie.
    return MovieCache::instance && handle.getId().provider == MovieCache::instance;
}

bool isMovieCandidate(const ImageData& data)
{
    return data.format.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0 && MovieCache::instance;
}

bool isMovie(const ImageData& data)
{
    if (!isMovieCandidate(data))
        return false;
    QBuffer buffer;
    buffer.setData(data.data);
    if (!buffer.open(QIODevice::ReadOnly) || !GifReader::canRead(&buffer))
        return false;
    return GifReader(&buffer).frameCount() >= 2;
}

namespace {
Result<ResourceHandle> cacheWith(const ImageData& data, std::optional<ImageCache::DecodedImage> decoded)
{
    // Decoded beforehand only when it is no movie: asking the movie cache
    // again would read through the whole file a second time.
    if (!decoded && isMovieCandidate(data)) {
        // The movie cache's error is dropped here: a refusal only means that the image cache has
        // its turn.
        Result<ResourceHandle> movie = MovieCache::instance->cacheMovie(data);
        if (movie.isSuccess())
            return movie;
    }
    OV_ASSERT(ImageCache::instance, "The image cache must exist before images are cached.");
    if (!ImageCache::instance)
        return Result<ResourceHandle>(ResourceHandle(), Error(Error::Failure, Error::Code()));
    if (decoded)
        return ImageCache::instance->cacheImage(data, std::move(*decoded), false);
    return ImageCache::instance->cacheImage(data, false);
}
} // namespace

Result<ResourceHandle> cacheImage(const ImageData& data)
{
    return cacheWith(data, std::nullopt);
}

Result<ResourceHandle> cacheImage(const ImageData& data, ImageCache::DecodedImage decoded)
{
    return cacheWith(data, std::move(decoded));
}

QImage resourceToImage(const ResourceHandle& handle)
{
    if (!isMovieHandle(handle))
        return handle.get().value<QImage>();

    QByteArray bytes = handle.get().toByteArray();
    // The buffer works on `bytes` in place, so the array must outlive buffer and reader.
    QBuffer buffer(&bytes);
    GifReader reader(&buffer);
    GifReader::Frame frame;
    const auto shown = handle.handleMetadata<QPair<int, bool>>();
    reader.setGrayscale(frame, shown.second);
    reader.jumpToFrame(frame, shown.first);
    return frame.image;
}

bool resourceImageIsNull(const ResourceHandle& handle)
{
    if (isMovieHandle(handle))
        return handle.get().toByteArray().isNull();
    return handle.get().value<QImage>().isNull();
}
