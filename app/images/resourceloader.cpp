#include "resourceloader.h"

#include "resourceloadrequest.h"

#include "framework/core/ovassert.h"

#include <QMutexLocker>
#include <QPointer>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <utility>

ResourceLoader* ResourceLoader::instance = nullptr;

namespace {
// The mark of a cancelled load; receivers ignore such results.
Error cancelledError()
{
    return Error(Error::Cancelled, Error::Code());
}

// The result a request gets when its load is given up.
ResourceHandle cancelledHandle(const ResourceHandle& handle)
{
    ResourceHandle cancelled = handle;
    cancelled.setLoadStatus(cancelledError());
    return cancelled;
}
} // namespace

// One load on the worker pool. The pool deletes it after running it; a job
// taken back out of the queue is deleted by the loader.
class ResourceLoadJobRunner : public QRunnable
{
public:
    ResourceLoadJobRunner(ResourceLoader* loader, const ResourceHandle& handle)
        : loader(loader)
        , handle(handle)
    {
        setAutoDelete(true);
    }

    ~ResourceLoadJobRunner() override
    {
        if (!done)
            loader->runnerFinished(this, handle);
    }

    void run() override
    {
        resourcelocks::takeOver(this);
        handle.load();
        done = true;
        loader->runnerFinished(this, handle);
    }

    // Guarded by the loader's mutex.
    ResourceLoadRequest* request = nullptr;
    ResourceLoader* loader;
    ResourceHandle handle;
    bool done = false;
};

ResourceLoader::ResourceLoader(QThreadPool& pool, QObject* parent)
    : QObject(parent)
    , threadPool(pool)
{
}

ResourceLoader::~ResourceLoader()
{
    {
        QMutexLocker locker(&mutex);
        OV_ASSERT(runnerResults.empty(),
                  "ResourceLoader should not be deleted before all load requests have been deleted.");
        const QList<ResourceLoadRequest*> requests = runnerResults.keys();
        for (ResourceLoadRequest* request : requests) {
            request->released.store(true);
            emit request->releasing();
            QObject::disconnect(request->releasingConnection);
            request->loader = nullptr;
        }
        runnerResults.clear();
    }
    // Jobs released while queued or running still call back into the loader;
    // take back those still queued and wait for the others.
    for (;;) {
        QMutexLocker locker(&mutex);
        if (liveRunners.isEmpty())
            break;
        const QList<ResourceLoadJobRunner*> runners = liveRunners.values();
        for (ResourceLoadJobRunner* runner : runners) {
            if (threadPool.tryTake(runner))
                delete runner;
        }
        if (liveRunners.isEmpty())
            break;
        locker.unlock();
        QThread::msleep(1);
    }
}

int ResourceLoader::requestCount() const
{
    QMutexLocker locker(&mutex);
    return int(runnerResults.size());
}

void ResourceLoader::requestResource(ResourceLoadRequest* request, bool highPriority)
{
    if (!lock.tryLockForRead()) {
        request->postResult(cancelledHandle(request->handle));
        return;
    }

    ResourceLoadJobRunner* runner = nullptr;
    {
        QMutexLocker locker(&mutex);
        if (runnerResults.contains(request)) {
            OV_ASSERT(runnerResults.find(request) == runnerResults.end(),
                      "Trying to load a resource with a request that is already loading, this is not supported.");
            locker.unlock();
            lock.unlockRead();
            return;
        }
        request->released.store(false);
        if (request->loader != this) {
            if (request->loader)
                QObject::disconnect(request->releasingConnection);
            request->releasingConnection = connect(
                request, &ResourceLoadRequest::releasing, this, [this, request]() { onReleasing(request); },
                Qt::DirectConnection);
            request->loader = this;
        }
        runnerResults.insert(request, ResourceHandle());
        if (holding)
            heldRequests.append({request, highPriority});
        else if (!answerFromMemory(request))
            runner = createRunner(request);
    }
    if (runner) {
        resourcelocks::handOver(runner);
        threadPool.start(runner, highPriority ? 1 : 0);
    }
    lock.unlockRead();
}

bool ResourceLoader::answerFromMemory(ResourceLoadRequest* request)
{
    // Many items showing one picture ask for the same entry at once (a
    // scene opened, a view scrolled): a job each would cost a wake-up of a
    // worker and a hand-back for a value already at hand. The answer still
    // comes through the event queue, as a job's does.
    ResourceHandle handle = request->handle;
    if (!handle.loadIfInMemory())
        return false;
    // The loader's own load keeps the entry until the request is released,
    // as a job's result does.
    ResourceHandle stored = handle;
    if (!stored.loadIfInMemory())
        return false;
    runnerResults[request] = std::move(stored);
    request->postResult(handle);
    return true;
}

ResourceLoadJobRunner* ResourceLoader::createRunner(ResourceLoadRequest* request)
{
    auto* runner = new ResourceLoadJobRunner(this, request->handle);
    request->runner = runner;
    runner->request = request;
    liveRunners.insert(runner);
    return runner;
}

void ResourceLoader::hold(bool hold)
{
    // A paused loader starts nothing: its pause releases whatever is held
    // (or has done so already), as it releases pending requests.
    const bool running = hold || lock.tryLockForRead();
    // Each runner with its request's priority.
    QList<std::pair<ResourceLoadJobRunner*, bool>> runners;
    {
        QMutexLocker locker(&mutex);
        holding = hold;
        if (hold || !running)
            return;
        // A canvas shown while commands ran asks for many entries at once
        // when they end, most of them often in memory already.
        for (const HeldRequest& held : std::exchange(heldRequests, {})) {
            if (!answerFromMemory(held.request))
                runners.append({createRunner(held.request), held.highPriority});
        }
    }
    for (const auto& [runner, highPriority] : std::as_const(runners)) {
        resourcelocks::handOver(runner);
        threadPool.start(runner, highPriority ? 1 : 0);
    }
    lock.unlockRead();
}

bool ResourceLoader::held() const
{
    QMutexLocker locker(&mutex);
    return holding;
}

void ResourceLoader::runnerFinished(ResourceLoadJobRunner* runner, ResourceHandle& handle)
{
    QMutexLocker locker(&mutex);
    liveRunners.remove(runner);
    ResourceLoadRequest* request = runner->request;
    if (!request)
        return;
    auto it = runnerResults.find(request);
    if (it == runnerResults.end())
        return;
    if (handle.loaded()) {
        // The loader's own load keeps the entry in memory until the request
        // is released.
        it.value() = handle;
        it.value().load();
    } else if (handle.loadStatus().isSuccess()) {
        handle.setLoadStatus(cancelledError());
    }
    request->runner = nullptr;
    runner->request = nullptr;
    request->postResult(handle);
}

void ResourceLoader::onReleasing(ResourceLoadRequest* request)
{
    QMutexLocker locker(&mutex);
    if (ResourceLoadJobRunner* runner = request->runner) {
        request->postResult(cancelledHandle(request->handle));
        runner->request = nullptr;
        request->runner = nullptr;
        // A job still queued is taken back, so that scrolling over many images
        // leaves no stale decodes behind.
        if (threadPool.tryTake(runner))
            delete runner;
    } else {
        // A held request that never started ends as a pending one does.
        const qsizetype before = heldRequests.size();
        heldRequests.removeIf([request](const HeldRequest& held) { return held.request == request; });
        if (heldRequests.size() != before)
            request->postResult(cancelledHandle(request->handle));
    }
    // Dropping the stored handle gives up the loader's load of the entry.
    ResourceHandle stored = runnerResults.take(request);
    stored.reset();
}

void ResourceLoader::pause(bool pause)
{
    if (pause) {
        isPaused.store(true);
        lock.lockForWrite();
        {
            QMutexLocker locker(&mutex);
            while (!runnerResults.isEmpty()) {
                ResourceLoadRequest* request = runnerResults.begin().key();
                request->released.store(true);
                emit request->releasing();
                // Whatever is connected, the request must leave the table.
                if (runnerResults.contains(request))
                    onReleasing(request);
            }
        }
        threadPool.waitForDone();
    } else {
        lock.unlockWrite();
        isPaused.store(false);
    }
}
