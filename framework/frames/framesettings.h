#pragma once

#include "framework/core/settingdeclaration.h"

// The keys a frame registers first, in its settings group. A settings window
// registers the same keys again, from these declarations, for its rows.
namespace FrameSettings {

SettingDeclaration maximizedAboveTaskbar(const QString& group);
SettingDeclaration lockWhileMaximized(const QString& group);

} // namespace FrameSettings
