#pragma once

#include <QFile>
#include <QTemporaryDir>

// Everything a benchmark's program writes (settings, data, caches) goes into
// one temporary folder, and it draws offscreen. Call before the application
// object exists.
inline void useTemporaryHome(const QTemporaryDir& home)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
}
