/*
 * Checks how ColorCustomizer expands style templates into a style sheet. A template is text in
 * which a percent sign and a number stand for a colour, optionally changed by a modifier word
 * after it, while %99 stands for the corner radius. Templates sit in numbered slots and are joined
 * in slot order. Two tests hand their own colour table to buildStyle; the others register a colour
 * in the customizer and read currentStyle or the styleUpdated signal, which comes once the event
 * loop turns or a flush is asked for.
 */
#include "testutil_customize.h"

#include "framework/core/colorutils.h"
#include "framework/customize/colorcustomizer.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QtTest>

namespace {

const QColor primary(46, 132, 170);
// The alpha of 217 makes this one come out as rgba(...); the opaque colours come out as #rrggbb.
const QColor translucent(17, 17, 17, 217);
const QColor light(240, 240, 240);
const QColor dark(20, 20, 20);

// The ids have gaps: 42 is absent for the "unknown id" row, and 99 is absent too, so the radius
// cannot come from this table.
QHash<int, ColorValue> colorTable()
{
    return {{0, ColorValue(TrString(QString(), QStringLiteral("Primary")), primary)},
            {1, ColorValue(TrString(QString(), QStringLiteral("Translucent")), translucent)},
            {5, ColorValue(TrString(QString(), QStringLiteral("Light")), light)},
            {8, ColorValue(TrString(QString(), QStringLiteral("Dark")), dark)}};
}

QString hex(const QColor& color)
{
    // name() leaves out the alpha, so this suits opaque colours only. Rows with the translucent
    // colour spell out their rgba text.
    return color.name();
}

} // namespace

class TestStyleTemplates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void build_data();
    void build();
    void templateSlots_data();
    void templateSlots();
    void templateFiles();
    void rebuildIsDeferred();
};

void TestStyleTemplates::initTestCase()
{
    // Runs once before the first test, so the resources are registered before a template is read
    // from a ":/" path.
    Q_INIT_RESOURCE(orvoframeworkskin);
}

void TestStyleTemplates::build_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rounded");
    QTest::addColumn<QString>("expected");

    const QString p = hex(primary);
    QTest::newRow("no reference") << "a { b: c; }" << true << "a { b: c; }";
    QTest::newRow("one character") << "x" << true << "x";
    QTest::newRow("empty") << "" << true << "";
    QTest::newRow("colour") << "color: %0;" << true << "color: " + p + ";";
    QTest::newRow("two in a row") << "%0%5" << true << p + hex(light);
    QTest::newRow("in a comment and a quoted value")
        << "/* %0 */ p: \"a { c: %5; }\";" << true << "/* " + p + " */ p: \"a { c: " + hex(light) + "; }\";";
    QTest::newRow("translucent as rgba") << "%1" << true << "rgba(17,17,17,217)";

    // The factors are part of what is tested: the strongest channel of the primary colour is 170,
    // which 150 raises to 255 and 200 halves to 85.
    QTest::newRow("lighter") << "%0 lighter;" << true << hex(primary.lighter(150)) + ";";
    QTest::newRow("darker") << "%0 darker;" << true << hex(primary.darker(200)) + ";";
    // Inverting is no channel-wise negative, which would turn 240 into 15. A light colour becomes
    // pure black, a dark one pure white.
    QTest::newRow("inverted light") << "%5 inverted" << true << "#000000";
    QTest::newRow("inverted dark") << "%8 inverted" << true << "#ffffff";
    QTest::newRow("inverted keeps alpha") << "%1 inverted" << true << "rgba(255,255,255,217)";
    // The expected values come from the same colour helpers, so these two rows check which helper
    // a modifier picks, not the shade it returns.
    QTest::newRow("highlight") << "%5 highlight" << true << hex(highlightColor(light));
    QTest::newRow("lowlight") << "%8 lowlight" << true << hex(lowlightColor(dark));
    // A modifier counts only after one space and in small letters. Otherwise the text behind the
    // reference is copied unchanged.
    QTest::newRow("modifier without its space") << "%0lighter" << true << p + "lighter";
    QTest::newRow("modifier with a capital") << "%0 Lighter" << true << p + " Lighter";
    // No word end is needed: "lighter" is consumed and the "s" is left over.
    QTest::newRow("modifier with more letters") << "%0 lighters" << true << hex(primary.lighter(150)) + "s";
    QTest::newRow("second modifier stays text")
        << "%0 lighter darker" << true << hex(primary.lighter(150)) + " darker";

    // The reference is as long as the id's value is written: whatever the
    // reader skipped shifts it, and the last digit stays text.
    QTest::newRow("space before the id") << "% 5;" << true << hex(light) + "5;";
    QTest::newRow("plus sign") << "%+5;" << true << hex(light) + "5;";
    // "%-" disappears, no colour takes its place and the 5 stays, so "a%-5;" gives "a5;".
    QTest::newRow("minus sign writes nothing") << "a%-5;" << true << "a5;";
    QTest::newRow("leading zero") << "%05;" << true << hex(light) + "5;";
    QTest::newRow("percent at the end") << "width: 50%" << true << "width: 50%";
    // With no number behind it, a percent sign inside the text is dropped, while one that ends the
    // text is kept. A template that needs "50%;" would therefore lose its unit.
    QTest::newRow("percent before a semicolon") << "width: 50%;" << true << "width: 50;";
    // An id too large to read behaves like no id: only the percent sign goes and the digits stay.
    QTest::newRow("id beyond 32 bits") << "%9999999999;" << true << "9999999999;";
    QTest::newRow("one character after the last reference") << "%8;" << true << hex(dark) + ";";

    // Only the bare number is written; the "px" belongs to the template.
    QTest::newRow("radius rounded") << "border-radius: %99px;" << true << "border-radius: 8px;";
    QTest::newRow("radius square") << "border-radius: %99px;" << false << "border-radius: 0px;";
    // The modifier is swallowed with the reference, although it has no effect on a radius.
    QTest::newRow("radius ignores its modifier") << "r: %99 lighter;" << true << "r: 8;";
    QTest::newRow("unknown id") << "c: %42;" << true << "c: #000000;";
}

void TestStyleTemplates::build()
{
    QFETCH(QString, text);
    QFETCH(bool, rounded);
    QFETCH(QString, expected);

    // Declared before the customizer, so it exists when the customizer is constructed and is still
    // there when it is destroyed.
    SettingsFixture settings;
    ColorCustomizer customizer;
    QHash<int, ColorValue> colors = colorTable();
    customizer.addStyleBase(text);

    QCOMPARE(customizer.buildStyle(colors, rounded), expected);
    // Reading an id the table lacks must not add it.
    QCOMPARE(colors.size(), colorTable().size());
}

void TestStyleTemplates::templateSlots_data()
{
    // "+x" adds the template x, "-n" removes slot n.
    QTest::addColumn<QStringList>("steps");
    // Holds one index for each "+" step; removals add no entry.
    QTest::addColumn<QList<int>>("addedAt");
    QTest::addColumn<QString>("expected");

    QTest::newRow("appended in order") << QStringList{"+a", "+b", "+c"} << QList<int>{0, 1, 2} << "abc";
    QTest::newRow("emptied slot reused in place")
        << QStringList{"+a", "+b", "+c", "-1", "+x"} << QList<int>{0, 1, 2, 1} << "axc";
    // Free slots are handed out in the order they were emptied, not by number: x gets 3 and y gets
    // 2. The output follows the slots, hence "abyx".
    QTest::newRow("slot emptied first reused first")
        << QStringList{"+a", "+b", "+c", "+d", "-3", "-2", "+x", "+y"} << QList<int>{0, 1, 2, 3, 3, 2} << "abyx";
    // The second removal must not queue slot 1 again, or x and y would both get it. Instead y
    // opens slot 2.
    QTest::newRow("removed twice handed out once")
        << QStringList{"+a", "+b", "-1", "-1", "+x", "+y"} << QList<int>{0, 1, 1, 2} << "axy";
    // An emptied slot adds nothing to the style sheet.
    QTest::newRow("only emptied slots") << QStringList{"+a", "+b", "-0", "-1"} << QList<int>{0, 1} << "";
    QTest::newRow("no templates") << QStringList{} << QList<int>{} << "";
}

void TestStyleTemplates::templateSlots()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, addedAt);
    QFETCH(QString, expected);

    SettingsFixture settings;
    ColorCustomizer customizer;
    QList<int> indices;
    // The templates are single letters without references, so the built style spells the slot
    // order directly.
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1Char('+')))
            indices.append(customizer.addStyleBase(step.mid(1)));
        else
            customizer.removeStyleBase(step.mid(1).toInt());
    }
    QCOMPARE(indices, addedAt);
    const QHash<int, ColorValue> colors = colorTable();
    QCOMPARE(customizer.buildStyle(colors, true), expected);
}

void TestStyleTemplates::templateFiles()
{
    SettingsFixture settings;
    ColorCustomizer customizer;
    customizer.addColor(TrString(QString(), QStringLiteral("Primary")), primary, 0);

    // A file that cannot be read takes no slot: the next file added still gets index 0.
    QCOMPARE(customizer.addStyleBaseFile(QStringLiteral(":/ov/no-such-template.qss")), -1);

    // Line ends of either kind come out as "\n".
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("a { color: %0; }\r\nb { border-radius: %99px; }\r\n");
    // Closing writes out the buffered text before the customizer reads the file by name. The file
    // itself remains until the object is destroyed.
    file.close();
    QCOMPARE(customizer.addStyleBaseFile(file.fileName()), 0);
    QCOMPARE(customizer.getStyleBase(0), QStringLiteral("a { color: %0; }\nb { border-radius: %99px; }\n"));
    QCOMPARE(customizer.currentStyle(), "a { color: " + hex(primary) + "; }\nb { border-radius: 8px; }\n");
    // Frees slot 0, so that the next template gets index 0 and stands alone in currentStyle.
    customizer.removeStyleBase(0);

    // The framework's own template lists its colours in its opening comment.
    QCOMPARE(customizer.addStyleBaseFile(QStringLiteral(":/ov/style.qss")), 0);
    QVERIFY(customizer.getStyleBase(0).contains(QStringLiteral("\n %0: Primary\n")));
    const QString style = customizer.currentStyle();
    QVERIFY(style.contains("\n " + hex(primary) + ": Primary\n"));
    QVERIFY(style.contains(QStringLiteral("border-radius: 8px;")));
    // Only id 0 is registered here, so the template's references to other ids must be replaced as
    // well.
    QVERIFY(!style.contains(QLatin1Char('%')));
}

void TestStyleTemplates::rebuildIsDeferred()
{
    SettingsFixture settings;
    ColorCustomizer customizer;
    customizer.addColor(TrString(QString(), QStringLiteral("Primary")), primary, 0);
    // The spy must exist before the first change. takeFirst() below empties it again, so each
    // later count starts from zero.
    QSignalSpy spy(&customizer, &ColorCustomizer::styleUpdated);

    // Without a request nothing is sent.
    customizer.flushPendingUpdate();
    QCOMPARE(spy.size(), 0);

    // A burst of changes gives one style sheet, in the next turn.
    const int slot = customizer.addStyleBase(QStringLiteral("a { color: %0; r: %99; }"));
    customizer.setColor(QStringLiteral("Primary"), Qt::red, QStringLiteral("Active"));
    customizer.setColor(QStringLiteral("Primary"), Qt::green, QStringLiteral("Active"));
    QCOMPARE(spy.size(), 0);
    // Runs the one queued rebuild. It reads the colours at that moment, so green is used and red
    // never shows up.
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().first().toString(), QStringLiteral("a { color: #00ff00; r: 8; }"));

    // A direct flush delivers at once; the queued call then finds nothing.
    customizer.setRoundedCorners(false);
    customizer.flushPendingUpdate();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().first().toString(), QStringLiteral("a { color: #00ff00; r: 0; }"));
    QCOMPARE(customizer.currentStyle(), QStringLiteral("a { color: #00ff00; r: 0; }"));
    // The call queued by setRoundedCorners is still pending here; it must not send the same sheet
    // twice.
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 0);

    // Removing the last template still sends a signal, with an empty sheet, so that receivers can
    // drop the old style.
    customizer.removeStyleBase(slot);
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.takeFirst().first().toString(), QString());
}

QTEST_MAIN(TestStyleTemplates)
#include "tst_styletemplates.moc"
