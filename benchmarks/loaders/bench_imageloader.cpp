// Imports N photo-like 12 MP JPEGs (made at run time) through ImageLoader
// with the real scene store (SQLite) and the real image caches, as a drop of
// the files does, and in the same run decodes the same files with
// loadImageFromData alone (bytes read from the file, then decoded). Prints
// seconds per image for both and their ratio.
//
// Usage: bench_imageloader [image count, default 50]

#include "benchmarks/benchutil_photo.h"
#include "app/images/cacheutils.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"
#include "app/startup/localserver.h"
#include "app/startup/toasthandler.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/widgets/overlaylayoutprovider.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <cstdio>
#include <memory>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

class NoOverlays : public OverlayLayoutProvider
{
public:
    QRect availableOverlayRect() const override { return QRect(0, 0, 800, 600); }
    QRect availableBottomBarRect(int) const override { return QRect(); }
};

QImage makePicture(quint32 seed)
{
    return makePhotoLikePicture(Width, Height, seed);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    QTemporaryDir dir(QDir::home().filePath(QStringLiteral("bench-imageloader-XXXXXX")));
    std::printf("Making %d JPEGs of %d x %d...\n", count, Width, Height);
    std::fflush(stdout);
    QList<QString> paths;
    for (int i = 0; i < count; ++i) {
        // A few distinct pictures, each file made distinct by its comment so
        // that the store keeps one row per file as with real photos.
        static QList<QImage> pictures;
        if (pictures.size() < 5)
            pictures << makePicture(quint32(pictures.size() + 1));
        const QString path = dir.filePath(QStringLiteral("photo%1.jpg").arg(i));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.setText(QStringLiteral("Description"), QStringLiteral("photo %1").arg(i));
        writer.write(pictures.at(i % pictures.size()));
        paths << path;
    }

    SettingsStore settingsStore(nullptr, dir.filePath(QStringLiteral("settings.ini")));
    SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;
    QThreadPool pool;
    LocalServer server(pool);
    auto store = std::make_unique<SceneSerializerSqlite>(server, nullptr);
    const QString magickDir = dir.filePath(QStringLiteral("magick"));
    QDir().mkpath(magickDir);
    imagemagicksetup::initialize(QThread::idealThreadCount(), magickDir);
    auto images = std::make_unique<ImageCache>(server, *store);
    auto movies = std::make_unique<MovieCache>(*store);
    auto resources = std::make_unique<ResourceLoader>(pool);
    ImageCache::instance = images.get();
    MovieCache::instance = movies.get();
    ResourceLoader::instance = resources.get();
    QWidget window;
    NoOverlays overlays;
    ToastHandler toasts(&window, &overlays);

    // The reference: the decoder alone on the same files.
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QString format = QStringLiteral("jpg");
        QSize size(-1, -1);
        QSize original;
        const Result<QImage> decoded = loadImageFromData(bytes, format, size, original);
        if (decoded.isError()) {
            std::printf("decode failed: %s\n", qPrintable(decoded.error().errorString()));
            return 1;
        }
    }
    const double decodeSeconds = double(timer.nsecsElapsed()) / 1e9;

    // The import: one run over all files on a loader thread, as when they
    // are dropped, until the caches' background work is done too.
    QList<GraphicsItem*> items;
    QThread loaderThread;
    auto* loader = new ImageLoader(*store, toasts);
    loader->moveToThread(&loaderThread);
    loaderThread.start();
    QEventLoop done;
    QObject::connect(loader, &BaseLoader::itemGenerated, loader,
                     [&](GraphicsItem* item, LoadJob*) { items << item; }, Qt::DirectConnection);
    QObject::connect(loader, &BaseLoader::finished, &done, [&](LoadJob* job) {
        job->deleteLater();
        done.quit();
    });
    timer.restart();
    QMetaObject::invokeMethod(loader, [&] { loader->load(paths, 0.f, 0.f, nullptr); });
    done.exec();
    pool.waitForDone();
    const double importSeconds = double(timer.nsecsElapsed()) / 1e9;
    loader->deleteLater();
    loaderThread.quit();
    loaderThread.wait();
    if (items.size() != count) {
        std::printf("import made %lld items of %d\n", qint64(items.size()), count);
        return 1;
    }

    // Where the import's time goes: its steps one by one on further copies
    // of the files (fresh bytes, so that the store keeps new rows).
    double checkSeconds = 0, readSeconds = 0, decodeStepSeconds = 0, cacheSeconds = 0, storeSeconds = 0;
    QList<GraphicsItem*> stepItems;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("step%1.jpg").arg(i));
        QFile::copy(paths.at(i), path);
        QFile file(path);
        file.open(QIODevice::Append);
        file.write(QByteArray::number(i));  // bytes after the end marker are ignored
        file.close();
        timer.restart();
        canLoadImage(path, QStringLiteral("jpg"));
        checkSeconds += double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        ImageData data;
        data.size = data.originalSize = QSize(-1, -1);
        data.fromFile(path);
        readSeconds += double(timer.nsecsElapsed()) / 1e9;
        {
            // The decode that caching does first, alone.
            QString format = data.format;
            QSize size(-1, -1);
            QSize original;
            timer.restart();
            loadImageFromData(data.data, format, size, original);
            decodeStepSeconds += double(timer.nsecsElapsed()) / 1e9;
        }
        timer.restart();
        const Result<ResourceHandle> handle = cacheImage(data);
        pool.waitForDone();
        cacheSeconds += double(timer.nsecsElapsed()) / 1e9;
        auto* item = new GraphicsImageItem(getImageName(path), QPointF());
        item->setImage(handle.value());
        timer.restart();
        store->storeItem(item, -1);
        storeSeconds += double(timer.nsecsElapsed()) / 1e9;
        stepItems << item;
    }
    qDeleteAll(stepItems);

    std::printf("loadImageFromData alone:       %.3f s per image\n", decodeSeconds / count);
    std::printf("ImageLoader (store, caches):   %.3f s per image\n", importSeconds / count);
    std::printf("ratio ImageLoader / decode:    %.2f\n", importSeconds / decodeSeconds);
    std::printf("steps per image: canLoadImage %.3f s, read %.3f s, cacheImage %.3f s (a decode alone "
                "%.3f s), storeItem %.3f s\n",
                checkSeconds / count, readSeconds / count, cacheSeconds / count, decodeStepSeconds / count,
                storeSeconds / count);

    qDeleteAll(items);
    pool.waitForDone();
    ResourceLoader::instance = nullptr;
    MovieCache::instance = nullptr;
    ImageCache::instance = nullptr;
    resources.reset();
    movies.reset();
    images.reset();
    store.reset();
    pool.waitForDone();
    imagemagicksetup::terminate();
    return 0;
}
