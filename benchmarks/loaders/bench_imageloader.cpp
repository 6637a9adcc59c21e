// Imports N photo-like 12 MP JPEGs (made at run time) through ImageLoader
// with the real scene store (SQLite) and the real image caches (on disk, as
// the program's default), as a drop of the files does, and in the same run
// decodes the same files with loadImageFromData alone (bytes read from the
// file, then decoded), one after another and on the same pool, and with
// `djpeg` on as many processes at once as the pool has workers. Prints the
// times, their ratios and the import's peak memory next to the photos'
// decoded size. Then the program itself imports the folder from the command
// line (`-c "load;folder/" -c exit`, offscreen), timed from its start to its
// exit next to djpeg in parallel, with its peak memory next to the photos'
// decoded size; a run with only `-c exit` shows what starting and ending
// cost alone.
//
// Usage: bench_imageloader [image count, default 50]

#include "benchmarks/benchutil_import.h"
#include "benchmarks/benchutil_measure.h"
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
#include <QProcess>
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
    // The photos alone in their folder, for the command line's import.
    const QString photoFolder = dir.filePath(QStringLiteral("photos"));
    QDir().mkpath(photoFolder);
    for (int i = 0; i < count; ++i) {
        // A few distinct pictures, each file made distinct by its comment so
        // that the store keeps one row per file as with real photos.
        static QList<QImage> pictures;
        if (pictures.size() < 5)
            pictures << makePicture(quint32(pictures.size() + 1));
        const QString path = QStringLiteral("%1/photo%2.jpg").arg(photoFolder).arg(i, 3, 10, QLatin1Char('0'));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(90);
        writer.setText(QStringLiteral("Description"), QStringLiteral("photo %1").arg(i));
        writer.write(pictures.at(i % pictures.size()));
        paths << path;
    }

    auto setup = std::make_unique<ImportSetup>(dir);
    QThreadPool& pool = setup->pool;
    SceneSerializerSqlite& store = *setup->store;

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

    // The same decodes on the pool the import may use.
    timer.restart();
    for (const QString& path : std::as_const(paths)) {
        pool.start([path] {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QString format = QStringLiteral("jpg");
            QSize size(-1, -1);
            QSize original;
            loadImageFromData(file.readAll(), format, size, original);
        });
    }
    pool.waitForDone();
    const double poolDecodeSeconds = double(timer.nsecsElapsed()) / 1e9;
    const double djpegSeconds = djpegInParallel(paths, pool.maxThreadCount());

    // The import: one run over all files on a loader thread, as when they
    // are dropped, until the caches' background work is done too.
    const ImportSetup::Import imported = setup->import(paths);
    const QList<GraphicsItem*>& items = imported.items;
    const double importSeconds = imported.seconds;
    const bool peakKnown = imported.peak >= 0;
    const qint64 importPeak = imported.peak;
    const qint64 decodedBytes = qint64(count) * Width * Height * 4;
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
        store.storeItem(item, -1);
        storeSeconds += double(timer.nsecsElapsed()) / 1e9;
        stepItems << item;
    }
    qDeleteAll(stepItems);

    std::printf("loadImageFromData alone:       %.3f s per image\n", decodeSeconds / count);
    std::printf("ImageLoader (store, caches):   %.3f s per image\n", importSeconds / count);
    std::printf("ratio ImageLoader / decode:    %.2f\n", importSeconds / decodeSeconds);
    std::printf("import of %d photos: %.3f s; decode on the same pool (%d threads): %.3f s; djpeg on %d processes: "
                "%.3f s\n",
                count, importSeconds, pool.maxThreadCount(), poolDecodeSeconds, pool.maxThreadCount(), djpegSeconds);
    std::printf("ratio import / pool decode:    %.2f\n", importSeconds / poolDecodeSeconds);
    if (djpegSeconds > 0)
        std::printf("ratio import / djpeg parallel: %.2f\n", importSeconds / djpegSeconds);
    if (peakKnown) {
        std::printf("import's peak memory: %.0f MB of %.0f MB decoded, ratio %.2f (target < 0.3)\n",
                    importPeak / 1e6, decodedBytes / 1e6, double(importPeak) / double(decodedBytes));
    }
    std::printf("steps per image: canLoadImage %.3f s, read %.3f s, cacheImage %.3f s (a decode alone "
                "%.3f s), storeItem %.3f s\n",
                checkSeconds / count, readSeconds / count, cacheSeconds / count, decodeStepSeconds / count,
                storeSeconds / count);

    qDeleteAll(items);
    setup.reset();

    // The program itself, from its start to its exit, with its own settings
    // and data in the temporary folder: once with nothing to do, for what
    // starting and ending cost alone, then importing the folder. Its peak
    // memory is sampled from /proc while it runs; the import's peak comes
    // long before the exit.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), dir.filePath(QString::fromLatin1(variable)));
    auto runProgram = [&](const QStringList& arguments, double& seconds, qint64& peakBytes) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        program.start(QStringLiteral(MIRABO_EXECUTABLE), arguments);
        PeakSampler peak(QString::number(program.processId()));
        program.waitForFinished(-1);
        seconds = double(timer.nsecsElapsed()) / 1e9;
        peakBytes = peak.stop();
        const bool ran = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
        if (!ran)
            std::printf("the program failed (exit code %d)\n", program.exitCode());
        return ran;
    };
    double idleSeconds = 0;
    qint64 idlePeak = 0;
    if (!runProgram({QStringLiteral("-c"), QStringLiteral("exit")}, idleSeconds, idlePeak))
        return 1;
    double commandLineSeconds = 0;
    qint64 commandLinePeak = 0;
    if (!runProgram({QStringLiteral("-c"), QStringLiteral("load;%1/").arg(photoFolder), QStringLiteral("-c"),
                     QStringLiteral("exit")},
                    commandLineSeconds, commandLinePeak))
        return 1;
    std::printf("command line -c exit alone, start to exit: %.3f s, peak memory %.0f MB\n", idleSeconds,
                idlePeak / 1e6);
    std::printf("command line -c \"load;folder/\" -c exit, start to exit: %.3f s\n", commandLineSeconds);
    if (djpegSeconds > 0)
        std::printf("ratio command line / djpeg parallel: %.2f (target <= 2.5)\n", commandLineSeconds / djpegSeconds);
    std::printf("command line's peak memory: %.0f MB, %.0f MB above starting alone, of %.0f MB decoded: ratio "
                "%.2f (target < 0.3)\n",
                commandLinePeak / 1e6, (commandLinePeak - idlePeak) / 1e6, decodedBytes / 1e6,
                double(commandLinePeak - idlePeak) / double(decodedBytes));
    return 0;
}
