#pragma once

#include "app/images/resourcehandle.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <deque>

class ResourceLoader;
class ResourceLoadJobRunner;

// One asynchronous load of a resource handle through the ResourceLoader. The
// requester owns the request; its result arrives as `finished` on the thread
// the request lives on. The loader keeps the loaded entry in memory until the
// request is released, which happens explicitly, when it is deleted, or when
// the loader is paused.
class ResourceLoadRequest : public QObject
{
    Q_OBJECT

public:
    explicit ResourceLoadRequest(const ResourceHandle& handle);
    ~ResourceLoadRequest() override;

    // Gives up the result (or the pending job). Never waits for a paused
    // loader: the pause has released every request already.
    void release();

    // Releases the request and deletes it, at once when no result is on its
    // way to it, else when that result arrives (and is dropped). Deleting an
    // object that has events posted to it makes Qt search its thread's whole
    // event queue; when thousands of items give up their requests together
    // (a cull after a scene opens, a cleared scene), each search would walk
    // thousands of waiting results.
    static void dispose(ResourceLoadRequest* request);

    const ResourceHandle& getHandle() const { return handle; }

signals:
    // A copy of the loaded handle: not loaded itself, but its entry is held
    // loaded by the loader, so load() on it returns at once. A load status of
    // type 3 without code marks a cancelled request.
    void finished(ResourceHandle loadedHandle);
    // Emitted once when the request gives up its result.
    void releasing();

private:
    friend class ResourceLoader;

    // Hands `handle` to `finished` on the request's own thread. The call is
    // dropped when the request is deleted first; a request disposed of
    // before it arrives is deleted then.
    void postResult(const ResourceHandle& handle);

    ResourceHandle handle;
    // Changed under the loader's mutex; read without it to return at once.
    std::atomic<bool> released{false};
    ResourceLoadJobRunner* runner = nullptr;
    ResourceLoader* loader = nullptr;
    QMetaObject::Connection releasingConnection;
    // Results on their way to `finished`, oldest first, and the calls posted
    // to hand them over. The results wait here rather than in the posted
    // calls, so that a disposed request lets go of them (and of the caches
    // they belong to) at once.
    QMutex resultsMutex;
    std::deque<ResourceHandle> results;
    int postedCalls = 0;
    // Disposed while a call was on its way: deleted when the last arrives.
    bool disposed = false;
};

// Lets a std::unique_ptr own a request and dispose of it.
struct ResourceLoadRequestDisposer
{
    void operator()(ResourceLoadRequest* request) const { ResourceLoadRequest::dispose(request); }
};
