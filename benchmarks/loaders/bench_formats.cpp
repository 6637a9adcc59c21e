// Imports a folder of each picture format (JPEG, PNG, WebP, SVG, GIF) and a
// folder of them all through ImageLoader with the real scene store and the
// image caches on disk (the program's default), and in the same run decodes
// the same files with ImageMagick's `convert` and with each format's own
// fastest decoder (libjpeg-turbo, libpng, libwebp with its threads, Qt SVG,
// Qt's GIF reader), all on as many cores as the pool has workers. Prints the
// times, their ratios and the import's peak memory next to the pictures'
// decoded size. Each format is measured in a child process of its own, once
// per round, the import first in every other round and its references first
// in the others, the formats taking turns; each figure is the best of the
// rounds, printed with how far the worst lay above it.
//
// The program itself then imports each folder from the command line
// (`-c "load;folder/" -c exit`, offscreen, from its start to its exit), in
// the same rounds, next to ImageMagick, with the whole process's maximum
// resident size as the kernel counts it (through /usr/bin/time), what a
// system monitor shows, next to the decoded size. With `--baseline PROGRAM`
// a previous build's program imports the folders beside today's, the two
// taking turns, and their ratios are printed: a change that makes the time
// or the memory worse shows as worse in the same run.
//
// The pictures are Debian's wallpaper packages gnome-backgrounds and
// mate-backgrounds, fetched with `apt-get download` into a cache folder
// ($MIRABO_BENCH_CACHE, else ~/.cache/mirabo-bench-formats) and unpacked with
// `dpkg-deb -x` on the first run; formats the packages lack are converted
// from some of their pictures with ImageMagick.
//
// Usage: bench_formats [--rounds N] [--baseline PROGRAM] [format ...]
//                       (jpeg png webp svg gif mixed; 3 rounds, at least 3)
//        bench_formats --one FORMAT ROUND  one format in this process
//        bench_formats --import FORMAT   only its import, for a profiler

#include "benchmarks/benchutil_home.h"
#include "benchmarks/benchutil_import.h"
#include "benchmarks/benchutil_measure.h"
#include "benchmarks/benchutil_program.h"
#include "app/images/turbojpegdecoder.h"
#include "app/loaders/imageloader.h"
#include "app/loaders/loadjob.h"
#include "app/scene/graphicsimageitem.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QThread>

#include <png.h>
#include <webp/decode.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool run(const QString& program, const QStringList& arguments, const QString& folder = QString())
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    // Without the settings this process gave its own ImageMagick (its
    // policy refuses SVG, for one).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& key : environment.keys()) {
        if (key.startsWith(QLatin1String("MAGICK_")))
            environment.remove(key);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList filesIn(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The folders of pictures, one per format and one of them all, made once
// in `cache`.
bool prepareFolders(const QString& cache)
{
    const QDir dir(cache);
    if (QFileInfo::exists(dir.filePath(QStringLiteral("ready"))))
        return true;
    QDir().mkpath(cache);
    std::printf("Fetching gnome-backgrounds and mate-backgrounds into %s...\n", qPrintable(cache));
    std::fflush(stdout);
    if (!run(QStringLiteral("apt-get"),
             {QStringLiteral("download"), QStringLiteral("gnome-backgrounds"), QStringLiteral("mate-backgrounds")},
             cache))
        return false;
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    for (const QString& deb : dir.entryList({QStringLiteral("*.deb")}, QDir::Files)) {
        if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), dir.filePath(deb), unpacked}))
            return false;
    }
    const QList<QPair<QString, QStringList>> formats = {
        {QStringLiteral("jpeg"), {QStringLiteral("jpg"), QStringLiteral("jpeg")}},
        {QStringLiteral("png"), {QStringLiteral("png")}},
        {QStringLiteral("webp"), {QStringLiteral("webp")}},
        {QStringLiteral("svg"), {QStringLiteral("svg")}},
        {QStringLiteral("gif"), {QStringLiteral("gif")}},
    };
    QDirIterator it(unpacked, QDir::Files, QDirIterator::Subdirectories);
    QStringList all;
    while (it.hasNext())
        all << it.next();
    all.sort();
    for (const auto& [name, suffixes] : formats) {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        for (const QString& path : std::as_const(all)) {
            const QFileInfo info(path);
            if (suffixes.contains(info.suffix().toLower()))
                QFile::copy(path, QDir(folder).filePath(info.fileName()));
        }
        if (!filesIn(folder).isEmpty())
            continue;
        // Missing from the packages: some of their photos converted.
        const QStringList sources = filesIn(dir.filePath(QStringLiteral("jpeg"))).mid(0, 8);
        for (const QString& source : sources) {
            const QString target = QDir(folder).filePath(QFileInfo(source).completeBaseName() + u'.' + name);
            std::printf("Converting %s to %s...\n", qPrintable(QFileInfo(source).fileName()), qPrintable(name));
            std::fflush(stdout);
            if (!run(QStringLiteral("convert"), {source, target}))
                return false;
        }
    }
    const QString mixed = dir.filePath(QStringLiteral("mixed"));
    QDir().mkpath(mixed);
    for (const auto& [name, suffixes] : formats) {
        for (const QString& path : filesIn(dir.filePath(name)))
            QFile::copy(path, QDir(mixed).filePath(QFileInfo(path).fileName()));
    }
    QFile ready(dir.filePath(QStringLiteral("ready")));
    return ready.open(QIODevice::WriteOnly);
}

// Runs `work` for every file on `threads` threads at once; seconds taken.
double onAllCores(const QStringList& paths, int threads, const std::function<bool(const QString&)>& work,
                  bool& failed)
{
    std::atomic<int> next{0};
    std::atomic<bool> anyFailed{false};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> runners;
    for (int i = 0; i < std::max(1, threads); ++i) {
        runners.emplace_back([&] {
            for (int index; (index = next++) < paths.size();) {
                if (!work(paths.at(index)))
                    anyFailed = true;
            }
        });
    }
    for (std::thread& runner : runners)
        runner.join();
    failed = anyFailed;
    return double(timer.nsecsElapsed()) / 1e9;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each format's own fastest decoder, in this process, into 8-bit pixels.
bool decodeFastest(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QByteArray bytes = readAll(path);
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return !TurboJpegDecoder::decode(bytes, 0).isNull();
    if (suffix == QLatin1String("png")) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.constData(), size_t(bytes.size())))
            return false;
        image.format = PNG_FORMAT_BGRA;
        // Left uninitialised, as a decoder's own buffer is.
        const std::unique_ptr<png_byte[]> pixels(new png_byte[PNG_IMAGE_SIZE(image)]);
        const bool done = png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr);
        png_image_free(&image);
        return done;
    }
    if (suffix == QLatin1String("webp")) {
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_bgrA;
        config.options.use_threads = 1;
        const bool done = WebPDecode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                     &config)
                          == VP8_STATUS_OK;
        WebPFreeDecBuffer(&config.output);
        return done;
    }
    if (suffix == QLatin1String("svg")) {
        QSvgRenderer renderer(bytes);
        if (!renderer.isValid())
            return false;
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return true;
    }
    QImageReader reader(path);
    return !reader.read().isNull();
}

struct Figures
{
    int files = 0;
    double importSeconds = 0;
    double magickSeconds = 0;
    double fastestSeconds = 0;
    double djpegSeconds = -1;
    qint64 peak = -1;
    qint64 decoded = 0;
};

// One format measured in this process: its import, and ImageMagick and the
// fastest decoders on the same files, before or after it.
bool measure(ImportSetup& setup, const QString& cache, const QString& format, bool importFirst, Figures& figures)
{
    QThreadPool& pool = setup.pool;
    const int cores = pool.maxThreadCount();
    const QStringList paths = filesIn(QDir(cache).filePath(format));
    if (paths.isEmpty()) {
        std::printf("no pictures for %s\n", qPrintable(format));
        return false;
    }
    figures.files = int(paths.size());
    std::printf("%s: %d files...\n", qPrintable(format), figures.files);
    std::fflush(stdout);

    auto importAll = [&] {
        ImportSetup::Import imported = setup.import(paths);
        const QList<GraphicsItem*>& items = imported.items;
        figures.importSeconds = imported.seconds;
        figures.peak = imported.peak;
        for (GraphicsItem* item : std::as_const(items)) {
            if (auto* image = dynamic_cast<GraphicsImageItem*>(item)) {
                const QSize size = image->getImage().metadata<ImageCache::ImageMetadata>().size;
                figures.decoded += qint64(size.width()) * size.height() * 4;
            }
        }
        const int made = int(items.size());
        qDeleteAll(items);
        pool.waitForDone();
        if (made != figures.files) {
            std::printf("the import made %d items of %d files\n", made, figures.files);
            return false;
        }
        return true;
    };
    auto references = [&] {
        // ImageMagick on every core, one process per file.
        bool failed = false;
        figures.magickSeconds = onAllCores(
            paths, cores,
            [](const QString& path) {
                return run(QStringLiteral("convert"),
                           {path + QStringLiteral("[0]"), QStringLiteral("rgba:/dev/null")});
            },
            failed);
        if (failed)
            std::printf("  ImageMagick failed on some of the files; the time is kept\n");
        figures.fastestSeconds = onAllCores(paths, cores, decodeFastest, failed);
        if (failed)
            figures.fastestSeconds = -1;
        if (format == QLatin1String("jpeg"))
            figures.djpegSeconds = djpegInParallel(paths, cores);
    };
    if (!importFirst)
        references();
    if (!importAll())
        return false;
    if (importFirst)
        references();
    return true;
}

// The line a child process hands its figures back in.
constexpr char ResultTag[] = "figures:";

} // namespace

int main(int argc, char** argv)
{
    QString cache = qEnvironmentVariable("MIRABO_BENCH_CACHE");
    if (cache.isEmpty())
        cache = QDir::home().filePath(QStringLiteral(".cache/mirabo-bench-formats"));
    QTemporaryDir dir(QDir::home().filePath(QStringLiteral("bench-formats-XXXXXX")));
    useTemporaryHome(dir);
    QApplication app(argc, argv);
    QStringList formats = app.arguments().mid(1);
    // A child measures one format: its peak memory is then that format's
    // alone, not raised by what earlier formats left in the allocator's
    // arenas, ImageMagick's caches or the scene store.
    const bool child = formats.size() == 3 && formats.first() == QLatin1String("--one");
    if (formats.size() == 2 && formats.first() == QLatin1String("--import")) {
        // The import alone, without the references run after it, so that a
        // profile of this process holds nothing else.
        ImportSetup setup(dir);
        const QStringList paths = filesIn(QDir(cache).filePath(formats.last()));
        ImportSetup::Import imported = setup.import(paths);
        std::printf("%s: %lld of %lld files imported in %.3f s, peak %.0f MB\n", qPrintable(formats.last()),
                    static_cast<long long>(imported.items.size()), static_cast<long long>(paths.size()),
                    imported.seconds, imported.peak / 1e6);
        qDeleteAll(imported.items);
        return imported.items.size() == paths.size() ? 0 : 1;
    }
    if (child) {
        Figures figures;
        ImportSetup setup(dir);
        if (!measure(setup, cache, formats.at(1), formats.at(2).toInt() % 2 == 0, figures))
            return 1;
        std::printf("%s %d %.6f %.6f %.6f %.6f %lld %lld\n", ResultTag, figures.files, figures.importSeconds,
                    figures.magickSeconds, figures.fastestSeconds, figures.djpegSeconds,
                    static_cast<long long>(figures.peak), static_cast<long long>(figures.decoded));
        return 0;
    }

    int rounds = MinimumRounds;
    const QString baseline = takeBaseline(formats);
    if (formats.size() >= 2 && formats.first() == QLatin1String("--rounds")) {
        rounds = std::max(MinimumRounds, formats.at(1).toInt());
        formats = formats.mid(2);
    }
    if (formats.contains(QStringLiteral("--baseline"))) {
        std::fprintf(stderr, "--baseline needs a program\n");
        return 2;
    }
    QStringList programs{QStringLiteral(MIRABO_EXECUTABLE)};
    if (!baseline.isEmpty())
        programs << baseline;
    if (!prepareFolders(cache)) {
        std::printf("could not prepare the pictures in %s\n", qPrintable(cache));
        return 1;
    }
    if (formats.isEmpty())
        formats = {QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("svg"),
                   QStringLiteral("gif"), QStringLiteral("mixed")};
    const int cores = QThreadPool().maxThreadCount();

    // One program's command-line imports of a folder.
    struct CommandLine
    {
        Runs seconds, maximum;
        Ratios magickRatios;
    };
    struct Results
    {
        int files = 0;
        qint64 decoded = 0;
        Runs import, magick, fastest, djpeg, peak;
        Ratios magickRatios, djpegRatios;
        // Today's, then the baseline's.
        std::vector<CommandLine> commandLines;
        Ratios timeAgainstBaseline, maximumAgainstBaseline;
    };
    QMap<QString, Results> results;
    const QByteArray loadBefore = loadAverage();
    for (int round = 0; round < rounds; ++round) {
        for (const QString& format : std::as_const(formats)) {
            Results& r = results[format];
            r.commandLines.resize(programs.size());
            // The programs' imports of the folder, which of them first
            // changing each round.
            std::vector<ProgramRun> commandLineRuns(programs.size());
            auto runCommandLines = [&] {
                for (qsizetype turn = 0; turn < programs.size(); ++turn) {
                    const qsizetype side = round % 2 ? programs.size() - 1 - turn : turn;
                    const QString home = dir.filePath(QStringLiteral("home-%1-%2-%3").arg(format).arg(round).arg(side));
                    commandLineRuns[side] = runProgram(programs.at(side),
                                                       {QStringLiteral("-c"),
                                                        QStringLiteral("load;%1/").arg(QDir(cache).filePath(format)),
                                                        QStringLiteral("-c"), QStringLiteral("exit")},
                                                       home);
                    QDir(home).removeRecursively();
                }
            };
            if (round % 2)
                runCommandLines();
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // This process's home is a temporary one by now.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("MIRABO_BENCH_CACHE"), cache);
            process.setProcessEnvironment(environment);
            process.start(app.applicationFilePath(), {QStringLiteral("--one"), format, QString::number(round)});
            if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
                std::printf("the measurement of %s did not end\n", qPrintable(format));
                return 1;
            }
            Figures figures;
            bool found = false;
            for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
                if (!line.startsWith(ResultTag)) {
                    if (!line.isEmpty())
                        std::printf("%s\n", line.constData());
                    continue;
                }
                const QList<QByteArray> fields = line.mid(int(sizeof(ResultTag)) - 1).simplified().split(' ');
                if (fields.size() != 7)
                    break;
                figures.files = fields.at(0).toInt();
                figures.importSeconds = fields.at(1).toDouble();
                figures.magickSeconds = fields.at(2).toDouble();
                figures.fastestSeconds = fields.at(3).toDouble();
                figures.djpegSeconds = fields.at(4).toDouble();
                figures.peak = fields.at(5).toLongLong();
                figures.decoded = fields.at(6).toLongLong();
                found = true;
            }
            std::fflush(stdout);
            if (!found || process.exitCode() != 0) {
                std::printf("the measurement of %s failed\n", qPrintable(format));
                return 1;
            }
            if (round % 2 == 0)
                runCommandLines();
            r.files = figures.files;
            r.decoded = figures.decoded;
            r.import.add(figures.importSeconds);
            r.magick.add(figures.magickSeconds);
            r.fastest.add(figures.fastestSeconds);
            r.djpeg.add(figures.djpegSeconds);
            r.peak.add(double(figures.peak));
            r.magickRatios.add(figures.importSeconds, figures.magickSeconds);
            r.djpegRatios.add(figures.importSeconds, figures.djpegSeconds);
            for (size_t side = 0; side < commandLineRuns.size(); ++side) {
                const ProgramRun& run = commandLineRuns[side];
                if (!run.ran)
                    continue;
                r.commandLines[side].seconds.add(run.seconds);
                r.commandLines[side].maximum.add(double(run.maxResident));
                r.commandLines[side].magickRatios.add(run.seconds, figures.magickSeconds);
            }
            if (commandLineRuns.size() > 1) {
                const auto ran = [](const ProgramRun& run, double value) { return run.ran ? value : -1.0; };
                r.timeAgainstBaseline.add(ran(commandLineRuns[0], commandLineRuns[0].seconds),
                                          ran(commandLineRuns[1], commandLineRuns[1].seconds));
                r.maximumAgainstBaseline.add(ran(commandLineRuns[0], double(commandLineRuns[0].maxResident)),
                                             ran(commandLineRuns[1], double(commandLineRuns[1].maxResident)));
            }
        }
    }

    std::printf("\nOn %d cores (the import's pool, %d `convert` at a time, the fastest decoder on as many threads;"
                " each format in a process of its own), best of %d rounds, load average %s before, %s after:\n",
                cores, cores, rounds, loadBefore.constData(), loadAverage().constData());
    std::printf("%-6s %5s %9s %9s %9s %7s %7s %9s %9s %6s\n", "format", "files", "import s", "magick s", "fastest s",
                "/magick", "/fast", "peak MB", "decoded", "ratio");
    for (const QString& format : std::as_const(formats)) {
        const Results& r = results[format];
        std::printf("%-6s %5d %9.3f %9.3f %9.3f %7.2f %7.2f %9.0f %9.0f %6.2f\n", qPrintable(format), r.files,
                    r.import.best(), r.magick.best(), r.fastest.best(), bestRatio(r.import, r.magick),
                    bestRatio(r.import, r.fastest), r.peak.best() / 1e6, r.decoded / 1e6,
                    r.decoded > 0 ? r.peak.best() / double(r.decoded) : -1.0);
        std::printf("       spread: import +%.0f %%, magick +%.0f %%, fastest +%.0f %%, peak +%.0f %%; "
                    "import / magick %s\n",
                    r.import.spread() * 100, r.magick.spread() * 100, r.fastest.spread() * 100,
                    r.peak.spread() * 100, r.magickRatios.text().constData());
        if (r.djpeg.count() > 0)
            std::printf("       djpeg on %d processes: %s, import / djpeg %.2f (%s)\n", cores,
                        r.djpeg.text().constData(), bestRatio(r.import, r.djpeg), r.djpegRatios.text().constData());
    }
    std::printf("\nThe program's command-line import of each folder (-c \"load;folder/\" -c exit, start to exit),"
                " with the whole process's maximum resident size%s:\n",
                timeProgram().isEmpty() ? " (unknown: needs /usr/bin/time, package time)" : "");
    for (qsizetype side = 0; side < programs.size(); ++side) {
        std::printf("%s program: %s\n", side == 0 ? "today's" : "the baseline", qPrintable(programs.at(side)));
        std::printf("  %-6s %9s %7s %9s %6s  %s\n", "format", "seconds", "/magick", "max MB", "ratio",
                    "spread; import / magick");
        for (const QString& format : std::as_const(formats)) {
            const Results& r = results[format];
            const CommandLine& c = r.commandLines.at(size_t(side));
            std::printf("  %-6s %9.3f %7.2f %9.0f %6.2f  time +%.0f %%, maximum +%.0f %%; %s\n", qPrintable(format),
                        c.seconds.best(), bestRatio(c.seconds, r.magick), c.maximum.best() / 1e6,
                        r.decoded > 0 && c.maximum.count() > 0 ? c.maximum.best() / double(r.decoded) : -1.0,
                        c.seconds.spread() * 100, c.maximum.spread() * 100, c.magickRatios.text().constData());
        }
    }
    if (programs.size() > 1) {
        std::printf("today / baseline:\n");
        for (const QString& format : std::as_const(formats)) {
            const Results& r = results[format];
            std::printf("  %-6s time %.2f (%s), maximum %.2f (%s)\n", qPrintable(format),
                        bestRatio(r.commandLines.at(0).seconds, r.commandLines.at(1).seconds),
                        r.timeAgainstBaseline.text().constData(),
                        bestRatio(r.commandLines.at(0).maximum, r.commandLines.at(1).maximum),
                        r.maximumAgainstBaseline.text().constData());
        }
    }
    std::printf("targets: import / magick <= 0.6, import / fastest <= 2.5, import / djpeg <= 1.5, peak / decoded < 0.25\n");

    return 0;
}
