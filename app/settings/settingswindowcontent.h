#pragma once

#include "app/services/updateicon.h"

#include <QMap>
#include <QObject>
#include <QString>

class ActionHandler;
class ColorCustomizer;
class CustomizeSettings;
class CustomizeWindow;
class KeyBinder;
class LogDialog;
class LoggingHandler;
class PlatformHandler;
class QLabel;
class QPushButton;
class QWidget;
class Setting;
class SettingsFooterWidget;
class SettingsHandler;
class ToolTipHandler;

// The settings window's content: five pages of the application's options,
// the appearance page with two more rows, the key binder, the System tab's
// update and log rows, and the footer that restores, imports and exports
// settings.
//
// What others find by name is made at once: one action per tab, in tab
// order, and the watch for language changes. The widgets wait until the
// window is first shown or a page is asked for; most runs never open the
// window, and its pages would cost more than the rest of the start-up.
// What the update check reports before then is kept and shown once built.
class SettingsWindowContent : public QObject
{
    Q_OBJECT

public:
    // The settings the pages show, by page in their order. A null setting
    // has no row.
    struct Rows
    {
        // Performance.
        Setting* autoDownscale = nullptr;
        Setting* autoDownscaleMaxWidth = nullptr;
        Setting* autoDownscaleMaxHeight = nullptr;
        Setting* redos = nullptr;
        Setting* performanceMode = nullptr;
        Setting* compressStreamedImages = nullptr; // developer builds only
        Setting* temporaryDirectory = nullptr;
        // Appearance, near the top of the colour page.
        Setting* titleBarVisibility = nullptr;
        Setting* mainWindowBorder = nullptr;
        // Saving and loading.
        Setting* embedLocalFiles = nullptr;
        Setting* periodicSave = nullptr;
        Setting* periodicSaveInterval = nullptr;
        Setting* unsavedSceneBehavior = nullptr;
        Setting* autoLoad = nullptr;
        Setting* numOfRecentFiles = nullptr;
        // Window.
        Setting* defaultWindowMode = nullptr;
        Setting* wheelFunctionality = nullptr;
        Setting* invertWheel = nullptr;
        Setting* trackpadGestures = nullptr;
        Setting* scaleOnResize = nullptr;
        Setting* popupLabelEnabled = nullptr;
        Setting* dropFocus = nullptr;
        Setting* lockWhileMaximized = nullptr;
        Setting* maximizedAboveTaskbar = nullptr;
        Setting* disableMouseTransparencyOnActivate = nullptr;
        Setting* resizeBorder = nullptr;
        Setting* moveThreshold = nullptr;
        Setting* sceneStatusIconPlacement = nullptr; // not in tablet mode
        // Images.
        Setting* transformGizmo = nullptr;
        Setting* transformGizmoDisplayMode = nullptr;
        Setting* transformGizmoHandleSize = nullptr;
        Setting* transformGizmoFadeWhenInactive = nullptr;
        Setting* transformGizmoRotationMode = nullptr;       // tablet mode
        Setting* transformGizmoLollipopHandleSize = nullptr; // tablet developer builds
        Setting* transformGizmoLollipopLength = nullptr;
        Setting* pinchDeadzoneSize = nullptr;
        Setting* pinchDeadzoneResetDelay = nullptr;
        Setting* drawImageBorders = nullptr;
        Setting* alignmentPadding = nullptr;
        Setting* activateSelectedImages = nullptr;
        Setting* selectNew = nullptr;
        Setting* selectNewPackMethod = nullptr;
        Setting* selectTextOnEditingStart = nullptr;
        Setting* doubleClickImageFocus = nullptr;
        Setting* slideshowInterval = nullptr;
        Setting* slideshowStepMode = nullptr;
        Setting* slideshowFadeMode = nullptr;
        Setting* defaultImageSampling = nullptr;
        // System.
        Setting* checkForUpdates = nullptr;
        Setting* checkForBeta = nullptr;
        Setting* updateUrl = nullptr;
        Setting* allowAnalytics = nullptr;
        Setting* statisticsUrl = nullptr;
    };

    // What the pages need besides their settings. The colour customizer and
    // the key binder may be null; then their tabs are missing.
    struct Services
    {
        CustomizeWindow* window = nullptr;
        ActionHandler* actions = nullptr;
        ColorCustomizer* colors = nullptr;
        KeyBinder* keyBinder = nullptr;
        SettingsHandler* settingsHandler = nullptr;
        PlatformHandler* platform = nullptr;
        ToolTipHandler* toolTips = nullptr;
        LoggingHandler* logging = nullptr;
        // The settings window's own group, for the footer's restore.
        QString preferencesGroup;
    };

    // Makes the tab actions now, with owner as their parent; owner is also
    // the parent of the log viewer and the watched object for language
    // changes.
    SettingsWindowContent(const Rows& rows, const Services& services, QWidget* owner);
    ~SettingsWindowContent() override;

    // Builds the pages unless they exist.
    void ensureBuilt();
    bool isBuilt() const { return built; }

    // The pages by their tab's source name; the key binder is not among
    // them. Built on demand.
    const QMap<QString, CustomizeSettings*>& pages();

    // The update check's outcome, for the System tab. Kept until the tab
    // exists; a language change forgets the status and the offer.
    void setUpdateCheckEnabled(bool enabled);
    void setUpdateStatus(UpdateIcon::Status status, const QString& toolTip);
    // The check found a new version: the button now updates.
    void offerUpdate();

    // Null until built.
    UpdateIcon* updateIcon() const { return icon; }
    QPushButton* updateCheckButton() const { return checkButton; }
    QLabel* packageManagerUpdatesLabel() const { return packageManagerLabel; }
    QPushButton* viewLogButton() const { return logButton; }
    SettingsFooterWidget* footer() const { return footerWidget; }
    // The log viewer, made on first use and kept.
    LogDialog* logDialog() const { return logViewer; }
    void showLogDialog();

signals:
    // The user asked for a check from the System tab.
    void updateCheckRequested();
    // The recent-files count was left, restored or imported.
    void recentFilesCountApplied();
    // An import changed nothing; the reason is in plain words.
    void importFailed(const QString& reason);
    // An export wrote nothing; the reason is in plain words.
    void exportFailed(const QString& reason);
    // The language changed; sent after the pages took the new texts.
    void retranslated();

private:
    void build();
    void showTab(int index);
    void applyUpdateState();
    void retranslate();
    // The chooser of the "TemporaryDirectory" row; empty when cancelled.
    QString chooseTemporaryDirectory(const QString& current);

    Rows rows;
    Services services;
    QWidget* owner = nullptr;
    bool built = false;
    QMap<QString, CustomizeSettings*> pageMap;
    // The widgets of the tabs, in tab order, once built.
    QList<QWidget*> tabWidgets;

    UpdateIcon* icon = nullptr;
    QPushButton* checkButton = nullptr;
    // In place of the icon and the button where the package manager brings
    // the updates.
    QLabel* packageManagerLabel = nullptr;
    QPushButton* logButton = nullptr;
    SettingsFooterWidget* footerWidget = nullptr;
    LogDialog* logViewer = nullptr;

    bool checkEnabled = true;
    bool updateOffered = false;
    UpdateIcon::Status status = UpdateIcon::NoStatus;
    // Null: none was given; the icon keeps the handler's own.
    QString statusToolTip;
    bool statusToolTipSet = false;
};
