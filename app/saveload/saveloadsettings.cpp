/*
 * Builds the declarations of three saving options through one helper, which gives them the same
 * kind, sensitivity and group, so they differ only in key and default.
 */
#include "app/saveload/saveloadsettings.h"

#include "app/saveload/saveloadhandler.h"

namespace {

SettingDeclaration option(const char* name, const QVariant& defaultValue)
{
    return {QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive,
            QStringLiteral("General Settings")};
}

} // namespace

namespace SaveLoadSettings {

SettingDeclaration periodicSaveInterval() { return option("PeriodicSaveInterval", 10); }
SettingDeclaration periodicSave() { return option("PeriodicSave", false); }
SettingDeclaration unsavedSceneBehavior()
{
    // The variant holds the enum itself, not a plain int.
    return option("Unsaved Scene Behavior", QVariant::fromValue(SaveLoadHandler::Prompt));
}

} // namespace SaveLoadSettings
