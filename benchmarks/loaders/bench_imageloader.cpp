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
// decoded size: the rise above starting alone sampled from /proc, and the
// whole process's maximum resident size as the kernel counts it (through
// /usr/bin/time), what a system monitor shows. A run with only `-c exit`
// shows what starting and ending cost alone, and SQLite alone storing the
// files' bytes what storing them costs: the two together are the least a
// command-line import can take. With `--baseline PROGRAM` a previous build's
// program imports the same folders beside today's, the two taking turns
// within each round, and their ratios are printed: a change that makes the
// time or the memory worse shows as worse in the same run.
// The measured sides and their references run in turn, round
// after round; each figure is the best of the rounds, printed with how far
// the worst lay above it.
//
// Usage: bench_imageloader [--baseline PROGRAM] [image count, default 50]
//                          [rounds, default 3, at least 3]

#include "benchmarks/benchutil_import.h"
#include "benchmarks/benchutil_measure.h"
#include "benchmarks/benchutil_photo.h"
#include "benchmarks/benchutil_program.h"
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
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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

// SQLite alone storing the files' bytes in a new file with the autosave's
// pragmas (full auto-vacuum, a rollback journal, synchronous EXTRA), all in
// one transaction, reading each file as the import does: what storing the
// photos costs at least, whatever else an import does. -1 on failure.
double bareStore(const QString& databasePath, const QStringList& paths)
{
    const QString connection = QStringLiteral("bare-store");
    double seconds = -1;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(databasePath);
        QElapsedTimer clock;
        clock.start();
        bool stored = database.open();
        for (const char* statement :
             {"PRAGMA auto_vacuum = 1", "PRAGMA journal_mode = DELETE", "PRAGMA synchronous = EXTRA",
              "CREATE TABLE images (id INTEGER PRIMARY KEY, data BLOB)", "BEGIN"}) {
            QSqlQuery query(database);
            stored = stored && query.exec(QString::fromLatin1(statement));
        }
        QSqlQuery insert(database);
        stored = stored && insert.prepare(QStringLiteral("INSERT INTO images(data) VALUES(?)"));
        for (const QString& path : paths) {
            QFile file(path);
            stored = stored && file.open(QIODevice::ReadOnly);
            insert.bindValue(0, file.readAll());
            stored = stored && insert.exec();
        }
        QSqlQuery commit(database);
        stored = stored && commit.exec(QStringLiteral("COMMIT"));
        if (stored)
            seconds = double(clock.nsecsElapsed()) / 1e9;
        else
            std::fprintf(stderr, "bare store: %s\n", qPrintable(database.lastError().text()));
        database.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QFile::remove(databasePath);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QString baseline = takeBaseline(arguments);
    if (arguments.contains(QStringLiteral("--baseline"))) {
        std::fprintf(stderr, "--baseline needs a program\n");
        return 2;
    }
    const int count = arguments.size() > 0 ? std::max(1, arguments.at(0).toInt()) : 50;
    const int rounds = std::max(MinimumRounds, arguments.size() > 1 ? arguments.at(1).toInt() : MinimumRounds);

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
    const int threads = pool.maxThreadCount();

    auto decodeOne = [](const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QString format = QStringLiteral("jpg");
        QSize size(-1, -1);
        QSize original;
        return !loadImageFromData(file.readAll(), format, size, original).isError();
    };
    // The program itself, today's and with --baseline a previous build's,
    // from its start to its exit, each with its own settings and data in a
    // folder of the round's: once with nothing to do, for what starting and
    // ending cost alone, then importing the folder. The import's peak comes
    // long before the exit.
    struct CommandLine
    {
        QString program;
        const char* name;
        Runs idle, idlePeak, idleMaximum, load, loadPeak, loadMaximum;
        Ratios djpegRatios;
    };
    std::vector<CommandLine> commandLines{{QStringLiteral(MIRABO_EXECUTABLE), "today's", {}, {}, {}, {}, {}, {}, {}}};
    if (!baseline.isEmpty())
        commandLines.push_back({baseline, "the baseline", {}, {}, {}, {}, {}, {}, {}});
    Ratios timeAgainstBaseline, maximumAgainstBaseline;
    // Both builds' import of the round's folder, which of them first
    // changing each round; the times, for the ratios to djpeg.
    auto runCommandLines = [&](int round, const QString& folder) {
        std::vector<double> seconds(commandLines.size(), -1.0), maximum(commandLines.size(), -1.0);
        for (size_t turn = 0; turn < commandLines.size(); ++turn) {
            const size_t side = round % 2 ? commandLines.size() - 1 - turn : turn;
            CommandLine& commandLine = commandLines[side];
            const QString home = dir.filePath(QStringLiteral("home-round%1-%2").arg(round).arg(side));
            const ProgramRun idle = runProgram(commandLine.program, {QStringLiteral("-c"), QStringLiteral("exit")}, home);
            if (idle.ran) {
                commandLine.idle.add(idle.seconds);
                commandLine.idlePeak.add(double(idle.sampledPeak));
                commandLine.idleMaximum.add(double(idle.maxResident));
            }
            const ProgramRun load = runProgram(
                commandLine.program,
                {QStringLiteral("-c"), QStringLiteral("load;%1/").arg(folder), QStringLiteral("-c"), QStringLiteral("exit")},
                home);
            if (!load.ran)
                continue;
            commandLine.load.add(load.seconds);
            if (idle.ran && idle.sampledPeak >= 0 && load.sampledPeak >= 0)
                commandLine.loadPeak.add(double(load.sampledPeak - idle.sampledPeak));
            commandLine.loadMaximum.add(double(load.maxResident));
            seconds[side] = load.seconds;
            maximum[side] = double(load.maxResident);
        }
        if (commandLines.size() > 1) {
            timeAgainstBaseline.add(seconds[0], seconds[1]);
            maximumAgainstBaseline.add(maximum[0], maximum[1]);
        }
        return seconds;
    };

    // Each side and its references run in turn, round after round, the
    // measured side first in every other round; every figure is the best of
    // the rounds. A round imports fresh copies of the photos (bytes added
    // after the end marker, which decoders ignore), so that the store keeps
    // new rows as for new photos instead of finding the earlier round's.
    Runs decodeRuns, poolDecodeRuns, djpegRuns, bareStoreRuns, importRuns, importPeakRuns;
    Ratios importRatios;
    const QByteArray loadBefore = loadAverage();
    for (int round = 0; round < rounds; ++round) {
        QStringList roundPaths = paths;
        QString roundFolder = photoFolder;
        if (round > 0) {
            roundFolder = dir.filePath(QStringLiteral("photos-round%1").arg(round));
            QDir().mkpath(roundFolder);
            roundPaths.clear();
            for (const QString& path : std::as_const(paths)) {
                const QString copy = QDir(roundFolder).filePath(QFileInfo(path).fileName());
                QFile::copy(path, copy);
                QFile file(copy);
                file.open(QIODevice::Append);
                file.write("round" + QByteArray::number(round));
                roundPaths << copy;
            }
        }
        auto references = [&] {
            // The decoder alone on the same files, one after another, then
            // on the pool the import may use, then djpeg on as many processes.
            QElapsedTimer clock;
            clock.start();
            bool decoded = true;
            for (const QString& path : std::as_const(roundPaths))
                decoded = decodeOne(path) && decoded;
            decodeRuns.add(decoded ? double(clock.nsecsElapsed()) / 1e9 : -1);
            clock.restart();
            for (const QString& path : std::as_const(roundPaths))
                pool.start([&decodeOne, path] { decodeOne(path); });
            pool.waitForDone();
            poolDecodeRuns.add(double(clock.nsecsElapsed()) / 1e9);
            const double djpeg = djpegInParallel(roundPaths, threads);
            djpegRuns.add(djpeg);
            bareStoreRuns.add(bareStore(dir.filePath(QStringLiteral("bare-round%1.sqlite").arg(round)), roundPaths));
            return djpeg;
        };
        auto measured = [&] {
            // The import: one run over all files on a loader thread, as when
            // they are dropped, until the caches' background work is done too.
            const ImportSetup::Import imported = setup->import(roundPaths);
            const bool complete = imported.items.size() == count;
            if (!complete)
                std::printf("import made %lld items of %d\n", qint64(imported.items.size()), count);
            importRuns.add(complete ? imported.seconds : -1);
            importPeakRuns.add(imported.peak);
            qDeleteAll(imported.items);
            return std::make_pair(complete ? imported.seconds : -1, runCommandLines(round, roundFolder));
        };
        double djpeg = -1;
        std::pair<double, std::vector<double>> ours;
        if (round % 2) {
            ours = measured();
            djpeg = references();
        } else {
            djpeg = references();
            ours = measured();
        }
        importRatios.add(ours.first, djpeg);
        for (size_t side = 0; side < commandLines.size(); ++side)
            commandLines[side].djpegRatios.add(ours.second[side], djpeg);
    }
    if (importRuns.count() == 0 || commandLines.front().load.count() == 0)
        return 1;

    // Where the import's time goes: its steps one by one on further copies
    // of the files (fresh bytes, so that the store keeps new rows).
    QElapsedTimer timer;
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

    const double decodedBytes = double(count) * Width * Height * 4;
    std::printf("%d photos, %d rounds, load average %s before, %s after (each the best of the rounds):\n",
                count, rounds, loadBefore.constData(), loadAverage().constData());
    std::printf("loadImageFromData alone, one after another: %s\n", decodeRuns.text().constData());
    std::printf("decode on the import's pool (%d threads):    %s\n", threads, poolDecodeRuns.text().constData());
    std::printf("djpeg on %d processes:                       %s\n", threads, djpegRuns.text().constData());
    std::printf("ImageLoader (store, caches):                %s\n", importRuns.text().constData());
    std::printf("ratio import / decode alone:   %.2f\n", bestRatio(importRuns, decodeRuns));
    std::printf("ratio import / pool decode:    %.2f\n", bestRatio(importRuns, poolDecodeRuns));
    if (djpegRuns.count() > 0)
        std::printf("ratio import / djpeg parallel: %.2f (rounds %s)\n", bestRatio(importRuns, djpegRuns),
                    importRatios.text().constData());
    if (importPeakRuns.count() > 0) {
        std::printf("import's peak memory: %s of %.0f MB decoded, ratio %.2f (target < 0.25)\n",
                    importPeakRuns.text("MB", 1e-6, 0).constData(), decodedBytes / 1e6, importPeakRuns.best() / decodedBytes);
    }
    std::printf("steps per image: canLoadImage %.3f s, read %.3f s, cacheImage %.3f s (a decode alone "
                "%.3f s), storeItem %.3f s\n",
                checkSeconds / count, readSeconds / count, cacheSeconds / count, decodeStepSeconds / count,
                storeSeconds / count);
    const Runs& idleRuns = commandLines.front().idle;
    for (const CommandLine& commandLine : commandLines) {
        std::printf("%s program (%s):\n", commandLine.name, qPrintable(commandLine.program));
        std::printf("  -c exit alone, start to exit: %s, peak memory %s, whole process's maximum %s\n",
                    commandLine.idle.text().constData(), commandLine.idlePeak.text("MB", 1e-6, 0).constData(),
                    commandLine.idleMaximum.text("MB", 1e-6, 0).constData());
        std::printf("  -c \"load;folder/\" -c exit, start to exit: %s\n", commandLine.load.text().constData());
        if (djpegRuns.count() > 0)
            std::printf("  ratio command line / djpeg parallel: %.2f (target <= 1.5; rounds %s)\n",
                        bestRatio(commandLine.load, djpegRuns), commandLine.djpegRatios.text().constData());
        if (commandLine.loadPeak.count() > 0)
            std::printf("  peak memory above starting alone (sampled): %s of %.0f MB decoded: ratio %.2f "
                        "(target < 0.25)\n",
                        commandLine.loadPeak.text("MB", 1e-6, 0).constData(), decodedBytes / 1e6,
                        commandLine.loadPeak.best() / decodedBytes);
        if (commandLine.loadMaximum.count() > 0)
            std::printf("  whole process's maximum resident size: %s of %.0f MB decoded: ratio %.2f\n",
                        commandLine.loadMaximum.text("MB", 1e-6, 0).constData(), decodedBytes / 1e6,
                        commandLine.loadMaximum.best() / decodedBytes);
        else
            std::printf("  whole process's maximum resident size: unknown (needs /usr/bin/time, package time)\n");
    }
    if (commandLines.size() > 1)
        std::printf("today / baseline: time %.2f (rounds %s), whole process's maximum %.2f (rounds %s)\n",
                    bestRatio(commandLines[0].load, commandLines[1].load), timeAgainstBaseline.text().constData(),
                    bestRatio(commandLines[0].loadMaximum, commandLines[1].loadMaximum),
                    maximumAgainstBaseline.text().constData());
    if (bareStoreRuns.count() > 0 && idleRuns.count() > 0 && djpegRuns.count() > 0) {
        // The command line starts, then stores every file's bytes: it cannot
        // end sooner than these two one after the other, however its decodes
        // overlap them.
        std::printf("SQLite alone storing the files (one transaction, the autosave's journal and sync): %s\n",
                    bareStoreRuns.text().constData());
        std::printf("least a command-line import takes (today's -c exit alone + SQLite alone): %.3f s, %.2f x "
                    "djpeg parallel\n",
                    idleRuns.best() + bareStoreRuns.best(),
                    (idleRuns.best() + bareStoreRuns.best()) / djpegRuns.best());
    }
    setup.reset();
    return 0;
}
