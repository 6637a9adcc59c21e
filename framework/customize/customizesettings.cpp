#include "framework/customize/customizesettings.h"

#include <QVBoxLayout>

CustomizeSettings::CustomizeSettings(QWidget* parent, Options options)
    : QFrame(parent)
{
    rowLayout = new QVBoxLayout(this);
    rowLayout->setContentsMargins(0, 0, 0, 0);
}

QWidget* CustomizeSettings::addCheckBox(Setting* setting, SettingsOptions options)
{
    return nullptr;
}

QWidget* CustomizeSettings::addComboBox(Setting* setting, SettingsOptions options)
{
    return nullptr;
}

QWidget* CustomizeSettings::addSpinBox(Setting* setting, SettingsOptions options)
{
    return nullptr;
}

void CustomizeSettings::addCustomWidget(QWidget* widget, const TrString& label, const TrString& description,
                                        const QString& section, SettingsOptions options)
{
    rowLayout->addWidget(widget);
}

QString CustomizeSettings::settingsToJson() const
{
    return QStringLiteral("{}");
}
