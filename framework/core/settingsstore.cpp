#include "framework/core/settingsstore.h"

#include "framework/core/ovassert.h"

#include <QDebug>

namespace {
constexpr qsizetype maxValueLength = 100000;
}

SettingsStore::SettingsStore(QObject* parent)
    : QObject(parent)
{
    validateSettings();
}

SettingsStore::SettingsStore(QObject* parent, const QString& fileName)
    : QObject(parent)
    , m_settings(fileName)
{
    validateSettings();
}

void SettingsStore::set(const QString& key, const QVariant& value)
{
    m_settings.setValue(key, value);
}

QVariant SettingsStore::get(const QString& key) const
{
    return m_settings.value(key, QVariant());
}

void SettingsStore::remove(const QString& key)
{
    m_settings.remove(key);
}

void SettingsStore::clear()
{
    m_settings.clear();
}

void SettingsStore::blockSets(bool block)
{
    m_settings.blockSets(block);
}

void SettingsStore::sync()
{
    m_settings.sync();
}

QString SettingsStore::fileName() const
{
    return m_settings.fileName();
}

void SettingsStore::validateSettings()
{
    qInfo().nospace().noquote() << "Reading settings from " << m_settings.fileName();
    // allKeys() lists the keys as stored, with "_" already in place of spaces;
    // read and remove them through QSettings so they are taken literally.
    const QStringList keys = m_settings.allKeys();
    for (const QString& key : keys) {
        const QVariant value = m_settings.QSettings::value(key);
        if (value.typeId() == QMetaType::QString && value.toString().size() > maxValueLength) {
            OV_LOG_FAILURE_WARNING(
                QStringLiteral("Deleted setting ") + key
                + QStringLiteral(" as its value was longer than 100000. This can happen when "
                                 "strings contain non-ascii characters and the settings file "
                                 "has been read by an old version."));
            m_settings.QSettings::remove(key);
        }
    }
}

QStringList SettingsStore::childKeys(const QString& group) const
{
    const QString prefix = group + QLatin1Char('/');
    QStringList keys;
    for (const QString& key : m_settings.allKeys())
        if (key.startsWith(prefix) && key.indexOf(QLatin1Char('/'), prefix.size()) < 0)
            keys.append(key.mid(prefix.size()));
    return keys;
}
