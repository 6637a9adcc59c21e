// The first two blocks of application settings: files, saving, windows and
// start-up; adding images, canvas input and downscaling.
//
// A setting whose change must reach a component is connected before it is
// registered, so that a stored value reaches the component while the window
// is set up. The others are read where they are used. Several keys are also
// declared by the component acting on them (the save and load controller,
// the frame, the view); the first declaration fixes the default, and the
// defaults given here equal theirs.

#include "mainwindow.h"

#include "app/loaders/imageloader.h"
#include "app/loaders/relinker.h"
#include "app/saveload/saveloadhandler.h"
#include "app/saveload/saveloadsettings.h"
#include "app/scene/graphicsscene.h"
#include "app/services/servicesettings.h"
#include "app/startup/application.h"
#include "app/startup/startupsettings.h"
#include "app/view/graphicsview.h"
#include "app/view/viewsettings.h"
#include "framework/actions/keyutils.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/customize/mainframe.h"
#include "framework/frames/framesettings.h"

#include <QRectF>
#include <QSize>
#include <QtGlobal>

namespace {

// The settings window's bounds of both downscale maxima. A hand-edited file
// may hold anything; 0 would scale every new image down to nothing.
constexpr int MinDownscaleSide = 100;
constexpr int MaxDownscaleSide = 20000;

TrString settingText(const char* source, QList<QVariant> arguments = {})
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(source), std::move(arguments));
}

// The metadata the settings window reads; empty parts are left out.
QHash<QString, QVariant> describe(const char* label, const TrString& description, QVariant options = {},
                                  QHash<QString, QVariant> more = {})
{
    QHash<QString, QVariant> metadata = std::move(more);
    metadata.insert(QStringLiteral("label"), QVariant(settingText(label)));
    metadata.insert(QStringLiteral("description"), QVariant(description));
    if (options.isValid())
        metadata.insert(QStringLiteral("options"), options);
    return metadata;
}

QHash<QString, QVariant> describe(const char* label, const char* description, QVariant options = {},
                                  QHash<QString, QVariant> more = {})
{
    return describe(label, settingText(description), std::move(options), std::move(more));
}

QHash<QString, QVariant> bounds(int min, int max, const char* suffix)
{
    return {{QStringLiteral("min"), min},
            {QStringLiteral("max"), max},
            {QStringLiteral("suffix"), QVariant(settingText(suffix))}};
}

// Options whose stored value is the label's index.
QVariant labels(std::initializer_list<const char*> texts)
{
    QVariantList list;
    for (const char* text : texts)
        list.append(QVariant(settingText(text)));
    return list;
}

// Options of an enumeration stored by its enumerators' names.
QVariant namedOptions(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    QVariantList list;
    for (const auto& [value, label] : pairs)
        list.append(QVariant(QVariantList{QString::fromUtf8(value), QVariant(settingText(label))}));
    return list;
}

} // namespace

void MainWindow::setupFileSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto option = [&group](const char* name, const QVariant& defaultValue,
                                 QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive,
                               group, std::move(metadata));
    };
    const auto unlisted = [&group](const char* name, const QVariant& defaultValue, Setting::Type type) {
        return Setting::create(QString::fromUtf8(name), defaultValue, type, Setting::NotSensitive, group, {});
    };

    // The loader starts out embedding; the handler still runs once with the
    // starting value, so the loader never depends on its own initial state.
    embedLocalFiles = Setting::createAndConnect(
        QStringLiteral("Embed Local Files"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { imageLoader->setEmbedImages(value.toBool()); }, this, group,
        describe("Embed local images in save file",
                 "Embedding images makes the Mirabo file portable, but the file size bigger since a copy of the image "
                 "will be stored inside the save file.<br><br>Linking images makes the Mirabo file lightweight but "
                 "less portable. To move or share the file, the images will need to be moved along with it. If the "
                 "save file can't find images in their original paths, it will also look for them in its own current "
                 "folder and subfolders.<br><br>Images that have no lasting file are always embedded: files in the "
                 "temporary folder (such as images dragged from a web browser), pasted and downloaded images. The log "
                 "names the temporary files a save embedded."),
        Setting::NotifyIfDefault);

    // The save and load controller declared these three first and acts on
    // its own objects of them.
    periodicSaveInterval = SaveLoadSettings::periodicSaveInterval().create(describe(
        "Interval", "Set the interval for how often periodic saves occur, in minutes.", {}, bounds(1, 99999, "min")));
    periodicSave = SaveLoadSettings::periodicSave().create(
        describe("Enable periodic saving",
                 "Enable to periodically save your current scene at set intervals, set in minutes.<br><br>Use it to "
                 "make sure the open .mrb file is updated without manually saving. If the current scene is not saved "
                 "yet, this does nothing. Any unsaved changes are always stored to a temporary file, so this setting "
                 "is not needed to make sure no changes are lost."));
    unsavedSceneBehavior = SaveLoadSettings::unsavedSceneBehavior().create(
        describe("Unsaved scene behavior",
                 "Set what to do when a scene with unsaved changes is closed.<br><br><b>Ask every time</b> shows a "
                 "dialog asking what to do.<br><br><b>Discard</b> automatically discards any unsaved changes without "
                 "asking.<br><br><b>Save</b> automatically saves the scene if there are changes. If the scene is not "
                 "yet saved, the unsaved warning dialog will be shown.<br><br>If \"Remember my choice\" is checked in "
                 "the unsaved warning dialog, this setting is changed.",
                 namedOptions({{"Prompt", "Ask every time"}, {"Discard", "Discard"}, {"Save", "Save"}})));

    // Remembers the answer's button text.
    missingRecentFileWarning = unlisted("Missing Recent File Warning", QString(), Setting::DialogChoice);
    hideTransparentToMouseWarning = unlisted("Hide Transparent To Mouse Warning", false, Setting::DialogChoice);
    hideOverlayModeWarning = unlisted("Hide Overlay Mode Warning", false, Setting::DialogChoice);
    hidePasteWarning = unlisted("HidePasteWarning", false, Setting::DialogChoice);

    defaultWindowMode = option(
        "DefaultWindowMode", 0,
        describe("Default window mode",
                 "Set to enable a window mode directly when you start Mirabo. Choose between Overlay, Mouse "
                 "transparency, both, or last used. Select Normal to open Mirabo without a mode enabled.",
                 labels({"Normal", "Mouse transparent", "Overlay", "Both", "Last mode"})));
    // No value until a window mode was used: reads as normal. A used mode
    // is one of the first four choices, never "Last mode" itself.
    lastWindowMode = Setting::create(
        QStringLiteral("LastWindowMode"), QVariant(), Setting::Internal, Setting::NotSensitive, group,
        Setting::typed(QMetaType::Int,
                       {{QStringLiteral("options"), labels({"Normal", "Mouse transparent", "Overlay", "Both"})}}));

    checkForUpdates = option("CheckForUpdates", true,
                             describe("Check on startup",
                                      "Enable to check for Mirabo updates at start up. An internet connection is "
                                      "required."));
    // No value, which reads as false: beta versions only when asked for.
    checkForBeta = option("CheckForBeta", QVariant(),
                          Setting::typed(QMetaType::Bool,
                                         describe("Include beta versions",
                                                  "When checking for a new version, also check for new beta "
                                                  "versions.")));
    updateUrl = ServiceSettings::updateUrl().create(
        describe("Update server",
                 "The address the update check asks for the newest version (https, or http on this computer). "
                 "Empty means Mirabo never checks for updates."));

    // The frame declared these two first and acts on its own objects.
    lockWhileMaximized = FrameSettings::lockWhileMaximized(group).create(
        describe("Lock window while maximized",
                 "Enable to force the Mirabo window to stay maximized when attempting to move it. Move will function "
                 "like Pan (While Maximized)."));
    maximizedAboveTaskbar = FrameSettings::maximizedAboveTaskbar(group).create(describe(
        "Show maximized in its own space", "Maximizing will move Mirabo to its own space in Mission Control."));
}

void MainWindow::setupInputSettings()
{
    const QString group = frame.getSettingsGroup();
    const auto option = [&group](const char* name, const QVariant& defaultValue,
                                 QHash<QString, QVariant> metadata) {
        return Setting::create(QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive,
                               group, std::move(metadata));
    };
    // Connected before registering, without a run at the default: the
    // receiving component starts with the default itself.
    const auto withHandler = [this, &group](const char* name, const QVariant& defaultValue,
                                            QHash<QString, QVariant> metadata, auto handler) {
        return Setting::createAndConnect(QString::fromUtf8(name), defaultValue, Setting::UserOption,
                                         Setting::NotSensitive, handler, this, group, std::move(metadata));
    };

    dropFocus = option("DropFocus", true,
                       describe("Take window focus after image drop",
                                "Set whether Mirabo should be the active window after dropping an image into it."));
    selectNew = option("SelectNew", true,
                       describe("Select and pack new images", "Enable to auto-arrange images as soon as they are added."));
    selectNewPackMethod = option(
        "SelectNewPackMethod", 0,
        describe("Pack new by",
                 "Set the order of arrangement for newly added images. Set to pack by optimal arrangement, name or "
                 "addition.",
                 labels({"Optimal", "Name", "Addition", "Path"})));
    scaleOnResize = withHandler(
        "ScaleOnResize", false,
        describe("Scale scene on window resize",
                 "Enable to allow the canvas zoom to keep up accordingly when resizing the Mirabo window, instead of "
                 "staying static and cropping the view area."),
        [this](const QVariant&, const QVariant& value) { view->setScaleOnResize(value.toBool()); });
    autoLoad = option("AutoLoad", false,
                      describe("Auto open last scene on start up",
                               "Enable to always open the most recently closed scene every time you start Mirabo."));
    // The application reads its own object of this key when files arrive.
    openFilesIn = StartupSettings::openFilesIn().create(
        describe("Open files in",
                 "Set whether double clicking a file opens it in a new or existing Mirabo window. Also known as "
                 "single application mode.<br><br><b>Window with scene open</b> makes sure there is only one window "
                 "for the same scene at a time. If the same scene is opened again, the window with that scene "
                 "already open will be raised instead.",
                 namedOptions({{"NewWindow", "New window"},
                               {"CurrentWindow", "Current window"},
                               {"NewOrExisting", "Window with scene open"}})));
    drawImageBorders = withHandler(
        "DrawImageBorders", int(GraphicsScene::All),
        describe("Image borders", "Set visibility of image borders to only when selected, all always, or off.",
                 labels({"Off", "Selected only", "All"})),
        [this](const QVariant&, const QVariant& value) {
            scene->setBorderMode(GraphicsScene::BorderMode(value.toInt()));
            scene->update(QRectF());
        });

    // The view declared these five first and reads its own objects; both
    // registrations are made from the view's declarations.
    wheelFunctionality = ViewSettings::wheelFunctionality().create(
        describe("Scroll wheel functionality",
                 "Set scroll wheel interaction behavior: Pan canvas, zoom canvas or nothing.",
                 labels({"Zoom canvas", "Pan canvas", "None"})));
    invertWheel =
        ViewSettings::invertWheel().create(describe("Invert scroll wheel", "Invert the scroll wheel direction."));
    trackpadGestures = ViewSettings::trackpadGestures().create(
        describe("Trackpad gestures",
                 settingText("Enables support for two finger pan and pinch to zoom.<br><br>While disabled, trackpad "
                             "gestures will behave the same as a mouse scroll wheel.<br><br>While enabled, hold "
                             "<b>%0</b> during two finger pan to simulate a mouse scroll wheel.",
                             {KeyUtils::keyboardModifierToString(Qt::CTRL)})));
    selectTextOnEditingStart = ViewSettings::selectTextOnEditingStart().create(
        describe("Select all text on note edit",
                 "Set whether double clicking on a note selects all text or only enters edit mode."));
    doubleClickImageFocus = ViewSettings::doubleClickImageFocus().create(
        describe("Double click image to focus", "Set whether double clicking on an image will focus it."));

    const auto downscaleChanged = [this] { applyAutoDownscale(); };
    autoDownscaleMaxWidth = Setting::createAndConnect(
        QStringLiteral("AutoDownscaleMaxWidth"), 2000, Setting::UserOption, Setting::NotSensitive, downscaleChanged,
        this, group,
        describe("Max width",
                 "Set the max width of images before downscaling them. The height will stay proportional to the "
                 "width.",
                 {}, bounds(MinDownscaleSide, MaxDownscaleSide, "px")));
    autoDownscaleMaxHeight = Setting::createAndConnect(
        QStringLiteral("AutoDownscaleMaxHeight"), 2000, Setting::UserOption, Setting::NotSensitive, downscaleChanged,
        this, group,
        describe("Max height",
                 "Set the max height of images before downscaling them. The width will stay proportional to the "
                 "height.",
                 {}, bounds(MinDownscaleSide, MaxDownscaleSide, "px")));
    const QSize loaderSize = imageLoader->getAutoDownscaleSize();
    autoDownscale = Setting::createAndConnect(
        QStringLiteral("AutoDownscale"), loaderSize.width() > 0 && loaderSize.height() > 0, Setting::UserOption,
        Setting::NotSensitive, downscaleChanged, this, group,
        describe("Auto downscale large images",
                 "Enable to automatically scale down images to the chosen size on addition to the scene. Enabling "
                 "this is more RAM-efficient but images may lose quality."));
    // The handler did nothing while the three were made: both loaders get the
    // configured size now, before any load can start.
    applyAutoDownscale();
}

void MainWindow::applyAutoDownscale()
{
    if (!autoDownscale || !autoDownscaleMaxWidth || !autoDownscaleMaxHeight)
        return;
    QSize size(-1, -1);
    if (autoDownscale->get<bool>()) {
        size = QSize(qBound(MinDownscaleSide, autoDownscaleMaxWidth->get<int>(), MaxDownscaleSide),
                     qBound(MinDownscaleSide, autoDownscaleMaxHeight->get<int>(), MaxDownscaleSide));
    }
    imageLoader->setAutoDownscaleSize(size);
    relinker->setAutoDownscaleSize(size);
}
