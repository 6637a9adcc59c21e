/*
 * Chooses the INI file behind the registry and translates the keys used in it. The default
 * constructor asks defaultFilePath(), which prefers an exact path, then an override name, then the
 * application name, and copies an older file into place before QSettings opens the new one. The
 * path and the override name are shared by the whole process and affect only objects opened by
 * default after they were set.
 */
#include "framework/core/settings.h"

#include "framework/core/ovassert.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

QString Settings::s_fileName;
QString Settings::s_filePath;

namespace {

// The user's configuration folder by the XDG rules. It deliberately ignores
// QSettings::setPath: the old file this looks for was always kept there.
QString configFolder()
{
    const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
    if (!xdg.isEmpty()) {
        const QString path = QFile::decodeName(xdg);
        if (path.startsWith(QLatin1Char('/')))
            return path;
        // A relative value is taken from the home folder, not from the working directory: "conf"
        // means conf in the home folder.
        return QDir::homePath() + QLatin1Char('/') + path;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

Settings::Settings()
    : Settings(defaultFilePath())
{
}

Settings::Settings(const QString& fileName)
    : QSettings(fileName, QSettings::IniFormat)
{
    setFallbacksEnabled(false);
}

void Settings::setFilePath(const QString& path)
{
    s_filePath = path;
}

QString Settings::defaultFilePath()
{
    // An exact path returns before the migration, so nothing is copied when the file was named
    // explicitly.
    if (!s_filePath.isEmpty())
        return s_filePath;
    const QString folder = maybeMigrateSettingsFile();
    // QSettings keeps its INI folder to itself. A file name that no file has
    // reveals it without anything being read.
    const QString probeName = QUuid::createUuid().toString(QUuid::Id128);
    // Without an application name QSettings puts the probe file directly into the INI folder, so
    // its parent is the folder wanted.
    const QString iniFolder =
        QFileInfo(QSettings(QSettings::IniFormat, QSettings::UserScope, probeName, QString()).fileName())
            .absolutePath();
    const QString application = s_fileName.isEmpty() ? QCoreApplication::applicationName() : QString();
    if (application.isEmpty())
        return iniFolder + QLatin1Char('/') + folder + QStringLiteral(".ini");
    return iniFolder + QLatin1Char('/') + folder + QLatin1Char('/') + application + QStringLiteral(".ini");
}

void Settings::setFileName(const QString& name)
{
    s_fileName = name;
}

QString Settings::getFileName()
{
    return s_fileName.isEmpty() ? QCoreApplication::applicationName() : s_fileName;
}

QString Settings::getOrganizationName()
{
    return s_fileName.isEmpty() ? QCoreApplication::applicationName() : QString();
}

QString Settings::maybeMigrateSettingsFile()
{
    if (!s_fileName.isEmpty())
        return s_fileName;

    const QString appName = QCoreApplication::applicationName();
    const QString config = configFolder();
    const QString newFolder = config + QLatin1Char('/') + appName;
    const QString newPath = newFolder + QLatin1Char('/') + appName + QStringLiteral(".ini");
    const QString oldPath = config + QLatin1Char('/') + appName + QStringLiteral(".ini");

    // An existing new file wins, so later starts do not replace it with the old one. The old file
    // is copied, not moved, and stays where it was.
    if (!QFile::exists(newPath) && QFile::exists(oldPath)) {
        const QString oldAbsolute = QFileInfo(oldPath).absoluteFilePath();
        const QString newAbsoluteFolder = QFileInfo(newFolder).absoluteFilePath();
        qInfo() << QStringLiteral("Migrating old settings file at %0 to %1")
                       .arg(oldAbsolute, newAbsoluteFolder);
        // QFile::copy() does not create folders, so the target folder has to be made first.
        if (!QDir().mkpath(newAbsoluteFolder))
            OV_LOG_FAILURE_WARNING(QStringLiteral("Failed creating folder for settings file at ")
                                   + newAbsoluteFolder);
        QFile oldFile(oldPath);
        if (!oldFile.copy(newPath))
            OV_LOG_FAILURE_WARNING(QStringLiteral("Failed migrating settings file from %0 to %1: %2")
                                       .arg(oldAbsolute, newAbsoluteFolder, oldFile.errorString()));
    }
    return appName;
}

QString Settings::storageKey(const QString& key)
{
    // Two keys that differ only in a space against "_" share one entry in the file.
    return QString(key).replace(QLatin1Char(' '), QLatin1Char('_'));
}

// The QSettings methods wrapped here are not virtual: a call through a QSettings pointer would
// skip both the block and the key's translation.
void Settings::setValue(const QString& key, const QVariant& value)
{
    // A blocked value is dropped, not queued; unblocking does not write it later.
    if (m_setsBlocked)
        return;
    QSettings::setValue(storageKey(key), value);
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue) const
{
    return QSettings::value(storageKey(key), defaultValue);
}

void Settings::remove(const QString& key)
{
    // If the key names a group, QSettings removes everything below it too.
    QSettings::remove(storageKey(key));
}

void Settings::beginGroup(const QString& prefix)
{
    // Translated like a key, so that "Version" inside the group "General Settings" is the same
    // entry as "General Settings/Version".
    QSettings::beginGroup(storageKey(prefix));
}

void Settings::blockSets(bool block)
{
    m_setsBlocked = block;
}
