#pragma once

// What every fuzz target needs: an application (offscreen, no window), the
// image decoders started, and a folder for the files a reader opens.

#include "app/images/imagemagicksetup.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace fuzz {

inline QTemporaryDir& workFolder()
{
    static QTemporaryDir folder;
    return folder;
}

// Started once, before the first input.
inline void startApplication(const char* name)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The readers log every damaged record; the fuzzer's own output is
    // what matters.
    qputenv("QT_LOGGING_RULES", "*=false");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    // Never destroyed: the database connections and caches of the readers
    // outlive it, and tearing them down at exit is no part of any reader.
    static QApplication* application = new QApplication(argc, argv);
    Q_UNUSED(application);
    QDir().mkpath(workFolder().filePath(QStringLiteral("magick")));
    imagemagicksetup::initialize(1, workFolder().filePath(QStringLiteral("magick")));
}

// The suffixes the first byte of an `images` input picks, by its value
// (scripts/fuzz.sh numbers the Debian test pictures alike).
inline const QStringList& imageSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral("tif"),  QStringLiteral("ico"),  QStringLiteral("cur"),  QStringLiteral("bmp"),
        QStringLiteral("psd"),  QStringLiteral("tga"),  QStringLiteral("pnm"),  QStringLiteral("ppm"),
        QStringLiteral("pgm"),  QStringLiteral("pbm"),  QStringLiteral("xpm"),  QStringLiteral("webp"),
        QStringLiteral("svg"),  QStringLiteral("svgz"), QStringLiteral("pcx"),  QStringLiteral("sgi"),
        QStringLiteral("ras"),  QStringLiteral("xbm"),  QStringLiteral("dds"),  QStringLiteral("hdr"),
        QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("jpg"),  QStringLiteral("heic"),
        QStringLiteral("avif"), QStringLiteral("jxl"),  QStringLiteral("exr"),  QStringLiteral("qoi"),
        QStringLiteral("wbmp"), QStringLiteral("pict"), QStringLiteral("miff"), QStringLiteral("fits")};
    return suffixes;
}

// Reads a decoded picture to its last byte, so that one that claims more
// than it holds shows. Kept out of the coverage instrumentation, which adds
// nothing here but turned a walk over a large canvas into seconds of
// comparison hooks; the address checks on every byte stay.
__attribute__((no_sanitize("coverage"))) inline quint32 touch(const QImage& image)
{
    quint32 sum = 0;
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (qsizetype x = 0; x < bytesPerLine; ++x)
            sum += line[x];
    }
    return sum;
}

} // namespace fuzz
