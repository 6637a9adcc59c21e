#pragma once

#include "framework/core/setting.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>

class SettingsStoreInterface;

// The process-wide registry of all Setting objects. It gives each declared
// setting its stored (or migrated) value, keeps all objects of one key equal,
// writes only values that differ from their defaults, records the program
// version that last wrote the file, and restores, imports and exports groups of
// settings. Used on the GUI thread only.
//
// New keys that are not Internal may be declared only until
// finishSettingsSetup(), unless an object has called allowNewSettings().
class SettingsHandler : public QObject
{
    Q_OBJECT

public:
    // (fromKey, fromValue, fromVersion, toKey, toValue, toVersion) -> value for
    // toKey, or an invalid QVariant for none.
    using MigratorFunction =
        std::function<QVariant(const QString& fromKey, const QVariant& fromValue,
                               const QString& fromVersion, const QString& toKey,
                               const QVariant& toValue, const QString& toVersion)>;

    struct MigratorData
    {
        MigratorFunction function;
        QString fromKey;
        QString toKey;
        // Applies to files whose stored version is older than this.
        QString version;
    };

    struct RestoreGroupData
    {
        QString group; // prefix of the groups to restore; empty matches all
        Setting::Type type = Setting::UserOption;
    };

    // The owner publishes the registry here right after construction.
    static SettingsHandler* instance;

    // Uses store, which must outlive the registry.
    SettingsHandler(SettingsStoreInterface* store, const QString& programVersion);
    // Uses its own store on the default settings file.
    explicit SettingsHandler(const QString& programVersion);
    // Deletes every Setting still registered.
    ~SettingsHandler() override;

    // For Setting::init and ~Setting only.
    void addSetting(Setting* setting);
    void removeSetting(Setting* setting);

    void setValue(const QString& key, const QVariant& value);
    void setDefault(const QString& key, const QVariant& value);
    void removeValue(const QString& key);
    QVariant getValue(const QString& key) const;
    // The keys the store holds directly in a group, declared or not.
    QStringList storedKeys(const QString& group) const;
    void removeAllValues();

    QVariant readValue(Setting* setting) const;
    void writeValue(Setting* setting);

    QHash<QString, QList<Setting*>> getSettings() const { return m_settings; }

    // False when the changes could not be written; they are kept for the
    // next write (see storeWriteProblem).
    bool sync();
    void blockWrites(bool block);
    // Why the last write of changed settings failed; empty once they are
    // written.
    QString storeWriteProblem() const;
    // Why the settings file's values could not be read or will not be kept;
    // empty when all is well.
    QString storeProblem() const;

    // A value given on the command line for `key`: it becomes the stored
    // value when the key is first declared, so that the declared setting
    // starts from it. Nothing is written for a key that is never declared.
    // The key may be spelled as declared or as the settings file writes it
    // ("_" for a space); of two spellings of one key the later one counts.
    void addOverride(const QString& key, const QString& value);
    // The keys, as given, of the overrides that no declared setting took;
    // forgets them.
    QStringList takeUnusedOverrides();
    // The keys of the overrides whose value their setting refused (each
    // named in a warning as it was refused); forgets them.
    QStringList takeRefusedOverrides();

    void allowNewSettings(QObject* object, bool allow);
    void finishSettingsSetup();

    // Each replaces an earlier migrator for the same target key.
    void addMigrator(const QString& fromKey, const QString& toKey, const QString& version,
                     MigratorFunction function);
    // Moves the value to a new key unchanged.
    void addMigrator(const QString& fromKey, const QString& toKey, const QString& version);
    void addMigrator(const QString& key, const QString& version, MigratorFunction function);
    // Removes an obsolete key from files older than version (when nothing
    // declares the key).
    void addMigrator(const QString& key, const QString& version);

    void restoreDefaults(const QList<SettingsHandler::RestoreGroupData>& groups);
    // Only non-sensitive user options take part in import and export. A file
    // that cannot be read, or holds nothing of this program, changes
    // nothing: the result then tells why, for the caller to show and log;
    // empty on success.
    QString importSettings(const QString& fileName);
    // Replaces only a regular file (or makes a new one), never a device, a
    // pipe or a folder, and the old file only once all was written. The
    // result tells why nothing was exported, for the caller to show and log;
    // empty on success.
    QString exportSettings(const QString& fileName) const;

signals:
    // A write of changed settings failed, also one the store started on its
    // own; once per run of failures. The changes stay for the next write.
    void storeWriteFailed(const QString& problem);

private:
    void watchStore();
    void writeValue(const QString& key, const QVariant& value, const QVariant& defaultValue);
    void applyOverride(Setting* setting, const QString& value);
    // A stored value checked against the setting; invalid when it has none
    // or it is unfit (then a warning names it).
    QVariant checkedStoredValue(const Setting* setting, const QVariant& value, const QString& fileName) const;
    // Logs the warning about an unfit value unless it was logged already.
    void warnOnce(const QString& message) const;
    // A value as the settings file holds it.
    static QVariant storedForm(const QString& key, const QVariant& value);
    QVariant migrateValue(Setting* setting, const QString& fromVersion,
                          SettingsStoreInterface* store);
    void finishMigrations(const QString& fromVersion, SettingsStoreInterface* store);
    bool hasSensitiveObject(const QList<Setting*>& objects) const;
    bool holdsAnySetting(const SettingsStoreInterface& store) const;

    QString m_programVersion;
    QString m_storedVersion;
    SettingsStoreInterface* m_store = nullptr;
    QHash<QString, QList<Setting*>> m_settings;
    bool m_destroying = false;
    bool m_setupOpen = true;
    QSet<QObject*> m_allowedObjects;
    bool m_recreating = false;
    QHash<QString, MigratorData> m_migrators;
    QSet<QString> m_keysSeen;
    struct Override {
        QString givenKey;
        QString value;
    };
    // Keyed by the spelling of the settings file.
    QHash<QString, Override> m_overrides;
    QStringList m_refusedOverrides;
    // The warnings about unfit values logged so far.
    mutable QSet<QString> m_warnedValues;
};
