#pragma once

// Private to app/files: the saving and the loading of scene files both fence
// the store while they copy or replace its database.

#include "app/images/resourceloader.h"
#include "app/store/sceneserializer.h"

namespace scenefile {

// A fence around the store, taken in one order and released in the reverse
// order exactly once, whichever way the caller leaves. A save copies the
// working database and only keeps writers out; replacing the database also
// keeps readers out and pauses image loading, which reads from it.
class StoreFence
{
public:
    enum Kind { Copy, Replace };

    StoreFence(SceneSerializer& serializer, Kind kind) : serializer(serializer), kind(kind)
    {
        if (kind == Replace && ResourceLoader::instance)
            ResourceLoader::instance->pause(true);
        serializer.setFlushingPaused(true);
        serializer.lockAccess(kind == Replace ? SceneSerializer::AccessMode::Read | SceneSerializer::AccessMode::Write
                                              : SceneSerializer::AccessMode::Write);
    }
    ~StoreFence() { release(); }

    void release()
    {
        if (released)
            return;
        released = true;
        serializer.unlockAccess();
        serializer.setFlushingPaused(false);
        if (kind == Replace && ResourceLoader::instance)
            ResourceLoader::instance->pause(false);
    }

private:
    SceneSerializer& serializer;
    const Kind kind;
    bool released = false;
};

} // namespace scenefile
