/*
 * Starts the program's main window on prepared settings values and checks what the migrations
 * leave in the store, in the action bindings and in the colour presets. Most tests put old keys
 * and a recorded version into a fixture, start the window, close the settings set-up and then read
 * the store back. The data-driven tests take their cases from the _data slot of the same name. Two
 * tests leave this path: one reads a migrated setting before a window exists, and the last runs
 * the built program as a separate process on a real ini file. The fixture and the window pointer
 * are shared by the test methods and reset after each test function or data row.
 */
#include "testutil_mainwindow.h"
#include "testutil_startup.h"

#include "app/mainwindow/mainwindow.h"
#include "app/mainwindow/settingsmigrations.h"
#include "app/startup/application.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/widgets/menuutils.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// The version recorded here decides which migrations apply. The rows below probe the boundaries: a
// key moved at 2.0.0, for instance, is left alone at 2.0.1.
const QString VersionKey = QStringLiteral("General Settings/Version");
const QString ScrollKey = QStringLiteral("General Settings/ScrollFunctionality");

using Values = QHash<QString, QVariant>;

// Whether the action answers the middle mouse button alone.
bool answersMiddleButton(const Action* action)
{
    // A missing action counts as one that does not answer.
    if (!action)
        return false;
    // The key sequence must be empty and the buttons must equal the middle button exactly, so a
    // key binding or a combination of several buttons does not count.
    for (const ActionBinding& binding : action->getBindings())
        if (binding.sequence.isEmpty() && binding.buttons == Qt::MiddleButton)
            return true;
    return false;
}

// Returns one cell of the table: the name picks the row and the scheme the column, in the order
// dark, light, glass. For example, "light" and "Border" give QColor(200, 200, 200).
QColor oldColor(const char* scheme, const QString& name)
{
    // The old scheme's defaults of the names the tests use.
    static const QHash<QString, QList<QColor>> table{
        {QStringLiteral("Background"), {QColor(32, 32, 32), QColor(224, 224, 224), QColor(0, 0, 0, 0)}},
        {QStringLiteral("Secondary background"), {QColor(42, 42, 42), QColor(234, 234, 234), QColor(0, 0, 0, 0)}},
        {QStringLiteral("Border"), {QColor(13, 13, 13), QColor(200, 200, 200), QColor(0, 0, 0, 50)}},
        {QStringLiteral("Text"), {QColor(122, 122, 122), QColor(111, 111, 111), QColor(30, 30, 30)}},
        {QStringLiteral("Selection"), {QColor(22, 142, 153), QColor(255, 0, 0), QColor(22, 142, 153)}},
    };
    // Wrapping the C string in a QByteArray compares the text rather than the pointers. Whatever
    // is neither "dark" nor "light" falls through to the glass column.
    const int column = QByteArray(scheme) == "dark" ? 0 : QByteArray(scheme) == "light" ? 1 : 2;
    // A name outside the table yields an empty list and from it an invalid QColor, not a crash, so
    // a new test row needs its name added to the table first.
    return table.value(name).value(column);
}

// Together with FurtherNames these are the colours colorCarryOver compares. The names are split
// because the second group changes only when light or glass wins.
const QStringList OldNames{QStringLiteral("Background"),      QStringLiteral("Secondary background"),
                           QStringLiteral("Border"),          QStringLiteral("Text"),
                           QStringLiteral("Text hover"),      QStringLiteral("Menu background"),
                           QStringLiteral("Menu border"),     QStringLiteral("Selection")};
// Expected to change as a block when the winner is light or glass, and to stay as they were when
// it is dark. The data rows therefore do not list them.
const QStringList FurtherNames{QStringLiteral("Disabled"), QStringLiteral("Primary"),
                               QStringLiteral("Secondary"), QStringLiteral("Success"),
                               QStringLiteral("Warning"), QStringLiteral("Danger"),
                               QStringLiteral("Input background"), QStringLiteral("Item background")};

} // namespace

// Settings files of older versions, carried forward at start: moved keys,
// converted values, deleted keys, the old middle-button preference and the
// old colour scheme.
class TestSettingsMigrations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and after each data row, so no row sees the
    // store or window of the one before.
    void cleanup();

    void keysCarriedForward_data();
    void keysCarriedForward();
    void obsoleteKeysRemovedAtTheEnd();
    void scrollPreference_data();
    void scrollPreference();
    void colorCarryOver_data();
    void colorCarryOver();
    void oldColorsStartTheCarryOver();
    void openFilesInBeforeAnyWindow();
    void openFilesInMigratedOnAStartWithFiles();

private:
    // Starts a window on a settings file that holds `stored`, then closes the
    // settings set-up as the application does.
    void start(const Values& stored);

    // Owns the settings store and the set-up the window runs on, so it has to live as long as a
    // test reads either.
    std::unique_ptr<MainWindowFixture> fixture;
    // Obtained from the fixture and not deleted here. It is cleared together with the fixture so
    // that it cannot dangle.
    MainWindow* window = nullptr;
};

void TestSettingsMigrations::cleanup()
{
    fixture.reset();
    window = nullptr;
}

// The stored values go into the fixture before the window starts, because the migrations read them
// during the start. Closing the set-up comes last, since some old keys are removed only then.
// Tests that must look at the state between these steps build the fixture themselves.
void TestSettingsMigrations::start(const Values& stored)
{
    fixture = std::make_unique<MainWindowFixture>(stored);
    window = fixture->start();
    QVERIFY(window);
    fixture->settings->finishSettingsSetup();
}

// Each row names one old key with its value and says what must be found under the new key
// afterwards. Values are given as text, the form in which an ini file hands them back.
void TestSettingsMigrations::keysCarriedForward_data()
{
    QTest::addColumn<QVariant>("version"); // invalid: the file records none
    QTest::addColumn<QString>("oldKey");
    QTest::addColumn<QVariant>("oldValue");
    QTest::addColumn<QString>("newKey");
    QTest::addColumn<QVariant>("newValue"); // invalid: nothing stored
    QTest::addColumn<bool>("oldKeyKept");

    const QString shuffle = QStringLiteral("General Settings/SlideshowShuffle");
    const QString stepMode = QStringLiteral("General Settings/SlideshowStepMode");
    const QString single = QStringLiteral("General Settings/SingleApplication");
    const QString openIn = QStringLiteral("General Settings/OpenFilesIn");
    // An invalid QVariant, which a row uses both for a file without a version and for a new key
    // that must not be stored.
    const QVariant none;

    // The first three rows show that the old switch is read as a boolean whatever its spelling:
    // "true", "TRUE" and "1" each become "Random".
    QTest::newRow("shuffle true") << QVariant("2.0.0") << shuffle << QVariant("true") << stepMode
                                  << QVariant("Random") << false;
    QTest::newRow("shuffle TRUE") << QVariant("2.0.0") << shuffle << QVariant("TRUE") << stepMode
                                  << QVariant("Random") << false;
    QTest::newRow("shuffle 1") << QVariant("2.0.0") << shuffle << QVariant("1") << stepMode << QVariant("Random")
                               << false;
    // A switch that was off has nothing to carry over: the old key goes, no new one is written,
    // and the setting keeps its default.
    QTest::newRow("shuffle false") << QVariant("2.0.0") << shuffle << QVariant("false") << stepMode << none << false;
    QTest::newRow("shuffle 0") << QVariant("2.0.0") << shuffle << QVariant("0") << stepMode << none << false;
    // The boundary case: at 2.0.1 the migration no longer applies, so the old key stays and
    // nothing is converted.
    QTest::newRow("shuffle at 2.0.1 untouched")
        << QVariant("2.0.1") << shuffle << QVariant("true") << stepMode << none << true;
    // A file without a version counts as older than the migration, and so does one whose version
    // cannot be parsed, as in the next row.
    QTest::newRow("shuffle, no version") << none << shuffle << QVariant("true") << stepMode << QVariant("Random")
                                         << false;
    QTest::newRow("shuffle, unreadable version")
        << QVariant("banana") << shuffle << QVariant("true") << stepMode << QVariant("Random") << false;
    // A file from a newer program is left as it is, and its version is not lowered either.
    QTest::newRow("shuffle, newer version untouched")
        << QVariant("9.0.0") << shuffle << QVariant("true") << stepMode << none << true;
    // Here a boolean turns into a named mode: true becomes "CurrentWindow", while false drops the
    // old key and stores nothing.
    QTest::newRow("single window true")
        << QVariant("2.0.0") << single << QVariant("true") << openIn << QVariant("CurrentWindow") << false;
    QTest::newRow("single window false") << QVariant("2.0.0") << single << QVariant("false") << openIn << none
                                         << false;
    QTest::newRow("single window at 2.0.1 untouched")
        << QVariant("2.0.1") << single << QVariant("true") << openIn << none << true;
    // A plain rename: the value "1" arrives unchanged under the new key.
    QTest::newRow("status icon placement")
        << QVariant("1.15.0") << QStringLiteral("General Settings/CanvasLockedIconPlacement") << QVariant("1")
        << QStringLiteral("General Settings/SceneStatusIconPlacement") << QVariant("1") << false;
    // Both key and value change. The " Color" suffix is dropped in favour of a "Colors" group, and
    // the colour is written with its alpha, so "#102030" becomes "#ff102030".
    QTest::newRow("Custom2 text colour")
        << QVariant("1.11.0") << QStringLiteral("Color_Settings/Custom2/Text Color") << QVariant("#102030")
        << QStringLiteral("Appearance/Custom2/Colors/Text") << QVariant("#ff102030") << false;
    // An alpha that is already there must survive: "#80102030" keeps its 80 and is not made
    // opaque.
    QTest::newRow("translucent colour")
        << QVariant("1.11.0") << QStringLiteral("Color_Settings/Active/Border Color") << QVariant("#80102030")
        << QStringLiteral("Appearance/Active/Colors/Border") << QVariant("#80102030") << false;
    // Would be opaque black, the colour of an invalid colour's name.
    QTest::newRow("a colour that is no colour")
        << QVariant("1.11.0") << QStringLiteral("Color_Settings/Custom1/Selection Color") << QVariant("banana")
        << QStringLiteral("Appearance/Custom1/Colors/Selection") << none << false;
    // The colour keys stop moving at 1.12.0, a different boundary from the 2.0.1 of the slideshow
    // and window keys.
    QTest::newRow("colours at 1.12.0 untouched")
        << QVariant("1.12.0") << QStringLiteral("Color_Settings/Custom2/Text Color") << QVariant("#102030")
        << QStringLiteral("Appearance/Custom2/Colors/Text") << none << true;
    QTest::newRow("master opacity")
        << QVariant("1.11.0") << QStringLiteral("Color_Settings/Custom3/MasterOpacity") << QVariant("80")
        << QStringLiteral("Appearance/Custom3/MasterOpacity") << QVariant("80") << false;
    // This key belongs to no preset, so its new path has no preset part.
    QTest::newRow("window border")
        << QVariant("1.11.0") << QStringLiteral("Color_Settings/MainWindowBorder") << QVariant("false")
        << QStringLiteral("Appearance/MainWindowBorder") << QVariant("false") << false;
}

void TestSettingsMigrations::keysCarriedForward()
{
    QFETCH(QVariant, version);
    QFETCH(QString, oldKey);
    QFETCH(QVariant, oldValue);
    QFETCH(QString, newKey);
    QFETCH(QVariant, newValue);
    QFETCH(bool, oldKeyKept);

    Values stored{{oldKey, oldValue}};
    // Storing an invalid version would still create the key, and the "no version" row would then
    // test something else.
    if (version.isValid())
        stored.insert(VersionKey, version);
    start(stored);

    const Values& values = fixture->settingsStore.values;
    QCOMPARE(values.contains(oldKey), oldKeyKept);
    // An invalid expected value means the key must be absent altogether, not merely empty.
    QCOMPARE(values.contains(newKey), newValue.isValid());
    // Compared as text, so the check does not depend on the type the store holds.
    if (newValue.isValid())
        QCOMPARE(values.value(newKey).toString(), newValue.toString());
    // The recorded version follows the program, unless it is newer.
    QCOMPARE(values.value(VersionKey).toString(),
             version.toString() == QLatin1String("9.0.0") ? QStringLiteral("9.0.0") : QStringLiteral("2.0.3"));
}

// Builds the fixture by hand because it has to look at the store twice: after the window has
// started and again after the set-up has closed.
void TestSettingsMigrations::obsoleteKeysRemovedAtTheEnd()
{
    const QString font = QStringLiteral("Color_Settings/Active/Font");
    const QString secondaryText = QStringLiteral("Color_Settings/Custom4/Secondary Text Color");
    // A key in the same group that no migration names. It must survive, which shows that the
    // clean-up goes by listed keys and does not empty the whole group.
    const QString unknown = QStringLiteral("Color_Settings/Active/Sparkle");
    // A value already stored under the new key wins, and the old one stays.
    const QString oldPlacement = QStringLiteral("General Settings/CanvasLockedIconPlacement");
    const QString placement = QStringLiteral("General Settings/SceneStatusIconPlacement");
    // The setting refuses a moved value it cannot read and keeps its default.
    const QString oldOpacity = QStringLiteral("Color_Settings/Custom1/MasterOpacity");
    const QString opacity = QStringLiteral("Appearance/Custom1/MasterOpacity");

    fixture = std::make_unique<MainWindowFixture>(Values{{VersionKey, "1.10.0"},
                                                         {font, "Arial,13"},
                                                         {secondaryText, "#101010"},
                                                         {unknown, "1"},
                                                         {oldPlacement, "2"},
                                                         {placement, "1"},
                                                         {oldOpacity, "banana"}});
    // A reference, not a copy, so the checks further down see the store as it is at that moment.
    const Values& values = fixture->settingsStore.values;
    window = fixture->start();
    QVERIFY(window);
    // Nothing declares these two; they go only when the set-up closes.
    QVERIFY(values.contains(font));
    QVERIFY(values.contains(secondaryText));
    fixture->settings->finishSettingsSetup();

    QVERIFY(!values.contains(font));
    QVERIFY(!values.contains(secondaryText));
    QCOMPARE(values.value(unknown).toString(), QStringLiteral("1"));
    QCOMPARE(values.value(oldPlacement).toString(), QStringLiteral("2"));
    QCOMPARE(values.value(placement).toString(), QStringLiteral("1"));
    QCOMPARE(values.value(VersionKey).toString(), QStringLiteral("2.0.3"));
    QVERIFY(!values.contains(oldOpacity));
    // The move copies the raw text without judging it, so "banana" lands under the new key. The
    // setting is what rejects it, and the next check finds it still at its default.
    QCOMPARE(values.value(opacity).toString(), QStringLiteral("banana"));
    QVERIFY(window->getFrame()->getColorCustomizer()->getPreset(QStringLiteral("Custom1"))->getMasterOpacity()->isDefault());
}

// The middle button pans by default, so a row with "pans" alone expects the default binding to be
// untouched. The other rows show the button taken from panning and given to another action or to
// none.
void TestSettingsMigrations::scrollPreference_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QVariant>("preference");
    QTest::addColumn<bool>("pans");
    QTest::addColumn<bool>("zooms");
    QTest::addColumn<bool>("deletes");
    QTest::addColumn<bool>("keyKept");

    QTest::newRow("0 deletes") << "1.7.0" << QVariant("0") << false << false << true << false;
    QTest::newRow("1 pans as before") << "1.7.0" << QVariant("1") << true << false << false << false;
    QTest::newRow("2 zooms") << "1.7.0" << QVariant("2") << false << true << false << false;
    // No action answers the button here, yet this differs from the default, so bindings still have
    // to be stored.
    QTest::newRow("3 does nothing") << "1.7.0" << QVariant("3") << false << false << false << false;
    // From 1.8.0 on the preference is not read: panning stays although the value asks for zooming,
    // and the key is left in the file.
    QTest::newRow("2 at 1.8.0 untouched") << "1.8.0" << QVariant("2") << true << false << false << true;
    QTest::newRow("no preference") << "1.7.0" << QVariant() << true << false << false << false;
    // Text would read as 0 and bind the middle button to "Delete".
    QTest::newRow("not a number") << "1.7.0" << QVariant("zoom") << true << false << false << false;
    // "2.5" must not be cut to 2, which would select zooming. As with text, the key is removed and
    // the default stays.
    QTest::newRow("fraction") << "1.7.0" << QVariant("2.5") << true << false << false << false;
}

void TestSettingsMigrations::scrollPreference()
{
    QFETCH(QString, version);
    QFETCH(QVariant, preference);
    QFETCH(bool, pans);
    QFETCH(bool, zooms);
    QFETCH(bool, deletes);
    QFETCH(bool, keyKept);

    Values stored{{VersionKey, version}};
    if (preference.isValid())
        stored.insert(ScrollKey, preference);
    start(stored);

    GraphicsView* view = window->getView();
    Action* remove = MenuUtils::getActionByName(*ActionHandler::instance, QStringLiteral("Delete"), window);
    // Checked first, because answersMiddleButton returns false for a null action and the rows that
    // expect no deletion would then pass without testing anything.
    QVERIFY(remove);
    QCOMPARE(answersMiddleButton(view->getPanAction()), pans);
    QCOMPARE(answersMiddleButton(view->getZoomAction()), zooms);
    QCOMPARE(answersMiddleButton(remove), deletes);
    QCOMPARE(fixture->settingsStore.values.contains(ScrollKey), keyKept);

    // The change is the user's own binding from now on, kept with the others.
    bool bindingsStored = false;
    // Looks for the group prefix only, so the test does not depend on how the single bindings are
    // named.
    for (auto it = fixture->settingsStore.values.cbegin(); it != fixture->settingsStore.values.cend(); ++it)
        bindingsStored |= it.key().startsWith(QLatin1String("Key_Bindings/"));
    // Bindings are expected in the store only when the outcome differs from the default.
    // Preference 1 gives pans alone, hence false; preference 3 gives no action at all, hence true
    // through !pans.
    QCOMPARE(bindingsStored, !pans || zooms || deletes);
}

// The rows describe a vote: a colour of the active set that equals an old scheme's default speaks
// for that scheme, and the scheme with the most matches wins. Only names whose colour matched the
// winner are then expected to change.
void TestSettingsMigrations::colorCarryOver_data()
{
    // The active set's colours of the compared names; the rest keep theirs.
    QTest::addColumn<Values>("active");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<QString>("winner");          // empty: nothing changes
    QTest::addColumn<QStringList>("changedNames"); // of the compared names

    // Matches no old scheme in the table, so it gives no scheme a vote.
    const QColor foreign(1, 2, 3);
    // Values holds QVariants, so colours are wrapped here and unwrapped again with value<QColor>()
    // in the test.
    const auto col = [](const QColor& c) { return QVariant(c); };
    const QString background = QStringLiteral("Background");
    const QString secondary = QStringLiteral("Secondary background");
    const QString border = QStringLiteral("Border");
    const QString text = QStringLiteral("Text");
    const QString selection = QStringLiteral("Selection");

    // Three dark matches against one light. Text carries the light colour, so it is missing from
    // the changed names and has to keep it.
    QTest::newRow("dark wins")
        << Values{{background, col(oldColor("dark", background))},
                  {secondary, col(oldColor("dark", secondary))},
                  {border, col(oldColor("dark", border))},
                  {text, col(oldColor("light", text))}}
        << true << "Dark" << QStringList{background, secondary, border};
    // Two light matches against one dark. Secondary background is not set to an old colour and
    // therefore stays too.
    QTest::newRow("light wins, with the further names")
        << Values{{background, col(oldColor("light", background))},
                  {border, col(oldColor("light", border))},
                  {text, col(oldColor("dark", text))}}
        << true << "Light" << QStringList{background, border};
    QTest::newRow("glass wins")
        << Values{{background, col(oldColor("glass", background))},
                  {secondary, col(oldColor("glass", secondary))},
                  {border, col(oldColor("glass", border))},
                  {text, col(oldColor("glass", text))}}
        << true << "Glass" << QStringList{background, secondary, border, text};
    // One match for dark and one for light: without a clear winner nothing may change.
    QTest::newRow("a tie") << Values{{background, col(oldColor("dark", background))},
                                     {secondary, col(oldColor("light", secondary))}}
                           << true << QString() << QStringList{};
    QTest::newRow("all empty") << Values{{background, col(foreign)}} << true << QString() << QStringList{};
    // The old selection colour was the same in dark and glass.
    QTest::newRow("selection alone ties dark and glass")
        << Values{{selection, col(oldColor("dark", selection))}} << true << QString() << QStringList{};
    // Selection counts for dark and glass alike, so Text decides: its 122 grey makes it two for
    // dark and one for glass. The next row tips the same pair the other way.
    QTest::newRow("selection tips dark")
        << Values{{selection, col(oldColor("dark", selection))}, {text, col(oldColor("dark", text))}} << true
        << "Dark" << QStringList{selection, text};
    QTest::newRow("selection tips glass")
        << Values{{selection, col(oldColor("glass", selection))}, {text, col(oldColor("glass", text))}} << true
        << "Glass" << QStringList{selection, text};
    // These two colours would make dark win, so the row proves that the flag alone holds the
    // change back.
    QTest::newRow("not scheduled")
        << Values{{background, col(oldColor("dark", background))}, {border, col(oldColor("dark", border))}} << false
        << QString() << QStringList{};
}

// Sets the colours directly on the presets and calls migrateColors itself, which tests the vote
// apart from the reading of old keys. Three presets take part: the active one that is judged, a
// custom one that follows it, and one left at its defaults that must not be touched.
void TestSettingsMigrations::colorCarryOver()
{
    QFETCH(Values, active);
    QFETCH(bool, scheduled);
    QFETCH(QString, winner);
    QFETCH(QStringList, changedNames);

    // An empty store leaves the presets at their defaults, so the colours set below are the only
    // differences.
    start({});
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(colors);
    const QString activeName = QStringLiteral("Active");
    const QString custom = QStringLiteral("Custom1");
    const QString untouched = QStringLiteral("Custom2");
    for (auto it = active.cbegin(); it != active.cend(); ++it)
        colors->setColor(it.key(), it.value().value<QColor>(), activeName);
    // A custom preset of its own colours; another left at its defaults.
    colors->setColor(QStringLiteral("Primary"), QColor(9, 9, 9), custom);
    colors->setColor(QStringLiteral("Text hover"), QColor(8, 8, 8), custom);
    // A precondition of the test: this preset shows that one without changes of its own is
    // skipped, which means nothing if it is not at its defaults to begin with.
    QVERIFY(colors->getPreset(untouched)->isDefault());

    const QStringList allNames = OldNames + FurtherNames;
    // Taken after the colours are set and before the migration, so it holds what each name must
    // still have if it is not changed.
    QHash<QString, QHash<QString, QColor>> before;
    for (const QString& preset : {activeName, custom, untouched})
        for (const QString& name : allNames)
            before[preset].insert(name, colors->getColor(name, preset)->color);

    // Set by hand in both directions. That old colour keys raise this flag during a start is
    // checked in oldColorsStartTheCarryOver.
    window->colorMigrationScheduled = scheduled;
    window->migrateColors();

    // The further names join only for light and glass. With an empty winner the list stays empty
    // and everything is compared with the snapshot.
    QStringList changed = changedNames;
    if (winner == QLatin1String("Light") || winner == QLatin1String("Glass"))
        changed += FurtherNames;
    for (const QString& preset : {activeName, custom, untouched}) {
        for (const QString& name : allNames) {
            // The custom preset changes the same names as the active one, even though its own
            // colours had no part in the vote.
            const bool takesPreset = preset != untouched && changed.contains(name);
            // The winner's preset is looked up only for names that change. Rows with an empty
            // winner list none, so no preset is asked for under an empty name.
            const QColor expected = takesPreset ? colors->getColor(name, winner)->color : before[preset].value(name);
            // The message names preset and colour, since the loops check many pairs in one row. It
            // prints the alpha as well because some colours differ in nothing but transparency.
            QVERIFY2(colors->getColor(name, preset)->color == expected,
                     qPrintable(preset + QLatin1Char('/') + name + QStringLiteral(": ")
                                + colors->getColor(name, preset)->color.name(QColor::HexArgb)
                                + QStringLiteral(" instead of ") + expected.name(QColor::HexArgb)));
        }
    }
    QVERIFY(colors->getPreset(untouched)->isDefault());
}

// Covers the whole path from old keys in the file to changed presets: the keys move, the flag is
// raised, and the vote runs as part of the start.
void TestSettingsMigrations::oldColorsStartTheCarryOver()
{
    // An old dark theme in use: its colours move to today's dark ones, and so
    // do those of the custom preset the user had made.
    Values stored{{VersionKey, "1.11.0"}, {QStringLiteral("Color_Settings/Custom3/Border Color"), "#345678"}};
    for (const QString& name : {QStringLiteral("Background"), QStringLiteral("Border"), QStringLiteral("Text")}) {
        const QString oldName = name + QStringLiteral(" Color");
        // name() writes "#rrggbb" without alpha, which loses nothing here because these dark
        // colours are opaque. Background, for instance, is stored as "#202020".
        stored.insert(QStringLiteral("Color_Settings/Active/") + oldName, oldColor("dark", name).name());
    }
    start(stored);

    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(window->colorMigrationScheduled);
    for (const QString& name : {QStringLiteral("Background"), QStringLiteral("Border"), QStringLiteral("Text")}) {
        QCOMPARE(colors->getColor(name, QStringLiteral("Active"))->color,
                 colors->getColor(name, QStringLiteral("Dark"))->color);
        // Only the border was stored for Custom3, yet all three names must end up with the dark
        // colours, because the active set decides which names change.
        QCOMPARE(colors->getColor(name, QStringLiteral("Custom3"))->color,
                 colors->getColor(name, QStringLiteral("Dark"))->color);
    }
    // Today's dark colours are the active set's defaults, so after the carry-over it no longer
    // counts as customized.
    QVERIFY(colors->getPreset(QStringLiteral("Active"))->isDefault());
    QVERIFY(!fixture->settingsStore.values.contains(QStringLiteral("Color_Settings/Active/Background Color")));
}

// The open mode is needed before a window exists, so its migration must work without one. The test
// checks the early read first and then the start of a window on the same store.
void TestSettingsMigrations::openFilesInBeforeAnyWindow()
{
    fixture = std::make_unique<MainWindowFixture>(
        Values{{VersionKey, "2.0.0"}, {QStringLiteral("General Settings/SingleApplication"), "true"}});
    // Has to run before the setting is created, because the old key must be known as its source by
    // the time the value is read. No window exists yet, hence the null argument.
    addSettingsMigrators(nullptr);
    // Read as the application reads it before it offers files.
    const auto openIn = Setting::create(QStringLiteral("OpenFilesIn"),
                                        QVariant::fromValue(Application::OpenInMode::NewWindow), Setting::UserOption,
                                        Setting::NotSensitive, QStringLiteral("General Settings"));
    // The default given above is NewWindow, so CurrentWindow can only come from the old key.
    QCOMPARE(openIn->get<Application::OpenInMode>(), Application::OpenInMode::CurrentWindow);
    QVERIFY(!fixture->settingsStore.values.contains(QStringLiteral("General Settings/SingleApplication")));

    // The window registers the table again and finds the value in place.
    window = fixture->start();
    QVERIFY(window);
    QCOMPARE(window->openFilesIn->get<Application::OpenInMode>(), Application::OpenInMode::CurrentWindow);
}

void TestSettingsMigrations::openFilesInMigratedOnAStartWithFiles()
{
    QVERIFY2(!ProgramHome::programPath().isEmpty(), "the program is not built");
    ProgramHome home;
    const QString tempRoot = home.path(QStringLiteral("data/Mirabo"));
    QVERIFY(QDir().mkpath(tempRoot));
    const QString ini = home.path(QStringLiteral("config/Mirabo/Mirabo.ini"));
    {
        QFile file(ini);
        // Appending keeps whatever the prepared home has already written to the file.
        QVERIFY(file.open(QIODevice::Append));
        // The ini file spells the group with an underscore, where the keys in the other tests have
        // a space.
        file.write("[General_Settings]\nVersion=2.0.0\nSingleApplication=true\n");
    }
    const QString image = home.path(QStringLiteral("a.png"));
    QVERIFY(writePng(image, QSize(8, 8), Qt::red));

    // Another instance takes the files; this start then ends at once.
    FakeInstance other(tempRoot, randomInstanceKey(), boolReplyBody(true));
    const ProgramHome::Run run = home.run({image}, 60000);
    // Whether the run finished is checked before the exit code, which says nothing about a process
    // that did not end. The output is shown on failure.
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    // Exactly one request: the files were handed over once and not sent again.
    QCOMPARE(other.requestCount(), 1);
    QVERIFY2(run.output.contains(QLatin1String("Passed files to already running instance")), qPrintable(run.output));

    // Opened only after the process has ended, so it reads what the program really wrote to disk.
    QSettings written(ini, QSettings::IniFormat);
    QCOMPARE(written.value(QStringLiteral("General_Settings/OpenFilesIn")).toString(),
             QStringLiteral("CurrentWindow"));
    QVERIFY(!written.contains(QStringLiteral("General_Settings/SingleApplication")));
}

// The test class is declared in a .cpp file, so the moc output has to be included at the end for
// its slots to be found.
QTEST_MAIN(TestSettingsMigrations)
#include "tst_settingsmigrations.moc"
