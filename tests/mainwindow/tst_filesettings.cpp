/*
 * Checks the main window's settings from both ends: values put into the store before the window
 * starts, and changes made while it runs. start() builds the fixture, fills its store and opens
 * the window; probe() then reads the result from the image loader, relinker, view or scene, and
 * member() finds the window's own Setting object for a name. Several components declare the same
 * key, so some tests compare those objects with each other. Two tests run the built program in a
 * home folder of its own and search the saved scene for the image.
 */
#include "testutil_mainwindow.h"
#include "testutil_startup.h"

#include "app/loaders/imageloader.h"
#include "app/loaders/relinker.h"
#include "app/saveload/saveloadhandler.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/view/graphicsview.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/trstring.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Put in front of the short names that the tables use. The store and the settings handler know a
// setting only by its full key.
const QString General = QStringLiteral("General Settings/");

} // namespace

// The window's settings for files, saving, windows, adding images, canvas
// input and downscaling, seen through the components they steer.
class TestFileSettings : public QObject
{
    Q_OBJECT

public:
    // What a handler changed, read back from its component.
    enum Probe { Embedding, ScaleOnResize, BorderMode, Downscale };
    // Makes the names known to Qt, so that a failed comparison can print them.
    Q_ENUM(Probe)

private slots:
    void cleanup();

    void freshFileRunsOnlyTheAlwaysHandlers();
    void storedValueReachesHandler_data();
    void storedValueReachesHandler();
    void sharedKeysKeepTheFirstDefault_data();
    void sharedKeysKeepTheFirstDefault();
    void downscaleFollowsAllThreeSettings();
    void downscaleMaximumHeldToRange_data();
    void downscaleMaximumHeldToRange();
    void openFilesInStoredByName_data();
    void openFilesInStoredByName();
    void unsetValuesReadAsOff();
    void switchesAndModesTakeNoWords_data();
    void switchesAndModesTakeNoWords();
    void everySettingKnowsItsType();
    void settingsWindowMetadata_data();
    void settingsWindowMetadata();
    void linkingOverrideReachesTheSavedScene_data();
    void linkingOverrideReachesTheSavedScene();
    void temporaryFilesEmbeddedAndNamed_data();
    void temporaryFilesEmbeddedAndNamed();

private:
    // Stored values have to be given here, because the window reads them while it is being built.
    // For this reason there is no init() that starts one.
    MainWindow* start(const QHash<QString, QVariant>& stored = {});
    QVariant probe(Probe probe) const;
    Setting* member(const QString& name) const;
    QSize loaderSize() const { return window->getImageLoader()->getAutoDownscaleSize(); }
    QSize relinkerSize() const { return window->getRelinker()->getAutoDownscaleSize(); }

    // Null in a test that runs only the separate program, which cleanup() copes with.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestFileSettings::cleanup()
{
    fixture.reset();
    window = nullptr;
}

MainWindow* TestFileSettings::start(const QHash<QString, QVariant>& stored)
{
    fixture = std::make_unique<MainWindowFixture>();
    // Values as the settings file gives them back: text.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        fixture->settingsStore.values.insert(General + it.key(), it.value().toString());
    window = fixture->start();
    return window;
}

// Needs a started window. Each value comes from the component and not from the setting, so a
// handler that never ran is noticed.
QVariant TestFileSettings::probe(Probe probe) const
{
    switch (probe) {
    case Embedding:
        return window->getImageLoader()->getEmbedImages();
    case ScaleOnResize:
        return window->getView()->getScaleOnResize();
    case BorderMode:
        // As a plain int it compares with the numbers in the data tables.
        return int(window->getScene()->getBorderMode());
    // When the two sizes differ the result is an invalid QVariant, which matches no expected size
    // and so fails the test.
    case Downscale:
        // Both loaders always hold the same size.
        return loaderSize() == relinkerSize() ? QVariant(loaderSize()) : QVariant();
    }
    // Reached only with a value outside the enum.
    return {};
}

// Gives the window's own object, not one that another component declared for the same key. The
// table is built on each call from the current window, so it never holds pointers to an earlier
// one.
Setting* TestFileSettings::member(const QString& name) const
{
    const QHash<QString, Setting*> members{
        {QStringLiteral("Embed Local Files"), window->embedLocalFiles.get()},
        {QStringLiteral("PeriodicSaveInterval"), window->periodicSaveInterval.get()},
        {QStringLiteral("PeriodicSave"), window->periodicSave.get()},
        {QStringLiteral("Unsaved Scene Behavior"), window->unsavedSceneBehavior.get()},
        {QStringLiteral("Missing Recent File Warning"), window->missingRecentFileWarning.get()},
        {QStringLiteral("Hide Transparent To Mouse Warning"), window->hideTransparentToMouseWarning.get()},
        {QStringLiteral("Hide Overlay Mode Warning"), window->hideOverlayModeWarning.get()},
        {QStringLiteral("HidePasteWarning"), window->hidePasteWarning.get()},
        {QStringLiteral("DefaultWindowMode"), window->defaultWindowMode.get()},
        {QStringLiteral("LastWindowMode"), window->lastWindowMode.get()},
        {QStringLiteral("CheckForUpdates"), window->checkForUpdates.get()},
        {QStringLiteral("CheckForBeta"), window->checkForBeta.get()},
        {QStringLiteral("LockWhileMaximized"), window->lockWhileMaximized.get()},
        {QStringLiteral("MaximizedAboveTaskbar"), window->maximizedAboveTaskbar.get()},
        {QStringLiteral("DropFocus"), window->dropFocus.get()},
        {QStringLiteral("SelectNew"), window->selectNew.get()},
        {QStringLiteral("SelectNewPackMethod"), window->selectNewPackMethod.get()},
        {QStringLiteral("ScaleOnResize"), window->scaleOnResize.get()},
        {QStringLiteral("AutoLoad"), window->autoLoad.get()},
        {QStringLiteral("OpenFilesIn"), window->openFilesIn.get()},
        {QStringLiteral("DrawImageBorders"), window->drawImageBorders.get()},
        {QStringLiteral("WheelFunctionality"), window->wheelFunctionality.get()},
        {QStringLiteral("InvertWheel"), window->invertWheel.get()},
        {QStringLiteral("TrackpadGestures"), window->trackpadGestures.get()},
        {QStringLiteral("SelectTextOnEditingStart"), window->selectTextOnEditingStart.get()},
        {QStringLiteral("DoubleClickImageFocus"), window->doubleClickImageFocus.get()},
        {QStringLiteral("AutoDownscaleMaxWidth"), window->autoDownscaleMaxWidth.get()},
        {QStringLiteral("AutoDownscaleMaxHeight"), window->autoDownscaleMaxHeight.get()},
        {QStringLiteral("AutoDownscale"), window->autoDownscale.get()},
    };
    // Null for a name that is not in the table, so a new setting has to be added above before a
    // row can use it.
    return members.value(name);
}

void TestFileSettings::freshFileRunsOnlyTheAlwaysHandlers()
{
    QVERIFY(start());
    // Embedding is applied whatever is stored; the others keep the
    // components' own starting state.
    QCOMPARE(probe(Embedding), QVariant(true));
    QCOMPARE(probe(ScaleOnResize), QVariant(false));
    QCOMPARE(probe(BorderMode), QVariant(int(GraphicsScene::All)));
    // A size of -1 by -1 means that pictures are not downscaled.
    QCOMPARE(probe(Downscale), QVariant(QSize(-1, -1)));
    QVERIFY(window->embedLocalFiles->isDefault());

    // Nothing was written but the version that closes the set-up, besides
    // what the fixture put there.
    fixture->settings->finishSettingsSetup();
    QStringList keys = fixture->settingsStore.values.keys();
    // The store returns its keys in no fixed order.
    keys.sort();
    // The analytics entry comes from the fixture and the version from the call above. A default
    // written by any handler would appear as a third key.
    QCOMPARE(keys, (QStringList{QStringLiteral("Analytics Settings/AllowAnalytics"), General + "Version"}));
}

void TestFileSettings::storedValueReachesHandler_data()
{
    // Three steps are described: what is stored before the start, what the component shows then,
    // and what it shows after a second value is set.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Probe>("probe");
    QTest::addColumn<QVariant>("atStart");
    QTest::addColumn<QVariant>("later");
    QTest::addColumn<QVariant>("afterChange");

    QTest::newRow("linking") << "Embed Local Files" << QVariant(false) << Embedding << QVariant(false)
                             << QVariant(true) << QVariant(true);
    QTest::newRow("scale on resize") << "ScaleOnResize" << QVariant(true) << ScaleOnResize << QVariant(true)
                                     << QVariant(false) << QVariant(false);
    QTest::newRow("borders off") << "DrawImageBorders" << QVariant(0) << BorderMode << QVariant(0) << QVariant(1)
                                 << QVariant(1);
    // Only the switch is stored, so both maximums come from their default of 2000.
    QTest::newRow("downscale on") << "AutoDownscale" << QVariant(true) << Downscale << QVariant(QSize(2000, 2000))
                                  << QVariant(false) << QVariant(QSize(-1, -1));
}

void TestFileSettings::storedValueReachesHandler()
{
    QFETCH(QString, name);
    QFETCH(QVariant, stored);
    QFETCH(Probe, probe);
    QFETCH(QVariant, atStart);
    QFETCH(QVariant, later);
    QFETCH(QVariant, afterChange);

    QVERIFY(start({{name, stored}}));
    // The local `probe` hides the method of the same name, so `this->` is needed.
    QCOMPARE(this->probe(probe), atStart);
    Setting* setting = member(name);
    QVERIFY(setting);
    // Shows that the stored value was taken up and did not merely agree with the default.
    QVERIFY(!setting->isDefault());

    // A change made through another object of the key, as the settings
    // window or an import would, reaches the window's handler once.
    QSignalSpy changed(setting, &Setting::changed);
    setGeneralSetting(name, later);
    // A second signal would mean that the change is echoed between the objects of the key.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(this->probe(probe), afterChange);
}

void TestFileSettings::sharedKeysKeepTheFirstDefault_data()
{
    QTest::addColumn<QString>("name");
    // Has to differ from the default, since the test expects the setting to stop being default
    // once this is set.
    QTest::addColumn<QVariant>("otherValue");

    // Declared first by the save and load controller, the frame and the view.
    QTest::newRow("interval") << "PeriodicSaveInterval" << QVariant(25);
    QTest::newRow("periodic save") << "PeriodicSave" << QVariant(true);
    QTest::newRow("unsaved behavior") << "Unsaved Scene Behavior" << QVariant::fromValue(SaveLoadHandler::Discard);
    QTest::newRow("lock maximized") << "LockWhileMaximized" << QVariant(true);
    QTest::newRow("above taskbar") << "MaximizedAboveTaskbar" << QVariant(false);
    QTest::newRow("wheel") << "WheelFunctionality" << QVariant::fromValue(GraphicsView::PanCanvas);
    QTest::newRow("invert wheel") << "InvertWheel" << QVariant(true);
    QTest::newRow("trackpad") << "TrackpadGestures" << QVariant(false);
    QTest::newRow("select text") << "SelectTextOnEditingStart" << QVariant(false);
    QTest::newRow("double click") << "DoubleClickImageFocus" << QVariant(false);
}

void TestFileSettings::sharedKeysKeepTheFirstDefault()
{
    QFETCH(QString, name);
    QFETCH(QVariant, otherValue);

    QVERIFY(start());
    // The objects of a key stand in the order of their declaration, so first() belongs to the
    // component that declared it before the window did.
    const QList<Setting*> objects = fixture->settings->getSettings().value(General + name);
    Setting* own = member(name);
    QVERIFY(own);
    QVERIFY(objects.size() >= 2);
    Setting* first = objects.first();
    // If the window's own object came first, the comparison below would be of an object with
    // itself.
    QVERIFY(first != own);
    // The first declaration decides the default; the window's object takes it over.
    QCOMPARE(own->getDefault(), first->getDefault());
    QCOMPARE(own->get(), first->get());
    QVERIFY(own->isDefault());

    // Either side's change reaches the other.
    own->set(otherValue);
    QCOMPARE(first->get(), own->get());
    QVERIFY(!first->isDefault());
    // Set back through the other object, so that both directions are covered.
    first->set(first->getDefault());
    QVERIFY(own->isDefault());
    // A value equal to the default is not kept in the store; its entry is removed.
    QVERIFY(!fixture->settingsStore.values.contains(General + name));
}

void TestFileSettings::downscaleFollowsAllThreeSettings()
{
    // Both maximums are stored while the switch is not, so the sizes below stay at -1 by -1 until
    // it is turned on.
    QVERIFY(start({{QStringLiteral("AutoDownscaleMaxWidth"), 3000}, {QStringLiteral("AutoDownscaleMaxHeight"), 1500}}));
    QCOMPARE(loaderSize(), QSize(-1, -1));
    QCOMPARE(relinkerSize(), QSize(-1, -1));

    setGeneralSetting(QStringLiteral("AutoDownscale"), true);
    QCOMPARE(loaderSize(), QSize(3000, 1500));
    QCOMPARE(relinkerSize(), QSize(3000, 1500));

    // Only the width changes. The height of 1500 must be kept when the size is put together again.
    setGeneralSetting(QStringLiteral("AutoDownscaleMaxWidth"), 100);
    QCOMPARE(loaderSize(), QSize(100, 1500));
    QCOMPARE(relinkerSize(), QSize(100, 1500));

    // A maximum changed while downscaling is off still means no downscaling.
    setGeneralSetting(QStringLiteral("AutoDownscale"), false);
    // The handler of a maximum has to look at the switch too, or this change would turn
    // downscaling back on.
    setGeneralSetting(QStringLiteral("AutoDownscaleMaxHeight"), 800);
    QCOMPARE(loaderSize(), QSize(-1, -1));
    QCOMPARE(relinkerSize(), QSize(-1, -1));
}

void TestFileSettings::downscaleMaximumHeldToRange_data()
{
    QTest::addColumn<QVariant>("storedWidth");
    // The value expected in use. The allowed range runs from 100 to 20000, ends included.
    QTest::addColumn<int>("width");

    QTest::newRow("zero") << QVariant(0) << 100;
    QTest::newRow("negative") << QVariant(-5) << 100;
    // Above the range the upper end is used, so 30000 becomes 20000.
    QTest::newRow("too large") << QVariant(30000) << 20000;
    QTest::newRow("lowest") << QVariant(100) << 100;
    QTest::newRow("highest") << QVariant(20000) << 20000;
    // Text that is no number is not held to the range but replaced by the default, 2000.
    QTest::newRow("no number") << QVariant(QStringLiteral("wide")) << 2000;
}

void TestFileSettings::downscaleMaximumHeldToRange()
{
    QFETCH(QVariant, storedWidth);
    QFETCH(int, width);

    // Both sides get the same stored value, so the expected size is a square and either side going
    // wrong shows.
    QVERIFY(start({{QStringLiteral("AutoDownscale"), true},
                   {QStringLiteral("AutoDownscaleMaxWidth"), storedWidth},
                   {QStringLiteral("AutoDownscaleMaxHeight"), storedWidth}}));
    QCOMPARE(loaderSize(), QSize(width, width));
    QCOMPARE(relinkerSize(), QSize(width, width));

    // A later out-of-range value is held the same way.
    setGeneralSetting(QStringLiteral("AutoDownscaleMaxHeight"), -1);
    // The height goes from -1 to 100, while the width keeps what it had from the start.
    QCOMPARE(loaderSize(), QSize(width, 100));
    QCOMPARE(relinkerSize(), QSize(width, 100));
}

void TestFileSettings::openFilesInStoredByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Application::OpenInMode>("mode");

    // NewWindow has no row, because it is the default and is never written; the test uses it to
    // empty the entry.
    QTest::newRow("current") << "CurrentWindow" << Application::OpenInMode::CurrentWindow;
    QTest::newRow("new or existing") << "NewOrExisting" << Application::OpenInMode::NewOrExisting;
}

void TestFileSettings::openFilesInStoredByName()
{
    QFETCH(QString, name);
    QFETCH(Application::OpenInMode, mode);

    const QString key = General + QStringLiteral("OpenFilesIn");
    QVERIFY(start({{QStringLiteral("OpenFilesIn"), name}}));
    // The name in the file has to be turned back into the enum value.
    QCOMPARE(window->openFilesIn->get<Application::OpenInMode>(), mode);

    // Setting the default removes the entry, so the name found at the end was written by the next
    // call and is not the one put there before the start.
    window->openFilesIn->set(QVariant::fromValue(Application::OpenInMode::NewWindow));
    QVERIFY(!fixture->settingsStore.values.contains(key));
    window->openFilesIn->set(QVariant::fromValue(mode));
    // What is written is the name and not the enum's number, so files keep their meaning if the
    // modes are ever reordered.
    QCOMPARE(fixture->settingsStore.values.value(key), QVariant(name));
}

void TestFileSettings::unsetValuesReadAsOff()
{
    QVERIFY(start());
    // Beta versions only when asked for; no window mode used yet reads as
    // normal.
    QVERIFY(!window->checkForBeta->get().isValid());
    // An invalid value converts to false, so callers can ask for a bool without checking first.
    QCOMPARE(window->checkForBeta->get<bool>(), false);
    // The same conversion gives 0 for an int.
    QCOMPARE(window->lastWindowMode->get<int>(), 0);

    window->checkForBeta->set(true);
    QCOMPARE(window->checkForBeta->get<bool>(), true);
    QCOMPARE(fixture->settingsStore.values.value(General + "CheckForBeta"), QVariant(true));
}

void TestFileSettings::switchesAndModesTakeNoWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fromCommandLine");
    // What the window holds then; invalid: still unset, after one warning.
    QTest::addColumn<QVariant>("expected");

    // An invalid QVariant, as Setting::get() returns it when there is neither a value nor a
    // default.
    const QVariant unset;
    QTest::newRow("beta: a word in the file") << "CheckForBeta" << "banana" << false << unset;
    QTest::newRow("beta: nan in the file") << "CheckForBeta" << "nan" << false << unset;
    // Only "true" counts as on in these rows. Words such as "on" and "yes" are turned down, from
    // the file and from the command line alike.
    QTest::newRow("beta: on in the file") << "CheckForBeta" << "on" << false << unset;
    QTest::newRow("beta: a word on the command line") << "CheckForBeta" << "banana" << true << unset;
    QTest::newRow("beta: yes on the command line") << "CheckForBeta" << "yes" << true << unset;
    QTest::newRow("beta: true in the file") << "CheckForBeta" << "true" << false << QVariant(true);
    QTest::newRow("beta: true on the command line") << "CheckForBeta" << "true" << true << QVariant(true);
    QTest::newRow("last mode: a word in the file") << "LastWindowMode" << "banana" << false << unset;
    // "Last mode" itself is never a mode that was used.
    QTest::newRow("last mode: past the modes") << "LastWindowMode" << "4" << false << unset;
    QTest::newRow("last mode: a word on the command line") << "LastWindowMode" << "overlay" << true << unset;
    // The mode is given by its number; the word "overlay" in the row above is refused.
    QTest::newRow("last mode: overlay") << "LastWindowMode" << "2" << false << QVariant(2);
}

void TestFileSettings::switchesAndModesTakeNoWords()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, fromCommandLine);
    QFETCH(QVariant, expected);

    // Set up by hand instead of through start(), since an override has to be added between
    // creating the fixture and starting the window.
    fixture = std::make_unique<MainWindowFixture>();
    if (fromCommandLine)
        fixture->settings->addOverride(General + name, value);
    else
        fixture->settingsStore.values.insert(General + name, value);
    window = fixture->start();
    QVERIFY(window);
    // Two invalid values compare as equal, so this covers the refused rows too.
    QCOMPARE(member(name)->get(), expected);
    if (!expected.isValid())
        QCOMPARE(member(name)->get<bool>(), false);

    // Said once, into the log as well: also when the key is declared again
    // while the window closes.
    fixture->closeWindow();
    // The pointer would dangle after the close, and cleanup() has not run yet.
    window = nullptr;
    int warnings = 0;
    // Read only after the window is gone, so that warnings given during the close are included.
    const auto records = fixture->logging->messages();
    for (int i = 0; i < records.size(); ++i) {
        const QString& record = records.at(i).message;
        // Matched by level and setting name, so warnings about other things do not count.
        if (record.contains(QStringLiteral("[Warning]")) && record.contains(name))
            ++warnings;
    }
    // A refused value is reported exactly once, although several objects may declare its key; an
    // accepted one is not reported.
    QCOMPARE(warnings, expected.isValid() ? 0 : 1);
}

void TestFileSettings::everySettingKnowsItsType()
{
    // Stored values are checked by the type their setting declares; a setting
    // that declares none would take any text. Key bindings read their own
    // values.
    QVERIFY(start());
    // Collected first and compared at the end, so that one failure names the offending keys
    // together.
    QStringList untyped;
    const QHash<QString, QList<Setting*>> all = fixture->settings->getSettings();
    for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
        if (it.key().startsWith(QStringLiteral("Key_Bindings/")))
            continue;
        // Checks each object of the key, as a second declaration could lack the type that the
        // first one gives.
        for (const Setting* setting : it.value())
            if (!setting->valueType().isValid())
                untyped.append(it.key());
    }
    // The hash has no fixed order; sorting keeps the message the same from run to run.
    untyped.sort();
    QCOMPARE(untyped, QStringList());
}

void TestFileSettings::settingsWindowMetadata_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    // Stored values of the options, or their count when stored by index.
    QTest::addColumn<QVariant>("options");
    // Left invalid where a setting has no limits, which then has to match a missing entry.
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");

    const QVariant none;
    QTest::newRow("embed") << "Embed Local Files" << 2 << none << none << none;
    QTest::newRow("interval") << "PeriodicSaveInterval" << 2 << none << QVariant(1) << QVariant(99999);
    // Options kept by name list those names in the order in which they are offered.
    QTest::newRow("unsaved")
        << "Unsaved Scene Behavior" << 2 << QVariant(QStringList{"Prompt", "Discard", "Save"}) << none << none;
    QTest::newRow("recent file warning") << "Missing Recent File Warning" << 1 << none << none << none;
    QTest::newRow("paste warning") << "HidePasteWarning" << 1 << none << none << none;
    // A number here is the count of options, for a setting that stores the index of its choice.
    QTest::newRow("window mode") << "DefaultWindowMode" << 2 << QVariant(5) << none << none;
    QTest::newRow("last mode") << "LastWindowMode" << 0 << none << none << none;
    QTest::newRow("above taskbar") << "MaximizedAboveTaskbar" << 2 << none << none << none;
    QTest::newRow("pack") << "SelectNewPackMethod" << 2 << QVariant(4) << none << none;
    QTest::newRow("open in")
        << "OpenFilesIn" << 2 << QVariant(QStringList{"NewWindow", "CurrentWindow", "NewOrExisting"}) << none
        << none;
    QTest::newRow("borders") << "DrawImageBorders" << 2 << QVariant(3) << none << none;
    QTest::newRow("wheel") << "WheelFunctionality" << 2 << QVariant(3) << none << none;
    QTest::newRow("max height") << "AutoDownscaleMaxHeight" << 2 << none << QVariant(100) << QVariant(20000);
    QTest::newRow("downscale") << "AutoDownscale" << 2 << none << none << none;
}

void TestFileSettings::settingsWindowMetadata()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QVariant, options);
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);

    QVERIFY(start());
    Setting* setting = member(name);
    QVERIFY(setting);
    // Compared as a number, because the table holds the type as an int.
    QCOMPARE(int(setting->getType()), type);
    QCOMPARE(setting->getSensitivity(), Setting::NotSensitive);
    QCOMPARE(setting->getKey(), General + name);

    const QHash<QString, QVariant>& metadata = setting->getMetadata();
    if (type != Setting::UserOption) {
        // Nothing to show: at most what its values must be.
        QVERIFY(!metadata.contains(QStringLiteral("label")));
        QVERIFY(!metadata.contains(QStringLiteral("description")));
        // The columns for options and limits are not looked at for these rows.
        return;
    }
    const auto label = metadata.value(QStringLiteral("label")).value<TrString>();
    QCOMPARE(label.context(), QStringLiteral("Setting"));
    QVERIFY(!label.isEmpty());
    QVERIFY(!metadata.value(QStringLiteral("description")).value<TrString>().isEmpty());
    // value() gives an invalid QVariant for a missing key, so a row without limits also checks
    // that none are set.
    QCOMPARE(metadata.value(QStringLiteral("min")), min);
    QCOMPARE(metadata.value(QStringLiteral("max")), max);

    const QVariantList list = metadata.value(QStringLiteral("options")).toList();
    // The kind of value in the column picks the check: an int means a count, a list means names,
    // and an invalid one means that there must be no options.
    if (options.userType() == QMetaType::Int) {
        QCOMPARE(list.size(), options.toInt());
        for (const QVariant& item : list)
            QCOMPARE(item.value<TrString>().context(), QStringLiteral("Setting"));
    } else if (options.isValid()) {
        QStringList values;
        // Each option is a pair with the stored value first; only that part is compared, not the
        // text shown.
        for (const QVariant& pair : list)
            values.append(pair.toList().value(0).toString());
        QCOMPARE(values, options.toStringList());
        // The default is one of the offered values.
        QVERIFY(values.contains(setting->getDefault().toString()));
    } else {
        QVERIFY(!metadata.contains(QStringLiteral("options")));
    }
}

void TestFileSettings::linkingOverrideReachesTheSavedScene_data()
{
    QTest::addColumn<QStringList>("overrides");
    QTest::addColumn<bool>("embedded");

    // Without an override the program uses its default, which embeds.
    QTest::newRow("embedded") << QStringList() << true;
    QTest::newRow("linked") << QStringList{QStringLiteral("-S"), QStringLiteral("Embed Local Files=false")} << false;
}

void TestFileSettings::linkingOverrideReachesTheSavedScene()
{
    QFETCH(QStringList, overrides);
    QFETCH(bool, embedded);
    // The test starts the built program, so it fails with a clear message when that is absent.
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");

    // Images in the temporary folder are always embedded, as they would
    // vanish: the image lives outside it.
    QTemporaryDir images(QStringLiteral(MIRABO_BINARY_DIR "/filesettings-XXXXXX"));
    QVERIFY(images.isValid());
    const QString image = images.filePath(QStringLiteral("a.png"));
    QVERIFY(writePng(image, QSize(16, 16), Qt::darkRed));
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::ReadOnly));
    // The whole file serves as the search pattern, which works because an embedded image is stored
    // byte for byte.
    const QByteArray imageBytes = imageFile.readAll();

    ProgramHome home;
    const QString scene = home.path(QStringLiteral("s.mrb"));
    // The commands run in the order given: load the image, save the scene, then exit. Without the
    // last one the program would stay open and the run would not finish.
    const ProgramHome::Run run =
        home.run(overrides + QStringList{QStringLiteral("-c"), QStringLiteral("load;") + image, QStringLiteral("-c"),
                                         QStringLiteral("save;") + scene, QStringLiteral("-c"),
                                         QStringLiteral("exit")});
    // The program's output is the message of the failure, as nothing else tells what went wrong in
    // the other process.
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);

    QFile sceneFile(scene);
    QVERIFY2(sceneFile.open(QIODevice::ReadOnly), qPrintable(run.output));
    const QByteArray sceneBytes = sceneFile.readAll();
    // Checks both directions: the bytes must be there when embedding and must be absent when
    // linking.
    QCOMPARE(sceneBytes.contains(imageBytes), embedded);
    if (!embedded)
        QVERIFY(sceneBytes.contains(image.toUtf8()));
}

void TestFileSettings::temporaryFilesEmbeddedAndNamed_data()
{
    QTest::addColumn<QStringList>("overrides");
    // Whether the log has to name the file. With embedding switched on nothing departs from the
    // setting, so nothing is reported.
    QTest::addColumn<bool>("named");

    QTest::newRow("linking: named in the log") << QStringList{QStringLiteral("-S"), QStringLiteral("Embed Local Files=false")}
                                               << true;
    QTest::newRow("embedding: nothing to tell") << QStringList() << false;
}

void TestFileSettings::temporaryFilesEmbeddedAndNamed()
{
    QFETCH(QStringList, overrides);
    QFETCH(bool, named);
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");

    // A file of the temporary folder may be gone by the next start, so it
    // is embedded whatever the setting says; the description and the log
    // say so.
    QTemporaryDir images;
    QVERIFY(images.isValid());
    const QString image = images.filePath(QStringLiteral("dragged.png"));
    QVERIFY(writePng(image, QSize(16, 16), Qt::darkGreen));
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::ReadOnly));
    const QByteArray imageBytes = imageFile.readAll();

    ProgramHome home;
    const QString scene = home.path(QStringLiteral("s.mrb"));
    const ProgramHome::Run run =
        home.run(overrides + QStringList{QStringLiteral("-c"), QStringLiteral("load;") + image, QStringLiteral("-c"),
                                         QStringLiteral("save;") + scene, QStringLiteral("-c"),
                                         QStringLiteral("exit")});
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QFile sceneFile(scene);
    QVERIFY2(sceneFile.open(QIODevice::ReadOnly), qPrintable(run.output));
    // Holds for both rows, so the linking override does not apply to this file.
    QVERIFY(sceneFile.readAll().contains(imageBytes));

    // The paths are escaped because characters such as the dot have a meaning of their own in a
    // pattern. The scene path fills %0 and the image path %1.
    const QRegularExpression line(QStringLiteral("Saved '%0' with files from the temporary folder embedded, although "
                                                 "local images are linked: %1")
                                      .arg(QRegularExpression::escape(scene), QRegularExpression::escape(image)));
    // Comparing with `named` also catches a message that appears in the embedding row, where there
    // is nothing to tell.
    QVERIFY2(line.match(run.output).hasMatch() == named, qPrintable(run.output));

    // The program ran as a separate process, so a window is opened here to get at the setting's
    // description.
    start();
    // The source text is searched and not its translation, so the result does not depend on the
    // language in use.
    const QString description = window->embedLocalFiles->getMetadata()
                                    .value(QStringLiteral("description"))
                                    .value<TrString>()
                                    .sourceText();
    QVERIFY2(description.contains(QStringLiteral("temporary folder")), qPrintable(description));
}

QTEST_MAIN(TestFileSettings)
#include "tst_filesettings.moc"
