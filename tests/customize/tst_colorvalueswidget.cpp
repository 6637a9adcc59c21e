/*
 * Drives a ColorValuesWidget through its own child fields and checks the colour it holds, the text
 * it shows and the colorChanged signals it sends. A test of the widget makes a SettingsFixture
 * before the widget, because the chosen notation lives in the settings under
 * ColorPicker/LastColorType and is shared between widgets. It then picks a notation, sets a start
 * colour, and edits one field by setting its text and emitting the line edit's signal by hand. The
 * _data methods supply the table for the test they are named after. The last test measures a bare
 * ColorSpinBox instead.
 */
#include "testutil_customize.h"

#include "framework/customize/colorspinbox.h"
#include "framework/customize/colorvalueswidget.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

using ColorType = ColorValuesWidget::ColorType;

namespace {

void selectType(ColorValuesWidget& widget, ColorType type)
{
    // The entries of the type box stand in the order of ColorType, so the enum value doubles as
    // the index. Reordering one without the other would make the tests pick the wrong notation.
    widget.getTypeBox()->setCurrentIndex(int(type));
}

// Types into a line edit and finishes the edit as Return would.
void commitText(LineEdit* edit, const QString& text)
{
    // setText replaces the whole text and does not emit editingFinished, so the widget learns of
    // the commit from the next line.
    edit->setText(text);
    emit edit->editingFinished();
}

// Replaces the field's text as typing over a selection would.
void typeInto(SpinBox* field, double value)
{
    const QString text = SpinBox::formatValue(value, 0);
    field->getField()->setText(text);
    // QLineEdit sends textEdited for a user's typing but not for setText, so without this line the
    // new text would not count as an edit.
    emit field->getField()->textEdited(text);
}

} // namespace

// QtTest runs initTestCase once, then the other slots in the order declared here. A slot with a
// _data partner runs once per row of its table.
class TestColorValuesWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hexCommit_data();
    void hexCommit();
    void cssCommit_data();
    void cssCommit();
    void display_data();
    void display();
    void fieldEdits_data();
    void fieldEdits();
    void equalColorIsSilent();
    void hiddenAlphaWritesRgb();
    void typeIsShared();
    void typeSurvivesRestart();
    void readOnlyStillCopies();
    void selectColorPicksVisibleText();
    void spinBoxWidth();
};

void TestColorValuesWidget::initTestCase()
{
    // Qt needs this call when resources are linked in from a static library, where they do not
    // register themselves.
    Q_INIT_RESOURCE(orvoframeworkskin);
}

// A leading "#" and the case of the digits do not matter. With three digits each one is doubled:
// "#FfA" becomes FF, FF, AA, which is 255, 255, 170. A text with fewer than three hex digits gives
// the old colour back, so teal shows as 008080 again.
void TestColorValuesWidget::hexCommit_data()
{
    QTest::addColumn<QColor>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("result");
    QTest::addColumn<QString>("shown");

    const QColor teal(0, 128, 128);
    QTest::newRow("three digits repeat") << teal << "#FfA" << QColor(255, 255, 170) << "FFFFAA";
    QTest::newRow("seven digits use six") << teal << "1234567" << QColor(0x12, 0x34, 0x56) << "123456";
    QTest::newRow("black is accepted") << teal << "000" << QColor(0, 0, 0) << "000000";
    QTest::newRow("no hex digits restore") << teal << "zz" << teal << "008080";
    QTest::newRow("two digits restore") << teal << "ab" << teal << "008080";
    // The text matches the start colour's own digits, yet committing it still writes a colour:
    // alpha goes from 100 to 255, which counts as a change.
    QTest::newRow("unchanged text drops alpha")
        << QColor(0, 128, 128, 100) << "008080" << QColor(0, 128, 128) << "008080";
}

void TestColorValuesWidget::hexCommit()
{
    QFETCH(QColor, start);
    QFETCH(QString, text);
    QFETCH(QColor, result);
    QFETCH(QString, shown);

    SettingsFixture settings;
    ColorValuesWidget widget;
    widget.setColor(start);
    // Made after the start colour is set, so that the signal for that colour is not counted.
    QSignalSpy changed(&widget, &ColorValuesWidget::colorChanged);
    commitText(widget.getHexEdit(), text);
    QCOMPARE(widget.getColor(), result);
    // QColor compares alpha as well, so the row that only loses its alpha expects one signal while
    // the restored rows expect none.
    QCOMPARE(changed.count(), result == start ? 0 : 1);
    // The field is rewritten after the commit even when the colour stays the same, so "zz" must
    // not remain in it.
    QCOMPARE(widget.getHexEdit()->text(), shown);
}

void TestColorValuesWidget::cssCommit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("result");

    // 0.5 * 255 is 127.5 and the fraction is dropped, giving 127. The alpha number field behaves
    // differently, see fieldEdits_data.
    QTest::newRow("half alpha cuts down") << "rgba(10, 20, 30, 0.5)" << QColor(10, 20, 30, 127);
    QTest::newRow("no spaces") << "rgba(1,2,3,1)" << QColor(1, 2, 3, 255);
    QTest::newRow("channels above 255 clamp") << "rgba(300, 20, 999, 1)" << QColor(255, 20, 255, 255);
    QTest::newRow("alpha above 1 clamps") << "rgba(10, 20, 30, 7.5)" << QColor(10, 20, 30, 255);
    // The expected colour of this row and the next is the start colour that cssCommit sets, so the
    // two places must be changed together.
    QTest::newRow("rgb form restores") << "rgb(1, 2, 3)" << QColor(40, 50, 60, 128);
    QTest::newRow("garbage restores") << "red" << QColor(40, 50, 60, 128);
}

void TestColorValuesWidget::cssCommit()
{
    QFETCH(QString, text);
    QFETCH(QColor, result);

    SettingsFixture settings;
    ColorValuesWidget widget;
    selectType(widget, ColorType::CSS);
    widget.setColor(QColor(40, 50, 60, 128));
    commitText(widget.getCssEdit(), text);
    QVERIFY(widget.getColor().isValid());
    QCOMPARE(widget.getColor(), result);
}

// The numbers are the values of the row's number fields from left to right, with alpha last and in
// percent: 128 of 255 is 50.2, shown as 50. The hex row has alpha as its single number field, and
// the css row has none.
void TestColorValuesWidget::display_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QList<double>>("numbers");
    QTest::addColumn<QString>("text");

    const QColor half(255, 0, 0, 128);
    QTest::newRow("hex") << int(ColorType::HEX) << QColor(0x1a, 0x2b, 0x3c, 128) << QList<double>{50} << "1A2B3C";
    QTest::newRow("rgb") << int(ColorType::RGB) << half << QList<double>{255, 0, 0, 50} << QString();
    // QColor reports hue -1 for a grey; the field shows 0 in its place. The brightness is 128 /
    // 255, shown as 50.
    QTest::newRow("hsb of a grey") << int(ColorType::HSB) << QColor(128, 128, 128) << QList<double>{0, 0, 50, 100}
                                   << QString();
    QTest::newRow("lab of white") << int(ColorType::LAB) << QColor(Qt::white) << QList<double>{100, 0, 0, 100}
                                  << QString();
    // 128 / 255 is about 0.502 and is written as 0.5.
    QTest::newRow("css") << int(ColorType::CSS) << half << QList<double>{} << "rgba(255, 0, 0, 0.5)";
    QTest::newRow("css opaque") << int(ColorType::CSS) << QColor(1, 2, 3) << QList<double>{} << "rgba(1, 2, 3, 1)";
}

void TestColorValuesWidget::display()
{
    QFETCH(int, type);
    QFETCH(QColor, color);
    QFETCH(QList<double>, numbers);
    QFETCH(QString, text);

    SettingsFixture settings;
    ColorValuesWidget widget;
    selectType(widget, ColorType(type));
    widget.setColor(color);
    const QList<ColorSpinBox*> fields = widget.fieldsOf(ColorType(type));
    // QCOMPARE leaves the test when it fails, so numbers[i] in the loop cannot run past the end of
    // the list.
    QCOMPARE(fields.size(), numbers.size());
    for (int i = 0; i < fields.size(); ++i)
        QCOMPARE(fields[i]->value(), numbers[i]);
    if (ColorType(type) == ColorType::HEX)
        QCOMPARE(widget.getHexEdit()->text(), text);
    if (ColorType(type) == ColorType::CSS)
        QCOMPARE(widget.getCssEdit()->text(), text);
    // Only the chosen row is shown.
    widget.show();
    // isVisible is true only once the parents are shown too, so these checks depend on the show()
    // before them.
    QCOMPARE(widget.getHexEdit()->isVisible(), ColorType(type) == ColorType::HEX);
    QCOMPARE(widget.getCssEdit()->isVisible(), ColorType(type) == ColorType::CSS);
}

// The field column is an index into fieldsOf for the given type; in the RGB row, index 3 is alpha.
void TestColorValuesWidget::fieldEdits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("field");
    QTest::addColumn<double>("value");
    QTest::addColumn<QColor>("start");
    QTest::addColumn<QColor>("result");

    const QColor start(200, 100, 50, 255);
    QTest::newRow("green") << int(ColorType::RGB) << 1 << 10.0 << start << QColor(200, 10, 50);
    // 50 percent of 255 is 127.5 and is rounded up to 128, whereas the CSS text "0.5" gives 127.
    QTest::newRow("alpha") << int(ColorType::RGB) << 3 << 50.0 << start << QColor(200, 100, 50, 128);
    // The field counts in degrees: 180 of 360 is the 0.5 that fromHsvF expects.
    QTest::newRow("hue") << int(ColorType::HSB) << 0 << 180.0 << QColor::fromHsvF(0.1f, 0.5f, 0.5f)
                         << QColor::fromHsvF(0.5f, 0.5f, 0.5f);
    // A grey has no hue, so it stays grey.
    QTest::newRow("saturation of a grey") << int(ColorType::HSB) << 1 << 80.0 << QColor(128, 128, 128)
                                          << QColor::fromHsvF(-1, 0.8f, QColor(128, 128, 128).valueF());
    // White has a and b at 0, so taking L down to 0 leaves pure black.
    QTest::newRow("L") << int(ColorType::LAB) << 0 << 0.0 << QColor(Qt::white) << QColor(0, 0, 0);
}

void TestColorValuesWidget::fieldEdits()
{
    QFETCH(int, type);
    QFETCH(int, field);
    QFETCH(double, value);
    QFETCH(QColor, start);
    QFETCH(QColor, result);

    SettingsFixture settings;
    ColorValuesWidget widget;
    selectType(widget, ColorType(type));
    widget.setColor(start);
    QSignalSpy changed(&widget, &ColorValuesWidget::colorChanged);
    typeInto(widget.fieldsOf(ColorType(type))[field], value);
    // One edit gives one signal: refreshing the fields after the edit must not come back as
    // further edits.
    QCOMPARE(changed.count(), 1);
    // Compared as rgba() because QColor's == also compares the colour model, and an edited colour
    // may be held as HSV or RGB.
    QCOMPARE(widget.getColor().rgba(), result.rgba());
    if (ColorType(type) == ColorType::HSB && field == 1)
        QCOMPARE(widget.getColor().hsvHue(), -1);
}

void TestColorValuesWidget::equalColorIsSilent()
{
    SettingsFixture settings;
    ColorValuesWidget widget;
    QSignalSpy changed(&widget, &ColorValuesWidget::colorChanged);
    widget.setColor(QColor(255, 0, 0));
    widget.setColor(QColor(255, 0, 0));
    QCOMPARE(changed.count(), 1);
    // The same red, but held as HSV. QColor's == sees another colour model, so the widget reports
    // a change although the RGB values are equal.
    widget.setColor(QColor(255, 0, 0).toHsv());
    QCOMPARE(changed.count(), 2);
}

void TestColorValuesWidget::hiddenAlphaWritesRgb()
{
    SettingsFixture settings;
    ColorValuesWidget widget;
    widget.setAlphaVisible(false);
    selectType(widget, ColorType::CSS);
    widget.setColor(QColor(1, 2, 3, 40));
    QCOMPARE(widget.getCssEdit()->text(), QStringLiteral("rgb(1, 2, 3)"));
    // Commits the text the widget wrote itself. The rgb form carries no alpha, and the hidden
    // alpha of 40 has to survive the commit.
    commitText(widget.getCssEdit(), widget.getCssEdit()->text());
    QCOMPARE(widget.getCssEdit()->text(), QStringLiteral("rgb(1, 2, 3)"));
    QCOMPARE(widget.getColor(), QColor(1, 2, 3, 40));
}

void TestColorValuesWidget::typeIsShared()
{
    SettingsFixture settings;
    ColorValuesWidget first;
    ColorValuesWidget second;
    second.setColor(QColor(Qt::white));
    selectType(first, ColorType::LAB);
    // Nothing touched the second widget: it follows the notation chosen in the first.
    QCOMPARE(second.getTypeBox()->currentIndex(), int(ColorType::LAB));
    // The other widget shows its colour in the new notation at once.
    QCOMPARE(second.fieldsOf(ColorType::LAB).first()->value(), 100.0);
    // The notation is stored by its name, not by its index in the type box.
    QCOMPARE(settings.storedValue(QStringLiteral("ColorPicker/LastColorType")).toString(),
             QStringLiteral("LAB"));
}

void TestColorValuesWidget::typeSurvivesRestart()
{
    // The value is in the store before the widget exists, as it would be at the next start of the
    // program.
    SettingsFixture settings({{QStringLiteral("ColorPicker/LastColorType"), QStringLiteral("LAB")}});
    ColorValuesWidget widget;
    QCOMPARE(widget.getTypeBox()->currentIndex(), int(ColorType::LAB));
    // Following the stored value does not write it back as a change.
    QCOMPARE(settings.storedValue(QStringLiteral("ColorPicker/LastColorType")).toString(),
             QStringLiteral("LAB"));
}

void TestColorValuesWidget::readOnlyStillCopies()
{
    SettingsFixture settings;
    ColorValuesWidget widget;
    widget.setReadOnly(true);
    widget.setColor(QColor(0xab, 0xcd, 0xef));
    QVERIFY(widget.getHexEdit()->isReadOnly());
    // No notation is chosen here, so the number fields must be locked whether or not their row is
    // the one shown.
    QVERIFY(widget.fieldsOf(ColorType::RGB).first()->getField()->isReadOnly());
    widget.getHexCopyButton()->click();
    // The copied hex text has six capital digits and no "#".
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABCDEF"));

    selectType(widget, ColorType::CSS);
    widget.getCssCopyButton()->click();
    // 0xab, 0xcd and 0xef are 171, 205 and 239; an opaque alpha is written as 1.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("rgba(171, 205, 239, 1)"));
}

void TestColorValuesWidget::selectColorPicksVisibleText()
{
    SettingsFixture settings;
    ColorValuesWidget widget;
    widget.show();
    widget.selectColor(); // no row shown yet: nothing to select
    QVERIFY(!widget.getHexEdit()->hasSelectedText());
    selectType(widget, ColorType::CSS);
    widget.setColor(QColor(1, 2, 3));
    widget.selectColor();
    QCOMPARE(widget.getCssEdit()->selectedText(), widget.getCssEdit()->text());
    QVERIFY(!widget.getHexEdit()->hasSelectedText());
}

void TestColorValuesWidget::spinBoxWidth()
{
    ColorSpinBox box;
    // Room for a minus sign and three digits, so values such as -100 and 360 both fit.
    const int digits = box.fontMetrics().horizontalAdvance(QStringLiteral("-000"));
    QVERIFY(box.sizeHint().width() >= digits + 4);
    // The alpha fields' "%" is a label beside the field: it must not take
    // the room of the digits, or a full alpha shows as "00%".
    box.setSuffix(QStringLiteral("%"));
    QVERIFY(box.sizeHint().width() >= digits + box.getSuffixLabel()->sizeHint().width());
}

// Creates the QApplication that widgets need and runs the slots. The .moc include after it is
// required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestColorValuesWidget)
#include "tst_colorvalueswidget.moc"
