// Saving a scene of N embedded photo-like 12 MP JPEGs through the window and
// opening it again in a fresh window, offscreen.
//
// Open: from SaveLoadHandler::load to the first frame of the canvas painted
// once every item is placed (placeholders allowed: the file holds the full
// images only and levels are made on demand), and to the moment every image
// item shows pixels; next to decoding the same N full images with
// loadImageFromData on the window's own pool.
//
// Save: SaveLoadHandler::save as a whole (thumbnail, then the loader's
// flush, copy, clean-up, header, checksum and commit), with the loader's copy
// of the working store watched in the target folder as it runs; then each
// step of the loader replayed alone with the same calls. Next to `cp` of the
// working store into its own folder (warm, best of three).
//
// The photos are made once and kept in /tmp/mirabo-bench-sceneopen; all else
// goes into a temporary folder that is removed at the end.
//
// Usage: bench_sceneopen [image count, default 200]

#include "benchmarks/benchutil_measure.h"
#include "benchmarks/benchutil_window.h"
#include "benchmarks/benchutil_photo.h"
#include "app/files/savefileloader.h"
#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/loaders/loadsource.h"
#include "app/mainwindow/mainwindow.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/startup/imagemagickhandler.h"
#include "app/startup/localserver.h"
#include "app/store/sceneserializersqlite.h"
#include "app/view/graphicsview.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/logginghandler.h"
#include "framework/core/savefile.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstoreinterface.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr int DistinctPictures = 20;
const char* const PhotoFolder = "/tmp/mirabo-bench-sceneopen";

// Settings in memory, so that the run neither reads nor writes the user's.
double seconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e9;
}

void readThrough(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(8 << 20).isEmpty()) {
    }
}

// The photos, made once: a few distinct pictures, each file made distinct by
// its comment so that the store keeps one row per file as with real photos.
QStringList makePhotos(int count)
{
    QDir().mkpath(QString::fromLatin1(PhotoFolder));
    QStringList paths;
    QList<int> missing;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("%1/photo%2.jpg").arg(QString::fromLatin1(PhotoFolder)).arg(i, 3, 10, QLatin1Char('0'));
        paths << path;
        if (!QFileInfo::exists(path))
            missing << i;
    }
    if (missing.isEmpty())
        return paths;
    std::printf("Making %lld JPEGs of %d x %d in %s...\n", qint64(missing.size()), Width, Height, PhotoFolder);
    std::fflush(stdout);
    QThreadPool makers;
    makers.setMaxThreadCount(3);
    for (int i : std::as_const(missing)) {
        makers.start([i, path = paths.at(i)] {
            const QImage picture = makePhotoLikePicture(Width, Height, quint32(i % DistinctPictures + 1));
            const QString partial = path + QStringLiteral(".part");
            QImageWriter writer(partial, "jpeg");
            writer.setQuality(90);
            writer.setText(QStringLiteral("Description"), QStringLiteral("photo %1").arg(i));
            if (writer.write(picture))
                QFile::rename(partial, path);
        });
    }
    makers.waitForDone();
    return paths;
}

QList<GraphicsImageItem*> imageItems(MainWindow* window)
{
    QList<GraphicsImageItem*> images;
    for (GraphicsItem* item : window->getScene()->items()) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item))
            images << image;
    }
    return images;
}

bool waitIdle(MainWindow* window, int timeoutMs)
{
    return waitIdle(window, timeoutMs, 200);
}

// Watches the target folder while a save runs: the copy of the working store
// goes into the save's temporary file "<name>.<pid>.<random>.mirabo-save" in
// that folder (an unnamed file seen among this process's open files counts
// too); the copy has ended once it is as large as the working store, and the
// file is renamed over the target at the commit.
class FolderWatcher
{
public:
    // The save's temporary file is named `<workingPrefix><random part>.mirabo-save`
    // and is filled from `source` through its own descriptor.
    FolderWatcher(const QString& folder, const QString& workingPrefix, const QString& source,
                  const QElapsedTimer& clock)
        : folder(QFile::encodeName(folder))
        , workingPrefix(QFile::encodeName(workingPrefix))
        , source(QFile::encodeName(source))
        , clock(clock)
    {
        thread = std::thread([this] { run(); });
    }
    ~FolderWatcher() { stop(); }

    void stop()
    {
        if (!thread.joinable())
            return;
        stopping = true;
        thread.join();
    }

    std::atomic<qint64> copyStart{-1};
    std::atomic<qint64> copyEnd{-1};
    std::atomic<qint64> committed{-1};

private:
    void run()
    {
        while (!stopping.load()) {
            bool temporary = false;
            bool working = false;
            bool copied = false;
            if (DIR* dir = ::opendir(folder.constData())) {
                while (dirent* entry = ::readdir(dir)) {
                    const QByteArray name(entry->d_name);
                    if (!name.startsWith(workingPrefix) || !name.endsWith(".mirabo-save"))
                        continue;
                    working = true;
                    // Copied once it holds as many bytes as the working store.
                    struct stat copy;
                    struct stat original;
                    copied = ::stat((folder + '/' + name).constData(), &copy) == 0
                             && ::stat(source.constData(), &original) == 0 && copy.st_size >= original.st_size;
                }
                ::closedir(dir);
            }
            if (copyStart.load() < 0 && !working)
                temporary = unnamedFileOpen();
            const qint64 now = clock.nsecsElapsed();
            if ((temporary || working) && copyStart.load() < 0)
                copyStart = now;
            if (copied && copyEnd.load() < 0)
                copyEnd = now;
            if (!working && copyEnd.load() >= 0 && committed.load() < 0)
                committed = now;
            ::usleep(200);
        }
    }

    // An unnamed temporary file shows in /proc as "<folder>/#<inode> (deleted)".
    bool unnamedFileOpen() const
    {
        const QByteArray prefix = folder + "/#";
        bool found = false;
        if (DIR* dir = ::opendir("/proc/self/fd")) {
            char target[4096];
            while (dirent* entry = ::readdir(dir)) {
                const QByteArray link = QByteArray("/proc/self/fd/") + entry->d_name;
                const ssize_t length = ::readlink(link.constData(), target, sizeof(target));
                if (length > 0 && QByteArray(target, int(length)).startsWith(prefix)) {
                    found = true;
                    break;
                }
            }
            ::closedir(dir);
        }
        return found;
    }

    QByteArray folder;
    QByteArray workingPrefix;
    QByteArray source;
    const QElapsedTimer& clock;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

struct ReplayedSave
{
    double flush = 0, copy = 0, cleanup = 0, header = 0, checksum = 0, commit = 0;
    bool ok = false;
    double total() const { return flush + copy + cleanup + header + checksum + commit; }
};

// The loader's save, step by step with the same calls, on the loader thread:
// flush, copy of the working store (SaveFile with a source), clean-up, the
// block under the header moved to the end, MD5 to the end in 4 MB reads,
// fsync and rename.
ReplayedSave replaySave(MainWindow* window, const QString& target)
{
    ReplayedSave result;
    SceneSerializerSqlite* store = window->getSerializer();
    QMetaObject::invokeMethod(
        window->getSaveFileLoader(),
        [&] {
            QElapsedTimer timer;
            timer.start();
            store->setFlushingPaused(true);
            store->lockAccess(SceneSerializer::AccessMode::Write);
            if (store->flush(true).isError())
                return;
            result.flush = seconds(timer.nsecsElapsed());
            timer.restart();
            SaveFile file(target, store->getFilePath());
            const bool opened = file.open(QIODevice::ReadWrite);
            result.copy = seconds(timer.nsecsElapsed());
            store->unlockAccess();
            store->setFlushingPaused(false);
            if (!opened)
                return;
            timer.restart();
            if (store->cleanupFile(file.fileName(), {}).isError())
                return;
            result.cleanup = seconds(timer.nsecsElapsed());
            timer.restart();
            constexpr qint64 HeaderLength = 16 * 1024;
            const qint64 size = file.size();
            file.seek(0);
            const QByteArray moved = file.read(HeaderLength);
            file.seek(size);
            file.write(moved);
            file.seek(0);
            file.write(QByteArray(HeaderLength, 'h'));
            file.flush();
            result.header = seconds(timer.nsecsElapsed());
            timer.restart();
            file.seek(100);
            QCryptographicHash hash(QCryptographicHash::Md5);
            QByteArray block(4 << 20, Qt::Uninitialized);
            for (qint64 count; (count = file.read(block.data(), block.size())) > 0;)
                hash.addData(QByteArrayView(block.constData(), count));
            hash.result();
            result.checksum = seconds(timer.nsecsElapsed());
            timer.restart();
            result.ok = file.commit();
            result.commit = seconds(timer.nsecsElapsed());
        },
        Qt::BlockingQueuedConnection);
    return result;
}

struct ReplayedOpen
{
    double header = 0, copy = 0, check = 0, migrate = 0, cleanup = 0, commit = 0, items = 0;
    bool ok = false;
    double total() const { return header + copy + check + migrate + cleanup + commit + items; }
};

// The loader's open of a scene file in the database format, step by step
// with the same calls, on the loader thread, into a copy beside the working
// store that is then dropped: header and MD5, copy, integrity check,
// migration, clean-up, fsync and rename; then reading the items of the
// working store.
ReplayedOpen replayOpen(MainWindow* window, const QString& scene, const QString& target)
{
    ReplayedOpen result;
    SceneSerializerSqlite* store = window->getSerializer();
    SaveFileLoader* loader = window->getSaveFileLoader();
    QMetaObject::invokeMethod(
        loader,
        [&] {
            QElapsedTimer timer;
            timer.start();
            QFile file(scene);
            if (!file.open(QIODevice::ReadOnly))
                return;
            const SaveFileLoader::SaveMetadata metadata = loader->loadFileMetadata(&file);
            file.close();
            result.header = seconds(timer.nsecsElapsed());
            if (metadata.error.isError())
                return;
            timer.restart();
            SaveFile copy(target, scene);
            if (!copy.open(QIODevice::ReadWrite))
                return;
            // The block under the header goes back to the start.
            copy.seek(metadata.offset);
            const QByteArray moved = copy.read(metadata.dataStart);
            copy.seek(0);
            copy.write(moved);
            copy.resize(copy.size() - moved.size());
            copy.flush();
            result.copy = seconds(timer.nsecsElapsed());
            timer.restart();
            if (store->markSaved(copy.fileName(), true).isError() || store->integrityCheckFile(copy.fileName()).isError())
                return;
            result.check = seconds(timer.nsecsElapsed());
            timer.restart();
            if (store->migrate(copy.fileName()).isError())
                return;
            result.migrate = seconds(timer.nsecsElapsed());
            timer.restart();
            if (store->cleanupFile(copy.fileName(), {}).isError())
                return;
            result.cleanup = seconds(timer.nsecsElapsed());
            timer.restart();
            if (!copy.commit())
                return;
            result.commit = seconds(timer.nsecsElapsed());
            timer.restart();
            const Result<QList<GraphicsItem*>> items = store->getAllItems();
            result.items = seconds(timer.nsecsElapsed());
            if (items.isError())
                return;
            qDeleteAll(items.value());
            result.ok = true;
        },
        Qt::BlockingQueuedConnection);
    return result;
}

// The two halves of a copy that is made durable: the kernel's copy into an
// unnamed file in the target folder, and its data sync (the save syncs once,
// at the commit).
struct CopyParts
{
    double copy = -1, sync = -1;
};

CopyParts copyThenSync(const QString& source, const QString& folder)
{
    CopyParts parts;
    readThrough(source);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (in >= 0 && out >= 0) {
        QElapsedTimer timer;
        timer.start();
        bool copied = true;
        for (ssize_t n; (n = ::sendfile(out, in, nullptr, 0x7ffff000)) != 0;) {
            if (n < 0) {
                copied = false;
                break;
            }
        }
        if (copied) {
            parts.copy = seconds(timer.nsecsElapsed());
            timer.restart();
            if (::fdatasync(out) == 0)
                parts.sync = seconds(timer.nsecsElapsed());
        }
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    return parts;
}

double bestCp(const QString& source, const QString& target)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        readThrough(source);
        QFile::remove(target);
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("cp"), {source, target});
        process.waitForFinished(-1);
        const double elapsed = seconds(timer.nsecsElapsed());
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            std::fprintf(stderr, "cp failed\n");
        best = qMin(best, elapsed);
    }
    QFile::remove(target);
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the window writes goes into one temporary folder.
    auto home = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/bench-sceneopen-XXXXXX"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home->filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home->filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? qMax(1, atoi(argv[1])) : 200;

    const QStringList photos = makePhotos(count);
    qint64 photoBytes = 0;
    for (const QString& path : photos)
        photoBytes += QFileInfo(path).size();
    std::printf("%d JPEGs of %d x %d, %.1f MB\n", count, Width, Height, photoBytes / 1e6);
    std::fflush(stdout);

    const QString sceneFolder = home->filePath(QStringLiteral("scenes"));
    QDir().mkpath(sceneFolder);
    const QString scenePath = sceneFolder + QStringLiteral("/scene.mrb");

    auto host = std::make_unique<WindowHost>();
    std::printf("pool: %d threads\n", host->pool.maxThreadCount());

    // ---- The scene: the photos dropped into a window, embedded. -------------
    MainWindow* first = host->open();
    if (!waitIdle(first, 20000)) {
        std::fprintf(stderr, "the first window did not settle\n");
        return 1;
    }
    first->getImageLoader()->setEmbedImages(true);
    const bool peakKnown = resetPeakMemory();
    const qint64 memoryBefore = residentMemory();
    QElapsedTimer clock;
    clock.start();
    LoadSource source;
    for (const QString& path : photos)
        source.urls << QUrl::fromLocalFile(path);
    first->loadImage(source);
    if (!runUntil([&] { return imageItems(first).size() == count; }, 1800000) || !waitIdle(first, 600000)) {
        std::fprintf(stderr, "import made %lld items of %d\n", qint64(imageItems(first).size()), count);
        return 1;
    }
    const double import = seconds(clock.nsecsElapsed());
    const qint64 importPeak = peakMemory() - memoryBefore;
    const qint64 decodedBytes = qint64(count) * Width * Height * 4;
    std::printf("import of %d photos: %.1f s\n", count, import);
    {
        const MagickMemoryPool::Statistics pooled = MagickMemoryPool::instance().statistics();
        std::printf("picture memory pool: %d blocks (%.0f MB), %lld reuses\n", pooled.blocks,
                    pooled.mappedBytes / 1e6, pooled.reuses);
    }
    if (peakKnown) {
        std::printf("import's peak memory: %.0f MB of %.0f MB decoded, ratio %.2f (target < 0.5)\n",
                    importPeak / 1e6, decodedBytes / 1e6, double(importPeak) / double(decodedBytes));
    }
    std::fflush(stdout);

    // ---- Saving through the window. -------------------------------------------
    SaveLoadHandler* saver = first->getSaveLoadHandler();
    SceneSerializerSqlite* store = first->getSerializer();
    readThrough(store->getFilePath());
    std::atomic<qint64> thumbnailEnd{-1}, loaderStart{-1}, checksumSaved{-1};
    QObject::connect(first->getImageExporter(), &BaseLoader::finished, first->getImageExporter(),
                     [&](LoadJob*) { thumbnailEnd = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(first->getSaveFileLoader(), &BaseLoader::started, first->getSaveFileLoader(),
                     [&](QString, LoadJob*) { loaderStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(first->getSaveFileLoader(), &SaveFileLoader::checksumSaved, first->getSaveFileLoader(),
                     [&](QString, LoadJob*) { checksumSaved = clock.nsecsElapsed(); }, Qt::DirectConnection);
    bool saved = false;
    bool saveEnded = false;
    qint64 saveLogged = -1;
    QObject::connect(saver, &SaveLoadHandler::saveFinished, saver, [&](QString, qint64 duration, bool success) {
        saved = success;
        saveEnded = true;
        saveLogged = duration;
    });
    const QString workingPrefix = QStringLiteral("scene.mrb.%1.").arg(QCoreApplication::applicationPid());
    auto watcher = std::make_unique<FolderWatcher>(sceneFolder, workingPrefix, store->getFilePath(), clock);
    clock.restart();
    saver->save(scenePath, SaveLoadHandler::SkipTargetChecks);
    runUntil([&] { return saveEnded; }, 1800000);
    const double wholeSave = seconds(clock.nsecsElapsed());
    watcher->stop();
    if (!saved) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    const double thumbnail = seconds(thumbnailEnd);
    const double beforeCopy = seconds(watcher->copyStart - loaderStart);
    const double copy = seconds(watcher->copyEnd - watcher->copyStart);
    const double afterCopy = seconds(watcher->committed - watcher->copyEnd);

    const QString storePath = store->getFilePath();
    const qint64 storeSize = QFileInfo(storePath).size();
    const double cp = bestCp(storePath, QFileInfo(storePath).dir().filePath(QStringLiteral("cp-copy.mrb")));

    const CopyParts copyParts = copyThenSync(storePath, sceneFolder);

    const QString replayPath = sceneFolder + QStringLiteral("/replay.mrb");
    readThrough(storePath);
    const ReplayedSave replay = replaySave(first, replayPath);
    QFile::remove(replayPath);
    const qint64 sceneSize = QFileInfo(scenePath).size();

    // ---- Opening in a fresh window. --------------------------------------------
    // A fresh window of a fresh start: its own registries, server and pool,
    // as in a new process.
    host.reset();
    host = std::make_unique<WindowHost>();
    readThrough(scenePath);
    MainWindow* second = host->open();
    if (!waitIdle(second, 20000)) {
        std::fprintf(stderr, "the second window did not settle\n");
        return 1;
    }
    QList<GraphicsImageItem*> opened;
    const auto placed = [&] {
        if (opened.size() != count)
            opened = imageItems(second);
        return opened.size() == count;
    };
    PaintWatcher paints(clock, placed);
    second->getView()->viewport()->installEventFilter(&paints);
    qint64 loadEnded = -1;
    bool loadSucceeded = false;
    QObject::connect(second->getSaveLoadHandler(), &SaveLoadHandler::loadFinished, second,
                     [&](QString, qint64, bool success, bool) {
                         loadEnded = clock.nsecsElapsed();
                         loadSucceeded = success;
                     });
    qint64 placedAt = -1;
    qint64 allPixelsAt = -1;
    clock.restart();
    second->getSaveLoadHandler()->load(scenePath);
    runUntil(
        [&] {
            if (placedAt < 0 && placed())
                placedAt = clock.nsecsElapsed();
            if (placedAt < 0 || paints.firstPlacedPaintEnd < 0)
                return false;
            for (GraphicsImageItem* item : std::as_const(opened)) {
                if (!item->imageLoaded())
                    return false;
            }
            allPixelsAt = clock.nsecsElapsed();
            return true;
        },
        600000);
    second->getView()->viewport()->removeEventFilter(&paints);
    if (placedAt < 0 || !loadSucceeded) {
        std::fprintf(stderr, "open failed: %lld items placed of %d\n", qint64(imageItems(second).size()), count);
        return 1;
    }
    int visible = 0;
    const QRectF shown = second->getView()->mapToScene(second->getView()->viewport()->rect()).boundingRect();
    for (GraphicsImageItem* item : std::as_const(opened)) {
        if (item->sceneBoundingRect().intersects(shown))
            ++visible;
    }
    int withPixels = 0;
    for (GraphicsImageItem* item : std::as_const(opened))
        withPixels += item->imageLoaded() ? 1 : 0;

    const QString openReplayPath = sceneFolder + QStringLiteral("/replay-open.mrb");
    readThrough(scenePath);
    const ReplayedOpen openReplay = replayOpen(second, scenePath, openReplayPath);
    QFile::remove(openReplayPath);

    // ---- The reference: the same full images decoded on the same pool. ---------
    for (const QString& path : photos)
        readThrough(path);
    QElapsedTimer decodeTimer;
    decodeTimer.start();
    std::atomic<int> decodeFailures{0};
    for (const QString& path : photos) {
        host->pool.start([path, &decodeFailures] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                ++decodeFailures;
                return;
            }
            const QByteArray bytes = file.readAll();
            QString format = QStringLiteral("jpg");
            QSize size(-1, -1);
            QSize original;
            if (loadImageFromData(bytes, format, size, original).isError())
                ++decodeFailures;
        });
    }
    host->pool.waitForDone();
    const double decode = seconds(decodeTimer.nsecsElapsed());

    // ---- Figures. ----------------------------------------------------------------
    const double firstFrame = seconds(paints.firstPlacedPaintEnd);
    const double allPixels = allPixelsAt >= 0 ? seconds(allPixelsAt) : -1;
    std::printf("\nworking store: %.1f MB (scene file %.1f MB)\n", storeSize / 1e6, sceneSize / 1e6);
    std::printf("save, whole (SaveLoadHandler::save to saveFinished): %.3f s (its log: %lld ms)\n", wholeSave,
                saveLogged);
    std::printf("  thumbnail job                   %.3f s\n", thumbnail);
    std::printf("  loader start to copy start      %.3f s (store paths, thumbnail encode, flush)\n", beforeCopy);
    std::printf("  copy of the working store       %.3f s  (%.0f MB/s)\n", copy, storeSize / 1e6 / copy);
    std::printf("  copy end to commit              %.3f s (clean-up, header, MD5, fsync, rename)\n", afterCopy);
    std::printf("  commit to saveFinished          %.3f s (checksum stored, marked saved, job's end)\n",
                wholeSave - seconds(watcher->committed));
    std::printf("  the loader's steps replayed:    flush %.3f, copy %.3f, clean-up %.3f, header %.3f, MD5 %.3f, "
                "fsync + rename %.3f = %.3f s%s\n",
                replay.flush, replay.copy, replay.cleanup, replay.header, replay.checksum, replay.commit,
                replay.total(), replay.ok ? "" : " (failed)");
    std::printf("cp of the working store, same folder, warm, best of 3: %.3f s  (%.0f MB/s)\n", cp,
                storeSize / 1e6 / cp);
    std::printf("the copy's halves alone: sendfile %.3f s, fdatasync %.3f s (the save syncs at its commit; cp "
                "does not)\n",
                copyParts.copy, copyParts.sync);
    std::printf("copy speed / cp speed: %.2f (target >= 0.5)\n", cp / copy);
    std::printf("\nopen in a fresh window (%d items, %d in view at the end, %d paints):\n", count, visible, paints.paints);
    std::printf("  items placed                    %.3f s\n", seconds(placedAt));
    std::printf("  load finished                   %.3f s\n", loadEnded >= 0 ? seconds(loadEnded) : -1.0);
    std::printf("  first frame with items placed   %.3f s (target < 1 s)\n", firstFrame);
    std::printf("  every image shows pixels        %.3f s (%d of %d)\n", allPixels, withPixels, count);
    // One after another here; the load itself copies and checks the copy
    // while it hashes.
    std::printf("  the loader's steps replayed:    header + MD5 %.3f, copy %.3f and integrity check %.3f (the load "
                "runs both beside the MD5), migration %.3f, clean-up %.3f, fsync + rename %.3f, reading items %.3f = "
                "%.3f s%s\n",
                openReplay.header, openReplay.copy, openReplay.check, openReplay.migrate, openReplay.cleanup,
                openReplay.commit, openReplay.items, openReplay.total(), openReplay.ok ? "" : " (failed)");
    std::printf("decode of the %d full JPEGs on the same pool (%d threads): %.3f s%s\n", count,
                host->pool.maxThreadCount(), decode, decodeFailures.load() ? " (failures)" : "");
    std::printf("ratio all pixels / decode: %.2f (target <= 1.5)\n", allPixels / decode);
    std::printf("ratio import / decode: %.2f\n", import / decode);
    std::printf("ratio first frame / decode: %.3f\n", firstFrame / decode);

    host.reset();
    home.reset();
    return 0;
}
