// The last two blocks of application settings: the transform gizmo, gestures,
// history and window handling; performance, appearance, slideshow, copying
// and remembered state.

#include "mainwindow.h"

#include "app/images/imagecache.h"
#include "app/loaders/imageloader.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/services/servicesettings.h"
#include "app/startup/applicationutils.h"
#include "app/startup/startupsettings.h"
#include "app/toolbars/notesettings.h"
#include "app/view/graphicsview.h"
#include "app/view/scenestatusicon.h"
#include "app/view/slideshowcontrols.h"
#include "app/view/viewsettings.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/core/trstring.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/mainframe.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMetaEnum>
#include <QSize>
#include <QSystemTrayIcon>

namespace {

// The undo stack refuses a limit below one; a hand-edited file must not
// trip that at every start, nor ask for an absurd history.
constexpr int MinRedos = 1;
// Both bounds meet in the handler of redos: a stored 0 reaches the undo stack as 1, 50000 as 9999,
// and 200 unchanged.
constexpr int MaxRedos = 9999;

// Wraps a source text together with the translation context "Setting", so a text added through
// this helper has to be listed under that context for translators. The source is read as UTF-8.
QVariant settingText(const char* source)
{
    return QVariant::fromValue(TrString(QStringLiteral("Setting"), QString::fromUtf8(source)));
}

// An option of a combo box that stores the option's name.
QVariant namedOption(const char* name, const char* label)
{
    // The first element is the untranslated name that gets stored, the second the text shown:
    // namedOption("OnDisk", "Cache on disk") stores OnDisk. The label can be reworded freely, but
    // a renamed first element no longer matches values already in users' files.
    return QVariantList{QString::fromUtf8(name), settingText(label)};
}

// A label and a description, the metadata most rows carry.
QHash<QString, QVariant> described(const char* label, const char* description)
{
    return {{QStringLiteral("label"), settingText(label)}, {QStringLiteral("description"), settingText(description)}};
}

// Leaves the description key out altogether instead of adding an empty one.
QHash<QString, QVariant> labelled(const char* label)
{
    return {{QStringLiteral("label"), settingText(label)}};
}

// Takes the metadata by value and returns it, so calls can be nested around described() or
// labelled(). The range only describes the row and changes no value here; a handler that needs a
// bounded number must clamp it itself, as the one for redos does.
QHash<QString, QVariant> withRange(QHash<QString, QVariant> metadata, int min, int max, const char* suffix = nullptr)
{
    metadata.insert(QStringLiteral("min"), min);
    metadata.insert(QStringLiteral("max"), max);
    // Without a suffix the key is absent, so the row carries no unit.
    if (suffix)
        metadata.insert(QStringLiteral("suffix"), settingText(suffix));
    return metadata;
}

// Nests like withRange(). The list may hold bare texts or the name and label pairs built by
// namedOption(); their order is kept as given.
QHash<QString, QVariant> withOptions(QHash<QString, QVariant> metadata, QVariantList options)
{
    metadata.insert(QStringLiteral("options"), options);
    return metadata;
}

// A stored mode may be the enumerator, its name, or a bare number; anything
// else counts as no cache.
int performanceModeValue(const QVariant& value)
{
    // Matches only a variant that holds the enum type itself, such as the default made with
    // fromValue(). A plain int fails this test and is read as a number further down.
    if (value.metaType() == QMetaType::fromType<MainWindow::PerformanceMode>())
        return int(value.value<MainWindow::PerformanceMode>());
    // Text is tried as an enumerator name first. Text such as "2" is no name, so it falls through
    // to the number conversion instead of being rejected.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        bool known = false;
        // The flag tells a match from a miss, since the returned integer alone would be ambiguous.
        // Names are matched exactly, including case. The temporary byte array lives until the call
        // ends, so the pointer into it stays valid.
        const int named = QMetaEnum::fromType<MainWindow::PerformanceMode>().keyToValue(
            value.toString().toUtf8().constData(), &known);
        if (known)
            return named;
    }
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    // The number is returned without a range check; applyPerformanceMode() deals with values
    // outside the enum. The flag separates a real 0 from a failed conversion, so an invalid
    // variant ends up as NoCache.
    return isNumber ? number : int(MainWindow::NoCache);
}

} // namespace

// A pointer to the check, not a direct call, so another function of the same signature can take
// its place. It is read while setupPerformanceSettings() runs, so a replacement assigned later has
// no effect on that set-up.
bool (*MainWindow::systemTrayAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;

// Creates the gizmo, gesture, history and window settings and ties most of them to the view, the
// undo stack or the frame. Those objects must exist before this runs, because a stored value that
// differs from its default calls its handler during creation.
void MainWindow::setupWindowSettings()
{
    const QString group = frame.getSettingsGroup();
    // Handlers are connected before the value is loaded, so a stored value
    // reaches them; at the default they stay quiet, as their targets start
    // in the default state.
    const auto withHandler = [this, &group](const char* name, const QVariant& defaultValue,
                                            QHash<QString, QVariant> metadata, auto handler) {
        // The stored callback drops the old value and keeps its own copy of the handler, so it
        // outlives this method. The group is captured by reference, but only by the outer lambda,
        // which is used while this method is still running.
        return Setting::createAndConnect(
            QString::fromUtf8(name), defaultValue, Setting::UserOption, Setting::NotSensitive,
            [handler](const QVariant&, const QVariant& value) { handler(value); }, this, group, std::move(metadata));
    };

    transformGizmo = withHandler(
        "TransformGizmo", true,
        described("Enable transform gizmo", "Enable to show a transform gizmo around the selected images that can be "
                                            "interacted with to rotate and scale images."),
        [this](const QVariant& value) { view->setTransformGizmoEnabled(value.toBool()); });
    // Settings that come from ViewSettings get only their row metadata here. No handler is
    // connected, so a change to one of them does not pass through this class.
    transformGizmoDisplayMode = ViewSettings::transformGizmoDisplayMode().create(
        withOptions(described("Visibility", "Set visibility of the transform gizmo handles. Choose to show all, only "
                                            "borders, only handles or invisible. The handles stay interactable even "
                                            "when invisible."),
                    {settingText("All"), settingText("Only box"), settingText("Only handles"),
                     settingText("Invisible")}));
    transformGizmoHandleSize = ViewSettings::transformGizmoHandleSize().create(
        withRange(described("Handle size", "Set diameter of transform gizmo handle."), 2, 100, "px"));
    transformGizmoFadeWhenInactive = ViewSettings::transformGizmoFadeWhenInactive().create(
        described("Fade out when application is inactive",
                  "Set if the transform gizmo should fade out when Mirabo is not the active window."));
    // The settings in this block are created in tablet mode only. In other modes this method
    // leaves their members unassigned, so code that uses them has to allow for that.
    const bool tablet = isTabletMode();
    if (tablet) {
        transformGizmoRotationMode = ViewSettings::transformGizmoRotationMode().create(
            withOptions(labelled("Rotation mode"), {settingText("Corners"), settingText("Lollipop")}));
        transformGizmoLollipopHandleSize = ViewSettings::transformGizmoLollipopHandleSize().create(
            withRange(labelled("Lollipop handle size"), 1, 999));
        transformGizmoLollipopLength =
            ViewSettings::transformGizmoLollipopLength().create(withRange(labelled("Lollipop length"), 1, 999));
        pinchDeadzoneSize =
            ViewSettings::pinchDeadzoneSize().create(withRange(labelled("Pinch deadzone size"), 1, 9999));
        pinchDeadzoneResetDelay = ViewSettings::pinchDeadzoneResetDelay().create(
            withRange(labelled("Pinch deadzone reset delay (ms)"), 1, 9999));
    }
    activateSelectedImages = withHandler(
        "ActivateSelectedImages", true,
        described("Bring selected images to front",
                  "Set whether selecting an image should re-arrange the layer order of the images."),
        [this](const QVariant& value) { view->setActivateSelectedImages(value.toBool()); });
    // The undo stack has not been limited yet: its own limit is the default.
    redos = withHandler(
        "Redos", commandHandler->numOfRedos(),
        withRange(described("Undo history size",
                            "Set how many undo states are available. Larger history sizes take up more RAM."),
                  MinRedos, MaxRedos),
        [this](const QVariant& value) { commandHandler->setNumOfRedos(qBound(MinRedos, value.toInt(), MaxRedos)); });
    // The key is spelled with a space, unlike its neighbours. It identifies the value in the
    // settings file, so tidying the spelling would cut users off from what they have stored.
    alignmentPadding = withHandler(
        "Alignment Padding", 10,
        withRange(described("Alignment padding",
                            "Set the spacing between aligned items when organizing images, in pixels."),
                  0, 999, "px"),
        [this](const QVariant& value) { view->setAlignmentPadding(value.toInt()); });
    // As the handler stays quiet at the default, the 5 must equal the threshold the frame starts
    // with. Changing it here alone would show one number in the settings and apply another. The
    // same holds for the other defaults given to withHandler.
    moveThreshold = withHandler(
        "MoveThreshold", 5,
        withRange(described("Move window threshold", "Adjust distance threshold between moving the Mirabo window "
                                                     "and opening the right click menu, in pixels."),
                  0, 999, "px"),
        [this](const QVariant& value) { frame.setMoveStartThreshold(value.toInt()); });
    // The range starts at 1, not at 0 as for the two settings above: a width of zero would leave
    // no edge to grab for resizing.
    resizeBorder = withHandler(
        "ResizeBorder", 10,
        withRange(described("Resize border width", "Adjust size of the interactable edge/corner area for resizing "
                                                   "the Mirabo window, in pixels."),
                  1, 999, "px"),
        [this](const QVariant& value) { frame.setResizeBorderWidth(value.toInt()); });
    popupLabelEnabled = withHandler(
        "PopupLabelEnabled", true,
        described("Show window state change popup",
                  "Enable or disable the notification popping up when maximizing, setting window mode etc."),
        [this](const QVariant& value) { frame.setPopupLabelEnabled(value.toBool()); });
    sceneStatusIconPlacement = ViewSettings::sceneStatusIconPlacement().create(
        withOptions(described("Scene status icon",
                              "Set the position and visibility of the scene status icon. This icon shows the scene "
                              "locked state and if any background loading is ongoing."),
                    {settingText("Top left"), settingText("Top right"), settingText("Bottom left"),
                     settingText("Bottom right"), settingText("Don't show")}));
}

// Creates the remaining settings, then the tray icon and the link to application state changes.
// Handlers marked NotifyIfDefault run during set-up even at the default, so the image cache and
// the scene must already exist here; the image loader is needed as soon as a stored sampling mode
// differs.
void MainWindow::setupPerformanceSettings()
{
    const QString group = frame.getSettingsGroup();
    // For settings without a handler: nothing happens at the moment of a change, and the new value
    // takes effect when some code next reads the setting.
    const auto plain = [&group](const char* name, const QVariant& defaultValue, QHash<QString, QVariant> metadata,
                                Setting::Type type = Setting::UserOption,
                                Setting::Sensitivity sensitivity = Setting::NotSensitive,
                                const QString& settingGroup = QString()) {
        return Setting::create(QString::fromUtf8(name), defaultValue, type, sensitivity,
                               settingGroup.isEmpty() ? group : settingGroup, std::move(metadata));
    };

    // The cache and the disk compression have no state of their own worth
    // trusting: they get their mode once at set-up whatever is stored.
    performanceMode = Setting::createAndConnect(
        QStringLiteral("PerformanceMode"), QVariant::fromValue(OnDisk), Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { applyPerformanceMode(value); }, this, group,
        withOptions(described("Performance mode",
                              "<b>No cache</b> uses minimum memory, but high CPU usage and is slower at displaying "
                              "images as you move around the canvas.<br><br><b>Cache on disk</b> uses minimum memory "
                              "but high disk and CPU usage.<br><br><b>In memory</b> runs faster, prioritizing "
                              "quality, with high memory usage.<br><br><b>In memory, low zoom quality</b> is the "
                              "fastest, with medium memory usage at the cost of lower image quality."),
                    {namedOption("NoCache", "No cache"), namedOption("OnDisk", "Cache on disk"),
                     namedOption("InMemory", "In memory"),
                     namedOption("InMemoryNoMips", "In memory, low zoom quality")}),
        Setting::NotifyIfDefault);
    // Unlike the settings of this window's own group, this one is filed under "Dev Settings".
    compressStreamedImages = Setting::createAndConnect(
        QStringLiteral("CompressStreamedImages"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { imageCache->setCompressDiskCache(value.toBool()); }, this,
        QStringLiteral("Dev Settings"), labelled("Compress streamed images on disk"), Setting::NotifyIfDefault);
    // Group and name together form Appearance/MainWindowBorder, the key to which
    // addSettingsMigrators() carries the old value, so the two places must change together. No
    // notification is needed at the default: applyWindowBorder(true) does nothing while
    // borderStyleId is -1.
    mainWindowBorder = Setting::createAndConnect(
        QStringLiteral("MainWindowBorder"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) { applyWindowBorder(value.toBool()); }, this,
        QStringLiteral("Appearance"),
        described("Main window border", "Turn the 1 pixel border of the Mirabo window on or off."));
    // Has no handler; handleApplicationStateChange() reads it whenever the application's state
    // changes, so a new value counts from the next change on.
    disableMouseTransparencyOnActivate = plain(
        "DisableMouseTransparencyOnActivate", true,
        described("Disable mouse transparency on activate",
                  "Automatically disable mouse transparency when the Mirabo window is activated."));
    // The slideshow controls registered these first and read their own
    // objects; these serve the settings window.
    slideshowInterval = ViewSettings::slideshowInterval().create(
        withRange(described("Slideshow time interval",
                            "Adjust how long every image is shown in a slideshow, in seconds."),
                  1, 99999, "sec"));
    // The name Random is also what addSettingsMigrators() writes when an old shuffle flag reads as
    // true, so renaming it here alone would strand migrated files.
    slideshowStepMode = ViewSettings::slideshowStepMode().create(
        withOptions(described("Slideshow step order",
                              "Set in which order images should be shown in the slideshow.<br><br><b>Ordered</b> "
                              "shows images in the order in the hierarchy view.<br><br><b>Shuffle</b> will randomize "
                              "the order, but make sure every image is shown once before looping.<br><br><b>Random"
                              "</b> shows images in a completely random order."),
                    {namedOption("Ordered", "Ordered"), namedOption("Shuffle", "Shuffle"),
                     namedOption("Random", "Random")}));
    slideshowFadeMode = ViewSettings::slideshowFadeMode().create(
        withOptions(described("Slideshow UI fade mode",
                              "Set whether the whole slideshow UI fades out or leaves the timer visible."),
                    {namedOption("Controls", "Controls"), namedOption("All", "All"), namedOption("None", "None")}));
    {
        auto metadata = described(
            "Temporary directory location",
            "Change where Mirabo saves temporary files. Empty here means it will use the system default temporary "
            "directory.<br><br> If you're experiencing slow saves or don't have enough disk space on the system disk "
            "it might help to move this to a secondary drive where you keep your Mirabo scenes.");
        // Shows the system's directory as a hint in the empty field. It is not the setting's
        // value, so an untouched field stays empty and keeps following the system default.
        metadata.insert(QStringLiteral("placeholder"), QDir::tempPath());
        temporaryDirectory = StartupSettings::temporaryDirectory().create(std::move(metadata));
    }
    allowAnalytics = StartupSettings::allowAnalytics().create(
        described("Allow sending anonymous analytics",
                  "No personal data or images will be sent, only statistics: how often commands are used, which "
                  "errors are shown, how long saves and loads take and how large scenes are, and which settings "
                  "differ from their defaults. Nothing is sent while no statistics server is set."));
    statisticsUrl = ServiceSettings::statisticsUrl().create(
        described("Statistics server",
                  "The address of the statistics server's configuration (https, or http on this computer). Empty "
                  "means no statistics are sent."));
    // What a copy puts on the clipboard; read at each copy.
    copyAsImage = plain("CopyAsImage", true, {});
    copyMaxSize = plain("CopyMaxSize", QSize(10000, 10000), {});
    copyBackground = plain("CopyBackground", QVariant::fromValue(BackgroundIfMultiselect), {});
    copyBorders = plain("CopyBorders", false, {});
    copyIncludeChildren = plain("CopyIncludeChildren", false, {});
    // The scene's cleared state shows the hint under the same rule.
    showEmptyScenePlaceholder = Setting::createAndConnect(
        QStringLiteral("ShowEmptyScenePlaceholder"), true, Setting::UserOption, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) {
            // Both conditions must hold: switching the setting on while the scene has content
            // leaves the hint hidden. The guard covers a window that has no such widget.
            if (emptySceneWidget)
                emptySceneWidget->setVisible(value.toBool() && scene->isCleared());
        },
        this, group, {}, Setting::NotifyIfDefault);
    // The note style by its index, as the note toolbar declares it.
    lastStyle = NoteSettings::lastStyle().create(NoteSettings::lastStyleOptions());
    // The default is an invalid variant, so a size that was never stored can be told from a stored
    // 0. Such a default has no type of its own, which is why the int type is passed separately.
    hierarchySize = plain("HierarchySize", QVariant(), Setting::typed(QMetaType::Int), Setting::Internal);
    showFullPathInTitlebar = plain("ShowFullPathInTitlebar", false, {});
    // The loader starts with bilinear sampling; only the exact name keeps it.
    defaultImageSampling = Setting::createAndConnect(
        QStringLiteral("DefaultImageSampling"), QStringLiteral("Bilinear"), Setting::Internal, Setting::NotSensitive,
        [this](const QVariant&, const QVariant& value) {
            // The comparison is exact, so "Nearest neighbor" and any unrecognised text alike give
            // empty flags, which means no bilinear sampling.
            imageLoader->setDefaultImageRenderFlags(value.toString() == QLatin1String("Bilinear")
                                                        ? GraphicsImageItem::RenderFlags(GraphicsImageItem::Bilinear)
                                                        : GraphicsImageItem::RenderFlags());
        },
        this, group,
        withOptions(described("Default image sampling",
                              "Set the default image sampling for newly added images.<br><br><b>Bilinear</b> blends "
                              "pixels for a smoother look but will look blurry when zoomed in.<br><br><b>Nearest "
                              "neighbor</b> renders pixels as they are which can be useful for pixel art.<br><br>This "
                              "can be changed per image with the 'Toggle bilinear sampling' action."),
                    {namedOption("Bilinear", "Bilinear"), namedOption("Nearest neighbor", "Nearest neighbor")}));

    // Without a system tray neither the icon nor the ShowInTray setting is created here, so the
    // option is not offered on such a desktop.
    if (systemTrayAvailable()) {
        trayIcon = new QSystemTrayIcon(this);
        trayIcon->setIcon(QIcon(QStringLiteral(":/icons/mirabo.svg")));
        // Starts hidden; applyTrayMode() shows the icon once the setting is on.
        trayIcon->setVisible(false);
        connect(trayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) { handleTrayActivation(int(reason)); });
        // Must come after the icon is created: a stored true calls applyTrayMode() straight away,
        // and that returns without doing anything while trayIcon is null.
        showInTray = Setting::createAndConnect(
            QStringLiteral("ShowInTray"), false, Setting::UserOption, Setting::NotSensitive,
            [this](const QVariant&, const QVariant& value) { applyTrayMode(value.toBool()); }, this, group,
            described("Show as tray icon",
                      "Enable to keep Mirabo as an icon in the system tray instead of a taskbar button."));
    }

    // Ends click-through when the user comes back to the window.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::handleApplicationStateChange);
}

// Turns the stored mode into two separate cache switches, mipmaps and storage. InMemoryNoMips, for
// example, gives the in-memory cache with mipmaps off, while OnDisk gives the disk cache with
// mipmaps on.
void MainWindow::applyPerformanceMode(const QVariant& value)
{
    const int mode = performanceModeValue(value);
    imageCache->setMipsEnabled(mode != InMemoryNoMips);
    switch (mode) {
    case NoCache:
        imageCache->setCacheMode(ImageCache::NoCache);
        break;
    case OnDisk:
        imageCache->setCacheMode(ImageCache::OnDisk);
        break;
    // Both in-memory modes use the same storage; the difference between them was already made by
    // the mipmap switch above.
    case InMemory:
    case InMemoryNoMips:
        imageCache->setCacheMode(ImageCache::InMemory);
        break;
    default:
        // Unknown modes (a newer program's) leave the cache as it is.
        break;
    }
}

// Switches the frame's border off by adding a style rule and on again by removing it.
// borderStyleId holds the rule's id while the border is off and -1 otherwise, so a repeated call
// with the same value finds nothing to do and adds no second rule.
void MainWindow::applyWindowBorder(bool border)
{
    ColorCustomizer* colors = frame.getColorCustomizer();
    QLayout* outer = frame.layout();
    if (!border && borderStyleId == -1) {
        if (colors)
            borderStyleId = colors->addStyleBase(QStringLiteral("MainFrame { border: none; }"));
        // With the border gone, the pixel kept free for it is given to the content.
        if (outer)
            outer->setContentsMargins(0, 0, 0, 0);
    } else if (border && borderStyleId != -1) {
        // Keeps one pixel free on each side, matching the one-pixel border, so that the content
        // does not cover it.
        if (outer)
            outer->setContentsMargins(1, 1, 1, 1);
        if (colors)
            colors->removeStyleBase(borderStyleId);
        // Marks the rule as gone. With the old id left in place, the next switch-off would be
        // skipped.
        borderStyleId = -1;
    }
}

// Moves the window between taskbar and tray by changing its window type, and shows or hides the
// icon to match.
void MainWindow::applyTrayMode(bool enabled)
{
    if (!trayIcon)
        return;
    trayIcon->setVisible(enabled);
    // Has to be read before the flags change, because that change hides the window and the answer
    // would then be false. A window not shown yet, as when a stored value is loaded during set-up,
    // is therefore not shown early.
    const bool wasVisible = testAttribute(Qt::WA_WState_Visible);
    // A tool window gets no taskbar button; the tray icon stands in for it.
    const Qt::WindowFlags otherFlags = windowFlags() & ~Qt::WindowType_Mask;
    if (enabled) {
        setWindowFlags(otherFlags | Qt::Tool);
        // Comes after the icon has been made visible, since the message is shown through it. The
        // time is in milliseconds, so three seconds.
        trayIcon->showMessage(tr("Mirabo"), tr("Tray icon mode enabled!"), QSystemTrayIcon::NoIcon, 3000);
    } else {
        // Works only because the old type bits were masked out first. Qt::Window is 0x1 and
        // Qt::Tool is 0xb, so adding Window to a value that still held Tool would give 0xb again,
        // and the window would stay a tool window.
        setWindowFlags(otherFlags | Qt::Window);
    }
    // Changing the flags hides the window.
    if (wasVisible)
        show();
}

// Takes the reason as an int, cast by the connection in setupPerformanceSettings(). A context
// request opens the main menu, a plain click brings the window back, and other reasons, such as a
// double or middle click, are ignored.
void MainWindow::handleTrayActivation(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        showMainMenu();
        break;
    case QSystemTrayIcon::Trigger:
        // Toggles the minimized state, and so restores the window.
        if (isMinimized())
            frame.showMinimized();
        // Also runs when the window was not minimized, so a click on the icon raises a window
        // hidden behind others.
        activateWindow();
        break;
    default:
        break;
    }
}

// Ends click-through only if the application became active, the setting exists and is on, the
// window is mouse transparent, and this is not the change being skipped. The setting is tested for
// null before it is read.
void MainWindow::handleApplicationStateChange(Qt::ApplicationState state)
{
    // The first change follows start-up, which may have entered
    // click-through on purpose; only later activations end it.
    if ((state & Qt::ApplicationActive) && disableMouseTransparencyOnActivate
        && disableMouseTransparencyOnActivate->get<bool>() && mouseTransparent && !ignoreNextActivation)
        setMouseTransparent(false, false);
    // Cleared on every state change, not just on an activation, so the exception covers one change
    // at most. If the application first goes inactive, the activation after it already ends
    // click-through.
    ignoreNextActivation = false;
}
