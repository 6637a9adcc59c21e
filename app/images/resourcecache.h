#pragma once

#include "app/images/resourcehandle.h"

#include <QHash>

#include <atomic>
#include <functional>

class ResourceProvider;

// A generic, reference-counted cache of lazily loaded values. Entries exist
// while handles name them and keep their value while handles hold loads of
// them; there is no other eviction. What an entry holds and what happens when
// it goes is up to the provider that owns the cache.
//
// Lock order, outermost first: `lock` (read for handle operations, write for
// clear), `mutex`, an entry's initLock, an entry's mutex. A provider's doLoad
// may load other entries of the same cache (a level loads its image's level
// 0) but never the other way round.
class ResourceCache
{
public:
    enum CreateFunctionScope
    {
        // The init function runs while the cache's mutex is held: cheap work.
        WithinCacheLock = 0,
        // The init function runs after the cache's mutex is released, under
        // the new entry's initLock, so that slow work (the scene store) does
        // not block the whole cache; others asking for the entry wait.
        OutsideCacheLock = 1,
    };

    using InitFunction = std::function<void(ResourceHandle&)>;

    explicit ResourceCache(ResourceProvider* provider);
    ~ResourceCache();
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;

    // A handle to the entry of `id` in the current generation (the id's
    // cacheId and provider are replaced by the cache's own), created when
    // needed; `init` runs only for a new entry.
    ResourceHandle createHandle(ResourceHandle::Id id, const InitFunction& init = {},
                                CreateFunctionScope scope = WithinCacheLock);

    // Starts a new generation: every existing handle becomes stale.
    void clear();
    int resourceCount() const;
    int cacheId() const { return currentCacheId.load(std::memory_order_acquire); }
    ResourceProvider* provider() const { return cacheProvider; }

    // The per-entry steps behind the handle operations; called by
    // ResourceHandle for handles of the current generation only.
    Result<QVariant> load(const ResourceHandle& handle);
    void release(const ResourceHandle& handle);
    void destroy(const ResourceHandle& handle);

private:
    friend class ResourceHandle;

    ResourceHandle::SharedData* find(const ResourceHandle::Id& id) const;

    mutable resourcelocks::RecursiveReadWriteLock lock;
    QHash<ResourceHandle::Id, ResourceHandle::SharedData*> handleData;
    mutable resourcelocks::RecursiveMutex mutex;
    // Read without locks by isValid(); changed only under the write lock.
    std::atomic<int> currentCacheId{1};
    ResourceProvider* cacheProvider = nullptr;
};
