/*
 * Checks that settings reach the objects they steer, both when they are stored before the start
 * and when they change while the window runs. A case puts its values in the fixture's settings
 * store through start(), and the state is then read from the view, frame, command handler, image
 * cache or window itself, partly by way of target(). Changes are mostly made through a second
 * Setting object with the same key, which must carry over to the window's own. The tablet,
 * developer and tray overrides outlive a window, so they have to be set before start() and are put
 * back in cleanup().
 */
#include "testutil_mainwindow.h"

#include "app/images/imagecache.h"
#include "app/loaders/imageexporter.h"
#include "app/loaders/imageloader.h"
#include "app/scene/graphicsimageitem.h"
#include "app/services/analyticshandler.h"
#include "app/startup/application.h"
#include "app/view/graphicsview.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"

#include <QLayout>
#include <QSystemTrayIcon>
#include <QtTest>

#include <memory>

namespace {

// Writes a setting as the settings window would: every object of the key
// follows.
void setSetting(const QString& group, const QString& name, const QVariant& value)
{
    // This object lives just for the call. Its set() has to reach the window's own object of the
    // same key, which is what the callers check.
    Setting setting(name, value, Setting::UserOption, Setting::NotSensitive, group);
    setting.set(value);
}

// Joins group and name as the settings store and Setting::getKey() write them: General Settings
// and Redos give General Settings/Redos.
QString keyOf(const QString& group, const QString& name)
{
    return group + QLatin1Char('/') + name;
}

// Takes the place of Qt's own query, so that trayMode() does not depend on the desktop the tests
// run on.
bool trayAvailable()
{
    return true;
}

// Kept outside the class because the assertion callback is a plain function pointer and carries no
// object along.
QStringList assertions;

void recordAssertion(const QString& text)
{
    assertions.append(text);
}

} // namespace

class TestViewSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshSettingsFile();
    void storedValueReachesHandler_data();
    void storedValueReachesHandler();
    void keysOfOtherObjectsStayInStep_data();
    void keysOfOtherObjectsStayInStep();
    void tabletSettings_data();
    void tabletSettings();
    void performanceModes_data();
    void performanceModes();
    void windowBorderOffOnOff();
    void historySizeIsHeldInRange_data();
    void historySizeIsHeldInRange();
    void loweringHistoryDropsOldestSteps();
    void copyOptionsFromSettingsFile_data();
    void copyOptionsFromSettingsFile();
    void withoutSystemTray();
    void trayMode();
    void activationEndsClickThrough_data();
    void activationEndsClickThrough();

private:
    void start(const QHash<QString, QVariant>& stored = {}, const QStringList& arguments = {});
    // The state of the object that the setting steers.
    QVariant target(const QString& name) const;

    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestViewSettings::init()
{
    forceTabletMode = false;
    forceDevMode = false;
}

void TestViewSettings::cleanup()
{
    // The window goes first, while the overrides it was started with still hold; they are reset
    // after it.
    fixture.reset();
    window = nullptr;
    forceTabletMode = false;
    forceDevMode = false;
    MainWindow::systemTrayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
}

// The values have to be in the store before the fixture starts the window, as the window reads
// them while it is set up. Keys are given in full, such as General Settings/Redos.
void TestViewSettings::start(const QHash<QString, QVariant>& stored, const QStringList& arguments)
{
    fixture = std::make_unique<MainWindowFixture>();
    for (auto it = stored.begin(); it != stored.end(); ++it)
        fixture->settingsStore.values.insert(it.key(), it.value());
    window = fixture->start(arguments);
    QVERIFY(window);
}

// Gives the live state behind a setting, not the setting's own value, so that a handler that was
// not called shows up. An unknown name gives an invalid QVariant, whose text is empty and matches
// no expected value in the table.
QVariant TestViewSettings::target(const QString& name) const
{
    ImageCache* cache = ImageCache::instance;
    if (name == QLatin1String("TransformGizmo"))
        return window->getView()->transformGizmoEnabled();
    if (name == QLatin1String("Redos"))
        return window->getCommandHandler()->numOfRedos();
    if (name == QLatin1String("Alignment Padding"))
        return window->getView()->getAlignmentPadding();
    if (name == QLatin1String("MoveThreshold"))
        return window->getFrame()->getMoveStartThreshold();
    if (name == QLatin1String("ResizeBorder"))
        return window->getFrame()->getResizeBorderWidth();
    if (name == QLatin1String("PopupLabelEnabled"))
        return window->getFrame()->getPopupLabelEnabled();
    if (name == QLatin1String("PerformanceMode"))
        return QStringLiteral("%1 %2").arg(int(cache->getCacheMode())).arg(cache->getMipsEnabled());
    if (name == QLatin1String("CompressStreamedImages"))
        return cache->getCompressDiskCache();
    if (name == QLatin1String("MainWindowBorder"))
        return window->borderStyleId == -1;
    if (name == QLatin1String("ShowEmptyScenePlaceholder"))
        return !window->emptySceneWidget->isHidden();
    if (name == QLatin1String("DefaultImageSampling"))
        return int(window->getImageLoader()->getDefaultImageRenderFlags());
    return QVariant();
}

// With nothing stored, the defaults must show in the targets, and starting must not write them to
// the settings file.
void TestViewSettings::freshSettingsFile()
{
    start();
    // The handlers that run at set-up whatever is stored.
    QCOMPARE(ImageCache::instance->getCacheMode(), ImageCache::OnDisk);
    QVERIFY(ImageCache::instance->getMipsEnabled());
    QVERIFY(ImageCache::instance->getCompressDiskCache());
    QVERIFY(!window->emptySceneWidget->isHidden());
    // The others leave their targets as they start.
    QCOMPARE(window->getCommandHandler()->numOfRedos(), 200);
    QCOMPARE(window->getFrame()->getMoveStartThreshold(), 5);
    QCOMPARE(window->getFrame()->getResizeBorderWidth(), 10);
    QCOMPARE(window->borderStyleId, -1);
    QCOMPARE(window->getFrame()->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    QCOMPARE(int(window->getImageLoader()->getDefaultImageRenderFlags()), int(GraphicsImageItem::Bilinear));
    // Nothing of these blocks is written back.
    for (const char* key : {"General Settings/Redos", "General Settings/PerformanceMode",
                            "Dev Settings/CompressStreamedImages", "General Settings/ShowEmptyScenePlaceholder",
                            "General Settings/DefaultImageSampling", "Appearance/MainWindowBorder",
                            "General Settings/SceneStatusIconPlacement"})
        QVERIFY2(!fixture->settingsStore.values.contains(QLatin1String(key)), key);
    // This setting is made in tablet mode only, so on the desktop the pointer stays null.
    QVERIFY(!window->transformGizmoRotationMode);
    QCOMPARE(window->sceneStatusIconPlacement->get<int>(), 3);
}

// Each row stores one value before the start and names the state it must lead to, then does the
// same for a change made later. The stored and the resulting value can differ, as with a name that
// becomes a number.
void TestViewSettings::storedValueReachesHandler_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("atStart");
    QTest::addColumn<QVariant>("later");
    QTest::addColumn<QVariant>("afterChange");

    const QString general = QStringLiteral("General Settings");
    QTest::newRow("gizmo") << general << "TransformGizmo" << QVariant(false) << QVariant(false) << QVariant(true)
                           << QVariant(true);
    QTest::newRow("history") << general << "Redos" << QVariant(50) << QVariant(50) << QVariant(20) << QVariant(20);
    QTest::newRow("padding") << general << "Alignment Padding" << QVariant(25) << QVariant(25) << QVariant(0)
                             << QVariant(0);
    QTest::newRow("move threshold") << general << "MoveThreshold" << QVariant(0) << QVariant(0) << QVariant(12)
                                    << QVariant(12);
    // A stored 0 is raised to 1, so the border can still be gripped; the 4 set later is taken as
    // it is.
    QTest::newRow("resize border 0 is 1") << general << "ResizeBorder" << QVariant(0) << QVariant(1) << QVariant(4)
                                          << QVariant(4);
    QTest::newRow("popup") << general << "PopupLabelEnabled" << QVariant(false) << QVariant(false) << QVariant(true)
                           << QVariant(true);
    // The stored value is the mode's name and the later one the enum value, so both forms are
    // covered. The first gives an in-memory cache without mipmaps (2 0), the second no cache with
    // mipmaps on (0 1).
    QTest::newRow("performance by name")
        << general << "PerformanceMode" << QVariant(QStringLiteral("InMemoryNoMips")) << QVariant("2 0")
        << QVariant::fromValue(MainWindow::NoCache) << QVariant("0 1");
    QTest::newRow("disk compression") << "Dev Settings" << "CompressStreamedImages" << QVariant(false)
                                      << QVariant(false) << QVariant(true) << QVariant(true);
    QTest::newRow("border") << "Appearance" << "MainWindowBorder" << QVariant(false) << QVariant(false)
                            << QVariant(true) << QVariant(true);
    QTest::newRow("empty-scene hint") << general << "ShowEmptyScenePlaceholder" << QVariant(false) << QVariant(false)
                                      << QVariant(true) << QVariant(true);
    QTest::newRow("nearest neighbour") << general << "DefaultImageSampling" << QVariant("Nearest neighbor")
                                       << QVariant(0) << QVariant("Bilinear") << QVariant(1);
    // The name is matched with its case: bilinear gives 0, as nearest neighbour does, and only
    // Bilinear gives 1.
    QTest::newRow("lower-case bilinear") << general << "DefaultImageSampling" << QVariant("bilinear") << QVariant(0)
                                         << QVariant("Bilinear") << QVariant(1);
}

void TestViewSettings::storedValueReachesHandler()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, atStart);
    QFETCH(QVariant, later);
    QFETCH(QVariant, afterChange);

    start({{keyOf(group, name), stored}});
    // Compared as text, since the table and the targets do not hold the same types throughout.
    QCOMPARE(target(name).toString(), atStart.toString());

    // Another object of the key, as the settings window holds, changes it.
    Setting other(name, later, Setting::UserOption, Setting::NotSensitive, group);
    // The spy shows that set() counted as one change. This needs a later value that differs from
    // the stored one, as it does in each row.
    QSignalSpy changed(&other, &Setting::changed);
    other.set(later);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(target(name).toString(), afterChange.toString());
}

void TestViewSettings::keysOfOtherObjectsStayInStep_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    // The pinch settings exist in tablet mode only, so their rows must start the window in that
    // mode.
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("newValue");

    QTest::newRow("pinch size") << "Dev Settings" << "PinchDeadzoneSize" << true << QVariant(200) << QVariant(50);
    QTest::newRow("pinch delay") << "Dev Settings" << "PinchDeadzoneResetDelay" << true << QVariant(200)
                                 << QVariant(20);
    QTest::newRow("gizmo size") << "General Settings" << "TransformGizmoHandleSize" << false << QVariant(10)
                                << QVariant(30);
    QTest::newRow("slideshow interval") << "General Settings" << "SlideshowInterval" << false << QVariant(10)
                                        << QVariant(3);
    QTest::newRow("temporary folder") << "General Settings" << "TemporaryDirectory" << false << QVariant(QString())
                                      << QVariant(QStringLiteral("/tmp/elsewhere"));
    // This setting has no default at all, which an invalid QVariant stands for.
    QTest::newRow("statistics") << "Analytics Settings" << "AllowAnalytics" << false << QVariant() << QVariant(true);
}

void TestViewSettings::keysOfOtherObjectsStayInStep()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(bool, tablet);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, newValue);

    forceTabletMode = tablet;
    start();
    const Setting* mine = nullptr;
    for (const Setting* candidate :
         {window->pinchDeadzoneSize.get(), window->pinchDeadzoneResetDelay.get(), window->transformGizmoHandleSize.get(),
          window->slideshowInterval.get(), window->temporaryDirectory.get(), window->allowAnalytics.get()}) {
        // The null check is needed because the two pinch pointers are empty on the desktop.
        if (candidate && candidate->getKey() == keyOf(group, name))
            mine = candidate;
    }
    QVERIFY(mine);
    QCOMPARE(mine->getDefault(), defaultValue);
    // The analytics handler has a Setting of its own for this key; it must agree with the window's
    // before anything is changed.
    if (name == QLatin1String("AllowAnalytics"))
        QCOMPARE(window->getAnalyticsHandler()->allowAnalyticsSetting()->get(), mine->get());

    // Any other object of the key, such as the owner's, follows the window's
    // and the other way round.
    Setting other(name, defaultValue, Setting::UserOption, Setting::NotSensitive, group);
    const_cast<Setting*>(mine)->set(newValue);
    QCOMPARE(other.get().toString(), newValue.toString());
    // An invalid default cannot serve as a new value, so false is set instead. For the statistics
    // row this is a real change, as the value was true just before.
    other.set(defaultValue.isValid() ? defaultValue : QVariant(false));
    QCOMPARE(mine->get().toString(), other.get().toString());
}

void TestViewSettings::tabletSettings_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<bool>("developer");
    QTest::addColumn<int>("statusIconPlacement");

    // The placement follows tablet mode alone: 3 on the desktop and 4 on a tablet, with or without
    // developer mode.
    QTest::newRow("desktop") << false << false << 3;
    QTest::newRow("desktop, developer") << false << true << 3;
    QTest::newRow("tablet") << true << false << 4;
    QTest::newRow("tablet, developer") << true << true << 4;
}

void TestViewSettings::tabletSettings()
{
    QFETCH(bool, tablet);
    QFETCH(bool, developer);
    QFETCH(int, statusIconPlacement);

    forceTabletMode = tablet;
    forceDevMode = developer;
    // A key that two objects declare (a component and the settings window)
    // must be declared alike: the registry keeps the first default silently.
    assertions.clear();
    const OvAssertCallback previous = ovassertCallback;
    ovassertCallback = &recordAssertion;
    start();
    // Put back before the check below, which returns from the test on failure and would otherwise
    // leave the recording callback in place.
    ovassertCallback = previous;
    QVERIFY2(assertions.isEmpty(), qPrintable(assertions.join(QLatin1Char('\n'))));
    // Developer mode only adds rows to the settings window: the five
    // settings depend on tablet mode alone.
    const QList<Setting*> tabletOnly{window->transformGizmoRotationMode.get(),
                                     window->transformGizmoLollipopHandleSize.get(),
                                     window->transformGizmoLollipopLength.get(), window->pinchDeadzoneSize.get(),
                                     window->pinchDeadzoneResetDelay.get()};
    for (Setting* setting : tabletOnly)
        QCOMPARE(setting != nullptr, tablet);
    // The pointers may be followed only here, as they are null on the desktop.
    if (tablet) {
        QCOMPARE(window->transformGizmoRotationMode->get<int>(), 1);
        QCOMPARE(window->transformGizmoLollipopHandleSize->getGroup(), QStringLiteral("Dev Settings"));
        QCOMPARE(window->pinchDeadzoneSize->get<int>(), 200);
    }
    QCOMPARE(window->sceneStatusIconPlacement->getDefault().toInt(), statusIconPlacement);
}

void TestViewSettings::performanceModes_data()
{
    QTest::addColumn<QVariant>("mode");
    QTest::addColumn<int>("cacheMode");
    QTest::addColumn<bool>("mips");

    // Before each case the cache is in memory without levels.
    QTest::newRow("no cache") << QVariant::fromValue(MainWindow::NoCache) << int(ImageCache::NoCache) << true;
    QTest::newRow("on disk") << QVariant::fromValue(MainWindow::OnDisk) << int(ImageCache::OnDisk) << true;
    QTest::newRow("low zoom quality") << QVariant::fromValue(MainWindow::InMemoryNoMips) << int(ImageCache::InMemory)
                                      << false;
    QTest::newRow("by name") << QVariant(QStringLiteral("InMemoryNoMips")) << int(ImageCache::InMemory) << false;
    // Numbers outside the known modes, 7 and -1, fall back to the in-memory cache with mipmaps.
    // Text that names no mode ends up differently, as no cache with mipmaps.
    QTest::newRow("unknown mode") << QVariant(7) << int(ImageCache::InMemory) << true;
    QTest::newRow("negative mode") << QVariant(-1) << int(ImageCache::InMemory) << true;
    QTest::newRow("text that is no mode") << QVariant(QStringLiteral("Fastest")) << int(ImageCache::NoCache) << true;
}

void TestViewSettings::performanceModes()
{
    QFETCH(QVariant, mode);
    QFETCH(int, cacheMode);
    QFETCH(bool, mips);

    start();
    // This state differs from what five of the seven rows expect, so there a handler that did
    // nothing would be noticed. The two rows for InMemoryNoMips must leave it as it is.
    ImageCache::instance->setCacheMode(ImageCache::InMemory);
    ImageCache::instance->setMipsEnabled(false);
    // Emits the signal itself instead of calling set(), so that the odd values reach the handler
    // directly and the setting keeps its own. The second argument is the new value.
    emit window->performanceMode->changed(window->performanceMode->get(), mode);
    QCOMPARE(int(ImageCache::instance->getCacheMode()), cacheMode);
    QCOMPARE(ImageCache::instance->getMipsEnabled(), mips);
}

void TestViewSettings::windowBorderOffOnOff()
{
    start({{QStringLiteral("Appearance/MainWindowBorder"), false}});
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(colors);
    QLayout* outer = window->getFrame()->layout();
    const QString fragment = QStringLiteral("MainFrame { border: none; }");

    QVERIFY(window->borderStyleId != -1);
    QCOMPARE(colors->getStyleBase(window->borderStyleId), fragment);
    // Without the border the outer margin is 0; with it, one pixel is left on each side.
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));

    // Remembered because the window's id becomes -1 once the border is back, while the old id is
    // needed to see that the fragment was really taken out of the customizer.
    const int firstId = window->borderStyleId;
    setSetting(QStringLiteral("Appearance"), QStringLiteral("MainWindowBorder"), true);
    QCOMPARE(window->borderStyleId, -1);
    QVERIFY(colors->getStyleBase(firstId).isEmpty());
    QCOMPARE(outer->contentsMargins(), QMargins(1, 1, 1, 1));

    setSetting(QStringLiteral("Appearance"), QStringLiteral("MainWindowBorder"), false);
    // The fragment may be added under another id than the first time, so the id is read from the
    // window again.
    QVERIFY(window->borderStyleId != -1);
    QCOMPARE(colors->getStyleBase(window->borderStyleId), fragment);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
}

void TestViewSettings::historySizeIsHeldInRange_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("limit");

    // The limit is held between 1 and 9999: 0 and -5 become 1, 30000 becomes 9999, and 10 stays as
    // it is.
    QTest::newRow("zero") << QVariant(0) << 1;
    QTest::newRow("negative") << QVariant(-5) << 1;
    QTest::newRow("too large") << QVariant(30000) << 9999;
    QTest::newRow("in range") << QVariant(10) << 10;
}

void TestViewSettings::historySizeIsHeldInRange()
{
    QFETCH(QVariant, stored);
    QFETCH(int, limit);

    start({{QStringLiteral("General Settings/Redos"), stored}});
    QCOMPARE(window->getCommandHandler()->numOfRedos(), limit);
}

void TestViewSettings::loweringHistoryDropsOldestSteps()
{
    start();
    CommandHandler* commands = window->getCommandHandler();
    // Each execute() makes a group of its own, so 50 calls give 50 groups, well within the default
    // limit of 200.
    for (int i = 0; i < 50; ++i)
        commands->execute(commands->create<BaseCommand>());
    QCOMPARE(commands->groupCount(), 50);

    setGeneralSetting(QStringLiteral("Redos"), 10);
    // Lowering the limit to 10 cuts 40 of the 50 groups at once, without waiting for the next
    // command. Raising it to 200 afterwards brings none of them back.
    QCOMPARE(commands->groupCount(), 10);
    setGeneralSetting(QStringLiteral("Redos"), 200);
    QCOMPARE(commands->groupCount(), 10);
}

void TestViewSettings::copyOptionsFromSettingsFile_data()
{
    // The render options themselves are covered with the copy handler; here
    // the defaults and a background mode stored by its name.
    QTest::addColumn<QVariant>("background");
    QTest::addColumn<int>("oneItem");
    QTest::addColumn<int>("twoItems");

    const int canvas = ImageExporter::CanvasBackground;
    // By default the canvas background is drawn for two items but not for one; the two stored
    // names make the count irrelevant, one way or the other.
    QTest::newRow("default") << QVariant() << 0 << canvas;
    QTest::newRow("always, by name") << QVariant(QStringLiteral("AlwaysBackground")) << canvas << canvas;
    QTest::newRow("never, by name") << QVariant(QStringLiteral("NoBackground")) << 0 << 0;
}

void TestViewSettings::copyOptionsFromSettingsFile()
{
    QFETCH(QVariant, background);
    QFETCH(int, oneItem);
    QFETCH(int, twoItems);

    QHash<QString, QVariant> stored;
    // The default row leaves the key out of the store altogether, so that the window falls back to
    // the setting's own default.
    if (background.isValid())
        stored.insert(QStringLiteral("General Settings/CopyBackground"), background);
    start(stored);
    QCOMPARE(window->copyRenderOptions(1), oneItem);
    QCOMPARE(window->copyRenderOptions(2), twoItems);
    QVERIFY(window->copyAsImage->get<bool>());
    QCOMPARE(window->copyMaxSize->get<QSize>(), QSize(10000, 10000));
}

void TestViewSettings::withoutSystemTray()
{
    // Replaced before start(), as the window decides while it is set up whether to make a tray
    // icon and its setting.
    MainWindow::systemTrayAvailable = [] { return false; };
    start({{QStringLiteral("General Settings/ShowInTray"), true}});
    QVERIFY(!window->trayIcon);
    QVERIFY(!window->showInTray);
    // The stored choice is left unread: the window keeps its taskbar button.
    QCOMPARE(window->windowType(), Qt::Window);
}

void TestViewSettings::trayMode()
{
    MainWindow::systemTrayAvailable = &trayAvailable;
    start();
    QVERIFY(window->trayIcon);
    QVERIFY(window->showInTray);
    // Where a tray is available the icon is made at the start, but it stays hidden until the
    // setting is turned on.
    QVERIFY(!window->trayIcon->isVisible());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The window is already on screen here, so the change has to work on a visible window. It
    // becomes a Qt::Tool window, a type that usually has no taskbar button.
    setGeneralSetting(QStringLiteral("ShowInTray"), true);
    QVERIFY(window->trayIcon->isVisible());
    QCOMPARE(window->windowType(), Qt::Tool);
    // Qt hides a widget when its window flags change, so this checks that the window was shown
    // again after the switch.
    QVERIFY(window->isVisible());

    setGeneralSetting(QStringLiteral("ShowInTray"), false);
    QVERIFY(!window->trayIcon->isVisible());
    QCOMPARE(window->windowType(), Qt::Window);
    QVERIFY(window->isVisible());
}

void TestViewSettings::activationEndsClickThrough_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("firstChange");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("stillTransparent");

    // Click-through ends only when the setting is on, the application becomes active and this
    // activation is not to be ignored. The other three rows break one condition each and stay
    // transparent.
    QTest::newRow("later activation") << true << false << int(Qt::ApplicationActive) << false;
    QTest::newRow("first activation") << true << true << int(Qt::ApplicationActive) << true;
    QTest::newRow("setting off") << false << false << int(Qt::ApplicationActive) << true;
    QTest::newRow("becoming inactive") << true << false << int(Qt::ApplicationInactive) << true;
}

void TestViewSettings::activationEndsClickThrough()
{
    QFETCH(bool, enabled);
    QFETCH(bool, firstChange);
    QFETCH(int, state);
    QFETCH(bool, stillTransparent);

    start();
    window->disableMouseTransparencyOnActivate->set(enabled);
    window->setMouseTransparent(true, true);
    QVERIFY(window->mouseTransparent);
    // Set by hand after the start, so that the row alone decides whether the coming change counts
    // as the first one.
    window->ignoreNextActivation = firstChange;

    window->handleApplicationStateChange(Qt::ApplicationState(state));
    QCOMPARE(window->mouseTransparent, stillTransparent);
    // The flag holds for one state change: the first activation uses it up, so that the next one
    // can end click-through.
    QVERIFY(!window->ignoreNextActivation);
}

QTEST_MAIN(TestViewSettings)
#include "tst_viewsettings.moc"
