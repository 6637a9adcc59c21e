#pragma once

#include "framework/core/result.h"

#include <QVariant>

class ResourceHandle;

// What a ResourceCache asks of the object that owns it: how an entry's value
// is produced, what to free when an entry's last handle goes, and what to drop
// when the cache starts a new generation. Each provider owns exactly one cache
// constructed with itself.
class ResourceProvider
{
public:
    virtual ~ResourceProvider() = default;

    // Produces the loaded value of the handle's entry. Runs under the entry's
    // lock, on whichever thread loads the handle.
    virtual Result<QVariant> doLoad(const ResourceHandle& handle) = 0;
    // The last handle of the entry is going. Runs while the cache's mutex is
    // held, so it must not wait for anything that may call into the cache.
    virtual void doDestroy(const ResourceHandle& handle) = 0;
    // The cache starts a new generation; everything kept for the old one goes.
    virtual void doClear() = 0;
};
