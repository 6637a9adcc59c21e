// The settings window's content, registered at start and built on first use;
// the search for the title bar's rows; the signals that make the overlay
// panels re-place themselves.

#include "mainwindow.h"

#include "app/mainwindow/overlaylayouthandler.h"
#include "app/settings/settingswindowcontent.h"
#include "app/startup/toasthandler.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/customizewindow.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/titlebarhandler.h"

#include <QCoreApplication>
#include <QPointer>

namespace mainwindowerrors {
// A const object at namespace scope has internal linkage unless declared extern, so both codes are
// declared that way here; name and namespace must match the definitions or the link fails.
extern const Error::Code settingsimporterr;
extern const Error::Code settingsexporterr;
} // namespace mainwindowerrors

// Hands the window's settings (rows) and its helper objects (services) to one
// SettingsWindowContent, then wires its signals back to the window. Call it once, after setupUi()
// has made titleBarHandler, which is dereferenced without a check, and keyBinder, which is handed
// over as it stands. A second call would build and connect another content object.
void MainWindow::createSettingsUi()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    ActionHandler* actions = ActionHandler::instance;
    // Leaving here creates no content, so getSettingsPages() keeps answering with its empty map as
    // long as settingsContent is null.
    if (!settingsWindow || !actions)
        return;

    SettingsWindowContent::Rows rows;
    rows.autoDownscale = autoDownscale.get();
    rows.autoDownscaleMaxWidth = autoDownscaleMaxWidth.get();
    rows.autoDownscaleMaxHeight = autoDownscaleMaxHeight.get();
    rows.redos = redos.get();
    rows.performanceMode = performanceMode.get();
    rows.compressStreamedImages = compressStreamedImages.get();
    rows.temporaryDirectory = temporaryDirectory.get();
    // This setting comes from the title bar handler, not from a member of the window;
    // connectOverlayRelayout() listens to the same one.
    rows.titleBarVisibility = titleBarHandler->visibilitySetting();
    rows.mainWindowBorder = mainWindowBorder.get();
    rows.embedLocalFiles = embedLocalFiles.get();
    rows.periodicSave = periodicSave.get();
    rows.periodicSaveInterval = periodicSaveInterval.get();
    rows.unsavedSceneBehavior = unsavedSceneBehavior.get();
    rows.autoLoad = autoLoad.get();
    rows.numOfRecentFiles = numOfRecentFilesSetting.get();
    rows.defaultWindowMode = defaultWindowMode.get();
    rows.wheelFunctionality = wheelFunctionality.get();
    rows.invertWheel = invertWheel.get();
    rows.trackpadGestures = trackpadGestures.get();
    rows.scaleOnResize = scaleOnResize.get();
    rows.popupLabelEnabled = popupLabelEnabled.get();
    rows.dropFocus = dropFocus.get();
    rows.lockWhileMaximized = lockWhileMaximized.get();
    rows.maximizedAboveTaskbar = maximizedAboveTaskbar.get();
    rows.disableMouseTransparencyOnActivate = disableMouseTransparencyOnActivate.get();
    rows.resizeBorder = resizeBorder.get();
    rows.moveThreshold = moveThreshold.get();
    rows.sceneStatusIconPlacement = sceneStatusIconPlacement.get();
    rows.transformGizmo = transformGizmo.get();
    rows.transformGizmoDisplayMode = transformGizmoDisplayMode.get();
    rows.transformGizmoHandleSize = transformGizmoHandleSize.get();
    rows.transformGizmoFadeWhenInactive = transformGizmoFadeWhenInactive.get();
    rows.transformGizmoRotationMode = transformGizmoRotationMode.get();
    rows.transformGizmoLollipopHandleSize = transformGizmoLollipopHandleSize.get();
    rows.transformGizmoLollipopLength = transformGizmoLollipopLength.get();
    rows.pinchDeadzoneSize = pinchDeadzoneSize.get();
    rows.pinchDeadzoneResetDelay = pinchDeadzoneResetDelay.get();
    rows.drawImageBorders = drawImageBorders.get();
    rows.alignmentPadding = alignmentPadding.get();
    rows.activateSelectedImages = activateSelectedImages.get();
    rows.selectNew = selectNew.get();
    rows.selectNewPackMethod = selectNewPackMethod.get();
    rows.selectTextOnEditingStart = selectTextOnEditingStart.get();
    rows.doubleClickImageFocus = doubleClickImageFocus.get();
    rows.slideshowInterval = slideshowInterval.get();
    rows.slideshowStepMode = slideshowStepMode.get();
    rows.slideshowFadeMode = slideshowFadeMode.get();
    rows.defaultImageSampling = defaultImageSampling.get();
    rows.checkForUpdates = checkForUpdates.get();
    rows.checkForBeta = checkForBeta.get();
    rows.updateUrl = updateUrl.get();
    rows.allowAnalytics = allowAnalytics.get();
    rows.statisticsUrl = statisticsUrl.get();

    SettingsWindowContent::Services services;
    services.window = settingsWindow;
    services.actions = actions;
    services.colors = frame.getColorCustomizer();
    services.keyBinder = keyBinder;
    services.settingsHandler = SettingsHandler::instance;
    services.platform = platformHandler;
    services.toolTips = frame.getToolTipHandler();
    // The address of a member, so it is valid only as long as this window's members are.
    services.logging = &loggingHandler;
    services.preferencesGroup = frame.getSettingsGroup();

    // From this assignment on, getSettingsPages() returns the content's own pages.
    settingsContent = new SettingsWindowContent(rows, services, this);
    connect(settingsContent, &SettingsWindowContent::recentFilesCountApplied, this,
            &MainWindow::updateNumOfRecentLoadedFiles);
    // Told where the user is: a toast of this window would sit behind the
    // settings window. The dialog's error is counted and logged, once.
    const QPointer<CustomizeWindow> window(settingsWindow);
    // The lambda is copied into both connections below and so outlives this function. Each copy
    // holds the settings window weakly: if that window is gone by the time an error arrives, the
    // dialog gets a null parent instead of a dangling pointer.
    const auto showRefusal = [window](const Error& error) {
        ErrorDialog dialog(window);
        dialog.exec(error);
    };
    // The reason text becomes the error's single argument: "disk full" gives
    // Error(settingsimporterr, {"disk full"}).
    connect(settingsContent, &SettingsWindowContent::importFailed, this, [showRefusal](const QString& reason) {
        showRefusal(Error(mainwindowerrors::settingsimporterr, {reason}));
    });
    connect(settingsContent, &SettingsWindowContent::exportFailed, this, [showRefusal](const QString& reason) {
        showRefusal(Error(mainwindowerrors::settingsexporterr, {reason}));
    });
    connect(settingsContent, &SettingsWindowContent::retranslated, this, &MainWindow::updateRelinkHint);
}

// Returns a reference, so both branches must name a map that outlives the call. pages() therefore
// has to return a reference too; if it returned by value, the conditional would yield a temporary
// and callers would be left with a dangling reference.
const QMap<QString, CustomizeSettings*>& MainWindow::getSettingsPages() const
{
    // Static, so that the reference stays valid after the return; all calls without content share
    // this one empty map.
    static const QMap<QString, CustomizeSettings*> none;
    return settingsContent ? settingsContent->pages() : none;
}

void MainWindow::showTitleBarSettings()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    if (!settingsWindow)
        return;
    // The search is cleared by the show, so the filter comes after it. The
    // translated word matches the translated labels.
    frame.showCustomize();
    // Looked up on each call, so a language changed at run time is followed; with no translation
    // installed the filter is "Title bar" itself.
    settingsWindow->setFilter(QCoreApplication::translate("Setting", "Title bar"));
}

// Needs the title bar handler, slideshow controls, view and overlay layout handler to exist
// already, since their pointers are used unchecked.
void MainWindow::connectOverlayRelayout()
{
    // Computes no rectangle; it only announces that the available one may differ. Taking no
    // parameters, it fits signals with any arguments. With overlayLayoutHandler as the context
    // object, the connections end when that handler is destroyed.
    const auto relayout = [this] { emit overlayLayoutHandler->availableRectChanged(); };
    connect(titleBarHandler->visibilitySetting(), &Setting::changed, overlayLayoutHandler, relayout);
    // Both the start of a slideshow and the request to close it trigger a new placement.
    connect(slideshowControls, &SlideshowControls::started, overlayLayoutHandler, relayout);
    connect(slideshowControls, &SlideshowControls::closeRequested, overlayLayoutHandler, relayout);
    // The view may have no draw state; the other three connections work without it.
    if (ActionState* drawing = view->drawState())
        connect(drawing, &ActionState::stateChanged, overlayLayoutHandler, relayout);
}
