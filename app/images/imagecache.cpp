#include "imagecache.h"

#include "imageutils.h"
#include "inmemoryimagestore.h"
#include "noimagestore.h"
#include "ondiskimagestore.h"
#include "turbojpegdecoder.h"

#include "app/images/imagerowstore.h"
#include "app/images/tempfolders.h"
#include "framework/core/ovassert.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>

ImageCache* ImageCache::instance = nullptr;

namespace {
const Error::Code cacheinvaliderr = Error::_registerErrorMessage(
    "cacheinvaliderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Tried to cache invalid image.")));

constexpr int MaxMipCount = 10;
// Levels smaller than this in either dimension are not worth a level of
// their own.
constexpr int MinMipDimension = 32;

ImageCache::ImageMetadata createImageMetadata(const ImageData& data, qint64 imageId)
{
    ImageCache::ImageMetadata metadata;
    metadata.size = data.size;
    metadata.originalSize = data.originalSize;
    metadata.source = data.source;
    metadata.origin = data.origin;
    metadata.format = data.format;
    metadata.linked = data.sourceType == 1;
    metadata.dataSize = data.data.size();
    metadata.imageId = imageId;
    int count = 0;
    while (count < MaxMipCount) {
        const QSize mipSize = ImageCache::calculateMipSize(data.size, count);
        if (mipSize.width() < MinMipDimension || mipSize.height() < MinMipDimension)
            break;
        ++count;
    }
    metadata.mipCount = count;
    return metadata;
}

bool isBaseLevel(const ImageCache::ImageMetadata& metadata)
{
    return metadata.mipLevel == 0 && metadata.options == 0;
}

// A level file is written once and read back at page-cache speed at best; a
// decoder that makes picture bytes faster than this beats both together (a
// photo through the JPEG codec does, by a wide margin; slow formats and
// ImageMagick's coders mostly do not).
constexpr double RedecodeBytesPerSecond = 250e6;

bool worthWriting(const QImage& picture, qint64 decodeNanoseconds, bool linked)
{
    // A linked file may be gone by the time the picture is wanted again.
    if (linked)
        return true;
    return double(picture.sizeInBytes()) * 1e9 / double(qMax<qint64>(1, decodeNanoseconds))
           < RedecodeBytesPerSecond;
}

qint64 threadCpuNanoseconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Timed by the decoding thread's processor time, not the clock on the wall:
// an import decodes on every core at once, often beside other programs, and
// a decode that waited for a core is no slower when it runs again later.
ImageCache::DecodedImage timedDecode(const std::function<Result<QImage>()>& decode)
{
    const qint64 start = threadCpuNanoseconds();
    ImageCache::DecodedImage decoded{decode(), 0, QSize()};
    decoded.nanoseconds = threadCpuNanoseconds() - start;
    return decoded;
}
} // namespace

size_t qHash(const ImageCache::MipId& id, size_t seed) noexcept
{
    return qHashMulti(seed, id.imageId, id.level, id.options);
}

ImageCache::ImageCache(TempFolders& localServer, ImageRowStore& serializer, QObject* parent)
    : QObject(parent)
    , localServer(localServer)
    , serializer(serializer)
    , cache(this)
{
    qRegisterMetaType<ResourceHandle>("ResourceHandle");
    qRegisterMetaType<ImageCache::ImageMetadata>();
    localServer.registerStaleTempResource(QStringLiteral("imagecache"));
    // One writer: files are written in the order pictures are let go.
    writer.setMaxThreadCount(1);
    writer.setObjectName(QStringLiteral("ImageCacheWriter"));
    resetCache();
}

ImageCache::~ImageCache()
{
    writer.waitForDone();
    // The clear's new store is never used: make it the one that keeps nothing.
    cacheMode = NoCache;
    cache.clear();
}

ImageCache::DecodedImage ImageCache::decodeLoaded(ImageData& data)
{
    return timedDecode([&data] { return loadImageFromLoadedImageData(data); });
}

std::optional<ImageCache::DecodedImage> ImageCache::decodeLoadedInBands(ImageData& data)
{
    const qint64 start = threadCpuNanoseconds();
    if (const std::optional<QSize> checked = checkLoadedImageDataInBands(data))
        return DecodedImage{Result<QImage>(QImage()), threadCpuNanoseconds() - start, *checked};
    return std::nullopt;
}

bool ImageCache::keepsEveryLevelZero() const
{
    QReadLocker locker(&storeLock);
    return storeInMemory;
}

Result<ResourceHandle> ImageCache::cacheImage(ImageData data, bool keepUndecodable)
{
    DecodedImage decoded = timedDecode([&] { return loadImageFromImageData(serializer, data); });
    return cacheImage(std::move(data), std::move(decoded), keepUndecodable);
}

Result<ResourceHandle> ImageCache::cacheImage(ImageData data, DecodedImage decodedImage, bool keepUndecodable)
{
    const Result<QImage>& decoded = decodedImage.image;
    if (decoded.isError() && !keepUndecodable) {
        ResourceHandle none;
        none.setLoadStatus(decoded.error());
        return Result<ResourceHandle>(none, decoded.error());
    }

    const bool checkedOnly = decodedImage.checkedSize.isValid();
    if (data.size.width() < 1 || data.size.height() < 1)
        data.size = checkedOnly ? decodedImage.checkedSize : decoded.value().size();
    const Result<long long> stored = serializer.storeImage(data);
    if (stored.isError()) {
        ResourceHandle none;
        none.setLoadStatus(stored.error());
        return Result<ResourceHandle>(none, stored.error());
    }
    const qint64 imageId = stored.value();

    ResourceHandle::Id id;
    id.resourceId = imageId;
    ResourceHandle handle = cache.createHandle(
        id,
        [&](ResourceHandle& created) {
            const ImageMetadata metadata = createImageMetadata(data, imageId);
            if (decoded.isSuccess() && !checkedOnly)
                keepLevelZero(metadata, decoded.value(), decodedImage.nanoseconds);
            created.setMetadata(metadata);
        },
        ResourceCache::OutsideCacheLock);
    if (decoded.isError())
        handle.setLoadStatus(decoded.error());
    return Result<ResourceHandle>(std::move(handle));
}

Result<ResourceHandle> ImageCache::cacheImage(qint64 imageId)
{
    if (imageId < 0) {
        ResourceHandle none;
        none.setLoadStatus(Error(Error::InvalidCache, cacheinvaliderr));
        return Result<ResourceHandle>(none);
    }

    Error readError;
    ResourceHandle::Id id;
    id.resourceId = imageId;
    ResourceHandle handle = cache.createHandle(
        id,
        [&](ResourceHandle& created) {
            const Result<ImageData> row = serializer.getImageMetadata(imageId);
            ImageMetadata metadata = createImageMetadata(row.value(), imageId);
            if (row.isError()) {
                readError = row.error();
                // Without an image id the entry ends without touching the
                // row: a failed read must never remove an image.
                metadata.imageId = -1;
            }
            created.setMetadata(metadata);
        },
        ResourceCache::OutsideCacheLock);

    if (readError.isSuccess() && handle.metadata<ImageMetadata>().imageId < 0) {
        // Another thread made the entry and its read failed.
        readError = Error(Error::InvalidCache, cacheinvaliderr);
    }
    if (readError.isError()) {
        handle.reset();
        ResourceHandle none;
        none.setLoadStatus(readError);
        return Result<ResourceHandle>(none, readError);
    }
    return Result<ResourceHandle>(std::move(handle));
}

ResourceHandle ImageCache::getMipHandle(const ResourceHandle& handle, int level, ImageOptions options)
{
    if (!handle.isValid()) {
        ResourceHandle none;
        none.setLoadStatus(handle.loadStatus());
        return none;
    }
    const ImageMetadata metadata = handle.metadata<ImageMetadata>();
    const ResourceHandle base = isBaseLevel(metadata) ? handle : metadata.baseHandle;
    if (level == 0 && options == NoOptions)
        return base;

    ImageMetadata levelMetadata = base.metadata<ImageMetadata>();
    levelMetadata.baseHandle = base;
    levelMetadata.mipLevel = level;
    levelMetadata.options = int(options);

    ResourceHandle::Id id = handle.getId();
    id.subId = level + 256 * int(options);
    return cache.createHandle(
        id, [&levelMetadata](ResourceHandle& created) { created.setMetadata(levelMetadata); },
        ResourceCache::WithinCacheLock);
}

int ImageCache::getImageMipCount(const ResourceHandle& handle) const
{
    return qMin(qMax(1, handle.metadata<ImageMetadata>().mipCount), getMaxMipCount());
}

int ImageCache::getMaxMipCount() const
{
    return mipsEnabled.load() ? MaxMipCount : 1;
}

double ImageCache::mipLod(int level)
{
    return std::pow(double(0.4f), level);
}

QSize ImageCache::calculateMipSize(QSize size, int level)
{
    if (level <= 0)
        return size;
    const double lod = mipLod(level);
    // Half again as many pixels as the nominal size keeps levels sharp
    // between two zoom steps.
    auto scale = [lod](int d) { return qRound(qRound(d * lod) * 1.5); };
    return QSize(scale(size.width()), scale(size.height()));
}

void ImageCache::setCacheMode(CacheMode mode)
{
    if (mode == cacheMode)
        return;
    cacheMode = mode;
    resetCache();
    emit cacheModeChanged(mode);
}

void ImageCache::setMipsEnabled(bool enabled)
{
    if (enabled == mipsEnabled.load())
        return;
    mipsEnabled.store(enabled);
    emit maxMipCountChanged(enabled ? MaxMipCount : 1);
}

void ImageCache::setCompressDiskCache(bool compress)
{
    if (compress == compressDiskCache)
        return;
    compressDiskCache = compress;
    resetCache();
}

void ImageCache::clear()
{
    cache.clear();
}

qint64 ImageCache::getTempCacheDirSize() const
{
    QReadLocker locker(&storeLock);
    if (auto* onDisk = dynamic_cast<OnDiskImageStore*>(store.get()))
        return onDisk->tempDirSize();
    return 0;
}

qint64 ImageCache::getImageCacheSize() const
{
    return cache.resourceCount();
}

Result<QVariant> ImageCache::doLoad(const ResourceHandle& handle)
{
    ImageMetadata metadata = handle.metadata<ImageMetadata>();
    const MipId mipId{metadata.imageId, metadata.mipLevel, metadata.options};

    QImage image;
    if (isBaseLevel(metadata) && takeFreshPicture(metadata.imageId, image))
        return Result<QVariant>(QVariant::fromValue(image));
    {
        QReadLocker locker(&storeLock);
        if (store->loadMip(mipId, image))
            return Result<QVariant>(QVariant::fromValue(image));
    }

    Error error;
    qint64 decodeNanoseconds = 0;
    bool madeFromBase = false;
    if (isBaseLevel(metadata)) {
        const Result<ImageData> row = serializer.getImage(metadata.imageId);
        if (row.isError()) {
            error = row.error();
        } else {
            ImageData data = row.value();
            const DecodedImage decoded = timedDecode([&] { return loadImageFromImageData(serializer, data); });
            decodeNanoseconds = decoded.nanoseconds;
            image = decoded.image.value();
            error = decoded.image.error();
            if (decoded.image.isSuccess()) {
                bool changed = false;
                if (data.source != row.value().source) {
                    // A moved linked file was found elsewhere.
                    const Result<EmptyResultType> updated = serializer.updateImage(metadata.imageId, data);
                    if (updated.isError()) {
                        image = QImage();
                        error = updated.error();
                    }
                    metadata.source = data.source;
                    changed = true;
                }
                if (metadata.originalSize != data.originalSize || metadata.dataSize != data.data.size()) {
                    metadata.originalSize = data.originalSize;
                    metadata.dataSize = data.data.size();
                    changed = true;
                }
                // The record belongs to the entry, not to this handle.
                if (changed)
                    const_cast<ResourceHandle&>(handle).setMetadata(metadata);
            }
        }
    } else {
        bool found = false;
        if (metadata.options != 0) {
            // A variant reuses the plain level of the same size.
            QReadLocker locker(&storeLock);
            found = store->loadMip(MipId{metadata.imageId, metadata.mipLevel, 0}, image);
        }
        if (!found)
            found = loadReducedLevel(metadata, image);
        if (!found) {
            // Level 0 stays loaded only while the computation needs it.
            ResourceHandle base = metadata.baseHandle;
            image = base.load().value<QImage>();
            madeFromBase = true;
            error = base.loadStatus();
            if (error.isSuccess() && base.getCache() == nullptr)
                error = Error(Error::InvalidCache, cacheinvaliderr);
            if (metadata.mipLevel > 0 && error.isSuccess() && !image.isNull()) {
                image = image.scaled(calculateMipSize(image.size(), metadata.mipLevel), Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
            }
        }
    }

    if (error.isSuccess()) {
        if (metadata.options & Grayscale)
            grayscale(image, image);
        if (isBaseLevel(metadata)) {
            keepLevelZero(metadata, image, decodeNanoseconds);
        } else {
            QReadLocker locker(&storeLock);
            store->storeMip(mipId, image, metadata.mipCount);
        }
    }
    // A smaller level exists now: the full picture has done its work unless
    // some handle still holds it loaded.
    if (madeFromBase && error.isSuccess() && metadata.mipLevel > 0)
        dropFreshPicture(metadata.imageId, true);
    return Result<QVariant>(QVariant::fromValue(image), error);
}

bool ImageCache::loadReducedLevel(const ImageMetadata& metadata, QImage& image)
{
    // Only where level 0 would have to be decoded whole for it: not while the
    // picture is at hand, and not for a linked file, whose finding and
    // relinking belong to level 0's own load.
    if (metadata.linked || metadata.mipLevel < 1 || !metadata.size.isValid())
        return false;
    {
        QReadLocker locker(&storeLock);
        if (!storeOnDisk)
            return false;
    }
    if (metadata.baseHandle.entryLoaded() || hasFreshPicture(metadata.imageId))
        return false;
    const QSize levelSize = calculateMipSize(metadata.size, metadata.mipLevel);
    const QSize shown = metadata.size.scaled(levelSize, Qt::KeepAspectRatio);
    if (TurboJpegDecoder::reductionFor(metadata.size, shown) == 1)
        return false;
    const Result<ImageData> row = serializer.getImage(metadata.imageId);
    if (row.isError() || row.value().sourceType != 0 || row.value().data.isEmpty())
        return false;
    const QImage reduced = decodeJpegReduced(row.value().data, row.value().format, shown);
    if (reduced.isNull())
        return false;
    // A row whose size is not the picture's own (a damaged scene file) gets
    // its level from level 0, as the picture really is.
    const QSize fit = reduced.size().scaled(metadata.size, Qt::KeepAspectRatio);
    const int slackX = metadata.size.width() / reduced.width() + 1;
    const int slackY = metadata.size.height() / reduced.height() + 1;
    if (qAbs(fit.width() - metadata.size.width()) > slackX || qAbs(fit.height() - metadata.size.height()) > slackY)
        return false;
    // Exactly the size of a level scaled from the whole picture: the codec
    // rounds the reduced sides up, which may tilt the ratio by a pixel.
    image = reduced.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

bool ImageCache::hasFreshPicture(qint64 imageId) const
{
    QMutexLocker locker(&freshMutex);
    const auto same = [imageId](const FreshPicture& fresh) { return fresh.id.imageId == imageId; };
    return std::any_of(freshPictures.cbegin(), freshPictures.cend(), same)
           || std::any_of(writingPictures.cbegin(), writingPictures.cend(), same);
}

void ImageCache::doDestroy(const ResourceHandle& handle)
{
    const ImageMetadata metadata = handle.metadata<ImageMetadata>();
    // Levels need nothing: their stored data goes with the image's level 0,
    // which their metadata keeps alive.
    if (!isBaseLevel(metadata) || metadata.imageId < 0)
        return;
    dropFreshPicture(metadata.imageId, false);
    // A file still being written would come after its removal, and its
    // record would outlive the image, for a later image of the same id.
    waitForWrites(metadata.imageId);
    {
        QReadLocker locker(&storeLock);
        store->destroyMips(metadata.imageId);
    }
    const Result<EmptyResultType> removed = serializer.removeImage(metadata.imageId);
    if (removed.isError())
        OV_LOG_FAILURE_WARNING(QStringLiteral("Failed to remove image from the database: ")
                               + removed.error().errorString());
}

void ImageCache::doClear()
{
    resetCache();
}

int ImageCache::freshPictureCount() const
{
    QMutexLocker locker(&freshMutex);
    return int(freshPictures.size());
}

qint64 ImageCache::freshPictureBytes() const
{
    QMutexLocker locker(&freshMutex);
    // Pictures still waiting for the writer are in memory as much as the
    // fresh ones.
    qint64 bytes = 0;
    for (const QList<FreshPicture>* list : {&freshPictures, &writingPictures}) {
        for (const FreshPicture& fresh : *list)
            bytes += fresh.picture.sizeInBytes();
    }
    return bytes;
}

void ImageCache::releaseFreshPictures(bool keepNewest)
{
    QList<FreshPicture> dropped;
    {
        QMutexLocker locker(&freshMutex);
        dropped.swap(freshPictures);
        if (keepNewest && !dropped.isEmpty())
            freshPictures.append(dropped.takeLast());
    }
    dropFreshPictures(std::move(dropped));
}

void ImageCache::keepLevelZero(const ImageMetadata& metadata, const QImage& picture, qint64 decodeNanoseconds)
{
    const MipId id{metadata.imageId, 0, 0};
    // Only the on-disk store would write a picture that, for a photo, is
    // mostly never wanted again at full size; an image without smaller
    // levels shows its level 0 itself and is stored as before.
    int generation = 0;
    {
        QReadLocker locker(&storeLock);
        if (!storeOnDisk || metadata.mipCount <= 1) {
            store->storeMip(id, picture, metadata.mipCount);
            return;
        }
        generation = storeGeneration;
    }
    QList<FreshPicture> queued;
    {
        QMutexLocker locker(&freshMutex);
        // The replaced copy of this very image needs no file: the new one
        // takes its place.
        freshPictures.removeIf([&id](const FreshPicture& fresh) { return fresh.id == id; });
        freshPictures.append(FreshPicture{id, picture, metadata.mipCount,
                                          worthWriting(picture, decodeNanoseconds, metadata.linked), generation});
        qint64 freshBytes = 0;
        for (const FreshPicture& fresh : std::as_const(freshPictures))
            freshBytes += fresh.picture.sizeInBytes();
        // Oldest first, but never the newest, whatever its size: an import
        // shows each new item as it arrives, and a canvas at a close zoom
        // asks for that item's level 0 at once. Let go, the picture the
        // import has just decoded would be decoded again from the stored
        // bytes, a second full decode of every photo of the run.
        while (freshPictures.size() > 1
               && (freshPictures.size() > FreshPictureCount || freshBytes > FreshPictureBytes)) {
            freshBytes -= freshPictures.first().picture.sizeInBytes();
            FreshPicture dropped = freshPictures.takeFirst();
            // Listed as being written in the same step, so that no moment
            // finds the picture in neither list.
            if (dropped.writeWhenDropped) {
                dropped.serial = ++nextSerial;
                writingPictures.append(dropped);
                queued << dropped;
            }
        }
    }
    writeInBackground(std::move(queued));
}

void ImageCache::writeInBackground(QList<FreshPicture> queued)
{
    for (const FreshPicture& fresh : std::as_const(queued)) {
        writer.start([this, fresh] {
            dropFreshPictures({fresh});
            QMutexLocker locker(&freshMutex);
            writingPictures.removeIf([&fresh](const FreshPicture& writing) { return writing.serial == fresh.serial; });
            written.wakeAll();
        });
    }
    QMutexLocker locker(&freshMutex);
    while (writingPictures.size() > 1)
        written.wait(&freshMutex);
}

void ImageCache::finishWrites()
{
    writer.waitForDone();
}

void ImageCache::waitForWrites(qint64 imageId)
{
    QMutexLocker locker(&freshMutex);
    while (std::any_of(writingPictures.cbegin(), writingPictures.cend(),
                       [imageId](const FreshPicture& writing) { return writing.id.imageId == imageId; }))
        written.wait(&freshMutex);
}

bool ImageCache::takeFreshPicture(qint64 imageId, QImage& picture)
{
    QMutexLocker locker(&freshMutex);
    for (const QList<FreshPicture>* list : {&freshPictures, &writingPictures}) {
        for (const FreshPicture& fresh : *list) {
            if (fresh.id.imageId == imageId) {
                picture = fresh.picture;
                return true;
            }
        }
    }
    return false;
}

void ImageCache::dropFreshPicture(qint64 imageId, bool write)
{
    QList<FreshPicture> dropped;
    {
        QMutexLocker locker(&freshMutex);
        for (qsizetype i = 0; i < freshPictures.size(); ++i) {
            if (freshPictures.at(i).id.imageId == imageId)
                dropped << freshPictures.takeAt(i--);
        }
    }
    if (write)
        dropFreshPictures(std::move(dropped));
}

void ImageCache::dropFreshPictures(QList<FreshPicture> dropped)
{
    for (const FreshPicture& fresh : std::as_const(dropped)) {
        if (!fresh.writeWhenDropped)
            continue;
        QReadLocker locker(&storeLock);
        // A picture of a store that has been replaced since belongs to no
        // image of this one.
        if (fresh.storeGeneration == storeGeneration)
            store->storeMip(fresh.id, fresh.picture, fresh.mipCount);
    }
}

void ImageCache::resetCache()
{
    std::unique_ptr<ImageStore> old;
    {
        QWriteLocker locker(&storeLock);
        {
            // Pictures of the old store's images: their ids may be reused.
            QMutexLocker freshLocker(&freshMutex);
            freshPictures.clear();
            // Their writes find the store replaced and write nothing.
            writingPictures.clear();
            written.wakeAll();
        }
        ++storeGeneration;
        storeOnDisk = cacheMode == OnDisk;
        storeInMemory = cacheMode == InMemory;
        old = std::move(store);
        switch (cacheMode) {
        case InMemory:
            store = std::make_unique<InMemoryImageStore>();
            break;
        case OnDisk:
            store = std::make_unique<OnDiskImageStore>(localServer.getTempFolderPath(QStringLiteral("imagecache")),
                                                       compressDiskCache, *this);
            break;
        case NoCache:
        default:
            store = std::make_unique<NoImageStore>();
            break;
        }
    }
    // An on-disk store removes its folder with it; no lock needed for that.
    old.reset();
}
