// Exports a scene of N generated 12-megapixel photos (4000 x 3000, JPEG in
// the store, levels on disk) into one PNG 4000 pixels wide through the path
// export, as "exportScene;out.png;4000;4000" does. Prints the time and how
// far resident memory rose above what the idle scene held (its peak during
// the export and what is left after), both next to the decoded size of one
// photo; the growth is meant to stay under four decoded photos, since each
// item is painted from the level that fits the export scale, one at a time.
//
// The reference, in the same run: the same picture drawn from every photo
// decoded in full (the program's own decoder), one photo at a time, then
// written with Qt's PNG writer.
//
// Usage: bench_sceneexport [photo count, default 40]

#include "benchmarks/benchutil_photo.h"
#include "app/commands/scenecommandfactory.h"
#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadscheduler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/localserver.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "framework/actions/commandhandler.h"
#include "framework/widgets/overlaylayoutprovider.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr double DecodedBytes = double(Width) * Height * 4;
constexpr int ExportWidth = 4000;
constexpr int Spacing = 100;

// Gradients and soft shapes: each photo different, so that the store keeps
// one row for each.
QByteArray makeJpeg(quint32 seed)
{
    const QImage image = makePhotoLikePicture(Width, Height, seed, 60, false);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

qint64 statusValue(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Resident memory after freed memory has been handed back to the system.
qint64 residentBytes()
{
    malloc_trim(0);
    return statusValue("VmRSS:");
}

// Starts a new peak: the kernel's high-water mark of resident memory is set
// back to the present resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 peakBytes()
{
    return statusValue("VmHWM:");
}

class Provider : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 800, 600); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

// The window's part: work runs on the loader thread, finished jobs are
// counted and deleted here.
class Scheduler : public LoadScheduler
{
public:
    void scheduleLoad(BaseLoader* loader, std::function<void()> fn) override
    {
        QMetaObject::invokeMethod(loader, std::move(fn), Qt::QueuedConnection);
    }
    bool isLoading() const override { return false; }
};

struct Growth
{
    double seconds = 0;
    qint64 peak = 0;
    qint64 after = 0;
};

void print(const char* what, const Growth& g)
{
    std::printf("%-34s %7.2f s | peak growth %7.1f MB = %4.2f decoded photos | left after %7.1f MB = %4.2f\n", what,
                g.seconds, g.peak / 1e6, g.peak / DecodedBytes, g.after / 1e6, g.after / DecodedBytes);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int threads = std::max(QThread::idealThreadCount(), 4);

    QTemporaryDir dir;
    imagemagicksetup::initialize(threads, dir.path());
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    auto server = std::make_unique<LocalServer>(pool);
    MemorySceneSerializer store;
    auto images = std::make_unique<ImageCache>(*server, store);
    images->setMipsEnabled(true);
    images->setCompressDiskCache(true);
    images->setCacheMode(ImageCache::OnDisk);
    auto movies = std::make_unique<MovieCache>(store);
    auto loader = std::make_unique<ResourceLoader>(pool);
    ImageCache::instance = images.get();
    MovieCache::instance = movies.get();
    ResourceLoader::instance = loader.get();

    std::printf("%d photos of %dx%d (decoded %.1f MB each), exported %d px wide; levels on disk\n", count, Width,
                Height, DecodedBytes / 1e6, ExportWidth);
    QList<QByteArray> jpegs;
    for (int i = 0; i < count; ++i)
        jpegs.append(makeJpeg(quint32(i + 1)));

    CommandHandler commands;
    SceneCommandFactory sceneCommands(commands);
    auto scene = std::make_unique<GraphicsScene>(nullptr, commands, sceneCommands);
    const int columns = std::max(1, int(std::ceil(std::sqrt(double(count) * 2))));
    QList<QRectF> places;
    for (int i = 0; i < count; ++i) {
        ImageData data;
        data.format = QStringLiteral("jpg");
        data.origin = QStringLiteral("photo%1.jpg").arg(i);
        data.data = jpegs[i];
        Result<ResourceHandle> cached = cacheImage(data);
        if (cached.isError()) {
            std::printf("import %d failed: %s\n", i, qPrintable(cached.error().errorString()));
            return 1;
        }
        auto* item = new GraphicsImageItem(QStringLiteral("photo%1").arg(i));
        item->setId(i + 1);
        item->setImage(cached.value());
        const QPointF centre((i % columns) * (Width + Spacing) + Width / 2.0,
                             (i / columns) * (Height + Spacing) + Height / 2.0);
        item->setPos(centre);
        places.append(QRectF(centre - QPointF(Width / 2.0, Height / 2.0), QSizeF(Width, Height)));
        scene->addItem(item, false);
    }

    QWidget window;
    Provider provider;
    auto* toasts = new ToastHandler(&window, &provider);
    auto* platform = new PlatformHandler(&window);
    Scheduler scheduler;
    QThread loaderThread;
    auto* exporter = new ImageExporter(store, *toasts, scheduler, *scene, window, *platform);
    exporter->moveToThread(&loaderThread);
    int finished = 0;
    QList<Error> errors;
    QObject::connect(exporter, &BaseLoader::finished, &window, [&](LoadJob* job) {
        ++finished;
        errors << job->errors;
        job->deleteLater();
    });
    loaderThread.start();
    QCoreApplication::processEvents();
    pool.waitForDone();

    const QString exportPath = dir.filePath(QStringLiteral("scene.png"));
    const qint64 idle = residentBytes();
    std::printf("idle scene resident %.1f MB\n\n", idle / 1e6);

    // The first export computes the fitting levels from the stored photos;
    // the second finds them in the level files.
    auto exportOnce = [&](const QString& path) {
        Growth growth;
        const int before = finished;
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        exporter->exportScene(path, ExportWidth, ExportWidth,
                              ImageExporter::CanvasBackground | ImageExporter::ImageBorders
                                  | ImageExporter::IncludeChildren,
                              {});
        while (finished < before + 2)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        growth.seconds = clock.elapsed() / 1000.0;
        growth.peak = peakBytes() - idle;
        growth.after = residentBytes() - idle;
        return growth;
    };
    const Growth ours = exportOnce(exportPath);
    const Growth again = exportOnce(dir.filePath(QStringLiteral("again.png")));
    QImage written(exportPath);
    if (!errors.isEmpty() || written.isNull()) {
        std::printf("export failed\n");
        for (const Error& error : errors)
            std::printf("  %s\n", qPrintable(error.errorString()));
        return 1;
    }
    std::printf("written: %dx%d, %.1f MB PNG\n", written.width(), written.height(), QFile(exportPath).size() / 1e6);
    written = QImage();
    print("path export, levels computed", ours);
    print("path export, levels read back", again);

    // The reference: every photo decoded in full, drawn, dropped.
    Growth reference;
    {
        const qint64 before = residentBytes();
        resetPeak();
        QElapsedTimer clock;
        clock.start();
        QRectF bounds;
        for (const QRectF& place : std::as_const(places))
            bounds |= place;
        const double scale = ExportWidth / bounds.width();
        QImage picture(ExportWidth, int(std::ceil(bounds.height() * scale)), QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(29, 29, 29));
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.scale(scale, scale);
            painter.translate(-bounds.topLeft());
            for (int i = 0; i < count; ++i) {
                QString format = QStringLiteral("jpg");
                QSize size;
                QSize original;
                const Result<QImage> decoded = loadImageFromData(jpegs[i], format, size, original);
                painter.drawImage(places[i], decoded.value());
            }
        }
        QImageWriter writer(dir.filePath(QStringLiteral("reference.png")), "png");
        writer.write(picture);
        reference.seconds = clock.elapsed() / 1000.0;
        reference.peak = peakBytes() - before;
        picture = QImage();
        reference.after = residentBytes() - before;
    }
    print("reference (full decodes)", reference);
    std::printf("\nreference time / export time: %.2fx (levels computed), %.2fx (read back)\n",
                reference.seconds / std::max(ours.seconds, 0.001), reference.seconds / std::max(again.seconds, 0.001));
    std::printf("peak growth under 4 decoded photos: %s\n",
                std::max(ours.peak, again.peak) < 4 * DecodedBytes ? "yes" : "NO");

    loaderThread.quit();
    loaderThread.wait();
    delete exporter;
    scene.reset();
    pool.waitForDone();
    ResourceLoader::instance = nullptr;
    MovieCache::instance = nullptr;
    ImageCache::instance = nullptr;
    loader.reset();
    movies.reset();
    images.reset();
    server.reset();
    imagemagicksetup::terminate();
    return 0;
}
