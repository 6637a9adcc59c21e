#include "framework/core/setting.h"

#include "framework/core/settingshandler.h"

#include <QDebug>

Setting::Setting(const QString& name, const QVariant& defaultValue, Setting::Type type,
                 Setting::Sensitivity sensitivity, const QString& group,
                 QHash<QString, QVariant> metadata)
{
    init(name, defaultValue, type, sensitivity, group, std::move(metadata));
}

Setting::~Setting()
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->removeSetting(this);
}

void Setting::init(const QString& name, const QVariant& defaultValue, Setting::Type type,
                   Setting::Sensitivity sensitivity, const QString& group,
                   QHash<QString, QVariant> metadata)
{
    m_name = name;
    m_group = group;
    m_value = defaultValue;
    m_default = defaultValue;
    m_type = type;
    m_sensitivity = sensitivity;
    m_metadata = std::move(metadata);
    m_key = group.isEmpty() ? name : group + QLatin1Char('/') + name;

    if (!SettingsHandler::instance) {
        qCritical() << "SettingsHandler needs to be created before the creation of a Setting";
        return;
    }
    SettingsHandler::instance->addSetting(this);
}

std::unique_ptr<Setting> Setting::create(const QString& name, const QVariant& defaultValue,
                                         Setting::Type type, Setting::Sensitivity sensitivity,
                                         const QString& group, QHash<QString, QVariant> metadata)
{
    return std::make_unique<Setting>(name, defaultValue, type, sensitivity, group,
                                     std::move(metadata));
}

void Setting::set(const QVariant& value)
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->setValue(m_key, value);
}

void Setting::setDefault(const QVariant& value)
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->setDefault(m_key, value);
}

void Setting::remove()
{
    if (SettingsHandler::instance)
        SettingsHandler::instance->removeValue(m_key);
}

bool Setting::setInternal(const QVariant& newValue)
{
    if (m_value == newValue)
        return false;

    const QVariant oldValue = m_value;
    const bool takeAsIs = !m_value.metaType().isValid()
                          || m_value.metaType() == newValue.metaType()
                          || (!newValue.metaType().isValid() && !m_default.metaType().isValid());
    if (takeAsIs) {
        m_value = newValue;
        emit changed(oldValue, m_value);
        return true;
    }

    // Text read from the settings file becomes an integer, a boolean, a colour
    // or an enumeration value here; what cannot be converted is refused.
    QVariant converted = newValue;
    if (!converted.convert(m_value.metaType()))
        return false;
    // "5" read back for a value of 5 is no change.
    if (converted == oldValue)
        return false;
    m_value = converted;
    emit changed(oldValue, m_value);
    return true;
}
