#pragma once

#include "app/images/resourcehandle.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>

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

    ResourceHandle handle;
    // Changed under the loader's mutex; read without it to return at once.
    std::atomic<bool> released{false};
    ResourceLoadJobRunner* runner = nullptr;
    ResourceLoader* loader = nullptr;
    QMetaObject::Connection releasingConnection;
};
