#pragma once

#include "framework/core/settingdeclaration.h"

// The keys the statistics and the updater register first. The settings window
// and the updater's own checks register them again, from these declarations.
namespace ServiceSettings {

// Where the statistics go; empty keeps them off. Personal: it may name the
// user's own server, so it is never reported.
SettingDeclaration statisticsUrl();
// The whole address of the version query; empty keeps the updater silent.
// Personal, as above.
SettingDeclaration updateUrl();
// The statistics' id of this installation, sent with a check only with
// consent.
SettingDeclaration analyticsClientId();

} // namespace ServiceSettings
