// Saving and opening a scene file of about 500 MB of embedded images.
//
// Save: SaveFileLoader::save of the working database (copy, clean-up,
// header, moved block, MD5 over the whole file, commit) against `cp` of the
// database followed by `md5sum` of the copy: the least any safe save with a
// checksum has to do.
//
// Open: SaveFileLoader::load of the saved file (header and MD5, copy next to
// the working database, restore of the moved block, integrity check,
// migration, clean-up, replacement, reading the scene state and items)
// against `md5sum` of the file, `cp` of it and `sqlite3` "PRAGMA
// integrity_check" on the database it holds.
//
// Both sides run warm: the files are read once before they are timed.
//
// Usage: bench_scenefile [megabytes of images, default 500]
#include "../benchutil_home.h"

#include "app/files/savefileloader.h"
#include "app/images/imagecache.h"
#include "app/images/imagemagicksetup.h"
#include "app/images/moviecache.h"
#include "app/images/resourceloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsitem.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

double runTool(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
    return seconds;
}

void readThrough(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(8 << 20).isEmpty()) {
    }
}

// Runs one loader operation on the loader's thread and waits for its end.
double runOperation(SaveFileLoader& loader, const std::function<void(LoadJob*)>& operation, QList<Error>& errors)
{
    LoadJob job;
    std::atomic<bool> done{false};
    QObject::connect(&loader, &BaseLoader::finished, &loader, [&](LoadJob* finished) {
        if (finished == &job)
            done = true;
    }, Qt::DirectConnection);
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(&loader, [&] { operation(&job); });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QObject::disconnect(&loader, &BaseLoader::finished, &loader, nullptr);
    errors = job.errors;
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the program writes goes into one temporary folder.
    QTemporaryDir home;
    useTemporaryHome(home);
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 500;
    SettingsStore settingsStore(nullptr, home.filePath(QStringLiteral("bench.ini")));
    SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;

    QThreadPool pool;
    LocalServer server(pool);
    SceneSerializerSqlite store(server, nullptr);
    store.setWarnOnMainThreadDiskUsage(false);

    imagemagicksetup::initialize(2, home.filePath(QStringLiteral("magick")));
    ImageCache images(server, store);
    images.setCacheMode(ImageCache::InMemory);
    MovieCache movies(store);
    ResourceLoader resources(pool);
    ImageCache::instance = &images;
    MovieCache::instance = &movies;
    ResourceLoader::instance = &resources;

    // One noisy photograph-like JPEG, made distinct per image by bytes after
    // its end marker, which decoders ignore: the store keeps each once.
    QImage noise(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "JPEG", 100);
    }
    const int blobs = qMax(1, int(qint64(megabytes) * 1024 * 1024 / jpeg.size()));
    QList<long long> imageIds;
    for (int i = 0; i < blobs; ++i) {
        ImageData image;
        image.data = jpeg + QByteArray::number(i).rightJustified(16, '0');
        image.format = QStringLiteral("jpg");
        image.size = noise.size();
        image.origin = QStringLiteral("image%1.jpg").arg(i);
        const Result<long long> stored = store.storeImage(image);
        if (stored.isError()) {
            std::fprintf(stderr, "storing image %d failed\n", i);
            return 1;
        }
        imageIds.append(stored.value());
    }
    store.flush(true);
    // One image item per image, written as the store writes them, so that
    // the clean-up keeps every image.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(store.getFilePath());
        db.open();
        QSqlQuery query(db);
        query.exec(QStringLiteral("BEGIN"));
        for (int i = 0; i < imageIds.size(); ++i) {
            query.exec(QStringLiteral("INSERT INTO items(id, name, z, opacity) VALUES(%1, 'image%1', %1, 1)").arg(i + 1));
            query.exec(QStringLiteral("INSERT INTO items_images(id, image, flags, playback_state) VALUES(%1, %2, 1, 0)")
                           .arg(i + 1)
                           .arg(imageIds.at(i)));
        }
        query.exec(QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    SaveFileLoader loader(pool, store);
    QList<GraphicsItem*> loadedItems;
    QObject::connect(&loader, &BaseLoader::itemGenerated, &loader,
                     [&](GraphicsItem* item, LoadJob*) { loadedItems.append(item); }, Qt::DirectConnection);
    QThread loaderThread;
    loader.moveToThread(&loaderThread);
    loaderThread.start();

    SceneStateData state;
    state.nextItemId = 1;
    state.sceneRect = QRectF(0, 0, 1000, 1000);
    state.thumbnail = QImage(256, 256, QImage::Format_RGB32);
    state.thumbnail.fill(Qt::darkCyan);

    const QString database = store.getFilePath();
    const QString scene = home.filePath(QStringLiteral("scene.mrb"));
    const QString copy = home.filePath(QStringLiteral("copy.db"));
    std::printf("database: %.1f MB in %d images of %.1f MB\n", QFileInfo(database).size() / 1e6, blobs,
                jpeg.size() / 1e6);

    // Warm-up of the page cache and of the code paths.
    QList<Error> errors;
    readThrough(database);
    runOperation(loader, [&](LoadJob* job) { loader.save(scene, QString(), state, job); }, errors);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(errors.first().errorString()));
        return 1;
    }

    readThrough(database);
    const double save =
        runOperation(loader, [&](LoadJob* job) { loader.save(scene, QString(), state, job); }, errors);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(errors.first().errorString()));
        return 1;
    }
    readThrough(database);
    const double cp = runTool(QStringLiteral("cp"), {database, copy});
    const double md5 = runTool(QStringLiteral("md5sum"), {copy});
    QFile::remove(copy);
    const double saveReference = cp + md5;

    readThrough(scene);
    const double open = runOperation(loader, [&](LoadJob* job) { loader.load(scene, job); }, errors);
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(errors.first().errorString()));
        return 1;
    }
    readThrough(scene);
    const double md5Open = runTool(QStringLiteral("md5sum"), {scene});
    const double cpOpen = runTool(QStringLiteral("cp"), {scene, copy});
    // The copy still wears its header; the database it holds is now the
    // working database.
    const double check =
        runTool(QStringLiteral("sqlite3"), {database, QStringLiteral("PRAGMA integrity_check")});
    QFile::remove(copy);
    const double openReference = md5Open + cpOpen + check;

    std::printf("scene file: %.1f MB, %lld items opened\n", QFileInfo(scene).size() / 1e6,
                qint64(loadedItems.size()));
    std::printf("save: %.3f s   cp + md5sum: %.3f s (cp %.3f, md5sum %.3f)\n", save, saveReference, cp, md5);
    std::printf("open: %.3f s   md5sum + cp + sqlite3 integrity_check: %.3f s (md5sum %.3f, cp %.3f, check %.3f)\n",
                open, openReference, md5Open, cpOpen, check);
    std::printf("save ratio: %.2f\n", save / saveReference);
    std::printf("open ratio: %.2f\n", open / openReference);

    QMetaObject::invokeMethod(&loader, [&] { loader.moveToThread(app.thread()); }, Qt::BlockingQueuedConnection);
    loaderThread.quit();
    loaderThread.wait();
    qDeleteAll(loadedItems);
    pool.waitForDone();
    ResourceLoader::instance = nullptr;
    MovieCache::instance = nullptr;
    ImageCache::instance = nullptr;
    return 0;
}
