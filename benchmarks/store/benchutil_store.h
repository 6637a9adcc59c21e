#pragma once

#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"

#include <QThreadPool>

#include <memory>

// One instance's scene store with the local server that names its
// temporary folder, as the window sets it up.
struct StoreInstance
{
    StoreInstance()
    {
        server = std::make_unique<LocalServer>(pool);
        store = std::make_unique<SceneSerializerSqlite>(*server, nullptr);
        // The benchmarks drive the store from the main thread on purpose.
        store->setWarnOnMainThreadDiskUsage(false);
    }
    ~StoreInstance()
    {
        store.reset();
        server.reset();
    }
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    std::unique_ptr<SceneSerializerSqlite> store;
};
