#include "resourceloadrequest.h"

#include "resourceloader.h"

#include <QMutexLocker>

ResourceLoadRequest::ResourceLoadRequest(const ResourceHandle& handle)
    : handle(handle)
{
}

ResourceLoadRequest::~ResourceLoadRequest()
{
    release();
}

void ResourceLoadRequest::dispose(ResourceLoadRequest* request)
{
    if (!request)
        return;
    // Releasing may post a cancelled result; the owner hears nothing more.
    request->release();
    QObject::disconnect(request, &ResourceLoadRequest::finished, nullptr, nullptr);
    {
        QMutexLocker locker(&request->resultsMutex);
        if (request->postedCalls > 0) {
            request->disposed = true;
            request->results.clear();
            request->handle = ResourceHandle();
            return;
        }
    }
    delete request;
}

void ResourceLoadRequest::postResult(const ResourceHandle& result)
{
    {
        QMutexLocker locker(&resultsMutex);
        results.push_back(result);
        ++postedCalls;
    }
    resourcelocks::handOver(this);
    QMetaObject::invokeMethod(
        this,
        [this]() {
            resourcelocks::takeOver(this);
            ResourceHandle result;
            bool last = false;
            {
                QMutexLocker locker(&resultsMutex);
                last = --postedCalls == 0;
                if (!disposed) {
                    result = std::move(results.front());
                    results.pop_front();
                }
            }
            if (!disposed) {
                emit finished(result);
            } else if (last) {
                // Nothing is posted to it any more: deleting costs no search.
                delete this;
            }
        },
        Qt::QueuedConnection);
}

void ResourceLoadRequest::release()
{
    // Only the loader's mutex is taken, never its pause lock: a paused loader
    // has released every request already, and waiting for a resume here would
    // freeze the thread that deletes its items while another thread (or this
    // one) holds the pause.
    if (!loader || released.load())
        return;
    QMutexLocker locker(&loader->mutex);
    if (released.load())
        return;
    released.store(true);
    emit releasing();
}
