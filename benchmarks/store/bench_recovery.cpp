// How long forcing open a damaged scene takes, next to the recovery library
// alone on the same file.
//
// A scene of embedded images (about 200 MB by default) is written by the
// store; a copy gets ten pages spread over the file overwritten. The store's
// recoverFromFile (the recover pass, the set-up of the result as the
// autosave file, orphan and loose-record items, the merge and the final
// VACUUM) is timed against SqliteRecovery alone recovering another copy of
// the same damaged file into a new database, in the same run and folder.
//
// Usage: bench_recovery [megabytes, default 200]

#include "app/images/imagemagicksetup.h"
#include "app/scene/graphicsimageitem.h"
#include "app/store/sceneserializersqlite.h"
#include "app/store/sqliterecover/sqliterecovery.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "benchmarks/benchutil_photo.h"
#include "benchmarks/store/benchutil_store.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <memory>

namespace {

// A grainy photo-like picture as PNG, which compresses little.
QByteArray photoPng(quint32 seed, int side)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    makePhotoLikePicture(side, side, seed).save(&buffer, "png");
    return bytes;
}

// Writes the scene and returns the path of its file (a bare database).
QString writeScene(const QString& folder, qint64 megabytes, int& itemCount)
{
    StoreInstance instance;
    SceneSerializerSqlite& store = *instance.store;
    qint64 written = 0;
    itemCount = 0;
    while (written < megabytes * 1024 * 1024) {
        ImageData data;
        data.format = QStringLiteral("png");
        data.data = photoPng(quint32(itemCount + 1), 600);
        data.size = QSize(600, 600);
        data.source = data.origin = QStringLiteral("/pictures/photo%1.png").arg(itemCount);
        const Result<long long> image = store.storeImage(data);
        if (image.isError()) {
            std::fprintf(stderr, "storeImage failed: %s\n", qPrintable(image.error().errorString()));
            return QString();
        }
        GraphicsImageItem item(QStringLiteral("photo %1").arg(itemCount));
        item.setTransform(QTransform::fromTranslate(itemCount * 610, 0));
        store.storeItem(&item, -1);
        store.updateItemAttributes(&item, {QStringLiteral("image")}, {image.value()});
        written += data.data.size();
        ++itemCount;
    }
    const Result<EmptyResultType> flushed = store.flush(true);
    const QString path = QDir(folder).filePath(QStringLiteral("scene.mrb"));
    if (flushed.isError() || !QFile::copy(store.getFilePath(), path))
        return QString();
    return path;
}

bool damage(const QString& path, int pages)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 pageCount = file.size() / 4096;
    for (int i = 1; i <= pages; ++i) {
        file.seek(pageCount * i / (pages + 1) * 4096);
        file.write(QByteArray(4096, char(0x5a)));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useTemporaryHome(home);
    QApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;

    SettingsStore settingsStore(nullptr, home.filePath(QStringLiteral("bench.ini")));
    SettingsHandler settings(&settingsStore, QStringLiteral("2.0.3"));
    SettingsHandler::instance = &settings;
    const QString magick = home.filePath(QStringLiteral("magick"));
    QDir().mkpath(magick);
    imagemagicksetup::initialize(4, magick);

    int items = 0;
    const QString scene = writeScene(home.path(), megabytes, items);
    if (scene.isEmpty()) {
        std::fprintf(stderr, "writing the scene failed\n");
        return 1;
    }
    if (!damage(scene, 10)) {
        std::fprintf(stderr, "damaging the scene failed\n");
        return 1;
    }
    std::printf("scene: %d images, %.1f MB, 10 pages overwritten\n", items,
                QFileInfo(scene).size() / 1048576.0);

    // The library alone, into a new database.
    const QString libraryCopy = home.filePath(QStringLiteral("library.mrb"));
    const QString libraryOutput = home.filePath(QStringLiteral("library-out.db"));
    QFile::copy(scene, libraryCopy);
    QElapsedTimer timer;
    timer.start();
    SqliteRecovery recovery;
    SqliteRecovery::Options options;
    options.lostAndFoundTable = QStringLiteral("lost_and_found");
    options.keepRowids = false;
    options.freelistCorrupt = true;
    const bool libraryDone = recovery.open(libraryCopy) && recovery.start(libraryOutput, options)
                             && recovery.run() == SqliteRecovery::Status::Done && recovery.finish();
    const double libraryMs = timer.nsecsElapsed() / 1e6;
    if (!libraryDone)
        std::fprintf(stderr, "library: %s\n", qPrintable(recovery.errorMessage()));

    // The store, as a forced load runs it.
    const QString storeCopy = home.filePath(QStringLiteral("store.mrb"));
    QFile::copy(scene, storeCopy);
    StoreInstance instance;
    SceneSerializerSqlite& store = *instance.store;
    int reports = 0;
    timer.restart();
    store.setFlushingPaused(true);
    store.lockAccess(SceneSerializer::AccessMode::Read | SceneSerializer::AccessMode::Write);
    store.clear();
    const Result<EmptyResultType> recovered =
        store.recoverFromFile(storeCopy, [&](int, int, long long, SceneSerializer::RecoverStepType, const QString&) {
            ++reports;
            return true;
        });
    store.unlockAccess();
    store.setFlushingPaused(false);
    const double storeMs = timer.nsecsElapsed() / 1e6;
    if (recovered.isError())
        std::fprintf(stderr, "store: %s\n", qPrintable(recovered.error().errorString()));

    std::printf("recovery library alone: %.0f ms (%s)\n", libraryMs, libraryDone ? "done" : "failed");
    std::printf("store recoverFromFile: %.0f ms (%s, %d progress reports, autosave %.1f MB)\n", storeMs,
                recovered.isSuccess() ? "done" : "failed", reports,
                QFileInfo(store.getFilePath()).size() / 1048576.0);
    std::printf("ratio (store / library): %.2f\n", libraryMs > 0 ? storeMs / libraryMs : 0.0);
    imagemagicksetup::terminate();
    return recovered.isSuccess() && libraryDone ? 0 : 1;
}
