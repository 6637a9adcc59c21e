// The last stretch of the window's set-up: the frame's filter, the default
// binding aliases, the hints for blocked input, the window mode chosen for
// start-up and the two lock settings.

#include "mainwindow.h"

#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/customize/keybinder.h"

void MainWindow::setupLastStates()
{
    connectOverlayRelayout();
    frame.installEventFilter(this);

    // stub until the recent-files list lands
    createNumOfRecentFilesSetting();
    updateNumOfRecentLoadedFiles();

    createSettingsUi();

    // Further default chords the key binder lists beside the actions' own.
    if (keyBinder) {
        if (Action* pan = view->getPanAction()) {
            ActionBinding middleButton = pan->getBinding(0);
            middleButton.sequence = QKeySequence();
            middleButton.buttons = Qt::MiddleButton;
            keyBinder->addDefaultAlias(pan, middleButton);
        }
        // Plus needs Shift on most layouts; Equal is the key under it.
        if (Action* increase = findWindowAction(QStringLiteral("Increase Master Opacity")))
            keyBinder->addDefaultAlias(increase, ActionBinding(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal),
                                                               ActionBinding::WindowShortcut, ActionBinding::Trigger));
    }

    // Input the window lock alone holds back says why; in overlay mode the
    // window is locked by the mode, and a second reason would mislead.
    connect(frame.lockedState(), &ActionState::blockedAction, this, [this](const QList<ActionState*>& reasons) {
        if (reasons.size() != 1 || (overlayedState && overlayedState->compare(true)))
            return;
        frame.showPopupLabel(QStringLiteral("Window"), tr("Window locked"),
                             lockWindowAction ? lockWindowAction->getShortcutString().toUpper() : QString(),
                             QStringLiteral(":/ov/icons/lock.svg"), 2000);
    });
    connect(view->lockedState(), &ActionState::blockedAction, this, [this] { allowSceneEdits(); });

    // The window mode chosen for start-up; overlay mode waits for the show.
    if (defaultWindowMode && !defaultWindowMode->isDefault()) {
        int mode = defaultWindowMode->get().toInt();
        if (mode == LastMode) {
            bool ok = false;
            mode = lastWindowMode ? lastWindowMode->get().toInt(&ok) : Normal;
            if (!ok)
                mode = Normal;
        }
        if (mode == MouseTransparent || mode == MouseTransparentOverlay)
            setMouseTransparent(true, true);
        if (mode == Overlay || mode == MouseTransparentOverlay)
            setOverlay(true, true);
    }

    // The two locks, kept between runs. Their handlers are connected before
    // the stored values are read, so that a stored lock applies now.
    windowLockedSetting = std::make_unique<Setting>();
    connect(windowLockedSetting.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { applyWindowLocked(value.toBool()); });
    windowLockedSetting->init(QStringLiteral("WindowLocked"), false, Setting::UserOption, Setting::NotSensitive,
                              frame.getSettingsGroup());

    canvasLockedOwner = std::make_unique<Setting>();
    canvasLockedSetting = canvasLockedOwner.get();
    connect(canvasLockedSetting, &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { applyCanvasLocked(value.toBool()); });
    canvasLockedSetting->init(QStringLiteral("CanvasLocked"), false, Setting::UserOption, Setting::NotSensitive,
                              frame.getSettingsGroup());

    updateSceneLockState();
}
