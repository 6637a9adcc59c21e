#pragma once

// The image exporter as the window set-up places it: living on a loader
// thread of its own, painting on this (the GUI) thread, over the image
// caches and the in-memory stand-in for the scene store. The fixture plays
// the window: it runs scheduled work on the loader thread, records how every
// job ended and deletes it, and collects the toasts.

#include "tests/core/testutil_settingsstore.h"
#include "tests/scene/testutil_imagecaches.h"

#include "app/commands/scenecommandfactory.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QFile>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

using ExportSettingsStore = MemorySettingsStore;

// Ids as the store would hand them out: unique within the test program.
inline qint64 nextItemId()
{
    static qint64 id = 0;
    return ++id;
}

// An item that fills its rectangle with one colour and counts its paints.
class ColourItem : public GraphicsItem
{
public:
    ColourItem(QRectF rect, QColor colour)
        : rect(rect)
        , colour(colour)
    {
        setId(nextItemId());
    }

    QRectF boundingRect() const override { return rect; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        ++paints;
        painter->fillRect(rect, colour);
    }

    QRectF rect;
    QColor colour;
    std::atomic<int> paints{0};
};

// The file dialogs as a user answers them: each browse is recorded and
// answered by `answer` (nothing chosen while it is empty).
class StubPlatformHandler : public PlatformHandler
{
public:
    struct Call
    {
        QFileDialog::FileMode mode;
        QString title;
        QFileDialog::AcceptMode acceptMode;
        QList<QString> nameFilters;
        QString defaultName;
        QString initialPath;
    };

    using PlatformHandler::PlatformHandler;

    QList<QString> browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                          QList<QString> nameFilters, QString defaultName, QString initialPath,
                          BrowseInitialPathMode) override
    {
        calls.append(Call{mode, title, acceptMode, nameFilters, defaultName, initialPath});
        if (answer.isEmpty())
            return {};
        return {answer};
    }

    QString answer;
    QList<Call> calls;
};

class ExportOverlayProvider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 600, 400); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

class ExporterFixture : public LoadScheduler
{
public:
    // How one job ended.
    struct Ended
    {
        QString title;
        QList<Error> errors;
        bool canceled = false;
    };

    // `exportStore`: the store the exporter reads, when not the caches' one.
    explicit ExporterFixture(SceneSerializer* exportStore = nullptr)
    {
        toasts = new ToastHandler(&window, &provider);
        QObject::connect(toasts, &ToastHandler::errorQueued, &window, [this](const Error& error) { toastErrors << error; });
        platform = new StubPlatformHandler(&window);
        exporter = new ImageExporter(exportStore ? *exportStore : *caches.store, *toasts, *this, scene, window, *platform);
        exporter->moveToThread(&thread);
        // As the window's hooks: in the started signal, before anything else
        // of the job arrives.
        QObject::connect(
            exporter, &BaseLoader::started, &window,
            [this](QString, LoadJob* job) {
                if (onStarted)
                    onStarted(job);
            },
            Qt::BlockingQueuedConnection);
        QObject::connect(exporter, &BaseLoader::finished, &window, [this](LoadJob* job) {
            ended << Ended{job->title, job->errors, job->isCanceled()};
            job->deleteLater();
        });
        thread.start();
    }

    ~ExporterFixture() override
    {
        thread.quit();
        thread.wait();
        delete exporter;
        scene.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete platform;
    }

    static std::unique_ptr<SettingsHandler> installSettings(ExportSettingsStore& store)
    {
        auto handler = std::make_unique<SettingsHandler>(&store, QStringLiteral("2.0.3"));
        SettingsHandler::instance = handler.get();
        return handler;
    }

    // An image item of a new picture, with an id, not yet in the scene.
    GraphicsImageItem* imageItem(const QString& name, QSize size, QColor colour)
    {
        auto* item = new GraphicsImageItem(name);
        item->setId(nextItemId());
        item->setImage(caches.cachePng(size, colour));
        return item;
    }

    void scheduleLoad(BaseLoader* loader, std::function<void()> fn) override
    {
        QMetaObject::invokeMethod(loader, std::move(fn), Qt::QueuedConnection);
    }
    bool isLoading() const override { return loading; }

    // Waits until `count` jobs have ended in all.
    bool waitForJobs(int count, int timeout = 20000)
    {
        return QTest::qWaitFor([&] { return ended.size() >= count; }, timeout);
    }

    // Runs the loader-thread function `fn` and waits for its job.
    bool runOnLoader(const std::function<void()>& fn)
    {
        const int before = int(ended.size());
        scheduleLoad(exporter, fn);
        return waitForJobs(before + 1);
    }

    struct Rendered
    {
        bool done = false;
        bool canceled = false;
        QImage image;
    };

    // Starts a render whose picture lands in the returned record.
    std::shared_ptr<Rendered> startRender(QList<GraphicsItem*> items, ImageExporter::GraphicsItemsRenderOptions options,
                                          QRectF rect, QSize size, QSize maximum, bool exactSize)
    {
        auto result = std::make_shared<Rendered>();
        exporter->exportScene(
            TrString(QStringLiteral("Test"), QStringLiteral("Rendering")), items,
            [result](LoadJob* job, QImage image) {
                result->done = true;
                result->canceled = job->isCanceled();
                result->image = image;
            },
            options, rect, size, maximum, exactSize);
        return result;
    }

    QImage render(QList<GraphicsItem*> items, ImageExporter::GraphicsItemsRenderOptions options, QRectF rect,
                  QSize size, QSize maximum = QSize(20000, 20000), bool exactSize = false)
    {
        auto result = startRender(items, options, rect, size, maximum, exactSize);
        if (!QTest::qWaitFor([&] { return result->done; }, 20000))
            return QImage();
        return result->image;
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        return file.readAll();
    }

    QList<QString> toastMessages() const
    {
        QList<QString> messages;
        for (const Error& error : toastErrors)
            messages << error.message();
        return messages;
    }

    // Declared first: the caches' local server and the platform keep
    // settings, and the items of the scene hold handles of the caches.
    struct ForgetSettings
    {
        ~ForgetSettings() { SettingsHandler::instance = nullptr; }
    } forgetSettings;
    ExportSettingsStore settingsStore;
    std::unique_ptr<SettingsHandler> settings = installSettings(settingsStore);
    ImageCachesFixture caches;
    CommandHandler commands;
    SceneCommandFactory sceneCommands{commands};
    GraphicsScene scene{nullptr, commands, sceneCommands};
    QWidget window;
    ExportOverlayProvider provider;
    ToastHandler* toasts = nullptr;
    StubPlatformHandler* platform = nullptr;
    bool loading = false;
    QThread thread;
    ImageExporter* exporter = nullptr;
    std::function<void(LoadJob*)> onStarted;
    QList<Ended> ended;
    QList<Error> toastErrors;
};
