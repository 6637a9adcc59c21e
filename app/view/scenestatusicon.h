#pragma once

#include <QString>
#include <QWidget>

class ActionState;
class OverlayLayoutProvider;
class ToolTipHandler;

// Will show a lock or loading icon in a corner of the canvas while the
// canvas is locked or the busy state holds, placed and faded by its own
// setting.
//
// For now it stays hidden; it only remembers the tooltip for the locked
// canvas.
class SceneStatusIcon : public QWidget
{
    Q_OBJECT

public:
    SceneStatusIcon(QWidget* parent, ToolTipHandler& toolTipHandler, OverlayLayoutProvider* layoutProvider,
                    ActionState* busyState);

    void setUnlockToolTip(const QString& toolTip);
    QString unlockToolTip() const { return unlockTip; }
    void updateVisible();

private:
    ToolTipHandler& toolTipHandler;
    OverlayLayoutProvider* layoutProvider;
    ActionState* busyState;
    QString unlockTip;
};
