#pragma once

#include "framework/core/settings.h"
#include "framework/core/settingsstoreinterface.h"

#include <QObject>

// The program's settings store: an INI file through Settings. Opening a file
// cleans out over-long text values (see validateSettings).
class SettingsStore : public QObject, public SettingsStoreInterface
{
public:
    // The default settings file.
    explicit SettingsStore(QObject* parent = nullptr);
    // Exactly the INI file at fileName (import of a settings file).
    SettingsStore(QObject* parent, const QString& fileName);

    void set(const QString& key, const QVariant& value) override;
    QVariant get(const QString& key) const override;
    void remove(const QString& key) override;
    QStringList childKeys(const QString& group) const override;
    void clear() override;
    void blockSets(bool block) override;
    void sync() override;

    QString fileName() const;

    // Deletes every text value longer than 100000 characters. Older versions
    // could blow non-ASCII texts up on every read and write until the file
    // became unusable; such a value is better lost than kept.
    void validateSettings();

private:
    Settings m_settings;
};
