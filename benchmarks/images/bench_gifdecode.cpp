// Decodes still GIF files one at a time on one thread, through the program's
// own reader (GifReader::stillPicture, the import's way for still GIFs) and
// through Qt's GIF reader, and prints the CPU time of each per file and in
// all. Without arguments it reads the GIF wallpapers that bench_formats
// keeps in its cache folder ($MIRABO_BENCH_CACHE, else
// ~/.cache/mirabo-bench-formats); run bench_formats once first.
//
// Usage: bench_gifdecode [--ours] [--rounds N] [file.gif ...]
//   --ours   only the program's reader, for a profiler (callgrind)

#include "app/images/gifreader.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QImageReader>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The least CPU time of a few rounds: the others were slowed by neighbours.
double leastSeconds(int rounds, std::function<bool()> const& decode, bool& ok)
{
    double best = -1;
    for (int i = 0; i < rounds; ++i) {
        double const before = cpuSeconds();
        ok = decode();
        double const spent = cpuSeconds() - before;
        if (best < 0 || spent < best)
            best = spent;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    bool const oursOnly = arguments.removeAll(QStringLiteral("--ours")) > 0;
    int rounds = oursOnly ? 1 : 3;
    if (int const at = int(arguments.indexOf(QStringLiteral("--rounds"))); at >= 0 && at + 1 < arguments.size()) {
        rounds = std::max(1, arguments.at(at + 1).toInt());
        arguments.remove(at, 2);
    }
    QStringList paths = arguments;
    if (paths.isEmpty()) {
        QString cache = qEnvironmentVariable("MIRABO_BENCH_CACHE");
        if (cache.isEmpty())
            cache = QDir::home().filePath(QStringLiteral(".cache/mirabo-bench-formats"));
        QDir const folder(QDir(cache).filePath(QStringLiteral("gif")));
        for (QString const& name : folder.entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
    }
    if (paths.isEmpty()) {
        std::printf("no GIF files: run bench_formats gif once, or name files\n");
        return 1;
    }

    std::printf("%-28s %10s %10s %10s %8s\n", "file", "megapixels", "ours s", "Qt s", "ours/Qt");
    double oursTotal = 0;
    double qtTotal = 0;
    for (QString const& path : std::as_const(paths)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::printf("cannot read %s\n", qPrintable(path));
            return 1;
        }
        QByteArray const bytes = file.readAll();
        double megapixels = 0;
        QImage oursImage;
        bool oursOk = false;
        double const ours = leastSeconds(
            rounds,
            [&] {
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                oursImage = QImage(); // one picture alive at a time, as in the import
                oursImage = GifReader(&buffer).stillPicture();
                megapixels = double(oursImage.width()) * oursImage.height() / 1e6;
                return !oursImage.isNull();
            },
            oursOk);
        double qt = -1;
        bool qtOk = true;
        QImage qtImage;
        if (!oursOnly) {
            qt = leastSeconds(
                rounds,
                [&] {
                    QBuffer buffer;
                    buffer.setData(bytes);
                    buffer.open(QIODevice::ReadOnly);
                    QImageReader reader(&buffer, "gif");
                    qtImage = QImage();
                    qtImage = reader.read();
                    return !qtImage.isNull();
                },
                qtOk);
        }
        std::printf("%-28s %10.2f %10.3f %10.3f %8.2f%s\n", qPrintable(QFileInfo(path).fileName()), megapixels, ours,
                    qt, qt > 0 ? ours / qt : -1.0, oursOk && qtOk ? "" : "  (a decode failed)");
        // Both readers give the same pixels for a still picture.
        if (!oursOnly && qtImage.convertToFormat(oursImage.format()) != oursImage)
            std::printf("  the pixels differ from Qt's\n");
        oursTotal += ours;
        qtTotal += qt;
    }
    std::printf("%-28s %10s %10.3f %10.3f %8.2f\n", "all", "", oursTotal, qtTotal,
                qtTotal > 0 ? oursTotal / qtTotal : -1.0);
    return 0;
}
