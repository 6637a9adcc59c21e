/*
 * Builds a fresh declaration on each call, joining key, default, sensitivity and group, so that
 * every caller registers identical values.
 */
#include "app/startup/startupsettings.h"

#include "app/startup/application.h"

namespace {

const QString generalGroup = QStringLiteral("General Settings");

} // namespace

namespace StartupSettings {

SettingDeclaration temporaryDirectory()
{
    return {QStringLiteral("TemporaryDirectory"), QString(), Setting::UserOption, Setting::Sensitive, generalGroup};
}

SettingDeclaration allowAnalytics()
{
    // The default is an invalid QVariant that carries no type, so the declaration names
    // QMetaType::Bool explicitly.
    return {QStringLiteral("AllowAnalytics"), QVariant(), Setting::UserOption, Setting::Sensitive,
            QStringLiteral("Analytics Settings"), QMetaType::Bool};
}

SettingDeclaration openFilesIn()
{
    return {QStringLiteral("OpenFilesIn"), QVariant::fromValue(Application::OpenInMode::NewWindow),
            Setting::UserOption, Setting::NotSensitive, generalGroup};
}

} // namespace StartupSettings
