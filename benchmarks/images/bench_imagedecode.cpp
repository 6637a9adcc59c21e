// Decodes generated JPEG (12 MP), PNG, TIFF and WebP images through
// loadImageFromData and prints megapixels per second, per CPU second (the
// "per core" figure) and per wall second, next to djpeg on the same JPEG
// files. JPEG is measured on both of the decoder's ways (the codec directly,
// and ImageMagick with and without its memory pool), one file at a time and
// with several files decoded at once on all cores, as the worker pool does.
//
// Usage: bench_imagedecode [jpeg count] [png count]

#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/magickmemorypool.h"
#include "app/images/turbojpegdecoder.h"
#include "benchmarks/benchutil_photo.h"

#include <Magick++.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Adds user and system time used so far, so only the difference between two readings means
// anything. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN covers only child
// processes that have ended and been waited for.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A quality of -1 leaves the choice to Qt's writer for that format, as the PNG calls do; JPEG
// takes 0 to 100.
QByteArray encode(QImage const& image, char const* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Totals of one run, from which the rates are divided out later. A default one has cpu at 0, which
// main reads as "this was not measured".
struct Measure
{
    double megapixels = 0;
    double wall = 0;
    double cpu = 0;
};

// Six files of 12 MP decoded in 2 s of CPU and 0.5 s of wall time print as 36 MP/s per core and
// 144 MP/s wall. Both times must be above zero.
void print(char const* what, Measure const& m)
{
    std::printf("%-34s %8.1f MP/s per core  %8.1f MP/s wall  (%.1f MP, %.2f s CPU, %.2f s wall)\n", what,
                m.megapixels / m.cpu, m.megapixels / m.wall, m.megapixels, m.cpu, m.wall);
    std::fflush(stdout);
}

// Calls body for one file after another, in list order, on the calling thread; threads that body
// starts itself still count in the CPU time under RUSAGE_SELF. One size is applied to the whole
// list, so the files must all have the same pixel count.
template<typename Body>
Measure measure(QList<QByteArray> const& files, double megapixelsEach, int who, Body&& body)
{
    Measure m;
    QElapsedTimer timer;
    double const cpuBefore = cpuSeconds(who);
    timer.start();
    for (QByteArray const& file : files)
        body(file);
    m.wall = double(timer.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(who) - cpuBefore;
    m.megapixels = megapixelsEach * double(files.size());
    return m;
}

// Every file `rounds` times, `threads` files at once.
template<typename Body>
Measure measureParallel(QList<QByteArray> const& files, double megapixelsEach, int rounds, int threads, Body&& body)
{
    Measure m;
    QElapsedTimer timer;
    double const cpuBefore = cpuSeconds(RUSAGE_SELF);
    timer.start();
    // The workers share this counter instead of a queue: next++ hands out each job number once, so
    // no lock is needed and a fast worker simply takes more jobs.
    std::atomic<int> next{0};
    int const jobs = int(files.size()) * rounds;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The remainder maps jobs onto files: with 6 files, job 7 decodes file 1 in the second
            // round. Several threads run body at the same time, perhaps on the same bytes, so it
            // must not change shared state.
            for (int job = next++; job < jobs; job = next++)
                body(files[job % files.size()]);
        });
    }
    // The joins must come before the clocks are read, or the last decodes would be missing from
    // the figures. The workers also hold references to locals of this function.
    for (std::thread& worker : workers)
        worker.join();
    m.wall = double(timer.nsecsElapsed()) / 1e9;
    m.cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    m.megapixels = megapixelsEach * double(jobs);
    return m;
}

// Decodes into a result that is dropped at once. The hint is copied because loadImageFromData gets
// a variable of its own for the format, and a failure is printed without stopping the run.
void decodeOrReport(QByteArray const& bytes, QString const& hint)
{
    QString format = hint;
    QSize size, original;
    Result<QImage> const result = loadImageFromData(bytes, format, size, original);
    if (result.isError())
        std::printf("decode failed: %s\n", qPrintable(result.error().errorString()));
}

// For a parallel run the CPU time is the sum over all threads, so this stays a per-core figure,
// while perWall grows with the number of files decoded at once.
double perCore(Measure const& m)
{
    return m.megapixels / m.cpu;
}

double perWall(Measure const& m)
{
    return m.megapixels / m.wall;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    // A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int const jpegCount = argc > 1 ? std::atoi(argv[1]) : 6;
    int const pngCount = argc > 2 ? std::atoi(argv[2]) : 3;
    int const threads = std::max(QThread::idealThreadCount(), 4);

    QTemporaryDir dir;
    imagemagicksetup::initialize(threads, dir.path());
    std::printf("threads: %d (ImageMagick and OpenMP)\n", threads);

    int const width = 4000;
    int const height = 3000;
    double const megapixels = double(width) * height / 1e6;
    QList<QByteArray> jpegs;
    QList<QString> jpegPaths;
    QList<QByteArray> pngs;
    // Runs to the larger count so that each picture is generated once for both formats: with 6 and
    // 3, pictures 0 to 2 become JPEG and PNG, and 3 to 5 JPEG only.
    for (int i = 0; i < std::max(jpegCount, pngCount); ++i) {
        QImage const picture = makePhotoLikePicture(width, height, quint32(i + 1));
        if (i < jpegCount) {
            jpegs.append(encode(picture, "jpeg", 90));
            // djpeg is given a path, so each JPEG also goes to disk. jpegPaths must keep the order
            // of jpegs, because the djpeg run pairs them by position.
            QString const path = dir.filePath(QStringLiteral("bench%1.jpg").arg(i));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(jpegs.last());
            jpegPaths.append(path);
        }
        if (i < pngCount)
            pngs.append(encode(picture, "png", -1));
    }
    std::printf("%d JPEG and %d PNG files of %dx%d\n", int(jpegs.size()), int(pngs.size()), width, height);

    // Warm up (ImageMagick loads its coder modules on first use).
    {
        QString format = QStringLiteral("jpg");
        QSize size, original;
        loadImageFromData(jpegs.first(), format, size, original);
    }

    Measure const ours = measure(jpegs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
        QString format = QStringLiteral("jpg");
        QSize size, original;
        Result<QImage> const result = loadImageFromData(bytes, format, size, original);
        if (result.isError())
            std::printf("decode failed: %s\n", qPrintable(result.error().errorString()));
    });
    print("JPEG loadImageFromData", ours);

    // Times ImageMagick's read by itself, with no QImage made from the result.
    Measure const magickOnly = measure(jpegs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
        Magick::Image image;
        image.read(Magick::Blob(bytes.constData(), size_t(bytes.size())));
    });
    print("JPEG ImageMagick read alone", magickOnly);

    Measure const qtJpeg = measure(jpegs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
        QImage image = QImage::fromData(bytes, "jpeg");
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    });
    print("JPEG Qt reader (for reference)", qtJpeg);

    QString const djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    // Stays all zero when djpeg is not found; the comparisons further down test its cpu before
    // dividing by it.
    Measure reference;
    if (djpeg.isEmpty()) {
        std::printf("djpeg not found (package libjpeg-turbo-progs)\n");
    } else {
        // Steps along with measure, which calls the body once per file in order; the bytes are
        // ignored and the path at the same position is used. This would not hold under
        // measureParallel.
        int index = 0;
        reference = measure(jpegs, megapixels, RUSAGE_CHILDREN, [&](QByteArray const&) {
            QProcess process;
            process.setStandardOutputFile(QProcess::nullDevice());
            process.start(djpeg, {jpegPaths[index++]});
            // Waits without a time limit. The child's CPU time reaches RUSAGE_CHILDREN only once
            // it has been waited for, and the wall time includes starting the process.
            process.waitForFinished(-1);
        });
        print("JPEG djpeg", reference);
        // Both runs cover the same megapixels, so this comes down to our CPU time over djpeg's:
        // 0.6 s against 0.3 s prints 2.00, and above 1 means djpeg is cheaper. The later
        // "loadImageFromData / djpeg" line is the inverse, 0.50 here.
        std::printf("ratio djpeg / loadImageFromData per core: %.2f\n",
                    (reference.megapixels / reference.cpu) / (ours.megapixels / ours.cpu));
        std::printf("ratio djpeg / loadImageFromData wall:     %.2f\n",
                    (reference.megapixels / reference.wall) / (ours.megapixels / ours.wall));
    }

    // The ImageMagick way for the same JPEGs, with the memory pool and
    // without it (the way every JPEG went before the direct path).
    TurboJpegDecoder::setEnabled(false);
    Measure const magickWay = measure(jpegs, megapixels, RUSAGE_SELF,
                                      [](QByteArray const& bytes) { decodeOrReport(bytes, QStringLiteral("jpg")); });
    print("JPEG ImageMagick way, pooled", magickWay);
    // Kept so that the bound can be put back after each run without the pool, here and in the loop
    // over the other formats.
    std::size_t const bound = MagickMemoryPool::instance().bound();
    MagickMemoryPool::instance().setBound(0);
    Measure const magickUnpooled = measure(jpegs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
        decodeOrReport(bytes, QStringLiteral("jpg"));
    });
    print("JPEG ImageMagick way, no pool", magickUnpooled);
    MagickMemoryPool::instance().setBound(bound);
    // The decoder switch and the pool bound must both be back before the parallel run, which is
    // meant to show the normal path.
    TurboJpegDecoder::setEnabled(true);

    // Rounds up so that there are at least two jobs per thread: 8 threads and 6 files give (16 +
    // 5) / 6 = 3 rounds, so 18 jobs.
    int const rounds = std::max(1, (2 * threads + int(jpegs.size()) - 1) / int(jpegs.size()));
    Measure const parallel = measureParallel(jpegs, megapixels, rounds, threads, [](QByteArray const& bytes) {
        decodeOrReport(bytes, QStringLiteral("jpg"));
    });
    std::printf("%d files at once:\n", threads);
    print("JPEG loadImageFromData, all cores", parallel);
    if (reference.cpu > 0) {
        std::printf("loadImageFromData / djpeg per core:                 %.2f (target 0.6)\n",
                    perCore(ours) / perCore(reference));
        // Compares many files at once with djpeg taking one file at a time, so this ratio grows
        // with the number of cores, unlike the one above it.
        std::printf("loadImageFromData all cores / djpeg one file, wall: %.2f (target 2)\n",
                    perWall(parallel) / perWall(reference));
        std::printf("ImageMagick way pooled / no pool per core:          %.2f\n",
                    perCore(magickWay) / perCore(magickUnpooled));
    }

    if (!pngs.isEmpty()) {
        Measure const png = measure(pngs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
            QString format = QStringLiteral("png");
            QSize size, original;
            loadImageFromData(bytes, format, size, original);
        });
        print("PNG loadImageFromData (Qt)", png);
        Measure const pngMagick = measure(pngs, megapixels, RUSAGE_SELF, [](QByteArray const& bytes) {
            QString format;
            QSize size, original;
            loadImageFromData(bytes, format, size, original);
        });
        print("PNG loadImageFromData (ImageMagick)", pngMagick);
    }

    // Other formats ImageMagick reads, each with its hint, pooled and not.
    struct Other
    {
        char const* name;
        char const* writeFormat;
        QString hint;
    };
    // The three formats are written from the same seeds, so their figures come from the same
    // pictures.
    for (Other const& other : {Other{"PNG", "PNG", QStringLiteral("png24")}, Other{"TIFF", "TIFF", QStringLiteral("tif")},
                               Other{"WebP", "WEBP", QStringLiteral("webp")}}) {
        QList<QByteArray> files;
        for (int i = 0; i < std::max(1, pngCount); ++i) {
            Result<QByteArray> const written = writeImage(makePhotoLikePicture(width, height, quint32(100 + i)),
                                                          QString::fromLatin1(other.writeFormat));
            if (written.isError()) {
                std::printf("%s: cannot write (%s)\n", other.name, qPrintable(written.error().errorString()));
                // Files written before the failure are still measured; with none at all, the check
                // below moves on to the next format.
                break;
            }
            files.append(written.value());
        }
        if (files.isEmpty())
            continue;
        QString const hint = other.hint;
        decodeOrReport(files.first(), hint); // load the coder
        Measure const pooled =
            measure(files, megapixels, RUSAGE_SELF, [&](QByteArray const& bytes) { decodeOrReport(bytes, hint); });
        MagickMemoryPool::instance().setBound(0);
        Measure const unpooled =
            measure(files, megapixels, RUSAGE_SELF, [&](QByteArray const& bytes) { decodeOrReport(bytes, hint); });
        // Must happen in every pass, or the next format's pooled run would start with a bound of
        // 0.
        MagickMemoryPool::instance().setBound(bound);
        QByteArray const label = QByteArray(other.name) + " hint " + hint.toLatin1();
        // The joined label is a temporary that lives until print returns, so its constData stays
        // valid for the call.
        print((label + ", pooled").constData(), pooled);
        print((label + ", no pool").constData(), unpooled);
        std::printf("%s pooled / no pool per core: %.2f\n", other.name, perCore(pooled) / perCore(unpooled));
    }

    // Comes after the last decode, with all workers joined, and before dir, whose path was given
    // to initialize, is removed on return.
    imagemagicksetup::terminate();
    return 0;
}
