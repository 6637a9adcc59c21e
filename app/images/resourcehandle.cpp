/*
 * Implements a counted reference to a cache entry, where refs keeps the shared record alive and
 * loads keeps its value. load, release and reset take the cache's read lock and then compare
 * generations: a current handle goes through ResourceCache, a stale one works on the record
 * directly. The read lock keeps clear, which needs the write lock, from changing the generation in
 * between. Destructor and assignments go through reset, which releases before it gives up the
 * entry.
 */
#include "resourcehandle.h"

#include "resourcecache.h"

#include "framework/core/ovassert.h"

namespace {
const Error::Code invalidreserr = Error::_registerErrorMessage(
    "invalidreserr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Invalid resource.")));
} // namespace

size_t qHash(const ResourceHandle::Id& id, size_t seed) noexcept
{
    // The provider is left out and the parts are only XORed, so different ids may collide:
    // resource 4 with subId 1 and resource 5 with subId 0 hash alike within a generation.
    // operator== tells them apart.
    return (size_t(quint32(id.resourceId)) ^ size_t(uint(id.subId)) ^ size_t(uint(id.cacheId))) ^ seed;
}

ResourceHandle::ResourceHandle() = default;

ResourceHandle::ResourceHandle(const Id& id, ResourceCache* cache, SharedData* data)
    : id(id)
    , cache(cache)
    , data(data)
{
    OV_ASSERT(id.resourceId > -1, "The resource id should not be invalid here!");
    // createHandle calls this with the cache's mutex held, so destroy cannot free the record
    // between its lookup and this count.
    if (data)
        data->refs.ref();
}

ResourceHandle::ResourceHandle(const ResourceHandle& other)
{
    takeFrom(other);
}

ResourceHandle& ResourceHandle::operator=(const ResourceHandle& other)
{
    if (this == &other)
        return *this;
    // takeFrom does not touch value and isLoaded; without the reset the handle would keep the old
    // entry's value and pass for loaded.
    reset();
    takeFrom(other);
    return *this;
}

// Neither count changes, as the new handle takes over what the source held. The source must end up
// without data and not loaded, or its destructor would count down a second time.
ResourceHandle::ResourceHandle(ResourceHandle&& other) noexcept
    : id(std::exchange(other.id, Id()))
    , cache(std::exchange(other.cache, nullptr))
    , data(std::exchange(other.data, nullptr))
    , value(std::move(other.value))
    , status(std::move(other.status))
    , isLoaded(std::exchange(other.isLoaded, false))
    , ownMetadata(std::move(other.ownMetadata))
{
    // A moved-from QVariant has no specified content; this makes get() on the source return an
    // empty value.
    other.value = QVariant();
}

ResourceHandle& ResourceHandle::operator=(ResourceHandle&& other) noexcept
{
    if (this == &other)
        return *this;
    reset();
    id = std::exchange(other.id, Id());
    cache = std::exchange(other.cache, nullptr);
    data = std::exchange(other.data, nullptr);
    value = std::move(other.value);
    other.value = QVariant();
    status = std::move(other.status);
    isLoaded = std::exchange(other.isLoaded, false);
    ownMetadata = std::move(other.ownMetadata);
    return *this;
}

ResourceHandle::~ResourceHandle()
{
    reset();
}

void ResourceHandle::takeFrom(const ResourceHandle& other)
{
    id = other.id;
    cache = other.cache;
    OV_ASSERT(!cache || id.resourceId > -1, "The resource id should not be invalid here!");
    data = other.data;
    status = other.status;
    ownMetadata = other.ownMetadata;
    // The source keeps the count above zero meanwhile, so no lock is needed.
    if (data)
        data->refs.ref();
}

QVariant& ResourceHandle::load()
{
    if (isLoaded || !cache || !data)
        return value;

    // Held through the whole load, so clear waits until a running doLoad has finished.
    resourcelocks::ReadLocker locker(&cache->lock);
    if (id.cacheId == cache->cacheId()) {
        Result<QVariant> result = cache->load(*this);
        value = std::move(result.value());
        status = std::move(result.error());
    } else {
        // A stale entry never reaches the provider again, but may still hold
        // the value it had loaded.
        QMutexLocker entryLocker(&data->mutex);
        value = data->result.value();
        status = data->result.error();
    }
    // A failure leaves the handle unloaded, so a later call tries again.
    isLoaded = status.isSuccess();
    return value;
}

bool ResourceHandle::loadIfInMemory()
{
    if (isLoaded)
        return true;
    if (!cache || !data || !cache->lock.tryLockForRead())
        return false;
    // The same step as the cache's load of a loaded entry; the entry's mutex
    // is busy only while another thread loads or releases it.
    if (id.cacheId == cache->cacheId() && data->mutex.tryLock()) {
        // Checked and counted under the entry's mutex; otherwise the last release could empty the
        // result between the two steps.
        if (data->loads.loadAcquire() > 0) {
            data->loads.ref();
            value = data->result.value();
            status = data->result.error();
            isLoaded = status.isSuccess();
        }
        data->mutex.unlock();
    }
    // Unlocked by hand because ReadLocker can only block; a return added above would have to
    // unlock too.
    cache->lock.unlockRead();
    return isLoaded;
}

QVariant& ResourceHandle::get()
{
    return value;
}

const QVariant& ResourceHandle::get() const
{
    return value;
}

void ResourceHandle::release()
{
    if (isLoaded && cache && data) {
        resourcelocks::ReadLocker locker(&cache->lock);
        if (id.cacheId == cache->cacheId()) {
            cache->release(*this);
        } else {
            QMutexLocker entryLocker(&data->mutex);
            if (data->loads.deref() == false)
                data->result = Result<QVariant>();
        }
    }
    value = QVariant();
    isLoaded = false;
}

void ResourceHandle::reset()
{
    // Must come first: it needs id, cache and data, and the record may be freed below.
    release();
    if (cache && data) {
        resourcelocks::ReadLocker locker(&cache->lock);
        if (id.cacheId == cache->cacheId()) {
            // destroy counts refs down itself, under the cache's mutex, and takes the entry out of
            // the table with the last handle.
            cache->destroy(*this);
        } else if (!data->refs.deref()) {
            delete data;
        }
    }
    // With these cleared a second reset does nothing, so the destructor may follow an explicit
    // one.
    id = Id();
    cache = nullptr;
    data = nullptr;
}

bool ResourceHandle::loaded() const
{
    return isValid() && isLoaded;
}

bool ResourceHandle::entryLoaded() const
{
    return isValid() && data && data->loads.loadAcquire() > 0;
}

bool ResourceHandle::isValid() const
{
    // A handle made in generation 1 turns invalid when the first clear moves the cache to 2. No
    // lock is taken, so the answer may be outdated at once.
    return cache && id.resourceId >= 0 && id.cacheId == cache->cacheId();
}

Error ResourceHandle::loadStatus() const
{
    // Staleness outranks the stored status but does not overwrite it.
    if (cache && id.cacheId >= 0 && id.cacheId != cache->cacheId())
        return Error(Error::InvalidCache, invalidreserr);
    return status;
}

void ResourceHandle::setLoadStatus(const Error& newStatus)
{
    status = newStatus;
}
