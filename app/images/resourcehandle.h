#pragma once

#include "framework/core/error.h"
#include "framework/core/result.h"

#include <QAtomicInt>
#include <QMetaType>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QVariant>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define MIRABO_TSAN_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRABO_TSAN_ANNOTATIONS 1
#endif
#endif
#ifdef MIRABO_TSAN_ANNOTATIONS
#include <sanitizer/tsan_interface.h>
#endif

// The locks of the resource cache and loader: Qt's recursive mutex and
// recursive read/write lock, unchanged, but told to ThreadSanitizer. Qt's own
// builds lock these out of line, where a sanitizer cannot see them, and every
// access they guard would show as a race. Without the sanitizer the wrappers
// are plain forwarding calls.
namespace resourcelocks {

#ifdef MIRABO_TSAN_ANNOTATIONS
inline void created(void* lock, unsigned flags) { __tsan_mutex_create(lock, flags); }
inline void destroyed(void* lock) { __tsan_mutex_destroy(lock, 0); }
inline void preLock(void* lock, unsigned flags) { __tsan_mutex_pre_lock(lock, flags); }
inline void postLock(void* lock, unsigned flags) { __tsan_mutex_post_lock(lock, flags, 0); }
inline void preUnlock(void* lock, unsigned flags) { __tsan_mutex_pre_unlock(lock, flags); }
inline void postUnlock(void* lock, unsigned flags) { __tsan_mutex_post_unlock(lock, flags); }
// Hand-offs through Qt's thread pool and event queue, which the sanitizer
// cannot see either.
inline void handOver(void* address) { __tsan_release(address); }
inline void takeOver(void* address) { __tsan_acquire(address); }
constexpr unsigned Reentrant = __tsan_mutex_write_reentrant | __tsan_mutex_read_reentrant;
constexpr unsigned Read = __tsan_mutex_read_lock;
constexpr unsigned Try = __tsan_mutex_try_lock;
constexpr unsigned TryFailed = __tsan_mutex_try_lock_failed;
#else
inline void created(void*, unsigned) {}
inline void destroyed(void*) {}
inline void preLock(void*, unsigned) {}
inline void postLock(void*, unsigned) {}
inline void preUnlock(void*, unsigned) {}
inline void postUnlock(void*, unsigned) {}
inline void handOver(void*) {}
inline void takeOver(void*) {}
constexpr unsigned Reentrant = 0;
constexpr unsigned Read = 0;
constexpr unsigned Try = 0;
constexpr unsigned TryFailed = 0;
#endif

class RecursiveMutex
{
public:
    RecursiveMutex() { created(this, Reentrant); }
    ~RecursiveMutex() { destroyed(this); }
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock()
    {
        preLock(this, 0);
        mutex.lock();
        postLock(this, 0);
    }
    bool tryLock()
    {
        preLock(this, Try);
        const bool locked = mutex.tryLock();
        postLock(this, Try | (locked ? 0 : TryFailed));
        return locked;
    }
    void unlock()
    {
        preUnlock(this, 0);
        mutex.unlock();
        postUnlock(this, 0);
    }

private:
    QRecursiveMutex mutex;
};

class RecursiveReadWriteLock
{
public:
    RecursiveReadWriteLock() { created(this, Reentrant); }
    ~RecursiveReadWriteLock() { destroyed(this); }
    RecursiveReadWriteLock(const RecursiveReadWriteLock&) = delete;
    RecursiveReadWriteLock& operator=(const RecursiveReadWriteLock&) = delete;

    void lockForRead()
    {
        preLock(this, Read);
        lock.lockForRead();
        postLock(this, Read);
    }
    bool tryLockForRead()
    {
        preLock(this, Read | Try);
        const bool locked = lock.tryLockForRead();
        postLock(this, Read | Try | (locked ? 0 : TryFailed));
        return locked;
    }
    void unlockRead()
    {
        preUnlock(this, Read);
        lock.unlock();
        postUnlock(this, Read);
    }
    void lockForWrite()
    {
        preLock(this, 0);
        lock.lockForWrite();
        postLock(this, 0);
    }
    void unlockWrite()
    {
        preUnlock(this, 0);
        lock.unlock();
        postUnlock(this, 0);
    }

private:
    QReadWriteLock lock{QReadWriteLock::Recursive};
};

class ReadLocker
{
public:
    explicit ReadLocker(RecursiveReadWriteLock* lock) : lock(lock) { lock->lockForRead(); }
    ~ReadLocker() { lock->unlockRead(); }
    ReadLocker(const ReadLocker&) = delete;
    ReadLocker& operator=(const ReadLocker&) = delete;

private:
    RecursiveReadWriteLock* lock;
};

class WriteLocker
{
public:
    explicit WriteLocker(RecursiveReadWriteLock* lock) : lock(lock) { lock->lockForWrite(); }
    ~WriteLocker() { lock->unlockWrite(); }
    WriteLocker(const WriteLocker&) = delete;
    WriteLocker& operator=(const WriteLocker&) = delete;

private:
    RecursiveReadWriteLock* lock;
};

} // namespace resourcelocks

class ResourceCache;
class ResourceProvider;

// A value that names one entry of a ResourceCache (an image level, an animated
// image). The entry lives while any handle names it; its loaded value stays in
// memory while at least one handle has loaded it and not released it. Copies
// name the same entry but never share a load: a copy must load for itself.
// Handles may be copied to and used on any thread; one handle object is used
// by one thread at a time.
//
// After the cache is cleared, the handles made before are stale: they are no
// longer valid, never reach the provider again, and dropping the last of them
// only frees the shared record.
class ResourceHandle
{
public:
    struct Id
    {
        qint64 resourceId = -1;
        // Tells apart several entries of one resource.
        int subId = 0;
        // The cache generation the handle was made in.
        int cacheId = -1;
        ResourceProvider* provider = nullptr;

        bool operator==(const Id& other) const
        {
            return resourceId == other.resourceId && subId == other.subId && cacheId == other.cacheId
                   && provider == other.provider;
        }
        bool operator!=(const Id& other) const { return !(*this == other); }
    };

    // One per entry, shared by all its handles and never copied.
    struct SharedData
    {
        QAtomicInt refs;  // handles naming the entry
        QAtomicInt loads; // handles holding a load of it
        // Serialises the loads and releases of this entry, including the
        // provider's whole doLoad; recursive because freeing metadata can
        // drop handles of the same cache on the same thread.
        resourcelocks::RecursiveMutex mutex;
        Result<QVariant> result;
        // Guards metadata and is held for writing while a new entry's init
        // function runs outside the cache lock.
        resourcelocks::RecursiveReadWriteLock initLock;
        QVariant metadata;
    };

    ResourceHandle();
    // Used by the cache only: counts one more handle on `data`.
    ResourceHandle(const Id& id, ResourceCache* cache, SharedData* data);
    // A copy names the same entry but is not loaded.
    ResourceHandle(const ResourceHandle& other);
    ResourceHandle& operator=(const ResourceHandle& other);
    // A move hands the handle over whole, its load included, so that handles
    // kept in containers do not lose their loads when the container grows.
    ResourceHandle(ResourceHandle&& other) noexcept;
    ResourceHandle& operator=(ResourceHandle&& other) noexcept;
    ~ResourceHandle();

    // Loads through the cache unless this handle already holds a load.
    // Blocking: may run the provider's doLoad on the calling thread.
    QVariant& load();
    // Loads only when the entry's value is in memory already and no other
    // thread is loading or releasing it: never blocks, never runs the
    // provider. Whether this handle holds a load afterwards.
    bool loadIfInMemory();
    // The value loaded by this handle; empty when it has not loaded.
    QVariant& get();
    const QVariant& get() const;
    // Gives up this handle's load, if any. The status stays.
    void release();
    // Drops the handle: releases, then stops naming the entry.
    void reset();

    bool loaded() const;
    // Whether any handle of the entry holds a load of it now, so that its
    // value is at hand without running the provider. A hint: another thread
    // may load or release it right after.
    bool entryLoaded() const;
    bool isValid() const;
    // "invalidreserr" (type 2) for a stale handle, else this handle's status.
    Error loadStatus() const;
    void setLoadStatus(const Error& status);

    Id getId() const { return id; }
    qint64 getResourceId() const { return id.resourceId; }
    ResourceCache* getCache() const { return cache; }

    // The entry's shared metadata; a default value without an entry.
    template<typename T>
    T metadata() const
    {
        if (!data)
            return T();
        resourcelocks::ReadLocker locker(&data->initLock);
        return data->metadata.value<T>();
    }

    template<typename T>
    void setMetadata(const T& value)
    {
        if (!data)
            return;
        QVariant replaced;
        {
            resourcelocks::WriteLocker locker(&data->initLock);
            replaced = std::exchange(data->metadata, QVariant::fromValue(value));
        }
        // The old metadata may hold handles; dropping them may re-enter the
        // cache, which must not happen under the entry's init lock.
    }

    // Metadata of this handle alone (copied with the handle).
    template<typename T>
    T handleMetadata() const
    {
        return ownMetadata.value<T>();
    }

    template<typename T>
    void setHandleMetadata(const T& value)
    {
        ownMetadata = QVariant::fromValue(value);
    }

private:
    void takeFrom(const ResourceHandle& other);

    Id id;
    ResourceCache* cache = nullptr;
    SharedData* data = nullptr;
    QVariant value;
    Error status;
    bool isLoaded = false;
    QVariant ownMetadata;
};

size_t qHash(const ResourceHandle::Id& id, size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(ResourceHandle)
