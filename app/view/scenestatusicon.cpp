#include "app/view/scenestatusicon.h"

SceneStatusIcon::SceneStatusIcon(QWidget* parent, ToolTipHandler& toolTipHandler,
                                 OverlayLayoutProvider* layoutProvider, ActionState* busyState)
    : QWidget(parent)
    , toolTipHandler(toolTipHandler)
    , layoutProvider(layoutProvider)
    , busyState(busyState)
{
    hide();
}

void SceneStatusIcon::setUnlockToolTip(const QString& toolTip)
{
    unlockTip = toolTip;
}

void SceneStatusIcon::updateVisible()
{
    // Without its placement setting and icons the status stays hidden.
}
