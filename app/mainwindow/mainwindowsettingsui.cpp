// The settings window's content: five pages of the application's options,
// the appearance page with two more rows, the key binder, the System tab's
// update and log rows, one action per tab, and the footer that restores,
// imports and exports settings. Also the signals that make the overlay
// panels re-place themselves and the texts the window sets on a language
// change.

#include "mainwindow.h"

#include "app/mainwindow/overlaylayouthandler.h"
#include "app/scene/graphicsscene.h"
#include "app/services/updateicon.h"
#include "app/settings/settingsfooterwidget.h"
#include "app/settings/settingspagebuilder.h"
#include "app/startup/applicationutils.h"
#include "app/startup/logdialog.h"
#include "app/startup/platformhandler.h"
#include "app/startup/toasthandler.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/translator.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/spinbox.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

namespace mainwindowerrors {
extern const Error::Code settingsimporterr;
} // namespace mainwindowerrors

using Pages = SettingsPageBuilder;

void MainWindow::createSettingsUi()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    ActionHandler* actions = ActionHandler::instance;
    if (!settingsWindow || !actions)
        return;

    SettingsPageBuilder pages(*settingsWindow, *actions, this);
    const auto addSettingsTab = [&pages](CustomizeWindowTab* tab, const TrString& name, const QString& iconPath) {
        pages.addTab(tab, name, iconPath);
    };
    const auto addSettingsPage = [this, &pages](const char* name, const char* iconPath) {
        CustomizeSettings* page = pages.addPage(name, iconPath);
        settingsPages.insert(QString::fromUtf8(name), page);
        return page;
    };
    const bool devBuild = isDevBuild();
    const bool tablet = isTabletMode();

    // Performance.
    CustomizeSettings* performance = addSettingsPage("Performance", ":/icons/gauge.svg");
    CheckBox* downscale = performance->addCheckBox(autoDownscale.get());
    performance->addSpinBox(autoDownscaleMaxWidth.get(), Pages::childOf(downscale));
    performance->addSpinBox(autoDownscaleMaxHeight.get(), Pages::childOf(downscale));
    performance->addSpinBox(redos.get());
    performance->addComboBox(performanceMode.get());
    if (devBuild)
        performance->addCheckBox(compressStreamedImages.get());
    {
        CustomizeSettings::SettingsOptions options;
        options.confirmationText =
            Pages::settingText("Temporary directory changes will only take effect after restarting Mirabo.");
        performance->addFileBrowser(
            temporaryDirectory.get(), [this](const QString& current) { return chooseTemporaryDirectory(current); },
            options);
    }

    // Appearance: the colour customizer's page, with the title bar and the
    // window border near its top.
    if (ColorCustomizer* appearance = frame.getColorCustomizer()) {
        addSettingsTab(appearance, Pages::settingText("Appearance"), QStringLiteral(":/icons/palette.svg"));
        CustomizeSettings::SettingsOptions options;
        options.insertIndex = 1;
        appearance->addComboBox(titleBarHandler->visibilitySetting(), options);
        options.insertIndex = 2;
        appearance->addCheckBox(mainWindowBorder.get(), options);
        settingsPages.insert(QStringLiteral("Appearance"), appearance);
    }

    // Saving and loading.
    CustomizeSettings* saving = addSettingsPage("Saving and loading", ":/icons/saveload.svg");
    saving->addCheckBox(embedLocalFiles.get());
    CheckBox* periodic = saving->addCheckBox(periodicSave.get());
    saving->addSpinBox(periodicSaveInterval.get(), Pages::childOf(periodic));
    saving->addComboBox(unsavedSceneBehavior.get());
    saving->addCheckBox(autoLoad.get());
    if (numOfRecentFilesSetting) {
        // The list is rebuilt once the user leaves the field, not per step.
        SpinBox* recent = saving->addSpinBox(numOfRecentFilesSetting.get());
        connect(recent, &SpinBox::editingFinished, this, &MainWindow::updateNumOfRecentLoadedFiles);
    }

    // Window.
    CustomizeSettings* window = addSettingsPage("Window", ":/icons/window.svg");
    window->addComboBox(defaultWindowMode.get());
    window->addComboBox(wheelFunctionality.get());
    Pages::indent(window->addCheckBox(invertWheel.get()));
    Pages::indent(window->addCheckBox(trackpadGestures.get()));
    window->addCheckBox(scaleOnResize.get());
    window->addCheckBox(popupLabelEnabled.get());
    window->addCheckBox(dropFocus.get());
    window->addCheckBox(lockWhileMaximized.get());
    window->addCheckBox(maximizedAboveTaskbar.get());
    window->addCheckBox(disableMouseTransparencyOnActivate.get());
    window->addSpinBox(resizeBorder.get());
    window->addSpinBox(moveThreshold.get());
    if (!tablet)
        window->addComboBox(sceneStatusIconPlacement.get());

    // Images.
    CustomizeSettings* images = addSettingsPage("Images", ":/icons/images.svg");
    CheckBox* gizmo = images->addCheckBox(transformGizmo.get());
    images->addComboBox(transformGizmoDisplayMode.get(), Pages::childOf(gizmo));
    images->addSpinBox(transformGizmoHandleSize.get(), Pages::childOf(gizmo));
    images->addCheckBox(transformGizmoFadeWhenInactive.get(), Pages::childOf(gizmo));
    if (tablet && transformGizmoRotationMode)
        images->addComboBox(transformGizmoRotationMode.get(), Pages::childOf(gizmo));
    if (tablet && devBuild && pinchDeadzoneSize) {
        images->addSpinBox(transformGizmoLollipopHandleSize.get(), Pages::childOf(gizmo));
        images->addSpinBox(transformGizmoLollipopLength.get(), Pages::childOf(gizmo));
        // Only groups the two pinch rows; stored nowhere.
        CheckBox* tweaks = images->addCheckBox(TrString(QString(), QStringLiteral("Tablet Mode Dev Tweaks")),
                                               TrString(), false, Pages::childOf(gizmo));
        images->addSpinBox(pinchDeadzoneSize.get(), Pages::childOf(tweaks));
        images->addSpinBox(pinchDeadzoneResetDelay.get(), Pages::childOf(tweaks));
    }
    images->addComboBox(drawImageBorders.get());
    images->addSpinBox(alignmentPadding.get());
    images->addCheckBox(activateSelectedImages.get());
    CheckBox* selectNewRow = images->addCheckBox(selectNew.get());
    images->addComboBox(selectNewPackMethod.get(), Pages::childOf(selectNewRow));
    images->addCheckBox(selectTextOnEditingStart.get());
    images->addCheckBox(doubleClickImageFocus.get());
    images->addSpinBox(slideshowInterval.get());
    images->addComboBox(slideshowStepMode.get());
    images->addComboBox(slideshowFadeMode.get());
    images->addComboBox(defaultImageSampling.get());

    // Keyboard shortcuts: the key binder was made before the actions, so
    // that it takes in every one of them.
    if (keyBinder)
        addSettingsTab(keyBinder, Pages::settingText("Keyboard shortcuts"), QStringLiteral(":/icons/keyboard.svg"));

    // System.
    CustomizeSettings* system = addSettingsPage("System", ":/icons/update.svg");
    QFrame* updateFrame = Pages::buttonRowFrame(system, 10);
    updateIcon = new UpdateIcon(updateFrame, *frame.getToolTipHandler());
    updateFrame->layout()->addWidget(updateIcon);
    updateFrame->layout()->setAlignment(updateIcon, Qt::AlignCenter);
    updateCheckButton = new QPushButton(tr("Check now"), updateFrame);
    updateCheckButton->setObjectName(QStringLiteral("systemButton"));
    updateFrame->layout()->addWidget(updateCheckButton);
    system->addCustomRowWidget(updateFrame, Pages::settingText("Updates"), TrString(), QString());
    CheckBox* onStartup = system->addCheckBox(checkForUpdates.get());
    Pages::indent(onStartup);
    system->addCheckBox(checkForBeta.get(), Pages::childOf(onStartup));
    system->addLineEdit(updateUrl.get());
    {
        CustomizeSettings::SettingsOptions options;
        options.hideDefault = true;
        system->addCheckBox(allowAnalytics.get(), options);
    }
    QFrame* logFrame = Pages::buttonRowFrame(nullptr, -1);
    viewLogButton = new QPushButton(tr("View log"), logFrame);
    viewLogButton->setObjectName(QStringLiteral("systemButton"));
    logFrame->layout()->addWidget(viewLogButton);
    connect(viewLogButton, &QPushButton::clicked, this, &MainWindow::showLogDialog);
    system->addCustomRowWidget(logFrame, Pages::settingText("Logging"), TrString(), QString());

    settingsWindow->setActiveTab(0);

    settingsFooter = pages.addFooter(*SettingsHandler::instance, *platformHandler, frame.getSettingsGroup());
    // The recent-files count is applied when its field is left; a restore or
    // an import changes it without the field.
    connect(settingsFooter, &SettingsFooterWidget::settingsReplaced, this, &MainWindow::updateNumOfRecentLoadedFiles);
    connect(settingsFooter, &SettingsFooterWidget::importFailed, this, [this](const QString& reason) {
        toastHandler->queueToast(Error(mainwindowerrors::settingsimporterr, {reason}));
    });

    // Its own size hint follows the first page and cuts the key binder's
    // action names short: wide enough for them, within the screen.
    QSize size = settingsWindow->sizeHint().expandedTo(QSize(960, 640));
    if (QScreen* screen = settingsWindow->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    settingsWindow->resize(size);

    // A check's outcome is stale in another language; the buttons and the
    // relink hint take the new one.
    new Translator(this, [this] {
        if (updateCheckButton)
            updateCheckButton->setText(tr("Check now"));
        if (updateIcon)
            updateIcon->setStatus(UpdateIcon::NoStatus);
        if (viewLogButton)
            viewLogButton->setText(tr("View log"));
        updateRelinkHint();
    });
}

QString MainWindow::chooseTemporaryDirectory(const QString& current)
{
    const QList<QString> chosen =
        platformHandler->browse(QFileDialog::Directory, tr("Select location for temporary directory"),
                                QFileDialog::AcceptOpen, {}, QString(), current);
    return chosen.isEmpty() ? QString() : chosen.first();
}

void MainWindow::showLogDialog()
{
    if (!logDialog)
        logDialog = new LogDialog(this, loggingHandler, *platformHandler);
    logDialog->show();
}

void MainWindow::showTitleBarSettings()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    if (!settingsWindow)
        return;
    // The search is cleared by the show, so the filter comes after it. The
    // translated word matches the translated labels.
    frame.showCustomize();
    settingsWindow->setFilter(QCoreApplication::translate("Setting", "Title bar"));
}

void MainWindow::connectOverlayRelayout()
{
    const auto relayout = [this] { emit overlayLayoutHandler->availableRectChanged(); };
    connect(titleBarHandler->visibilitySetting(), &Setting::changed, overlayLayoutHandler, relayout);
    connect(slideshowControls, &SlideshowControls::started, overlayLayoutHandler, relayout);
    connect(slideshowControls, &SlideshowControls::closeRequested, overlayLayoutHandler, relayout);
    if (ActionState* drawing = view->drawState())
        connect(drawing, &ActionState::stateChanged, overlayLayoutHandler, relayout);
}
