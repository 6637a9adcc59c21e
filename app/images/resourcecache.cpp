#include "resourcecache.h"

#include "resourceprovider.h"

#include "framework/core/ovassert.h"

ResourceCache::ResourceCache(ResourceProvider* provider)
    : cacheProvider(provider)
{
}

ResourceCache::~ResourceCache()
{
    resourcelocks::WriteLocker locker(&lock);
    QMutexLocker mutexLocker(&mutex);
    OV_ASSERT(handleData.empty(),
              "ResourceCache should not be deleted before all cache handles have been deleted.");
    // Records still named by handles are left to them: freeing them here would
    // only move the fault into those handles' destructors.
    handleData.clear();
}

ResourceHandle ResourceCache::createHandle(ResourceHandle::Id id, const InitFunction& init,
                                           CreateFunctionScope scope)
{
    resourcelocks::ReadLocker locker(&lock);
    ResourceHandle result;

    QMutexLocker mutexLocker(&mutex);
    id.cacheId = cacheId();
    id.provider = cacheProvider;
    if (ResourceHandle::SharedData* existing = handleData.value(id, nullptr)) {
        result = ResourceHandle(id, this, existing);
        mutexLocker.unlock();
        // Never hand out an entry whose init still runs on another thread.
        existing->initLock.lockForRead();
        existing->initLock.unlockRead();
        return result;
    }

    auto* record = new ResourceHandle::SharedData;
    handleData.insert(id, record);
    result = ResourceHandle(id, this, record);
    if (scope == OutsideCacheLock) {
        if (init) {
            record->initLock.lockForWrite();
            mutexLocker.unlock();
            init(result);
            record->initLock.unlockWrite();
        } else {
            mutexLocker.unlock();
        }
    } else {
        if (init)
            init(result);
        mutexLocker.unlock();
    }
    return result;
}

void ResourceCache::clear()
{
    resourcelocks::WriteLocker locker(&lock);
    QMutexLocker mutexLocker(&mutex);
    currentCacheId.fetch_add(1, std::memory_order_acq_rel);
    if (cacheProvider)
        cacheProvider->doClear();
    // The records stay with their handles, now stale, and are freed by the
    // last of them.
    handleData.clear();
}

int ResourceCache::resourceCount() const
{
    resourcelocks::ReadLocker locker(&lock);
    QMutexLocker mutexLocker(&mutex);
    return int(handleData.size());
}

ResourceHandle::SharedData* ResourceCache::find(const ResourceHandle::Id& id) const
{
    QMutexLocker mutexLocker(&mutex);
    return handleData.value(id, nullptr);
}

Result<QVariant> ResourceCache::load(const ResourceHandle& handle)
{
    ResourceHandle::SharedData* record = find(handle.getId());
    OV_ASSERT(record, "Loading a resource that is not in the cache.");
    if (!record)
        return Result<QVariant>();

    QMutexLocker entryLocker(&record->mutex);
    if (record->loads.loadAcquire() > 0) {
        record->loads.ref();
        return record->result;
    }
    Result<QVariant> loaded = cacheProvider->doLoad(handle);
    if (loaded.isSuccess()) {
        record->loads.ref();
        record->result = loaded;
    }
    return loaded;
}

void ResourceCache::release(const ResourceHandle& handle)
{
    ResourceHandle::SharedData* record = find(handle.getId());
    OV_ASSERT(record, "Releasing a resource that is not in the cache.");
    if (!record)
        return;
    QMutexLocker entryLocker(&record->mutex);
    if (!record->loads.deref())
        record->result = Result<QVariant>();
}

void ResourceCache::destroy(const ResourceHandle& handle)
{
    QMutexLocker mutexLocker(&mutex);
    const ResourceHandle::Id id = handle.getId();
    auto it = handleData.find(id);
    OV_ASSERT(it != handleData.end(), "Dropping a handle whose entry is not in the cache.");
    if (it == handleData.end())
        return;
    ResourceHandle::SharedData* record = it.value();
    if (record->refs.deref())
        return;
    cacheProvider->doDestroy(handle);
    // doDestroy may have dropped other handles; look the entry up again.
    handleData.remove(id);
    // Freeing the metadata may drop handles of this cache (a level's handle
    // of its image's level 0); the locks are recursive for that.
    delete record;
}
