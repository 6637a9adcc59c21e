#pragma once

#include "framework/core/settingdeclaration.h"

// The keys the canvas and its overlays register first. The settings window
// registers the same keys again, from these declarations, for its rows.
namespace ViewSettings {

SettingDeclaration wheelFunctionality();
SettingDeclaration invertWheel();
SettingDeclaration trackpadGestures();
SettingDeclaration selectTextOnEditingStart();
SettingDeclaration doubleClickImageFocus();
SettingDeclaration pinchDeadzoneSize();
SettingDeclaration pinchDeadzoneResetDelay();

SettingDeclaration transformGizmoDisplayMode();
SettingDeclaration transformGizmoHandleSize();
SettingDeclaration transformGizmoFadeWhenInactive();
SettingDeclaration transformGizmoRotationMode();
SettingDeclaration transformGizmoLollipopHandleSize();
SettingDeclaration transformGizmoLollipopLength();

SettingDeclaration slideshowInterval();
SettingDeclaration slideshowStepMode();
SettingDeclaration slideshowFadeMode();

SettingDeclaration sceneStatusIconPlacement();
SettingDeclaration canvasLocked();

} // namespace ViewSettings
