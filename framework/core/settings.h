#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

// The INI file behind the settings registry. Keys are written with every space
// replaced by "_" (so "General Settings/Version" becomes Version in the section
// [General_Settings]); Qt's fallbacks are off, so exactly one file is read and
// written.
//
// The default file is the exact path set with setFilePath, else
// <INI folder>/<application>/<application>.ini, or <INI folder>/<override>.ini
// when an override name was set. The INI folder is Qt's user-scope INI folder
// unless start-up moved it with QSettings::setPath.
class Settings : public QSettings
{
public:
    // Opens the default file, first taking over a file from the old location.
    Settings();
    // Opens exactly the INI file at fileName (settings import and export); the
    // default file's location is left alone.
    explicit Settings(const QString& fileName);

    // The exact file to use as the default file (the file named on the
    // command line); empty: the default location.
    static void setFilePath(const QString& path);
    // The default file's path, taking over an older file first.
    static QString defaultFilePath();

    // Override name for the default file: a name without folder and ".ini".
    static void setFileName(const QString& name);
    // The override name, else the application name.
    static QString getFileName();
    // Empty when an override name is set, else the application name.
    static QString getOrganizationName();
    // Copies a settings file left directly in the configuration folder by an
    // earlier layout into <config>/<application>/<application>.ini when that
    // file does not exist yet. Returns the name to open the default file with.
    static QString maybeMigrateSettingsFile();

    // While sets are blocked, setValue does nothing; removing is never blocked.
    void setValue(const QString& key, const QVariant& value);
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void remove(const QString& key);
    void beginGroup(const QString& prefix);
    void blockSets(bool block);
    bool setsBlocked() const { return m_setsBlocked; }

    // The key as the file holds it.
    static QString storageKey(const QString& key);

private:
    bool m_setsBlocked = false;
    static QString s_fileName;
    static QString s_filePath;
};
