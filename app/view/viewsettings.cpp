/*
 * Declares the view's user settings, each as a function that builds its name, default value and
 * group. Users such as TransformGizmo call one and create a connected setting from the declaration
 * it returns.
 */
#include "app/view/viewsettings.h"

#include "app/startup/applicationutils.h"
#include "app/view/graphicsview.h"
#include "app/view/scenestatusicon.h"
#include "app/view/slideshowcontrols.h"

namespace {

const QString generalGroup = QStringLiteral("General Settings");
const QString devGroup = QStringLiteral("Dev Settings");

// Every declaration here passes through this, so each is a user option marked not sensitive, in
// the general group unless another is named.
SettingDeclaration option(const char* name, const QVariant& defaultValue, const QString& group = generalGroup)
{
    return {QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive, group};
}

} // namespace

namespace ViewSettings {

SettingDeclaration wheelFunctionality()
{
    // The variant holds the enum type itself, not a plain int.
    return option("WheelFunctionality", QVariant::fromValue(GraphicsView::ZoomCanvas));
}
SettingDeclaration invertWheel() { return option("InvertWheel", false); }
SettingDeclaration trackpadGestures() { return option("TrackpadGestures", true); }
SettingDeclaration selectTextOnEditingStart() { return option("SelectTextOnEditingStart", true); }
SettingDeclaration doubleClickImageFocus() { return option("DoubleClickImageFocus", true); }
SettingDeclaration pinchDeadzoneSize() { return option("PinchDeadzoneSize", 200, devGroup); }
SettingDeclaration pinchDeadzoneResetDelay() { return option("PinchDeadzoneResetDelay", 200, devGroup); }

// 0 draws both frame and handles, 1 the frame alone, 2 the handles alone.
SettingDeclaration transformGizmoDisplayMode() { return option("TransformGizmoDisplayMode", 0); }
// In view pixels. The gizmo also derives its grab distances from it: half of it for scaling and
// twice it for rotating, so 5 and 20 here.
SettingDeclaration transformGizmoHandleSize() { return option("TransformGizmoHandleSize", 10); }
SettingDeclaration transformGizmoFadeWhenInactive() { return option("TransformGizmoFadeWhenInactive", true); }
SettingDeclaration transformGizmoRotationMode()
{
    // A tablet starts with the lollipop.
    return option("TransformGizmoRotationMode", isTabletMode() ? 1 : 0);
}
// Never 0 by default: a later switch to the lollipop would leave a knob that
// cannot be grabbed.
SettingDeclaration transformGizmoLollipopHandleSize()
{
    return option("TransformGizmoLollipopHandleSize", 14, devGroup);
}
// Pixels from the bottom edge to the knob; it also widens the gizmo's margin on every side.
SettingDeclaration transformGizmoLollipopLength() { return option("TransformGizmoLollipopLength", 40, devGroup); }

SettingDeclaration slideshowInterval() { return option("SlideshowInterval", 10); }
SettingDeclaration slideshowStepMode()
{
    return option("SlideshowStepMode", QVariant::fromValue(SlideshowControls::StepMode::Ordered));
}
SettingDeclaration slideshowFadeMode()
{
    return option("SlideshowFadeMode", QVariant::fromValue(SlideshowControls::FadeMode::Controls));
}

SettingDeclaration sceneStatusIconPlacement()
{
    // Stored as a plain int, so a reader has to convert it back to the placement type.
    return option("SceneStatusIconPlacement", int(SceneStatusIcon::defaultPlacement()));
}
SettingDeclaration canvasLocked() { return option("CanvasLocked", false); }

} // namespace ViewSettings
