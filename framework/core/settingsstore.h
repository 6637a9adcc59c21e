#pragma once

#include "framework/core/settings.h"
#include "framework/core/settingsstoreinterface.h"

#include <QHash>
#include <QObject>

#include <memory>

// The program's settings store: an INI file through Settings. Opening a file
// cleans out over-long text values (see validateSettings) and finds the
// values QSettings would read as something else than they say (see
// UnreadableSettingValue).
//
// Only a regular file that can be read is ever opened: reading a pipe or a
// device would never end, and writing would put a plain file in its place.
// Such a file, or one that cannot be read, leaves the store with its values
// in memory for this run, so that nothing is written over it.
//
// Every write is checked, also those Qt starts on its own after a change: a
// failed one is logged and handed to the write-failure handler, and the
// changes stay in memory for the next write, the last one at destruction.
class SettingsStore : public QObject, public SettingsStoreInterface
{
public:
    // The default settings file.
    explicit SettingsStore(QObject* parent = nullptr);
    // Exactly the INI file at fileName (import of a settings file).
    SettingsStore(QObject* parent, const QString& fileName);
    ~SettingsStore() override;

    void set(const QString& key, const QVariant& value) override;
    QVariant get(const QString& key) const override;
    void remove(const QString& key) override;
    QStringList childKeys(const QString& group) const override;
    void clear() override;
    void blockSets(bool block) override;
    void sync() override;
    QString writeProblem() const override { return m_writeProblem; }
    void setWriteFailureHandler(WriteFailureHandler handler) override;

    QString fileName() const;
    // Why the file's values were not read or will not be kept; empty when
    // all is well. Logged as a warning when the store opens.
    QString problem() const override { return m_problem; }
    // The file was read (it may still be one that cannot be written).
    bool isReadable() const { return m_settings != nullptr; }
    // The file was read, but not all of it made sense as an INI file.
    bool isDamaged() const { return m_damaged; }

    // Deletes every text value longer than 100000 characters. Older versions
    // could blow non-ASCII texts up on every read and write until the file
    // became unusable; such a value is better lost than kept.
    void validateSettings();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const QString& fileName);
    void findUnreadableValues();
    void keepUnreadableTexts();
    void watch(Settings* settings);
    void checkWrite();

    QString m_fileName;
    QString m_problem;
    std::unique_ptr<Settings> m_settings;
    // In place of the file when it could not be read; by storage key.
    QHash<QString, QVariant> m_memory;
    // The file's text of the values QSettings cannot read as what they
    // claim to be; by storage key.
    QHash<QString, QString> m_unreadable;
    bool m_memorySetsBlocked = false;
    bool m_damaged = false;
    QString m_writeProblem;
    WriteFailureHandler m_writeFailureHandler;
};
