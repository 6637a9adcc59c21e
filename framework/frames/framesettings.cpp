/*
 * Builds the declarations of two boolean user options, the first on by default, the second off;
 * the caller picks the group.
 */
#include "framework/frames/framesettings.h"

namespace FrameSettings {

SettingDeclaration maximizedAboveTaskbar(const QString& group)
{
    return {QStringLiteral("MaximizedAboveTaskbar"), true, Setting::UserOption, Setting::NotSensitive, group};
}

SettingDeclaration lockWhileMaximized(const QString& group)
{
    return {QStringLiteral("LockWhileMaximized"), false, Setting::UserOption, Setting::NotSensitive, group};
}

} // namespace FrameSettings
