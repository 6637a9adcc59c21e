#pragma once

// What every fuzz target needs: an application (offscreen, no window), the
// image decoders started, and a folder for the files a reader opens.

#include "app/images/imagemagicksetup.h"

#include <QApplication>
#include <QDir>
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

} // namespace fuzz
