// Window modes and locks: click-through, overlay, the window and canvas locks
// and the application's opacity.

#include "mainwindow.h"

#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/toasthandler.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"
#include "framework/core/platformutils.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/colorpreset.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/widgets/popuplabel.h"
#include "framework/widgets/richtextlabel.h"

namespace {

const QString OverlayStyle = QStringLiteral(
    "GraphicsView { qproperty-canvasColor: transparent; } MainFrame {background-color: transparent; border: none;}");

QString shortcutOf(Action* action)
{
    return action ? action->getShortcutString() : QString();
}

} // namespace

void MainWindow::quietFrameCall(const std::function<void()>& call)
{
    // A mode change says what it did itself; the frame's notices about the
    // stacking or the maximised state it uses on the way would cover that.
    const bool enabled = frame.getPopupLabelEnabled();
    frame.setPopupLabelEnabled(false);
    call();
    frame.setPopupLabelEnabled(enabled);
}

void MainWindow::rememberWindowMode(int mode)
{
    if (lastWindowMode)
        lastWindowMode->set(mode);
}

void MainWindow::setMouseTransparent(bool transparent, bool force)
{
    if (transparent && !PlatformUtils::hasWindowFeature(PlatformUtils::WindowFeature::MouseTransparency)) {
        // A Wayland compositor keeps sending clicks to the window whatever it
        // asks; the mode would be on in name only.
        if (mouseTransparentAction)
            mouseTransparentAction->setChecked(mouseTransparent);
        frame.showPopupLabel(QStringLiteral("Transparent to mouse"),
                             tr("Transparent to mouse is not available in a Wayland session"),
                             shortcutOf(mouseTransparentAction), QStringLiteral(":/icons/ignore_off.svg"), 4000);
        return;
    }
    if (transparent && !force) {
        const bool endsOnActivation =
            !disableMouseTransparencyOnActivate || disableMouseTransparencyOnActivate->get<bool>();
        const QString howToLeave =
            endsOnActivation
                ? tr("Disable this mode by giving the Mirabo window focus.")
                : tr("The only way to disable this mode will be through the menu bar or the keyboard shortcut (%0).")
                      .replace(QLatin1String("%0"), shortcutOf(mouseTransparentAction).toHtmlEscaped());
        QString text = tr("Are you sure you want Mirabo to ignore mouse events?") + QStringLiteral("<br><br>%0");
        text.replace(QLatin1String("%0"), howToLeave);
        ConfirmDialog dialog(this, TrString(QStringLiteral("MainWindow"), QStringLiteral("Transparent to mouse")));
        if (dialog.exec(text, hideTransparentToMouseWarning.get(), QDialog::Accepted) != QDialog::Accepted) {
            if (mouseTransparentAction)
                mouseTransparentAction->setChecked(mouseTransparent);
            return;
        }
    }

    const bool overlayed = overlayedState && overlayedState->compare(true);
    if (transparent) {
        rememberWindowMode(overlayed ? MouseTransparentOverlay : MouseTransparent);
        // Entering again must not take the stacking that click-through
        // imposed for the one to come back to.
        if (!mouseTransparent) {
            Action* onTop = frame.alwaysOnTopAction();
            alwaysOnTopBeforeTransparent = onTop ? onTop->isChecked() : frame.isAlwaysOnTop();
        }
        quietFrameCall([this] { frame.setAlwaysOnTop(true); });
        PlatformUtils::setTransparentToMouse(this, true);
    } else {
        rememberWindowMode(overlayed ? Overlay : Normal);
        quietFrameCall([this] { frame.setAlwaysOnTop(alwaysOnTopBeforeTransparent); });
        PlatformUtils::setTransparentToMouse(this, false);
    }

    mouseTransparent = transparent;
    frame.showPopupLabel(QStringLiteral("Transparent to mouse"),
                         transparent ? tr("Transparent to mouse enabled") : tr("Transparent to mouse disabled"),
                         shortcutOf(mouseTransparentAction),
                         transparent ? QStringLiteral(":/icons/ignore_on.svg") : QStringLiteral(":/icons/ignore_off.svg"),
                         2000);
    if (mouseTransparentAction)
        mouseTransparentAction->setChecked(mouseTransparent);
}

void MainWindow::toggleMouseTransparent()
{
    setMouseTransparent(!(mouseTransparentAction && mouseTransparentAction->isChecked()), false);
}

void MainWindow::setOverlay(bool overlay, bool force)
{
    const bool overlayed = overlayedState && overlayedState->compare(true);
    bool enter = false;
    if (overlay && force) {
        enter = true;
    } else if (overlay) {
        QString text = tr("Are you sure you want to enable Overlay mode?") + QStringLiteral("<br><br>%0<br><br>")
                       + tr("To add images in Overlay Mode either drag drop onto existing images or use the open "
                            "images action (%1)");
        text.replace(QLatin1String("%0"),
                     tr("Disable this mode through the menu bar or the keyboard shortcut (%0)."));
        text.replace(QLatin1String("%0"), shortcutOf(overlayAction).toHtmlEscaped());
        text.replace(QLatin1String("%1"), shortcutOf(loadImagesAction).toHtmlEscaped());
        ConfirmDialog dialog(this, TrString(QStringLiteral("MainWindow"), QStringLiteral("Overlay mode")));
        enter = dialog.exec(text, hideOverlayModeWarning.get(), QDialog::Accepted) == QDialog::Accepted;
    }

    if (enter && !isVisible()) {
        // The window's size and the visible scene are only known once it is
        // shown; showing it enters the mode.
        overlayOnShow = true;
        return;
    }

    if (enter && !overlayed) {
        rememberWindowMode(mouseTransparent ? MouseTransparentOverlay : Overlay);
        if (ColorCustomizer* colors = frame.getColorCustomizer())
            overlayStyleId = colors->addStyleBase(OverlayStyle);
        overlayedState->setState(true);

        maximizedBeforeOverlay = frame.isMaximized();
        windowLockedBeforeOverlay = frame.lockedState() && frame.lockedState()->compare(true);
        sceneRectBeforeOverlay = view->mapToSceneF(QRectF(0, 0, view->width(), view->height()));

        quietFrameCall([this] { frame.setMaximized(true, true); });
        frame.lockFrame(true);
        view->setNavigationEnabled(false);

        overlayFitTarget = graphicsItemsBounds(scene->selectedItemsOrAll());
        overlayFitWidens = true;
        fitOverlayView();
        overlayFitDeadline.setRemainingTime(1000);

        if (frame.popupLabel)
            frame.popupLabel->pause(true);
        overlayOnShow = false;
    } else if (!overlay) {
        overlayOnShow = false;
        // Outside overlay mode there is nothing to restore: the states kept
        // at its start would un-maximise and unlock the window.
        if (overlayed) {
            clearMask();
            if (frame.popupLabel)
                frame.popupLabel->pause(false);
            if (!force)
                rememberWindowMode(mouseTransparent ? MouseTransparent : Normal);
            if (ColorCustomizer* colors = frame.getColorCustomizer())
                colors->removeStyleBase(overlayStyleId);
            overlayStyleId = -1;
            overlayedState->setState(false);

            quietFrameCall([this] { frame.setMaximized(maximizedBeforeOverlay, false); });
            frame.lockFrame(windowLockedBeforeOverlay);
            view->setNavigationEnabled(true);
            overlayFitTarget = sceneRectBeforeOverlay;
            overlayFitWidens = false;
            fitOverlayView();
            overlayFitDeadline.setRemainingTime(1000);

            frame.showPopupLabel(QStringLiteral("Overlay mode"), tr("Overlay mode disabled"),
                                 shortcutOf(overlayAction), QStringLiteral(":/icons/overlay_off.svg"), 2000);
        }
    }

    // Common end; a declined question unchecks the action again.
    const bool nowOverlayed = overlayedState && overlayedState->compare(true);
    if (titleBarHandler)
        titleBarHandler->setEnabled(!nowOverlayed);
    if (overlayAction)
        overlayAction->setChecked(nowOverlayed);
    if (enter && nowOverlayed) {
        // Cut the window to the images once the fitted view has painted.
        viewUpdateStarted();
        viewUpdateFinished();
    }
}

void MainWindow::fitOverlayView()
{
    QRectF target = overlayFitTarget;
    // Nothing to show: the view stays where it is.
    if (target.isNull())
        return;
    if (overlayFitWidens) {
        // The images keep their size on screen unless they do not fit: a
        // selection smaller than the visible area is only centred.
        const QRectF visible = view->mapToSceneF(QRectF(0, 0, view->width(), view->height()));
        if (target.width() < visible.width()) {
            const double margin = (visible.width() - target.width()) / 2;
            target.adjust(-margin, 0, margin, 0);
        }
        if (target.height() < visible.height()) {
            const double margin = (visible.height() - target.height()) / 2;
            target.adjust(0, -margin, 0, margin);
        }
    }
    view->fitInView(target, Qt::KeepAspectRatio);
}

void MainWindow::toggleOverlay()
{
    setOverlay(!(overlayAction && overlayAction->isChecked()), false);
}

void MainWindow::setWindowMode(MainWindow::WindowMode mode)
{
    int value = mode;
    if (value == LastMode) {
        bool ok = false;
        value = lastWindowMode ? lastWindowMode->get().toInt(&ok) : 0;
        if (!ok)
            value = Normal;
    }
    switch (value) {
    case MouseTransparentOverlay:
        setMouseTransparent(true, true);
        setOverlay(true, true);
        break;
    case Overlay:
        setOverlay(true, true);
        break;
    case MouseTransparent:
        setMouseTransparent(true, true);
        break;
    default:
        break;
    }
}

void MainWindow::setWindowLocked(bool locked)
{
    const bool maximized = frame.getMaximizedState() && frame.getMaximizedState()->compare(true);
    if (!maximized || !lockWhileMaximized || !lockWhileMaximized->get<bool>()) {
        if (windowLockedSetting)
            windowLockedSetting->set(locked);
    }
    // The setting's handler keeps the tick in step with the frame; when the
    // setting did not change (refused, or already at the value), the tick
    // the trigger gave is put right here.
    if (lockWindowAction)
        lockWindowAction->setChecked(frame.lockedState() && frame.lockedState()->compare(true));
}

void MainWindow::setCanvasLocked(bool locked)
{
    // The setting's handler applies the lock and keeps the action checked.
    if (canvasLockedSetting)
        canvasLockedSetting->set(locked);
    else if (lockCanvasAction)
        lockCanvasAction->setChecked(false);
}

void MainWindow::applyWindowLocked(bool locked)
{
    ActionState* lockedState = frame.lockedState();
    if (lockedState && !lockedState->compare(locked)) {
        frame.lockFrame(locked);
        frame.showPopupLabel(QStringLiteral("Window"), locked ? tr("Window locked") : tr("Window unlocked"),
                             shortcutOf(lockWindowAction),
                             locked ? QStringLiteral(":/ov/icons/lock.svg") : QStringLiteral(":/ov/icons/unlock.svg"),
                             2000);
    }
    if (lockWindowAction)
        lockWindowAction->setChecked(lockedState && lockedState->compare(true));
}

void MainWindow::applyCanvasLocked(bool locked)
{
    // Shown on every change, even while a load keeps the canvas locked.
    frame.showPopupLabel(QStringLiteral("Canvas"), locked ? tr("Canvas locked") : tr("Canvas unlocked"),
                         shortcutOf(lockCanvasAction),
                         locked ? QStringLiteral(":/ov/icons/lock.svg") : QStringLiteral(":/ov/icons/unlock.svg"), 2000);
    updateSceneLockState();
    if (lockCanvasAction)
        lockCanvasAction->setChecked(locked);
}

void MainWindow::increaseMasterOpacity()
{
    stepMasterOpacity(2);
}

void MainWindow::decreaseMasterOpacity()
{
    stepMasterOpacity(-2);
}

void MainWindow::stepMasterOpacity(int percent)
{
    ColorCustomizer* colors = frame.getColorCustomizer();
    if (!colors)
        return;
    if (!PlatformUtils::hasWindowFeature(PlatformUtils::WindowFeature::WindowOpacity)) {
        frame.showPopupLabel(QStringLiteral("Opacity"),
                             tr("Window opacity is not available in a Wayland session"), QString(),
                             QString(), 4000);
        return;
    }
    // The opacity is kept as a float: 0.29 reads back as 28.99…%, and
    // truncating that would step by 1 or 3 and never come back.
    const int current = qRound(colors->currentMasterOpacity() * 100.0);
    colors->setMasterOpacity(current + percent);
}

void MainWindow::applyColorPreset(int index)
{
    ColorCustomizer* colors = frame.getColorCustomizer();
    ColorPreset* preset = colors ? colors->getPreset(index) : nullptr;
    if (!preset)
        return;
    if (preset->isEmpty()) {
        // The key did something the user can see, even if only this.
        auto* message = new RichTextLabel(
            tr("The preset \"%0\" is empty; the colors stay as they are. Fill it with \"Save current to preset\" "
               "in the Appearance settings.")
                .replace(QLatin1String("%0"), preset->getName().tr().toHtmlEscaped()));
        message->setWordWrap(true);
        ToastHandler::ToastOptions options;
        options.id = QStringLiteral("emptyPreset");
        toastHandler->queueToast(message, options);
        return;
    }
    colors->applyPreset(preset);
}
