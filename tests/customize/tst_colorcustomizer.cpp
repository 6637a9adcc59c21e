/*
 * Drives the appearance code from presets and stored settings through to the resulting style sheet
 * and window opacity. Test windows come from ThemedWindow, and their ColorCustomizer is changed
 * through presets, single colours, defaults and master opacity. Results are read back from the
 * settings store, the preset buttons, the active colour set and the application's style sheet. The
 * settings fixture has to exist before the window or customizer that reads it, and queued work has
 * to be run with settle() before button states or a rebuilt style are compared. The style sheet
 * belongs to the application, so it outlasts a window unless it is cleared.
 */
#include "testutil_customize.h"

#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/mainframe.h"

#include <QApplication>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Lets queued button refreshes and the style rebuilds they request run.
void settle()
{
    // Several passes, because a refresh that runs in one turn may queue a style rebuild that is
    // not delivered until a later one.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The order matters: presets() collects visible buttons by walking this array, so a row's
// shownCustomPresets has to list names in the same order.
const QString customPresets[] = {QStringLiteral("Custom1"), QStringLiteral("Custom2"), QStringLiteral("Custom3"),
                                 QStringLiteral("Custom4")};

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data beforehand
// to supply the rows for its namesake.
class TestColorCustomizer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void presets_data();
    void presets();
    void frameWearsTheStyle();
    void storedAppearanceArrives();
    void masterOpacityIsClamped_data();
    void masterOpacityIsClamped();
};

void TestColorCustomizer::initTestCase()
{
    // Registers the skin resources by hand, which is needed when they are linked in from a static
    // library, where nothing else pulls in their initializer. Running it in initTestCase() puts it
    // ahead of the first window.
    Q_INIT_RESOURCE(orvoframeworkskin);
}

void TestColorCustomizer::presets_data()
{
    // Steps: "apply <preset>", "set <preset> <colour> <#argb>",
    // "default <preset> <colour> <#argb>", "reset <preset>".
    QTest::addColumn<QStringList>("steps");
    // "key=value" of every key below "Appearance" in the file, sorted; the
    // file writes spaces in keys as underscores.
    QTest::addColumn<QStringList>("stored");
    // Names of the custom presets whose button is not hidden after the last step. In the rows
    // below a custom preset is shown while it has stored colours of its own.
    QTest::addColumn<QStringList>("shownCustomPresets");

    const QString active = QStringLiteral("Appearance/Active/Colors/");
    QTest::newRow("fresh settings") << QStringList{} << QStringList{} << QStringList{};
    // Only colours that differ from the active set's defaults get a key. Primary, for example, has
    // the same value in Light, so it is absent from this list.
    QTest::newRow("Light stores what differs")
        << QStringList{"apply Light"}
        << QStringList{active + "Background=#ffd7d7d7",     active + "Border=#ffb7b7b7",
                       active + "Disabled=#ff707070",       active + "Input_background=#ffe0e0e0",
                       active + "Menu_background=#fff8f8f8", active + "Menu_border=#ffd7d7d7",
                       active + "Secondary=#ffc3c3c3",      active + "Secondary_background=#ffe7e7e7",
                       active + "Text=#ff000000",           active + "Text_hover=#ff1a1a1a"}
        << QStringList{};
    // Values are #aarrggbb, so #00000000 is fully transparent and #32000000 is black with alpha
    // 0x32 = 50.
    QTest::newRow("Glass stores what differs")
        << QStringList{"apply Glass"}
        << QStringList{active + "Background=#00000000", active + "Border=#32000000",
                       active + "Secondary_background=#00000000"}
        << QStringList{};
    // The active set's defaults equal Dark, so applying Dark has nothing to store.
    QTest::newRow("Dark on untouched settings") << QStringList{"apply Dark"} << QStringList{} << QStringList{};
    // A colour that returns to its default must lose its key rather than be stored with the
    // default value.
    QTest::newRow("back to Dark removes the keys")
        << QStringList{"apply Light", "apply Dark"} << QStringList{} << QStringList{};
    QTest::newRow("Custom2 saved")
        << QStringList{"set Custom2 Text #ffff0000"}
        << QStringList{"Appearance/Custom2/Colors/Text=#ffff0000"} << QStringList{"Custom2"};
    // Two colours are changed so that the reset has to clear the whole preset, not just one key.
    // The button disappears with the last of them.
    QTest::newRow("Custom2 saved and reset")
        << QStringList{"set Custom2 Text #ffff0000", "set Custom2 Border #ff00ff00", "reset Custom2"}
        << QStringList{} << QStringList{};
    // Applying copies the colour into the active set and leaves the preset's own key in place,
    // hence two entries with the same value.
    QTest::newRow("custom preset applied")
        << QStringList{"set Custom2 Text #ffff0000", "apply Custom2"}
        << QStringList{active + "Text=#ffff0000", "Appearance/Custom2/Colors/Text=#ffff0000"}
        << QStringList{"Custom2"};
    // resetPreset() leaves Dark's stored change alone. Dark is not in customPresets, so the shown
    // list stays empty.
    QTest::newRow("built-in preset is not reset")
        << QStringList{"set Dark Text #ffff0000", "reset Dark"}
        << QStringList{"Appearance/Dark/Colors/Text=#ffff0000"} << QStringList{};
    // Custom1 follows its new default and therefore stores nothing itself, which also keeps its
    // button hidden. The active set's default did not move, so there the same colour counts as a
    // difference and is stored.
    QTest::newRow("new default moves an untouched colour")
        << QStringList{"default Custom1 Text #ff123456", "apply Custom1"}
        << QStringList{active + "Text=#ff123456"} << QStringList{};
    // A colour the user has set wins over a later default and stays stored.
    QTest::newRow("new default keeps a changed colour")
        << QStringList{"set Custom1 Text #ffff0000", "default Custom1 Text #ff123456"}
        << QStringList{"Appearance/Custom1/Colors/Text=#ffff0000"} << QStringList{"Custom1"};
}

void TestColorCustomizer::presets()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, shownCustomPresets);

    // Declared before the window so that the store is in place when the window reads it and is
    // still there while the window is destroyed.
    SettingsFixture settings;
    ThemedWindow window;
    ColorCustomizer& colors = window.colors();
    // The page with its preset buttons, as the settings window shows it.
    colors.ensurePage();
    // Lets the refreshes queued while building the page finish, so that they do not mix with those
    // of the first step.
    settle();

    for (const QString& step : std::as_const(steps)) {
        // Colour names may hold a space: the name is everything between the
        // preset and the colour value.
        const QStringList words = step.split(QLatin1Char(' '));
        // Each step needs at least two words. "set Custom2 Text #ffff0000" splits into four, so
        // mid(2, 4 - 3) yields "Text"; for "apply" and "reset" the name comes out empty and is not
        // used.
        const QString& preset = words.at(1);
        const QString colorName = words.mid(2, words.size() - 3).join(QLatin1Char(' '));
        if (words.first() == QLatin1String("apply"))
            colors.applyPreset(preset);
        else if (words.first() == QLatin1String("reset"))
            colors.resetPreset(preset);
        else if (words.first() == QLatin1String("set"))
            colors.setColor(colorName, QColor(words.last()), preset);
        else if (words.first() == QLatin1String("default"))
            colors.setDefaultColor(colorName, QColor(words.last()), preset);
        // Settling after each step lets its queued work see the state that step left, not the
        // state after later steps.
        settle();
    }

    QStringList actual;
    for (const QString& key : settings.storedKeys(QStringLiteral("Appearance")))
        actual.append(key + QLatin1Char('=') + settings.storedValue(key).toString());
    // The lists are compared element by element, so an extra key, a missing key or a different
    // order fails the row.
    QCOMPARE(actual, stored);

    QStringList shown;
    for (const QString& name : customPresets) {
        QPushButton* button = colors.getPreset(name)->getButton();
        QVERIFY(button);
        // isHidden() reports the button's own state. isVisible() would also depend on whether the
        // page and the window are on screen.
        if (!button->isHidden())
            shown.append(name);
    }
    QCOMPARE(shown, shownCustomPresets);

    // The active set's values follow its settings.
    for (const QString& entry : std::as_const(stored)) {
        // Entries of other presets are skipped, since their values say nothing about the active
        // set.
        if (!entry.startsWith(QLatin1String("Appearance/Active/Colors/")))
            continue;
        // For "Appearance/Active/Colors/Menu_background=#fff8f8f8", the part from the fourth path
        // section on is "Menu_background=#fff8f8f8". Cutting at "=" and turning the underscore
        // back into a space gives the colour name "Menu background".
        const QString name =
            entry.section(QLatin1Char('/'), 3).section(QLatin1Char('='), 0, 0).replace(QLatin1Char('_'), QLatin1Char(' '));
        const ColorValue* value = colors.getColor(name, QStringLiteral("Active"));
        QVERIFY(value);
        QCOMPARE(argb(value->color), entry.section(QLatin1Char('='), 1));
    }
}

void TestColorCustomizer::frameWearsTheStyle()
{
    SettingsFixture settings;
    ThemedWindow window;
    ColorCustomizer& colors = window.colors();

    // Seven matches the names used in these tests: Dark, Light, Glass and Custom1 to Custom4.
    QCOMPARE(colors.presetCount(), 7);
    // The two lookups treat an unknown name differently: a preset falls back to the active set,
    // while a colour gives a null pointer that the caller has to check. A misspelt preset name
    // therefore reads active values without any error.
    QCOMPARE(colors.getPreset(QStringLiteral("Nothing")), colors.getActiveSet());
    QVERIFY(!colors.getColor(QStringLiteral("Nothing"), QStringLiteral("Dark")));

    // Set at once, before the first turn of the event loop.
    const QString dark = colors.currentStyle();
    QCOMPARE(qApp->styleSheet(), dark);
    QVERIFY(dark.contains(QStringLiteral("color: #e0e0e0;")));
    QCOMPARE(colors.presetStyle(QStringLiteral("Dark")), dark);

    // A colour registered after the presets reaches every one of them.
    colors.addColor(TrString(QStringLiteral("Setting"), QStringLiteral("Item background")), QColor(17, 17, 17, 217),
                    50);
    // Light gets a default of its own, so applying it must bring 183 and not the 17 the colour was
    // registered with.
    colors.setDefaultColor(QStringLiteral("Item background"), QColor(183, 183, 183, 217), QStringLiteral("Light"));
    for (int i = 0; i < colors.presetCount(); ++i)
        QVERIFY(colors.getPreset(i)->getColorSetting(QStringLiteral("Item background")));
    colors.flushPendingUpdate();

    colors.applyPreset(QStringLiteral("Light"));
    settle();
    QCOMPARE(colors.getColor(QStringLiteral("Item background"), QStringLiteral("Active"))->color,
             QColor(183, 183, 183, 217));
    // Light has no differing value for Primary, so the active colour must come through the switch
    // unchanged.
    QCOMPARE(colors.getColor(QStringLiteral("Primary"), QStringLiteral("Active"))->color, QColor(46, 132, 170));
    QCOMPARE(qApp->styleSheet(), colors.currentStyle());
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("color: #000000;")));
    QCOMPARE(colors.presetStyle(QStringLiteral("Light")), colors.currentStyle());

    colors.setMasterOpacity(50);
    // The platform keeps the opacity in 8 bits.
    QVERIFY(qAbs(window.windowOpacity() - 0.5) < 0.01);
    // Clears the application-wide sheet so that the next test does not start out wearing Light.
    qApp->setStyleSheet(QString());
}

void TestColorCustomizer::storedAppearanceArrives()
{
    // Filled before the window is built, because the test checks what the very first style sheet
    // contains.
    SettingsFixture settings({{QStringLiteral("Appearance/Active/Colors/Text"), QStringLiteral("#ff010203")},
                              {QStringLiteral("Appearance/RoundedCorners"), false},
                              {QStringLiteral("Appearance/Active/MasterOpacity"), 0.95f}});
    ThemedWindow window;
    ColorCustomizer& colors = window.colors();

    // Present from the first style sheet on, without a turn of the event loop.
    QCOMPARE(colors.getColor(QStringLiteral("Text"), QStringLiteral("Active"))->color, QColor(1, 2, 3));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("color: #010203;")));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("border-radius: 0px;")));
    // Controls keep radii of their own (a line edit's round clear button);
    // the window-corner placeholder is what must follow the setting.
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("qproperty-borderRadius: 0;")));
    QVERIFY(!qApp->styleSheet().contains(QStringLiteral("qproperty-borderRadius: 8;")));
    // Read as a float and widened.
    QCOMPARE(colors.currentMasterOpacity(), double(0.95f));
    QVERIFY(qAbs(window.windowOpacity() - 0.95) < 0.01);
    // A preset still offers its own colour.
    QCOMPARE(colors.getColor(QStringLiteral("Text"), QStringLiteral("Dark"))->color, QColor(224, 224, 224));
    qApp->setStyleSheet(QString());
}

// The percentage is divided by 100 and held between 0.05 and 1: 150 gives 1, 40 gives 0.4, and 0
// or -3 gives 0.05. The floor keeps a window from becoming invisible.
void TestColorCustomizer::masterOpacityIsClamped_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<float>("expected");
    QTest::newRow("full") << 100 << 1.0f;
    QTest::newRow("above full") << 150 << 1.0f;
    QTest::newRow("in range") << 40 << 0.4f;
    QTest::newRow("lowest kept") << 6 << 0.06f;
    QTest::newRow("lowest") << 5 << 0.05f;
    QTest::newRow("zero") << 0 << 0.05f;
    QTest::newRow("negative") << -3 << 0.05f;
}

void TestColorCustomizer::masterOpacityIsClamped()
{
    QFETCH(int, percent);
    QFETCH(float, expected);

    SettingsFixture settings;
    ColorCustomizer customizer;
    // Starting at 1.0 is what makes the rows that expect 1.0 a case of no change.
    QCOMPARE(customizer.currentMasterOpacity(), 1.0);
    QSignalSpy spy(&customizer, &ColorCustomizer::masterOpacityUpdated);
    customizer.setMasterOpacity(percent);
    // The expected value is widened from float, as the stored one is. 0.4f becomes about
    // 0.400000006, which QCOMPARE's tolerance for doubles would not accept as 0.4.
    QCOMPARE(customizer.currentMasterOpacity(), double(expected));
    // Setting the opacity it already has must not emit a signal. Comparing floats with == is exact
    // enough here because 1.0f has an exact representation.
    QCOMPARE(spy.size(), expected == 1.0f ? 0 : 1);
    if (expected != 1.0f) {
        QCOMPARE(spy.first().first().toDouble(), double(expected));
        QCOMPARE(settings.storedValue(QStringLiteral("Appearance/Active/MasterOpacity")).toFloat(), expected);
    } else {
        // The default opacity leaves no key behind, following the same rule as the colours.
        QVERIFY(settings.storedKeys(QStringLiteral("Appearance")).isEmpty());
    }
}

QTEST_MAIN(TestColorCustomizer)
#include "tst_colorcustomizer.moc"
