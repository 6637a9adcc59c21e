#pragma once

#include "app/images/resourcehandle.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <atomic>

class QThreadPool;
class ResourceLoadRequest;
class ResourceLoadJobRunner;

// Loads resource handles on the worker pool so that painting never waits for
// a decode. Results go back to each request's own thread by queued calls.
//
// Pausing cancels every request, waits until the pool has no work and refuses
// new work until resumed; operations that replace the scene or clear the
// caches run paused. Lock order: `lock`, then `mutex`, then the cache locks.
class ResourceLoader : public QObject
{
    Q_OBJECT

public:
    explicit ResourceLoader(QThreadPool& pool, QObject* parent = nullptr);
    ~ResourceLoader() override;

    // Starts loading the request's handle; a job of `highPriority` runs before
    // the others queued. While paused, the request finishes at once,
    // cancelled. A request may be given again only after it was released.
    void requestResource(ResourceLoadRequest* request, bool highPriority);
    // pause(true) returns once the pool is idle; it must be followed by one
    // pause(false) on the same thread.
    void pause(bool pause);
    bool paused() const { return isPaused.load(); }

    // Requests started and not yet released.
    int requestCount() const;

    // Called by a job when it has run, or when it is dropped without running.
    void runnerFinished(ResourceLoadJobRunner* runner, ResourceHandle& handle);

    // Assigned by the window set-up after construction.
    static ResourceLoader* instance;

private:
    friend class ResourceLoadRequest;

    void onReleasing(ResourceLoadRequest* request);

    mutable resourcelocks::RecursiveMutex mutex;
    resourcelocks::RecursiveReadWriteLock lock;
    QHash<ResourceLoadRequest*, ResourceHandle> runnerResults;
    // Jobs that still may call back, so that the destructor can wait for them.
    QSet<ResourceLoadJobRunner*> liveRunners;
    QThreadPool& threadPool;
    std::atomic<bool> isPaused{false};
};
