#pragma once

#include "framework/core/screenutils.h"
#include "framework/frames/baseframe.h"
#include "framework/widgets/menuutils.h"

#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class ActionState;
class Error;
class ConflictingBindingsActionState;
class ContextMenu;
class IconButton;
class OverlayHandler;
class QTimer;
class Setting;
class ToolTipHandler;

// The frame of the program's main window. On top of BaseFrame it gives the
// window its modes: header buttons for minimising, maximising and stacking,
// the named actions behind them, full screen with an optional lock while
// maximised, the three stacking modes that exclude each other, and short
// notices for every change. It keeps the window's size, position,
// maximised state and stacking mode between runs.
//
// The right mouse button is shared: a click without movement asks the owner
// for its context menu (contextMenuRequested), a drag beyond the move-start
// threshold moves the window.
class Frame : public BaseFrame
{
    Q_OBJECT

public:
    // Any value but Visible hides the control.
    enum ActionVisibility : int {
        Hidden = 0,
        Visible = 1,
    };

    explicit Frame(QWidget* parent = nullptr);
    ~Frame() override;

    void setupUi(QWidget* window, const TrString& title) override;

    // Window state.
    // Toggles between minimised and restored.
    void showMinimized();
    void toggleMaximized();
    // With noFullScreen a maximise never goes full screen.
    void setMaximized(bool maximized, bool noFullScreen = false);
    // True while "Window Maximized" is, full screen included.
    bool isMaximized() const;
    ActionState* getMaximizedState() const { return maximizedState; }
    bool maximizedAboveTaskbar() const;
    void setMaximizedAboveTaskbar(bool aboveTaskbar);
    // Brings locks, setting, action, state, button and notice in line with
    // a window that is now maximised or not.
    void updateMaximizeState(bool maximized);

    // Stacking modes; switching one on switches the others off first.
    void setAlwaysOnTop(bool onTop);
    void setAlwaysOnBottom(bool onBottom);
    void setAlwaysOnTopOf();
    void toggleAlwaysOnTops();
    void disableModes();
    // While set, activation changes do not re-apply the stacking modes.
    void flagForModeChange(bool running) { modeChangeRunning = running; }
    void updateAlwaysOnTopButton();
    bool isAlwaysOnTop() const { return alwaysOnTop; }
    bool isAlwaysOnBottom() const { return alwaysOnBottom; }
    // Whether another application's window is followed; the mode is on
    // from switching it on (while the user still chooses the window) until
    // it ends, as long as the overlay handler exists.
    bool isFollowingWindow() const { return !targetWindowName.isEmpty(); }
    OverlayHandler* getOverlayHandler() const { return overlayHandler; }
    QString getTargetWindowName() const { return targetWindowName; }
    // The main window's position minus the followed window's corner.
    QPoint getFollowOffset() const { return followOffset; }

    // Geometry. Neither stores anything while maximised, so that the size
    // and place to restore survive a maximised session.
    void saveSize();
    void savePosition();
    // Whether an earlier run stored where the window was; without it the
    // owner places the window.
    bool hasStoredPosition() const;
    QString getSettingsGroup() const;

    // Notices.
    void showPopupLabel(const QString& id, const QString& text, const QString& shortcut, const QString& iconPath,
                        int milliseconds);
    bool getPopupLabelEnabled() const { return popupLabelEnabled; }
    void setPopupLabelEnabled(bool enabled);

    void setCloseVisibility(ActionVisibility visibility);
    void setMinimizedVisibility(ActionVisibility visibility);
    void setMaximizedVisibility(ActionVisibility visibility);
    void setAlwaysOnTopVisibility(ActionVisibility visibility);
    // There is no always-on-bottom button; the value is only kept.
    void setAlwaysOnBottomVisibility(ActionVisibility visibility);
    ActionVisibility getAlwaysOnBottomVisibility() const { return alwaysOnBottomVisibility; }

    // The right mouse button's choice between the context menu and a move.
    void contextMenuBegin(QPointF pos, Action* previous);
    void contextMenuUpdate(Action::ContinuousUpdateData data);
    void contextMenuEnd(Action::ContinuousUpdateData data, Action* next);
    void resetContextMenuState();

    ToolTipHandler* getToolTipHandler() const { return toolTipHandler; }

    // Made by setupUi; the actions only when an action registry exists.
    IconButton* minimizeButton() const { return minimizeIconButton; }
    IconButton* maximizeButton() const { return maximizeIconButton; }
    IconButton* pinButton() const { return pinIconButton; }
    // Made when first asked for, from the actions registered at set-up.
    ContextMenu* stackingMenu();
    Action* minimizeAction() const { return minimizeWindowAction; }
    Action* maximizeAction() const { return maximizeWindowAction; }
    Action* alwaysOnTopAction() const { return alwaysOnTopWindowAction; }
    Action* alwaysOnBottomAction() const { return alwaysOnBottomWindowAction; }
    Action* alwaysOnTopOfAction() const { return alwaysOnTopOfWindowAction; }
    Action* contextMenuAction() const { return openContextMenuAction; }
    Action* contextMenuConditionAction() const { return contextMenuConditionUpdateAction; }
    ConflictingBindingsActionState* contextMenuState() const { return contextMenuUpdatingState; }

    void moveBegin(QPointF globalPos) override;
    void moveUpdate(Action::ContinuousUpdateData data) override;
    void moveEnd(Action::ContinuousUpdateData data) override;
    void headerMoveUpdate(Action::ContinuousUpdateData data) override;

signals:
    void contextMenuRequested();

protected:
    // The page that gives the window its look (the colour customizer), made
    // by a frame that has one, which lives in a folder above the frames. It
    // is made early in setupUi, so that its settings come before the
    // frame's actions, and the frame deletes it last.
    virtual QWidget* createAppearance() { return nullptr; }

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createActions();
    void amendFrameActions();
    void createStackingActions();
    void createSettings();
    // The stored size and position held to the screens; none when nothing
    // is stored.
    std::optional<WindowPlacement> storedPlacement() const;
    // Applies the stored size and position, held to the screens.
    void restoreGeometry();
    void retranslate();
    void unminimize();
    void restoreFromDrag(QPointF grabbed, bool vertical);
    void followWindow(const QRect& bounds, int offsetMode);
    void takeFollowedWindow(const QString& name, const QRect& bounds);
    void followedWindowMinimized();
    void endFollowing(const Error& error);
    void dragStarted();
    void dragEnded();
    void showModeNotice(const QString& id, const QString& text, Action* action, const QString& iconPath,
                        int milliseconds = 2000);
    QRect storedGeometry() const;

    IconButton* minimizeIconButton = nullptr;
    Action* minimizeWindowAction = nullptr;
    IconButton* maximizeIconButton = nullptr;
    bool maximizingFromHeader = false;
    Action* maximizeWindowAction = nullptr;
    IconButton* pinIconButton = nullptr;
    ContextMenu* onTopMenu = nullptr;
    MenuUtils::MenuPlan onTopMenuPlan;
    Action* alwaysOnTopWindowAction = nullptr;
    Action* alwaysOnBottomWindowAction = nullptr;
    Action* alwaysOnTopOfWindowAction = nullptr;
    Action* openContextMenuAction = nullptr;
    Action* contextMenuConditionUpdateAction = nullptr;
    ActionState* maximizedState = nullptr;
    ConflictingBindingsActionState* contextMenuUpdatingState = nullptr;
    bool lockedBeforeMaximizing = false;
    bool lockedByMaximizing = false;
    bool maximizePending = false;
    bool alwaysOnTop = false;
    QString targetWindowName;
    QPoint dragStartPosition;
    QPoint followOffset;
    // The followed window moved this one during the current drag.
    bool movedByFollowedWindow = false;
    OverlayHandler* overlayHandler = nullptr;
    bool alwaysOnBottom = false;
    bool modeChangeRunning = false;
    ActionVisibility closeVisibility = Visible;
    ActionVisibility minimizeVisibility = Visible;
    ActionVisibility maximizeVisibility = Visible;
    ActionVisibility alwaysOnTopVisibility = Visible;
    ActionVisibility alwaysOnBottomVisibility = Visible;
    bool popupLabelEnabled = true;
    QTimer* positionTimer = nullptr;
    QString settingsGroup;
    std::unique_ptr<Setting> sizeSetting;
    QSize firstStartSize;
    std::unique_ptr<Setting> positionSetting;
    std::unique_ptr<Setting> aboveTaskbarSetting;
    std::unique_ptr<Setting> maximizedSetting;
    std::unique_ptr<Setting> lockWhileMaximizedSetting;
    std::unique_ptr<Setting> alwaysOnTopSetting;
    std::unique_ptr<Setting> alwaysOnBottomSetting;

    ToolTipHandler* toolTipHandler = nullptr;
    QWidget* appearance = nullptr;
};
