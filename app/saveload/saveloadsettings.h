#pragma once

#include "framework/core/settingdeclaration.h"

// The keys the save and load controller registers first. The settings window
// registers the same keys again, from these declarations, for its rows.
namespace SaveLoadSettings {

SettingDeclaration periodicSaveInterval();
SettingDeclaration periodicSave();
SettingDeclaration unsavedSceneBehavior();

} // namespace SaveLoadSettings
