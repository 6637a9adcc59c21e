/*
 * Runs an ImageLoader against a real store and turns what it signals into a RunRecord that a test
 * can compare field by field. run() empties the record, connects recording lambdas to the loader
 * and the toast handler, adds those for the job from inside the started signal, calls the work and
 * disconnects again. So a load has to end before the work returns, or its later loader signals and
 * toasts are missed. The fixture owns the recorded items and frees them at the next run or at its
 * own end.
 */
#pragma once

// An image loader over the real scene store and image caches, as the window
// set-up builds it, with a recorder of everything one run reports.

#include "tests/store/testutil_storecaches.h"

#include "app/images/imagecache.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/startup/toasthandler.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QFile>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include <memory>

class TestOverlayProvider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 600, 400); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

// What one run reported, in order.
struct RunRecord
{
    QList<QString> events;  // "job:finished", "loader:finished", ...
    QList<GraphicsItem*> items;
    QList<QPair<int, int>> ranges;
    QList<int> progress;
    QList<Error> errors;   // the job's errors at its finish
    QList<Error> toasts;
    QList<QString> sceneFiles;
    int jobFinished = 0;
    int loaderFinished = 0;
    bool canceled = false;
};

class ImageLoaderFixture : public StoreCachesFixture
{
public:
    ImageLoaderFixture()
    {
        // Made first, because the loader is given a reference to it.
        toasts = new ToastHandler(&window, &provider);
        loader = std::make_unique<ImageLoader>(*store, *toasts, &pool);
    }

    ~ImageLoaderFixture()
    {
        // Freed here while the store and the window still exist; the loader goes next, for the
        // same reason.
        qDeleteAll(record.items);
        record.items.clear();
        loader.reset();
    }

    // Runs `work` with the loader's signals recorded into a fresh record;
    // `onStart` runs inside the started signal, as the window's job hook
    // does.
    RunRecord& run(const std::function<void()>& work, const std::function<void(LoadJob*)>& onStart = {})
    {
        // The record holds plain pointers, so replacing it without this would leak the items of
        // the previous run.
        qDeleteAll(record.items);
        record = RunRecord();
        QList<QMetaObject::Connection> connections;
        connections << QObject::connect(loader.get(), &BaseLoader::started, [this, onStart](QString, LoadJob* job) {
            currentJob = job;
            // These job connections are not in the list that run() cuts; they last as long as the
            // job does.
            QObject::connect(job, &LoadJob::finished, [this, job] {
                ++record.jobFinished;
                record.events << QStringLiteral("job:finished");
                // Copied now, since the job may be gone by the time the test looks at the record.
                record.errors = job->errors;
                record.canceled = job->isCanceled();
            });
            QObject::connect(job, &LoadJob::progressChanged, [this](int v) { record.progress << v; });
            QObject::connect(job, &LoadJob::progressRangeChanged,
                             [this](int a, int b) { record.ranges << qMakePair(a, b); });
            // Called after the recorders are connected, so that whatever it does to the job, such
            // as cancelling it, is recorded too.
            if (onStart)
                onStart(job);
        });
        connections << QObject::connect(loader.get(), &BaseLoader::itemGenerated,
                                        [this](GraphicsItem* item, LoadJob*) { record.items << item; });
        connections << QObject::connect(loader.get(), &BaseLoader::finished, [this](LoadJob* job) {
            ++record.loaderFinished;
            record.events << QStringLiteral("loader:finished");
            // The window deletes the job once its finish is handled.
            job->deleteLater();
        });
        connections << QObject::connect(loader.get(), &ImageLoader::mrbFileFound,
                                        [this](QString path) { record.sceneFiles << path; });
        connections << QObject::connect(toasts, &ToastHandler::errorQueued,
                                        [this](const Error& error) { record.toasts << error; });
        work();
        // Without this, the next run would record each loader signal and toast twice.
        for (const auto& c : connections)
            QObject::disconnect(c);
        return record;
    }

    RunRecord& load(LoadSource source, const std::function<void(LoadJob*)>& onStart = {})
    {
        // The reference is to the fixture's single record, which the next run overwrites; a copy
        // keeps the lists, but its item pointers dangle after that run.
        return run([&] { loader->load(source, nullptr); }, onStart);
    }

    // With a lossy format such as "jpg" the decoded pixels may differ slightly from the colour.
    static QByteArray encoded(QSize size, QColor colour, const char* format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // QFile does not create missing directories. An existing file is truncated.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QWidget window;
    TestOverlayProvider provider;
    ToastHandler* toasts = nullptr;
    std::unique_ptr<ImageLoader> loader;
    RunRecord record;
    // Becomes null by itself once the deferred deletion of the job has run.
    QPointer<LoadJob> currentJob;
};

inline GraphicsImageItem* imageItem(GraphicsItem* item)
{
    // Null when the item is of another kind.
    return qobject_cast<GraphicsImageItem*>(item);
}
