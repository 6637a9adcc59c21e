// The application style: its fixed style hints, hover tracking for buttons,
// the context menu's item sizes and the primitives it draws itself.

#include "framework/core/orvostyle.h"

#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTest>

// Stands in for the framework's context menu, which the style knows by its
// class name and reads through its properties.
class ContextMenu : public QMenu
{
    Q_OBJECT
    Q_PROPERTY(int itemHMargin MEMBER itemHMargin)
    Q_PROPERTY(int itemCheckExtraSpace MEMBER itemCheckExtraSpace)
    Q_PROPERTY(int itemVMargin MEMBER itemVMargin)
    Q_PROPERTY(int separatorHeight MEMBER separatorHeight)

public:
    // Called by name through the meta-object, so it has to stay Q_INVOKABLE. The 40 pixels count
    // towards the width of every non-separator row below.
    Q_INVOKABLE int getReservedShortcutWidth() const { return 40; }

    // These four values feed the expected sizes. A plain row is 20 of contents + 40 for the
    // shortcut + 2 * 10 margin = 80 wide; a checkable one adds 24 and comes to 104.
    int itemHMargin = 10;
    int itemCheckExtraSpace = 24;
    // Counted above and below the text, which is where the 8 added to the line height comes from.
    int itemVMargin = 4;
    int separatorHeight = 9;
};

class TestOrvoStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void styleHints_data();
    void styleHints();
    void comboBoxPopup();
    void buttonsTrackHover();
    void contextMenuItemSizes_data();
    void contextMenuItemSizes();
    void dropIndicator();
    void rubberBand_data();
    void rubberBand();
    void arrowIsDrawnInTextColour();

private:
    // Created once in initTestCase() and shared by all tests, so a test must not leave anything
    // changed in it.
    std::unique_ptr<OrvoStyle> style;
};

void TestOrvoStyle::initTestCase()
{
    // Resources linked in from a static library are not registered by themselves. This comes
    // before the style is created, so that they are there from its constructor on.
    Q_INIT_RESOURCE(orvoframeworkskin);
    style = std::make_unique<OrvoStyle>();
}

void TestOrvoStyle::styleHints_data()
{
    QTest::addColumn<int>("hint");
    QTest::addColumn<int>("value");
    // None of these rows passes an option or a widget, so the values are what the style answers
    // with no context at all.
    QTest::newRow("etch disabled text") << int(QStyle::SH_EtchDisabledText) << 1;
    QTest::newRow("transient scroll bars") << int(QStyle::SH_ScrollBar_Transient) << 1;
    QTest::newRow("rubber band mask") << int(QStyle::SH_RubberBand_Mask) << 0;
    QTest::newRow("sloppy close timeout") << int(QStyle::SH_Menu_SubMenuSloppyCloseTimeout) << 0;
    QTest::newRow("submenu delay") << int(QStyle::SH_Menu_SubMenuPopupDelay) << 225;
    // 5 is Qt::TextSelectableByMouse (1) together with Qt::LinksAccessibleByMouse (4).
    QTest::newRow("message box text") << int(QStyle::SH_MessageBox_TextInteractionFlags) << 5;
    // The grid colour depends on an option to take it from; without one the answer has to be 0 and
    // not a crash.
    QTest::newRow("grid colour without option") << int(QStyle::SH_Table_GridLineColor) << 0;
}

void TestOrvoStyle::styleHints()
{
    QFETCH(int, hint);
    QFETCH(int, value);
    QCOMPARE(style->styleHint(QStyle::StyleHint(hint)), value);
}

void TestOrvoStyle::comboBoxPopup()
{
    QStyleOptionComboBox option;
    option.editable = false;
    QCOMPARE(style->styleHint(QStyle::SH_ComboBox_Popup, &option), 1);
    option.editable = true;
    QCOMPARE(style->styleHint(QStyle::SH_ComboBox_Popup, &option), 0);
    // Without an option the style can't tell whether the box is editable, and the answer is the
    // same as for an editable one.
    QCOMPARE(style->styleHint(QStyle::SH_ComboBox_Popup), 0);
}

void TestOrvoStyle::buttonsTrackHover()
{
    QPushButton button;
    // The button is never shown: polish() sets the attributes directly, so they can be read back
    // at once.
    style->polish(&button);
    QVERIFY(button.testAttribute(Qt::WA_Hover));
    QVERIFY(!button.testAttribute(Qt::WA_OpaquePaintEvent));
    style->unpolish(&button);
    // unpolish() has to take back what polish() set, or a button would keep hover tracking after a
    // change of style.
    QVERIFY(!button.testAttribute(Qt::WA_Hover));
}

void TestOrvoStyle::contextMenuItemSizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QSize>("size");
    // The height of 24 in the non-separator rows is only nominal, because the test replaces it
    // with one computed from the real font.
    QTest::newRow("checkable") << int(QStyleOptionMenuItem::Normal) << true << QSize(104, 24);
    QTest::newRow("plain") << int(QStyleOptionMenuItem::Normal) << false << QSize(80, 24);
    QTest::newRow("submenu") << int(QStyleOptionMenuItem::SubMenu) << false << QSize(80, 24);
    // A separator takes its height from separatorHeight and ignores the font, the check space and
    // the shortcut width.
    QTest::newRow("separator") << int(QStyleOptionMenuItem::Separator) << false << QSize(20, 9);
}

void TestOrvoStyle::contextMenuItemSizes()
{
    QFETCH(int, type);
    QFETCH(bool, checkable);
    QFETCH(QSize, size);
    ContextMenu menu;
    QStyleOptionMenuItem option;
    option.menuItemType = QStyleOptionMenuItem::MenuItemType(type);
    option.checkType = checkable ? QStyleOptionMenuItem::NonExclusive : QStyleOptionMenuItem::NotCheckable;
    QFont font;
    font.setPixelSize(12);
    option.fontMetrics = QFontMetrics(font);
    // A pixel size of 12 does not fix the line height, which varies with the font installed, so it
    // is measured here.
    const int lineHeight = option.fontMetrics.height();
    QSize expected = size;
    if (type != QStyleOptionMenuItem::Separator)
        expected.setHeight(lineHeight + 8); // a 16-pixel line gives 24
    // The contents are 20 wide and 10 high. The width goes into the result, while the height of 10
    // shows up in no expected size.
    QCOMPARE(style->sizeFromContents(QStyle::CT_MenuItem, &option, QSize(20, 10), &menu), expected);
}

void TestOrvoStyle::dropIndicator()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    const auto draw = [&](const QRect& rect) {
        // Each call starts from a white image, so a pixel left black by the previous rectangle
        // can't satisfy the next check.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        QStyleOption option;
        option.rect = rect;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter);
    };
    // A null rectangle means there is no drop position, and nothing may be painted.
    draw(QRect());
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    // With a height of 0 the indicator is a single horizontal line, a drop between two items: row
    // 5 is black and row 6 stays white.
    draw(QRect(2, 5, 10, 0));
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::black));
    QCOMPARE(image.pixelColor(5, 6), QColor(Qt::white));
    // With a real height it is a frame around the item: x = 2 lies on the left edge, while (6, 8)
    // is inside and stays white.
    draw(QRect(2, 5, 10, 6));
    QCOMPARE(image.pixelColor(2, 8), QColor(Qt::black));
    QCOMPARE(image.pixelColor(6, 8), QColor(Qt::white));
}

void TestOrvoStyle::rubberBand_data()
{
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("fill");
    // Each component halved plus 110, at most 255; alpha 80 inside a widget.
    QTest::newRow("dimmed highlight") << QColor(100, 40, 240) << QColor(160, 130, 230, 80);
    // A highlight with alpha 0 must not go through the halving, which would otherwise give a
    // visible fill.
    QTest::newRow("transparent highlight: outline only") << QColor(100, 40, 240, 0) << QColor(0, 0, 0, 0);
}

void TestOrvoStyle::rubberBand()
{
    QFETCH(QColor, highlight);
    QFETCH(QColor, fill);
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionRubberBand option;
    option.rect = QRect(2, 2, 12, 12);
    option.palette.setColor(QPalette::Active, QPalette::Window, Qt::black);
    option.palette.setColor(QPalette::Active, QPalette::Highlight, highlight);
    style->drawControl(QStyle::CE_RubberBand, &option, &painter);
    // Ends painting before the pixels are read.
    painter.end();

    QVERIFY(image.pixelColor(2, 8).alpha() > 200); // the outline
    // The rectangle covers 2 to 13 both ways, so (2, 8) is on its left edge and (8, 8) well
    // inside.
    const QColor inside = image.pixelColor(8, 8);
    QVERIFY2(qAbs(inside.alpha() - fill.alpha()) <= 2, qPrintable(inside.name(QColor::HexArgb)));
    // A fully transparent pixel has no meaningful colour. For the other row the tolerance of 3
    // absorbs rounding: at alpha 80 one premultiplied step is worth about 255 / 80, or 3 units.
    if (fill.alpha() > 0) {
        QVERIFY2(qAbs(inside.red() - fill.red()) <= 3 && qAbs(inside.green() - fill.green()) <= 3
                     && qAbs(inside.blue() - fill.blue()) <= 3,
                 qPrintable(inside.name(QColor::HexArgb)));
    }
}

void TestOrvoStyle::arrowIsDrawnInTextColour()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOption option;
    option.rect = image.rect();
    // Without State_Enabled the arrow could be drawn as disabled, in a colour other than the one
    // set below.
    option.state = QStyle::State_Enabled;
    option.palette.setColor(QPalette::Active, QPalette::WindowText, Qt::red);
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    painter.end();
    int red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            // The limits leave room for rounding at half-transparent edge pixels, but any other
            // hue fails.
            QVERIFY(c.red() > 200 && c.green() < 60 && c.blue() < 60);
            ++red;
        }
    // An arrow that draws nothing would pass the loop without a single check, so a minimum number
    // of painted pixels is required.
    QVERIFY(red > 10);
}

QTEST_MAIN(TestOrvoStyle)
#include "tst_orvostyle.moc"
