// The settings window's content: five pages of the application's options,
// the appearance page with two more rows, the key binder, the System tab's
// update and log rows, one action per tab, and the footer that restores,
// imports and exports settings. Also the signals that make the overlay
// panels re-place themselves and the texts the window sets on a language
// change.

#include "mainwindow.h"

#include "app/mainwindow/overlaylayouthandler.h"
#include "app/settings/settingsfooterwidget.h"
#include "app/scene/graphicsscene.h"
#include "app/services/updateicon.h"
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

namespace {

TrString settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

CustomizeSettings::SettingsOptions childOf(CheckBox* parent)
{
    CustomizeSettings::SettingsOptions options;
    options.parent = parent;
    return options;
}

// A row of its own group that lines up with the child rows above it.
void indent(CheckBox* row)
{
    if (row && row->parentWidget() && row->parentWidget()->layout())
        row->parentWidget()->layout()->setContentsMargins(15, 0, 0, 0);
}

// The System tab's rows of buttons sit at the right edge.
QFrame* buttonRowFrame(QWidget* parent, int spacing)
{
    auto* frame = new QFrame(parent);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        layout->setSpacing(spacing);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    return frame;
}

} // namespace

void MainWindow::createSettingsUi()
{
    CustomizeWindow* settingsWindow = frame.getCustomizeWindow();
    ActionHandler* actions = ActionHandler::instance;
    if (!settingsWindow || !actions)
        return;

    const auto addSettingsTab = [this, settingsWindow, actions](CustomizeWindowTab* tab, const TrString& name,
                                                                 const QString& iconPath) {
        settingsWindow->addTab(tab, name, iconPath, -1);
        Action* action = actions->createAction(
            name.sourceText() + QStringLiteral(" Settings"),
            TrString(QStringLiteral("Action"), QStringLiteral("%0 settings"), {name}), TrString(), this,
            ActionBinding(QKeySequence(), ActionBinding::ApplicationShortcut, ActionBinding::Trigger), {},
            Action::UserAction | Action::AllowSystemGlobal);
        connect(action, &QAction::triggered, this, [this, settingsWindow, tab] {
            settingsWindow->setActiveTab(dynamic_cast<QWidget*>(tab));
            settingsWindow->show();
        });
        action->setDescription(
            TrString(QStringLiteral("Action"), QStringLiteral("Open the %0 tab in the settings menu."), {name}));
    };
    const auto addSettingsPage = [this, &addSettingsTab](const char* name, const char* iconPath) {
        auto* page = new CustomizeSettings(nullptr, CustomizeSettings::StretchAtEnd | CustomizeSettings::Scrollable);
        addSettingsTab(page, settingText(name), QString::fromUtf8(iconPath));
        settingsPages.insert(QString::fromUtf8(name), page);
        return page;
    };
    const bool devBuild = isDevBuild();
    const bool tablet = isTabletMode();

    // Performance.
    CustomizeSettings* performance = addSettingsPage("Performance", ":/icons/gauge.svg");
    CheckBox* downscale = performance->addCheckBox(autoDownscale.get());
    performance->addSpinBox(autoDownscaleMaxWidth.get(), childOf(downscale));
    performance->addSpinBox(autoDownscaleMaxHeight.get(), childOf(downscale));
    performance->addSpinBox(redos.get());
    performance->addComboBox(performanceMode.get());
    if (devBuild)
        performance->addCheckBox(compressStreamedImages.get());
    {
        CustomizeSettings::SettingsOptions options;
        options.confirmationText =
            settingText("Temporary directory changes will only take effect after restarting Mirabo.");
        performance->addFileBrowser(
            temporaryDirectory.get(), [this](const QString& current) { return chooseTemporaryDirectory(current); },
            options);
    }

    // Appearance: the colour customizer's page, with the title bar and the
    // window border near its top.
    if (ColorCustomizer* appearance = frame.getColorCustomizer()) {
        addSettingsTab(appearance, settingText("Appearance"), QStringLiteral(":/icons/palette.svg"));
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
    saving->addSpinBox(periodicSaveInterval.get(), childOf(periodic));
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
    indent(window->addCheckBox(invertWheel.get()));
    indent(window->addCheckBox(trackpadGestures.get()));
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
    images->addComboBox(transformGizmoDisplayMode.get(), childOf(gizmo));
    images->addSpinBox(transformGizmoHandleSize.get(), childOf(gizmo));
    images->addCheckBox(transformGizmoFadeWhenInactive.get(), childOf(gizmo));
    if (tablet && transformGizmoRotationMode)
        images->addComboBox(transformGizmoRotationMode.get(), childOf(gizmo));
    if (tablet && devBuild && pinchDeadzoneSize) {
        images->addSpinBox(transformGizmoLollipopHandleSize.get(), childOf(gizmo));
        images->addSpinBox(transformGizmoLollipopLength.get(), childOf(gizmo));
        // Only groups the two pinch rows; stored nowhere.
        CheckBox* tweaks = images->addCheckBox(TrString(QString(), QStringLiteral("Tablet Mode Dev Tweaks")),
                                               TrString(), false, childOf(gizmo));
        images->addSpinBox(pinchDeadzoneSize.get(), childOf(tweaks));
        images->addSpinBox(pinchDeadzoneResetDelay.get(), childOf(tweaks));
    }
    images->addComboBox(drawImageBorders.get());
    images->addSpinBox(alignmentPadding.get());
    images->addCheckBox(activateSelectedImages.get());
    CheckBox* selectNewRow = images->addCheckBox(selectNew.get());
    images->addComboBox(selectNewPackMethod.get(), childOf(selectNewRow));
    images->addCheckBox(selectTextOnEditingStart.get());
    images->addCheckBox(doubleClickImageFocus.get());
    images->addSpinBox(slideshowInterval.get());
    images->addComboBox(slideshowStepMode.get());
    images->addComboBox(slideshowFadeMode.get());
    images->addComboBox(defaultImageSampling.get());

    // Keyboard shortcuts: the key binder was made before the actions, so
    // that it takes in every one of them.
    if (keyBinder)
        addSettingsTab(keyBinder, settingText("Keyboard shortcuts"), QStringLiteral(":/icons/keyboard.svg"));

    // System.
    CustomizeSettings* system = addSettingsPage("System", ":/icons/update.svg");
    QFrame* updateFrame = buttonRowFrame(system, 10);
    updateIcon = new UpdateIcon(updateFrame, *frame.getToolTipHandler());
    updateFrame->layout()->addWidget(updateIcon);
    updateFrame->layout()->setAlignment(updateIcon, Qt::AlignCenter);
    updateCheckButton = new QPushButton(tr("Check now"), updateFrame);
    updateCheckButton->setObjectName(QStringLiteral("systemButton"));
    updateFrame->layout()->addWidget(updateCheckButton);
    system->addCustomRowWidget(updateFrame, settingText("Updates"), TrString(), QString());
    CheckBox* onStartup = system->addCheckBox(checkForUpdates.get());
    indent(onStartup);
    system->addCheckBox(checkForBeta.get(), childOf(onStartup));
    system->addLineEdit(updateUrl.get());
    {
        CustomizeSettings::SettingsOptions options;
        options.hideDefault = true;
        system->addCheckBox(allowAnalytics.get(), options);
    }
    QFrame* logFrame = buttonRowFrame(nullptr, -1);
    viewLogButton = new QPushButton(tr("View log"), logFrame);
    viewLogButton->setObjectName(QStringLiteral("systemButton"));
    logFrame->layout()->addWidget(viewLogButton);
    connect(viewLogButton, &QPushButton::clicked, this, &MainWindow::showLogDialog);
    system->addCustomRowWidget(logFrame, settingText("Logging"), TrString(), QString());

    settingsWindow->setActiveTab(0);

    settingsFooter = new SettingsFooterWidget(
        *SettingsHandler::instance, *platformHandler,
        {{frame.getSettingsGroup(), settingText("Preferences"),
          settingText("Restores all settings available in the settings dialog to default."), Setting::UserOption,
          true},
         {frame.getSettingsGroup(), settingText("Warning dialogs"),
          settingText("This will reset all 'don't show again' and 'remember my choice' checkboxes in warning "
                      "dialogs."),
          Setting::DialogChoice, false},
         {QStringLiteral("Appearance"), settingText("Appearance"),
          settingText("Restores the default color theme and window appearance settings."), Setting::UserOption,
          false},
         {QStringLiteral("Key_Bindings"), settingText("Keyboard shortcuts"),
          settingText("Restores the default keyboard shortcuts."), Setting::UserOption, false}},
        settingsWindow);
    settingsWindow->setTabBarBottomWidget(settingsFooter);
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
