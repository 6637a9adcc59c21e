/*
 * Fills the settings window on demand and keeps the System tab in step with the update check. The
 * constructor registers the tab actions and hands the window a callback; showTab() and pages() go
 * through ensureBuilt(), which has the window run that callback and so build(). An action knows
 * its tab by index alone, so the constructor's name list and the tabs made in build() must have
 * the same order and the same conditions. The setters for the update check store their value and
 * call applyUpdateState(), which build() also calls, so earlier reports are not lost.
 */
#include "app/settings/settingswindowcontent.h"

#include "app/settings/settingsfooterwidget.h"
#include "app/settings/settingspagebuilder.h"
#include "app/startup/applicationutils.h"
#include "app/startup/logdialog.h"
#include "app/startup/platformhandler.h"
#include "app/startup/updatepolicy.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/translator.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/spinbox.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

using Pages = SettingsPageBuilder;

// The texts were the main window's before the pages moved here; their
// translations are kept under its name.
QString windowText(const char* text)
{
    // Looked up at the time of the call and returned as a plain string, so text set on a widget
    // stays in the old language until retranslate() sets it again.
    return QCoreApplication::translate("MainWindow", text);
}

} // namespace

// Rows and services are copied, but the objects they point to are not. window and actions are
// dereferenced right here, settingsHandler and platform in build(), logging when the log is first
// shown; of the services, only colors and keyBinder are tested for null.
SettingsWindowContent::SettingsWindowContent(const Rows& rows, const Services& services, QWidget* owner)
    : QObject(owner)
    , rows(rows)
    , services(services)
    , owner(owner)
{
    // One action per tab, in tab order; each opens the window on its tab,
    // whose index is the action's.
    QList<TrString> tabNames{Pages::settingText("Performance")};
    // build() tests the same pointer before it adds the tab. With no customizer, "Saving and
    // loading" moves from index 2 to 1 here and there alike.
    if (services.colors)
        tabNames.append(Pages::settingText("Appearance"));
    tabNames.append({Pages::settingText("Saving and loading"), Pages::settingText("Window"),
                     Pages::settingText("Images")});
    if (services.keyBinder)
        tabNames.append(Pages::settingText("Keyboard shortcuts"));
    tabNames.append(Pages::settingText("System"));
    for (int i = 0; i < tabNames.size(); ++i)
        Pages::createTabAction(*services.actions, tabNames.at(i), owner, this, [this, i] { showTab(i); });

    // The window and this go with the same owner, in either order.
    const QPointer<SettingsWindowContent> self(this);
    // A QPointer becomes null when its object is destroyed, so a late call does nothing; a
    // captured this would dangle.
    services.window->setContentBuilder([self] {
        if (self)
            self->build();
    });

    // A check's outcome is stale in another language; the buttons and the
    // owner's hints take the new one.
    new Translator(owner, [self] {
        if (self)
            self->retranslate();
    });
}

SettingsWindowContent::~SettingsWindowContent() = default;

void SettingsWindowContent::ensureBuilt()
{
    services.window->ensureContent();
}

const QMap<QString, CustomizeSettings*>& SettingsWindowContent::pages()
{
    ensureBuilt();
    return pageMap;
}

void SettingsWindowContent::showTab(int index)
{
    ensureBuilt();
    // The list is empty before the build, hence the call above. value() gives null for an index
    // outside the list, where at() would assert.
    services.window->setActiveTab(tabWidgets.value(index));
    services.window->show();
}

void SettingsWindowContent::build()
{
    if (built)
        return;
    // Set before the pages are made, so a call that comes back here during the build returns
    // instead of adding the tabs a second time.
    built = true;

    CustomizeWindow& settingsWindow = *services.window;
    SettingsPageBuilder builder(settingsWindow);
    // Adds the tab and its tabWidgets entry together, which keeps the list's positions equal to
    // the action indexes. Callers pass the same object twice, once as the widget to activate and
    // once as the tab. pageMap is left to them.
    const auto addTab = [this, &builder](QWidget* tab, CustomizeWindowTab* page, const char* name,
                                         const char* iconPath) {
        builder.addTab(page, Pages::settingText(name), QString::fromUtf8(iconPath));
        tabWidgets.append(tab);
    };
    // The map key is the untranslated name, so pages() can be searched with the same string in
    // each language.
    const auto addPage = [this, &builder](const char* name, const char* iconPath) {
        CustomizeSettings* page = builder.addPage(name, iconPath);
        pageMap.insert(QString::fromUtf8(name), page);
        tabWidgets.append(page);
        return page;
    };
    const bool devBuild = isDevBuild();
    const bool tablet = isTabletMode();

    // Performance.
    CustomizeSettings* performance = addPage("Performance", ":/icons/gauge.svg");
    CheckBox* downscale = performance->addCheckBox(rows.autoDownscale);
    performance->addSpinBox(rows.autoDownscaleMaxWidth, Pages::childOf(downscale));
    performance->addSpinBox(rows.autoDownscaleMaxHeight, Pages::childOf(downscale));
    performance->addSpinBox(rows.redos);
    performance->addComboBox(rows.performanceMode);
    if (devBuild)
        performance->addCheckBox(rows.compressStreamedImages);
    {
        CustomizeSettings::SettingsOptions options;
        options.confirmationText =
            Pages::settingText("Temporary directory changes will only take effect after restarting Mirabo.");
        performance->addFileBrowser(
            rows.temporaryDirectory, [this](const QString& current) { return chooseTemporaryDirectory(current); },
            options);
    }

    // Appearance: the colour customizer's page, with the title bar and the
    // window border near its top.
    if (ColorCustomizer* appearance = services.colors) {
        // Its own rows first, so that these two go in between them.
        appearance->ensurePage();
        addTab(appearance, appearance, "Appearance", ":/icons/palette.svg");
        CustomizeSettings::SettingsOptions options;
        // With own rows A, B, C the page then reads A, title bar, border, B, C. The second index
        // counts the row just inserted, so swapping the two calls would put B between them.
        options.insertIndex = 1;
        appearance->addComboBox(rows.titleBarVisibility, options);
        options.insertIndex = 2;
        appearance->addCheckBox(rows.mainWindowBorder, options);
        pageMap.insert(QStringLiteral("Appearance"), appearance);
    }

    // Saving and loading.
    CustomizeSettings* saving = addPage("Saving and loading", ":/icons/saveload.svg");
    saving->addCheckBox(rows.embedLocalFiles);
    CheckBox* periodic = saving->addCheckBox(rows.periodicSave);
    saving->addSpinBox(rows.periodicSaveInterval, Pages::childOf(periodic));
    saving->addComboBox(rows.unsavedSceneBehavior);
    saving->addCheckBox(rows.autoLoad);
    // A null setting has no row, so the test covers the connection as well as the spin box.
    if (rows.numOfRecentFiles) {
        // The list is rebuilt once the user leaves the field, not per step.
        SpinBox* recent = saving->addSpinBox(rows.numOfRecentFiles);
        connect(recent, &SpinBox::editingFinished, this, &SettingsWindowContent::recentFilesCountApplied);
    }

    // Window.
    CustomizeSettings* window = addPage("Window", ":/icons/window.svg");
    window->addComboBox(rows.defaultWindowMode);
    window->addComboBox(rows.wheelFunctionality);
    // The wheel row is a combo box and childOf() takes a check box, so these two cannot be its
    // children; indent() gives them the look alone.
    Pages::indent(window->addCheckBox(rows.invertWheel));
    Pages::indent(window->addCheckBox(rows.trackpadGestures));
    window->addCheckBox(rows.scaleOnResize);
    window->addCheckBox(rows.popupLabelEnabled);
    window->addCheckBox(rows.dropFocus);
    window->addCheckBox(rows.lockWhileMaximized);
    window->addCheckBox(rows.maximizedAboveTaskbar);
    window->addCheckBox(rows.disableMouseTransparencyOnActivate);
    window->addSpinBox(rows.resizeBorder);
    window->addSpinBox(rows.moveThreshold);
    if (!tablet)
        window->addComboBox(rows.sceneStatusIconPlacement);

    // Images.
    CustomizeSettings* images = addPage("Images", ":/icons/images.svg");
    CheckBox* gizmo = images->addCheckBox(rows.transformGizmo);
    images->addComboBox(rows.transformGizmoDisplayMode, Pages::childOf(gizmo));
    images->addSpinBox(rows.transformGizmoHandleSize, Pages::childOf(gizmo));
    images->addCheckBox(rows.transformGizmoFadeWhenInactive, Pages::childOf(gizmo));
    if (tablet && rows.transformGizmoRotationMode)
        images->addComboBox(rows.transformGizmoRotationMode, Pages::childOf(gizmo));
    // One pointer stands for the whole group. The tweaks box below has no setting behind it and
    // would appear even when the pinch settings are null, with nothing under it.
    if (tablet && devBuild && rows.pinchDeadzoneSize) {
        images->addSpinBox(rows.transformGizmoLollipopHandleSize, Pages::childOf(gizmo));
        images->addSpinBox(rows.transformGizmoLollipopLength, Pages::childOf(gizmo));
        // Only groups the two pinch rows; stored nowhere.
        CheckBox* tweaks = images->addCheckBox(TrString(QString(), QStringLiteral("Tablet Mode Dev Tweaks")),
                                               TrString(), false, Pages::childOf(gizmo));
        images->addSpinBox(rows.pinchDeadzoneSize, Pages::childOf(tweaks));
        images->addSpinBox(rows.pinchDeadzoneResetDelay, Pages::childOf(tweaks));
    }
    images->addComboBox(rows.drawImageBorders);
    images->addSpinBox(rows.alignmentPadding);
    images->addCheckBox(rows.activateSelectedImages);
    CheckBox* selectNewRow = images->addCheckBox(rows.selectNew);
    images->addComboBox(rows.selectNewPackMethod, Pages::childOf(selectNewRow));
    images->addCheckBox(rows.selectTextOnEditingStart);
    images->addCheckBox(rows.doubleClickImageFocus);
    images->addSpinBox(rows.slideshowInterval);
    images->addComboBox(rows.slideshowStepMode);
    images->addComboBox(rows.slideshowFadeMode);
    images->addComboBox(rows.defaultImageSampling);

    // Keyboard shortcuts: the key binder was made before the actions, so
    // that it takes in every one of them.
    if (KeyBinder* keyBinder = services.keyBinder) {
        keyBinder->ensureView();
        addTab(keyBinder, keyBinder, "Keyboard shortcuts", ":/icons/keyboard.svg");
    }

    // System.
    CustomizeSettings* system = addPage("System", ":/icons/update.svg");
    QFrame* updateFrame = Pages::buttonRowFrame(system, 10);
    // Without the updater, icon and checkButton stay null, which applyUpdateState() tests for;
    // with it, packageManagerLabel stays null, which retranslate() tests for.
    if (updaterInstallsUpdates()) {
        icon = new UpdateIcon(updateFrame, *services.toolTips);
        updateFrame->layout()->addWidget(icon);
        updateFrame->layout()->setAlignment(icon, Qt::AlignCenter);
        checkButton = new QPushButton(windowText("Check now"), updateFrame);
        checkButton->setObjectName(QStringLiteral("systemButton"));
        updateFrame->layout()->addWidget(checkButton);
        connect(checkButton, &QPushButton::clicked, this, &SettingsWindowContent::updateCheckRequested);
    } else {
        // The package manager brings the updates: the row says so, and the
        // check's own rows would do nothing.
        packageManagerLabel = new QLabel(packageManagerUpdatesText(), updateFrame);
        updateFrame->layout()->addWidget(packageManagerLabel);
    }
    system->addCustomRowWidget(updateFrame, Pages::settingText("Updates"), TrString(), QString());
    if (updaterInstallsUpdates()) {
        CheckBox* onStartup = system->addCheckBox(rows.checkForUpdates);
        Pages::indent(onStartup);
        system->addCheckBox(rows.checkForBeta, Pages::childOf(onStartup));
        system->addLineEdit(rows.updateUrl);
    }
    {
        CustomizeSettings::SettingsOptions options;
        options.hideDefault = true;
        system->addCheckBox(rows.allowAnalytics, options);
    }
    // The consent question names this server: the user must be able to see
    // and change where the statistics go.
    system->addLineEdit(rows.statisticsUrl);
    QFrame* logFrame = Pages::buttonRowFrame(nullptr, -1);
    logButton = new QPushButton(windowText("View log"), logFrame);
    logButton->setObjectName(QStringLiteral("systemButton"));
    logFrame->layout()->addWidget(logButton);
    connect(logButton, &QPushButton::clicked, this, &SettingsWindowContent::showLogDialog);
    system->addCustomRowWidget(logFrame, Pages::settingText("Logging"), TrString(), QString());
    // Must come after the widgets exist. If offerUpdate() ran before the build, the button was
    // made with "Check now" above and turns to "Update" here.
    applyUpdateState();

    settingsWindow.setActiveTab(0);

    footerWidget = builder.addFooter(*services.settingsHandler, *services.platform, services.preferencesGroup);
    // The recent-files count is applied when its field is left; a restore or
    // an import changes it without the field.
    connect(footerWidget, &SettingsFooterWidget::settingsReplaced, this,
            &SettingsWindowContent::recentFilesCountApplied);
    connect(footerWidget, &SettingsFooterWidget::importFailed, this, &SettingsWindowContent::importFailed);
    connect(footerWidget, &SettingsFooterWidget::exportFailed, this, &SettingsWindowContent::exportFailed);

    // Its own size hint follows the first page and cuts the key binder's
    // action names short: wide enough for them, within the screen.
    QSize size = settingsWindow.sizeHint().expandedTo(QSize(960, 640));
    // The screen limit is applied last and wins over the minimum: with 1024 x 600 available, 960 x
    // 640 becomes 922 x 540, as QSize rounds 921.6 up.
    if (QScreen* screen = settingsWindow.screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    settingsWindow.resize(size);
}

void SettingsWindowContent::setUpdateCheckEnabled(bool enabled)
{
    checkEnabled = enabled;
    applyUpdateState();
}

void SettingsWindowContent::setUpdateStatus(UpdateIcon::Status newStatus, const QString& toolTip)
{
    status = newStatus;
    statusToolTip = toolTip;
    // The flag, not the string, records that a tool tip was given, so an empty one is passed to
    // the icon too.
    statusToolTipSet = true;
    applyUpdateState();
}

void SettingsWindowContent::offerUpdate()
{
    // Later status reports do not take the offer back; retranslate() is the one place that clears
    // it.
    updateOffered = true;
    applyUpdateState();
}

// Writes the whole stored state to whichever widgets exist, so it can be called before the build
// and repeatedly. Change the field first and call this afterwards: a button or status set directly
// would be overwritten by the next call.
void SettingsWindowContent::applyUpdateState()
{
    if (checkButton) {
        checkButton->setEnabled(checkEnabled);
        checkButton->setText(updateOffered ? windowText("Update") : windowText("Check now"));
    }
    if (icon) {
        icon->setStatus(status);
        if (statusToolTipSet)
            icon->setToolTip(statusToolTip);
    }
}

void SettingsWindowContent::retranslate()
{
    // The fields are reset before applyUpdateState(), so an "Update" button goes back to "Check
    // now" in the new language. checkEnabled is not touched: a disabled button stays disabled.
    // Before the build only the fields change, and the null tests skip the widgets.
    updateOffered = false;
    status = UpdateIcon::NoStatus;
    applyUpdateState();
    if (logButton)
        logButton->setText(windowText("View log"));
    if (packageManagerLabel)
        packageManagerLabel->setText(packageManagerUpdatesText());
    emit retranslated();
}

QString SettingsWindowContent::chooseTemporaryDirectory(const QString& current)
{
    const QList<QString> chosen =
        services.platform->browse(QFileDialog::Directory, windowText("Select location for temporary directory"),
                                  QFileDialog::AcceptOpen, {}, QString(), current);
    // browse() returns a list even for a single directory, and first() must not be called on an
    // empty one.
    return chosen.isEmpty() ? QString() : chosen.first();
}

void SettingsWindowContent::showLogDialog()
{
    if (!logViewer)
        logViewer = new LogDialog(owner, *services.logging, *services.platform);
    // Over the settings window, whose button asked for it.
    logViewer->show(logButton);
}
