#pragma once

#include "app/images/resourcehandle.h"

#include <QHash>
#include <QList>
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
// caches run paused. Holding keeps new requests waiting, unstarted, until
// the hold ends: a scripted run shows its result once its commands are done,
// and pictures decoded for frames nobody waits for would only slow it down.
// Lock order: `lock`, then `mutex`, then the cache locks.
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
    // hold(true) keeps every request made from then on waiting until
    // hold(false) starts them, in the order made; a request released
    // meanwhile never starts. Holding is not nested.
    void hold(bool hold);
    bool held() const;

    // Requests started and not yet released.
    int requestCount() const;

    // Called by a job when it has run, or when it is dropped without running.
    void runnerFinished(ResourceLoadJobRunner* runner, ResourceHandle& handle);

    // Assigned by the window set-up after construction.
    static ResourceLoader* instance;

private:
    friend class ResourceLoadRequest;

    void onReleasing(ResourceLoadRequest* request);
    // A job for the request, recorded as live; under `mutex`.
    ResourceLoadJobRunner* createRunner(ResourceLoadRequest* request);
    // Posts the answer at once when the request's entry is in memory; under
    // `mutex`.
    bool answerFromMemory(ResourceLoadRequest* request);

    mutable resourcelocks::RecursiveMutex mutex;
    resourcelocks::RecursiveReadWriteLock lock;
    QHash<ResourceLoadRequest*, ResourceHandle> runnerResults;
    // Jobs that still may call back, so that the destructor can wait for them.
    QSet<ResourceLoadJobRunner*> liveRunners;
    // Requests waiting for the hold to end, with their priority; guarded by
    // `mutex`.
    struct HeldRequest
    {
        ResourceLoadRequest* request;
        bool highPriority;
    };
    QList<HeldRequest> heldRequests;
    bool holding = false;
    QThreadPool& threadPool;
    std::atomic<bool> isPaused{false};
};
