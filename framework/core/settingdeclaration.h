#pragma once

#include "framework/core/setting.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

// A key's declaration in one place: name, default, type, sensitivity and
// group. When two objects register the same key (a component and a settings
// window's row), the component that registers first owns the declaration and
// both are made from it, so that no second default can be written. Metadata
// (labels, ranges, options) stays with each registration; only the value type
// of a key without a default is part of the declaration.
struct SettingDeclaration
{
    QString name;
    QVariant defaultValue;
    Setting::Type type = Setting::UserOption;
    Setting::Sensitivity sensitivity = Setting::NotSensitive;
    QString group;
    // The type its values must have when there is no default to tell it.
    QMetaType::Type valueType = QMetaType::UnknownType;

    std::unique_ptr<Setting> create(QHash<QString, QVariant> metadata = {}) const
    {
        return Setting::create(name, defaultValue, type, sensitivity, group, withType(std::move(metadata)));
    }

    template<typename Functor, typename Receiver>
    std::unique_ptr<Setting> createAndConnect(Functor functor, Receiver receiver,
                                              QHash<QString, QVariant> metadata = {},
                                              Setting::CreateAndConnectOptions options = {}) const
    {
        return Setting::createAndConnect(name, defaultValue, type, sensitivity, functor, receiver, group,
                                         withType(std::move(metadata)), options);
    }

    void init(Setting& setting, QHash<QString, QVariant> metadata = {}) const
    {
        setting.init(name, defaultValue, type, sensitivity, group, withType(std::move(metadata)));
    }

private:
    QHash<QString, QVariant> withType(QHash<QString, QVariant> metadata) const
    {
        return valueType == QMetaType::UnknownType ? metadata : Setting::typed(valueType, std::move(metadata));
    }
};
