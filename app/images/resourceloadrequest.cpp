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
