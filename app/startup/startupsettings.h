#pragma once

#include "framework/core/settingdeclaration.h"

// The keys objects made before any window register first: the local server,
// crash reporting and the application's file handling. The statistics, the
// updater and the settings window register the same keys again, from these
// declarations.
namespace StartupSettings {

// Where the instances' temporary folders go; read once, when the local
// server starts. Personal: a path names the user's own folders.
SettingDeclaration temporaryDirectory();
// The one consent for crash reports and usage statistics: no value until the
// user has decided, then only a clear yes or no.
SettingDeclaration allowAnalytics();
// Where files opened from outside go.
SettingDeclaration openFilesIn();

} // namespace StartupSettings
