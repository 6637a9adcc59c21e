#pragma once

#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"

#include <QTemporaryDir>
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

// Keeps the benchmark's settings and temporary data in home, and runs
// without a display unless one is asked for. Call before QApplication.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
