// The memory model of images at work: imports N photo-like 12 MP JPEGs
// (made at run time) through cacheImage with levels kept on disk, shows one
// image item each in a scene painted offscreen through a 1920 x 1080 view,
// first at the zoom where all of them fill the view, then at 0.3, then with
// the view moved off them, and back. At each step it prints the memory held
// above what the process held before the import (after handing freed memory
// back to the system), the bytes of the levels the items hold, both as shares
// of the decoded size (width x height x 4 per image), and the disk used by
// level files. It also prints how long a paint waits for the fitting level,
// first computed and then read back after a release, next to djpeg and the
// program's own decoder decoding the same JPEG in full.
//
// Usage: bench_imagecache [image count, default 50]

#include "benchmarks/benchutil_photo.h"
#include "app/commands/scenecommandfactory.h"
#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/localserver.h"
#include "framework/actions/commandhandler.h"
#include "tests/images/testutil_memoryserializer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsView>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr double DecodedBytes = double(Width) * Height * 4;
const QSize ViewSize(1920, 1080);

QImage makePicture(quint32 seed)
{
    return makePhotoLikePicture(Width, Height, seed);
}

QByteArray encodeJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// Resident memory after freed memory has been handed back to the system.
qint64 residentBytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Bench
{
    QThreadPool pool;
    std::unique_ptr<LocalServer> server;
    MemorySceneSerializer store;
    std::unique_ptr<ImageCache> images;
    std::unique_ptr<MovieCache> movies;
    std::unique_ptr<ResourceLoader> loader;
    CommandHandler commands;
    SceneCommandFactory sceneCommands{commands};
    std::unique_ptr<GraphicsScene> scene;
    std::unique_ptr<QGraphicsView> view;
    QList<GraphicsImageItem*> items;
    qint64 baseline = 0;
    int count = 0;

    void render()
    {
        QImage frame(ViewSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&frame);
        view->render(&painter, QRectF(), view->viewport()->rect());
    }

    // Paints the view and waits until every level that painting asked for has
    // arrived. The view's part that does not exist yet is played here: items
    // that were not painted are asked to give up their level for the smallest.
    // Returns the arrival times, from the paint, of the items that asked.
    QList<double> paintAndWait()
    {
        for (GraphicsImageItem* item : std::as_const(items))
            item->setRendered(false);
        QElapsedTimer clock;
        clock.start();
        render();
        QList<double> arrivals;
        QList<GraphicsImageItem*> waiting;
        for (GraphicsImageItem* item : std::as_const(items)) {
            if (!item->wasRendered())
                item->scheduleOutOfViewRelease();
            else if (item->isLoading())
                waiting.append(item);
        }
        while (true) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!(*it)->isLoading()) {
                    arrivals.append(ms(clock.nsecsElapsed()));
                    it = waiting.erase(it);
                } else {
                    ++it;
                }
            }
            const bool busy = std::any_of(items.cbegin(), items.cend(),
                                          [](GraphicsImageItem* item) { return item->isLoading(); });
            if (!busy && waiting.isEmpty())
                break;
            if (clock.elapsed() > 600000) {
                std::printf("gave up waiting for levels\n");
                break;
            }
        }
        // The arrived levels on screen, as the next frame would show them.
        render();
        return arrivals;
    }

    void report(const char* step)
    {
        qint64 levelBytes = 0;
        QMap<int, int> levels;
        for (GraphicsImageItem* item : std::as_const(items)) {
            const ResourceHandle& level = item->getLevelHandle();
            if (level.loaded())
                levelBytes += level.get().value<QImage>().sizeInBytes();
            levels[item->getCurrentMipLevel()] += 1;
        }
        const double decoded = DecodedBytes * count;
        const qint64 held = residentBytes() - baseline;
        QString levelText;
        for (auto it = levels.cbegin(); it != levels.cend(); ++it)
            levelText += QStringLiteral(" L%1:%2").arg(it.key()).arg(it.value());
        // Where the held memory is: blocks malloc still hands out (small ones
        // in its arenas, large ones mapped on their own).
        const struct mallinfo2 info = mallinfo2();
        std::printf("%-24s held %7.1f MB = %5.2f %% | loaded levels %7.1f MB = %5.2f %% | level files %7.1f MB |"
                    " malloc in use %7.1f MB (%7.1f MB mapped) |%s\n",
                    step, held / 1e6, 100.0 * held / decoded, levelBytes / 1e6, 100.0 * levelBytes / decoded,
                    images->getTempCacheDirSize() / 1e6, double(info.uordblks + info.hblkhd) / 1e6,
                    double(info.hblkhd) / 1e6, qPrintable(levelText));
        std::fflush(stdout);
    }

    void showAt(double zoom, QPointF centre)
    {
        view->setTransform(QTransform::fromScale(zoom, zoom));
        view->centerOn(centre);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int threads = std::max(QThread::idealThreadCount(), 4);

    QTemporaryDir dir;
    imagemagicksetup::initialize(threads, dir.path());

    auto bench = std::make_unique<Bench>();
    Bench& b = *bench;
    b.count = count;
    b.pool.setMaxThreadCount(threads);
    b.server = std::make_unique<LocalServer>(b.pool);
    b.images = std::make_unique<ImageCache>(*b.server, b.store);
    b.images->setMipsEnabled(true);
    b.images->setCompressDiskCache(true);
    b.images->setCacheMode(ImageCache::OnDisk);
    b.movies = std::make_unique<MovieCache>(b.store);
    b.loader = std::make_unique<ResourceLoader>(b.pool);
    ImageCache::instance = b.images.get();
    MovieCache::instance = b.movies.get();
    ResourceLoader::instance = b.loader.get();

    std::printf("%d photo-like JPEGs of %dx%d, quality 90; %d worker threads; levels on disk, LZ4\n", count, Width,
                Height, threads);
    QElapsedTimer clock;
    clock.start();
    QList<QByteArray> jpegs;
    qint64 jpegBytes = 0;
    for (int i = 0; i < count; ++i) {
        jpegs.append(encodeJpeg(makePicture(quint32(i + 1))));
        jpegBytes += jpegs.last().size();
    }
    const QString firstPath = dir.filePath(QStringLiteral("first.jpg"));
    {
        QFile file(firstPath);
        file.open(QIODevice::WriteOnly);
        file.write(jpegs.first());
    }
    std::printf("made in %.1f s, %.1f MB of JPEG (held before the baseline)\n", clock.elapsed() / 1000.0,
                jpegBytes / 1e6);

    // Reference decodes of the first photo, in full. ImageMagick loads its
    // coders on first use, so one decode goes first.
    auto decodeOnce = [&]() {
        QString format = QStringLiteral("jpg");
        QSize size, original;
        QElapsedTimer t;
        t.start();
        const Result<QImage> decoded = loadImageFromData(jpegs.first(), format, size, original);
        if (decoded.isError())
            std::printf("decode failed: %s\n", qPrintable(decoded.error().errorString()));
        return ms(t.nsecsElapsed());
    };
    decodeOnce();
    double ownDecode = 1e12;
    for (int i = 0; i < 3; ++i)
        ownDecode = std::min(ownDecode, decodeOnce());
    double djpegDecode = 0;
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (!djpeg.isEmpty()) {
        djpegDecode = 1e12;
        for (int i = 0; i < 3; ++i) {
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer t;
            t.start();
            process.start(djpeg, {firstPath});
            process.waitForFinished(-1);
            djpegDecode = std::min(djpegDecode, ms(t.nsecsElapsed()));
        }
    }

    b.baseline = residentBytes();
    std::printf("baseline resident %.1f MB\n\n", b.baseline / 1e6);

    clock.restart();
    QList<ResourceHandle> handles;
    for (int i = 0; i < count; ++i) {
        ImageData data;
        data.format = QStringLiteral("jpg");
        data.origin = QStringLiteral("bench%1.jpg").arg(i);
        data.data = jpegs[i];
        Result<ResourceHandle> cached = cacheImage(data);
        if (cached.isError()) {
            std::printf("import %d failed: %s\n", i, qPrintable(cached.error().errorString()));
            return 1;
        }
        handles.append(cached.value());
    }
    const double importSeconds = clock.elapsed() / 1000.0;
    std::printf("import through cacheImage: %.1f s (%.0f ms an image)\n", importSeconds, importSeconds * 1000 / count);

    // One item each, in a grid about as wide as the view.
    b.scene = std::make_unique<GraphicsScene>(nullptr, b.commands, b.sceneCommands);
    const int spacing = 100;
    const int columns = std::max(1, int(std::ceil(std::sqrt(count * (16.0 / 9.0) * Height / Width))));
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        auto* item = new GraphicsImageItem(QStringLiteral("bench%1.jpg").arg(i));
        item->setId(i + 1);
        item->setImage(handles[i]);
        item->setPos(QPointF((i % columns) * (Width + spacing) + Width / 2.0, (i / columns) * (Height + spacing) + Height / 2.0));
        b.scene->addItem(item, false);
        b.items.append(item);
    }
    handles.clear();
    const QRectF grid(0, 0, columns * (Width + spacing) - spacing, rows * (Height + spacing) - spacing);
    b.scene->setSceneRect(grid.adjusted(-200000, -200000, 200000, 200000));
    b.view = std::make_unique<QGraphicsView>(b.scene.get());
    b.view->setFrameShape(QFrame::NoFrame);
    b.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b.view->resize(ViewSize);
    b.view->show();
    QCoreApplication::processEvents();
    // Items enter the scene outside the view's current area; let their first
    // (smallest) levels arrive before measuring.
    b.showAt(1.0, QPointF(-100000, -100000));
    b.paintAndWait();
    b.report("imported, view elsewhere");

    const double fitZoom = std::min(ViewSize.width() / grid.width(), ViewSize.height() / grid.height());
    const int fitLevel = b.items.first()->getMipLevel(QTransform::fromScale(fitZoom, fitZoom));
    std::printf("fit-all zoom %.4f: level %d (%dx%d)\n", fitZoom, fitLevel,
                ImageCache::calculateMipSize(QSize(Width, Height), fitLevel).width(),
                ImageCache::calculateMipSize(QSize(Width, Height), fitLevel).height());

    b.showAt(fitZoom, grid.center());
    const QList<double> firstArrivals = b.paintAndWait();
    b.report("fit all");

    b.showAt(0.3, b.items.first()->worldBoundingRect().center());
    const QList<double> zoomArrivals = b.paintAndWait();
    b.report("zoom 0.3");

    b.showAt(0.3, grid.topLeft() - QPointF(50000, 50000));
    b.paintAndWait();
    b.report("view moved off");

    b.showAt(fitZoom, grid.center());
    const QList<double> readArrivals = b.paintAndWait();
    b.report("fit all again");

    std::printf("\nfrom a paint to its fitting level (all %d items asking at once on %d threads):\n", count, threads);
    std::printf("  first computed:   median %8.1f ms, last %8.1f ms (%d items)\n", median(firstArrivals),
                firstArrivals.isEmpty() ? 0.0 : *std::max_element(firstArrivals.cbegin(), firstArrivals.cend()),
                int(firstArrivals.size()));
    std::printf("  zoom 0.3 level:   median %8.1f ms (%d items)\n", median(zoomArrivals), int(zoomArrivals.size()));
    std::printf("  read back:        median %8.1f ms, last %8.1f ms (%d items)\n", median(readArrivals),
                readArrivals.isEmpty() ? 0.0 : *std::max_element(readArrivals.cbegin(), readArrivals.cend()),
                int(readArrivals.size()));

    // One more photo alone, on an item outside the scene, so that nothing
    // queues in front of it: its fitting level first computed, then released
    // for the smallest level and read back.
    ImageData extra;
    extra.format = QStringLiteral("jpg");
    extra.data = encodeJpeg(makePicture(quint32(count + 1)));
    auto single = std::make_unique<GraphicsImageItem>();
    single->setImage(cacheImage(extra).value());
    auto timeRequest = [&](int level) {
        QElapsedTimer t;
        t.start();
        single->requestNewMipLevel(level, true);
        while (single->isLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        return ms(t.nsecsElapsed());
    };
    const double singleFirst = timeRequest(fitLevel);
    timeRequest(single->getMipCount() - 1);
    const double singleRead = timeRequest(fitLevel);
    // The same read without the loader: a synchronous load on this thread, as
    // export does it, after the item has let go of the level again.
    timeRequest(single->getMipCount() - 1);
    double directRead = 0;
    {
        ResourceHandle level = ImageCache::instance->getMipHandle(single->getImage(), fitLevel);
        QElapsedTimer t;
        t.start();
        level.load();
        directRead = ms(t.nsecsElapsed());
    }

    std::printf("\none item alone, level %d:\n", fitLevel);
    std::printf("  first computed:                %8.1f ms\n", singleFirst);
    std::printf("  read back after a release:     %8.1f ms\n", singleRead);
    std::printf("  read back, loaded directly:    %8.1f ms\n", directRead);
    std::printf("  loadImageFromData, full JPEG:  %8.1f ms\n", ownDecode);
    if (djpegDecode > 0)
        std::printf("  djpeg, full JPEG (process):    %8.1f ms\n", djpegDecode);
    else
        std::printf("  djpeg not found (package libjpeg-turbo-progs)\n");

    std::printf("\ntargets at fit-all zoom:\n");
    std::printf("  held memory at most 25 %% of decoded size: see \"fit all\" above\n");
    if (djpegDecode > 0)
        std::printf("  read back >= 10x faster than djpeg:  %.1fx (alone), %.1fx (median of all)\n",
                    djpegDecode / singleRead, djpegDecode / std::max(median(readArrivals), 0.001));
    std::printf("  first computation beats own full decode: %.2fx (median of all: %.2fx)\n", ownDecode / singleFirst,
                ownDecode / std::max(median(firstArrivals), 0.001));

    // Items and their requests go before the loader and the caches.
    single.reset();
    b.view.reset();
    b.scene.reset();
    b.pool.waitForDone();
    ResourceLoader::instance = nullptr;
    MovieCache::instance = nullptr;
    ImageCache::instance = nullptr;
    b.loader.reset();
    b.movies.reset();
    b.images.reset();
    b.server.reset();
    bench.reset();
    imagemagicksetup::terminate();
    return 0;
}
