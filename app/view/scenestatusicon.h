#pragma once

#include "framework/widgets/iconimage.h"
#include "framework/widgets/overlaywidget.h"

#include <QString>

#include <memory>

class ActionState;
class OverlayLayoutProvider;
class QSvgRenderer;
class QTimer;
class Setting;
class ToolTipHandler;
class WidgetFader;

// A small icon in a corner of the canvas: a padlock while the canvas is
// locked, a spinner while images load in the background, both at once when
// both hold. It fades in when there is something to tell and out when not;
// its corner (or none) is a setting. Hovering the padlock says how to unlock.
class SceneStatusIcon : public OverlayWidget
{
    Q_OBJECT
    Q_PROPERTY(int iconSize READ getIconSize WRITE setIconSize)
    Q_PROPERTY(int iconPadding READ getIconPadding WRITE setIconPadding)
    Q_PROPERTY(int padding READ getPadding WRITE setPadding)

public:
    // Placements stored in "SceneStatusIconPlacement".
    enum Placement { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3, Hidden = 4 };
    // The placement's default: a tablet has no room for the icon.
    static Placement defaultPlacement();

    SceneStatusIcon(QWidget* parent, ToolTipHandler& toolTipHandler, OverlayLayoutProvider* layoutProvider,
                    ActionState* busyState);
    ~SceneStatusIcon() override;

    void setUnlockToolTip(const QString& toolTip);
    QString unlockToolTip() const { return unlockTip; }
    void updateVisible();
    void updateSize();

    int getIconSize() const { return iconSize; }
    void setIconSize(int value);
    int getIconPadding() const { return iconPadding; }
    void setIconPadding(int value);
    int getPadding() const { return padding; }
    void setPadding(int value);

    QRect reposition(const QRect& current) override;

    WidgetFader* fader() const { return m_fader; }
    QTimer* toolTipTimer() const { return tipTimer; }
    bool hasSpinnerRenderer() const { return spinner != nullptr; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool isLocked() const;
    bool isLoading() const;
    void showToolTip();

    int iconSize = 20;
    int iconPadding = 10;
    int padding = 5;
    ToolTipHandler& toolTipHandler;
    OverlayLayoutProvider* layoutProvider;
    std::unique_ptr<Setting> placementSetting;
    std::unique_ptr<Setting> canvasLockedSetting;
    QTimer* tipTimer = nullptr;
    WidgetFader* m_fader = nullptr;
    IconImage padlock;
    std::unique_ptr<QSvgRenderer> spinner;
    ActionState* busyState;
    QString unlockTip;
};
