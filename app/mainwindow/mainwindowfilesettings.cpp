// The first two blocks of application settings: files, saving, windows and
// start-up; adding images, canvas input and downscaling.

#include "mainwindow.h"

#include "app/startup/application.h"
#include "app/view/emptyscenewidget.h"
#include "app/view/graphicsview.h"
#include "app/scene/graphicsscene.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/frames/mainframe.h"

#include <QSize>

namespace {

QVariant settingText(const char* source)
{
    return QVariant::fromValue(TrString(QStringLiteral("Setting"), QString::fromUtf8(source)));
}

} // namespace

void MainWindow::setupFileSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto create = [&group](const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive, group,
                               std::move(metadata));
    };
    const auto createOfType = [&group](const char* name, const QVariant& defaultValue, Setting::Type type) {
        return Setting::create(QString::fromUtf8(name), defaultValue, type, Setting::NotSensitive, group, {});
    };
    hideTransparentToMouseWarning = createOfType("Hide Transparent To Mouse Warning", false, Setting::DialogChoice);
    hideOverlayModeWarning = createOfType("Hide Overlay Mode Warning", false, Setting::DialogChoice);
    hidePasteWarning = createOfType("HidePasteWarning", false, Setting::DialogChoice);
    defaultWindowMode = create(
        "DefaultWindowMode", 0,
        {{QStringLiteral("label"), settingText("Default window mode")},
         {QStringLiteral("description"),
          settingText("Set to enable a window mode directly when you start Mirabo. Choose between Overlay, Mouse "
                      "transparency, both, or last used. Select Normal to open Mirabo without a mode enabled.")},
         {QStringLiteral("options"),
          QVariantList{settingText("Normal"), settingText("Mouse transparent"), settingText("Overlay"),
                       settingText("Both"), settingText("Last mode")}}});
    lastWindowMode = createOfType("LastWindowMode", QVariant(), Setting::Internal);
    checkForUpdates = create("CheckForUpdates", true,
                             {{QStringLiteral("label"), settingText("Check on startup")},
                              {QStringLiteral("description"),
                               settingText("Enable to check for Mirabo updates at start up. An internet connection is "
                                           "required.")}});
    checkForBeta = create("CheckForBeta", QVariant(),
                          {{QStringLiteral("label"), settingText("Include beta versions")},
                           {QStringLiteral("description"),
                            settingText("When checking for a new version, also check for new beta versions.")}});
    lockWhileMaximized = create(
        "LockWhileMaximized", false,
        {{QStringLiteral("label"), settingText("Lock window while maximized")},
         {QStringLiteral("description"),
          settingText("Enable to force the Mirabo window to stay maximized when attempting to move it. Move will "
                      "function like Pan (While Maximized).")}});
}

void MainWindow::setupInputSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto create = [&group](const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive, group,
                               std::move(metadata));
    };
    dropFocus = create("DropFocus", true,
                       {{QStringLiteral("label"), settingText("Take window focus after image drop")},
                        {QStringLiteral("description"),
                         settingText("Set whether Mirabo should be the active window after dropping an image into it.")}});
    selectNew = create("SelectNew", true,
                       {{QStringLiteral("label"), settingText("Select and pack new images")},
                        {QStringLiteral("description"),
                         settingText("Enable to auto-arrange images as soon as they are added.")}});
    selectNewPackMethod = create(
        "SelectNewPackMethod", 0,
        {{QStringLiteral("label"), settingText("Pack new by")},
         {QStringLiteral("description"),
          settingText("Set the order of arrangement for newly added images. Set to pack by optimal arrangement, name "
                      "or addition.")},
         {QStringLiteral("options"),
          QVariantList{settingText("Optimal"), settingText("Name"), settingText("Addition"), settingText("Path")}}});
    scaleOnResize = Setting::createAndConnect(
        QStringLiteral("ScaleOnResize"), false, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { view->setScaleOnResize(value.toBool()); }, this, group,
        {{QStringLiteral("label"), settingText("Scale scene on window resize")},
         {QStringLiteral("description"),
          settingText("Enable to allow the canvas zoom to keep up accordingly when resizing the Mirabo window, "
                      "instead of staying static and cropping the view area.")}});
    autoLoad = create("AutoLoad", false,
                      {{QStringLiteral("label"), settingText("Auto open last scene on start up")},
                       {QStringLiteral("description"),
                        settingText("Enable to always open the most recently closed scene every time you start "
                                    "Mirabo.")}});
    openFilesIn = create(
        "OpenFilesIn", QVariant::fromValue(Application::OpenInMode::NewWindow),
        {{QStringLiteral("label"), settingText("Open files in")},
         {QStringLiteral("description"),
          settingText("Set whether double clicking a file opens it in a new or existing Mirabo window. Also known as "
                      "single application mode.<br><br><b>Window with scene open</b> makes sure there is only one "
                      "window for the same scene at a time. If the same scene is opened again, the window with that "
                      "scene already open will be raised instead.")},
         {QStringLiteral("options"),
          QVariantList{QVariantList{QStringLiteral("NewWindow"), settingText("New window")},
                       QVariantList{QStringLiteral("CurrentWindow"), settingText("Current window")},
                       QVariantList{QStringLiteral("NewOrExisting"), settingText("Window with scene open")}}}});
}
