/*
 * Checks the free colour functions against fixed numbers: blending, luminance thresholds,
 * highlighting, LAB conversion, SVG recolouring, and cursor and icon rendering. The slots ending
 * in _data fill a table, and QtTest runs the slot of the same name once per row. Gray levels are
 * picked in neighbouring pairs, so a small shift in a threshold makes a row fail. The rendering
 * tests write their own SVG files into temporary folders.
 */
#include "framework/core/colorutils.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

using ColorTable = QHash<int, QColor>;

class TestColorUtils : public QObject
{
    Q_OBJECT

private slots:
    void blend_data();
    void blend();
    void luminanceThresholds_data();
    void luminanceThresholds();
    void highlightSides_data();
    void highlightSides();
    void labConversions();
    void replaceSvgColor_data();
    void replaceSvgColor();
    void renderCursorSizesAndCache_data();
    void renderCursorSizesAndCache();
    void colorOffScreen();
    void svgIcon();
};

void TestColorUtils::blend_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("t");
    QTest::addColumn<QColor>("expected");
    // Halfway between 0 and 255 is 127.5, and the expected 127 shows that the fraction is dropped,
    // not rounded.
    QTest::newRow("half") << QColor(0, 0, 0) << QColor(255, 255, 255) << 0.5 << QColor(127, 127, 127);
    // Inputs with alpha 0 and 40 must give an opaque result, as QColor(10, 20, 30) has alpha 255.
    QTest::newRow("alpha ignored") << QColor(10, 20, 30, 0) << QColor(10, 20, 30, 40) << 0.3 << QColor(10, 20, 30);
    // A factor above 1 is not clamped: the result must be an invalid colour.
    QTest::newRow("out of range") << QColor(0, 0, 0) << QColor(255, 255, 255) << 1.5 << QColor();
}

void TestColorUtils::blend()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, t);
    QFETCH(QColor, expected);
    const QColor result = blendColors(a, b, t);
    // Validity is compared first because an invalid QColor has the same rgba() as opaque black, so
    // the second check alone could not tell them apart.
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(result.rgba(), expected.rgba());
}

void TestColorUtils::luminanceThresholds_data()
{
    QTest::addColumn<int>("gray");
    QTest::addColumn<QColor>("inverted");
    // Gray 136 has a relative luminance of about 0.246 and gray 137 about 0.250, so the choice
    // between white and black flips between these two rows.
    QTest::newRow("136 stays dark") << 136 << QColor(Qt::white);
    QTest::newRow("137 is light") << 137 << QColor(Qt::black);
    QTest::newRow("black") << 0 << QColor(Qt::white);
}

void TestColorUtils::luminanceThresholds()
{
    QFETCH(int, gray);
    QFETCH(QColor, inverted);
    // The odd alpha of 77 shows that inversion picks black or white but carries the transparency
    // over.
    QColor color(gray, gray, gray, 77);
    QColor result = invertColor(color);
    QCOMPARE(result.rgb(), inverted.rgb());
    QCOMPARE(result.alpha(), 77);
    QCOMPARE(getLuminance(QColor(255, 255, 255)), 1.0);
    // 128/255 is 0.50196, and ((0.50196 + 0.055) / 1.055)^2.4 gives 0.2159, so this pins the sRGB
    // curve; a plain linear average would give about 0.5.
    QVERIFY(qAbs(getLuminance(QColor(128, 128, 128)) - 0.2159) < 1e-4);
}

void TestColorUtils::highlightSides_data()
{
    QTest::addColumn<int>("gray");
    QTest::addColumn<bool>("highlightLighter");
    // Gray 108 has a luminance of about 0.14996 and gray 109 about 0.153, so the direction changes
    // around 0.15.
    QTest::newRow("108 lightened") << 108 << true;
    QTest::newRow("109 darkened") << 109 << false;
    QTest::newRow("light grey darkened") << 200 << false;
}

void TestColorUtils::highlightSides()
{
    QFETCH(int, gray);
    QFETCH(bool, highlightLighter);
    const QColor color(gray, gray, gray);
    const int high = highlightColor(color).value();
    const int low = lowlightColor(color).value();
    // Highlight and lowlight move to opposite sides of the colour, and both swap sides at the
    // threshold. Only the lightened highlight may equal the input.
    if (highlightLighter) {
        QVERIFY(high >= gray);
        QVERIFY(low < gray);
    } else {
        QVERIFY(high < gray);
        QVERIFY(low > gray);
    }
    // White made darker by 100 is white again.
    QCOMPARE(highlightColor(Qt::white).rgb(), QColor(Qt::white).rgb());
}

void TestColorUtils::labConversions()
{
    const LABColor white = qcolorToLAB(Qt::white);
    QVERIFY(qAbs(white.l - 100.0) < 1e-3);
    // White does not land exactly on a = b = 0, hence the wider tolerance here.
    QVERIFY(qAbs(white.a) < 0.011 && qAbs(white.b) < 0.011);

    const LABColor red = qcolorToLAB(QColor(255, 0, 0));
    QVERIFY(qAbs(red.l - 53.23) < 0.01);
    QVERIFY(qAbs(red.a - 80.11) < 0.01);
    QVERIFY(qAbs(red.b - 67.22) < 0.01);

    // Below the knee both directions take the linear branch.
    const LABColor dark = qcolorToLAB(QColor(20, 20, 20));
    // Gray 20 is about 0.0070 in linear light, below the CIE knee of 0.008856, so L is 903.3 *
    // 0.0070, or about 6.32.
    QVERIFY(qAbs(dark.l - 6.32) < 0.01);
    const QColor back = LABToQColor(dark);
    QCOMPARE(back.red(), 20);
    QCOMPARE(back.green(), 20);
    QCOMPARE(back.blue(), 20);
}

void TestColorUtils::replaceSvgColor_data()
{
    QTest::addColumn<QString>("svg");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QColor>("color");
    // The enum travels as an int and is cast back in the test, so it needs no metatype of its own.
    QTest::addColumn<int>("alphaSource");
    QTest::addColumn<ColorTable>("colors");
    QTest::addColumn<QString>("expected");

    const QString svg = QStringLiteral(
        R"(<svg><rect fill="#ff0000"/><path stroke="none"/><circle fill="#00ff00"/></svg>)");
    // The table is keyed by the position of the match, from 0: the rect's fill is match 0 and
    // takes the blue default, the circle's is match 1 and takes white. Opacity comes from the gray
    // of the old colour: qGray of pure red is 255 * 11 / 32 = 87, and 87/255 = 0.341176; pure
    // green gives 127, and 127/255 = 0.498039.
    QTest::newRow("gray alpha with part colour")
        << svg << "fill" << QColor(Qt::blue) << int(AlphaFromGray) << ColorTable{{1, QColor(Qt::white)}}
        << QStringLiteral(R"(<svg><rect fill="#0000ff" fill-opacity="0.341176"/><path stroke="none"/>)"
                          R"(<circle fill="#ffffff" fill-opacity="0.498039"/></svg>)");
    // Only the named attribute changes. The opacity is the new colour's own alpha, 128/255 =
    // 0.501961.
    QTest::newRow("colour alpha, none replaced")
        << svg << "stroke" << QColor(255, 0, 0, 128) << int(AlphaFromColor) << ColorTable{}
        << QStringLiteral(R"(<svg><rect fill="#ff0000"/><path stroke="#ff0000" stroke-opacity="0.501961"/>)"
                          R"(<circle fill="#00ff00"/></svg>)");
    QTest::newRow("opaque alpha is 1")
        << QStringLiteral(R"(<g fill="red"/>)") << "fill" << QColor(1, 2, 3) << int(AlphaFromColor)
        << ColorTable{} << QStringLiteral(R"(<g fill="#010203" fill-opacity="1"/>)");
    // Values that are no colour, "none" and "bogus", are replaced like the others, and NoAlpha
    // adds no opacity attribute.
    QTest::newRow("no alpha, none and unknown")
        << QStringLiteral(R"(<a fill="none"/><b fill="bogus"/>)") << "fill" << QColor(Qt::green) << int(NoAlpha)
        << ColorTable{} << QStringLiteral(R"(<a fill="#00ff00"/><b fill="#00ff00"/>)");
    QTest::newRow("gray alpha of none is 0")
        << QStringLiteral(R"(<a fill="none"/>)") << "fill" << QColor(Qt::green) << int(AlphaFromGray)
        << ColorTable{} << QStringLiteral(R"(<a fill="#00ff00" fill-opacity="0"/>)");
    QTest::newRow("case-sensitive, style untouched")
        << QStringLiteral(R"(<a FILL="red" style="fill:red"/>)") << "fill" << QColor(Qt::green) << int(NoAlpha)
        << ColorTable{} << QStringLiteral(R"(<a FILL="red" style="fill:red"/>)");
    // With no closing quote the rest of the text counts as the value. It is replaced, but no quote
    // and no opacity attribute are added, even though alpha was asked for.
    QTest::newRow("unterminated value") << QStringLiteral(R"(<a fill="red)") << "fill" << QColor(Qt::green)
                                        << int(AlphaFromColor) << ColorTable{}
                                        << QStringLiteral(R"(<a fill="#00ff00)");
}

void TestColorUtils::replaceSvgColor()
{
    QFETCH(QString, svg);
    QFETCH(QString, attribute);
    QFETCH(QColor, color);
    QFETCH(int, alphaSource);
    QFETCH(ColorTable, colors);
    QFETCH(QString, expected);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::replaceSvgColor(svg, attribute, color, SVGAlphaSource(alphaSource), colors), expected);
}

void TestColorUtils::renderCursorSizesAndCache_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("side");
    // The SVG below is 32 by 32, so the pixmap side is 32 * ratio: 64 and 48.
    QTest::newRow("2") << 2.0 << 64;
    QTest::newRow("1.5") << 1.5 << 48;
}

void TestColorUtils::renderCursorSizesAndCache()
{
    QFETCH(qreal, ratio);
    QFETCH(int, side);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cursor%1.svg").arg(side));
    {
        // The inner block destroys the QFile, which flushes and closes it before renderCursor
        // reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">)"
                   R"(<rect x="0" y="0" width="32" height="32" fill="red"/></svg>)");
    }
    // A widget that reports the density of the screen it would stand on.
    struct RatioWidget : QWidget
    {
        qreal ratio = 1;
        int metric(PaintDeviceMetric m) const override
        {
            // Qt asks for the fractional ratio as a scaled integer, so 1.5 is passed as 1.5 *
            // 65536 = 98304. The unscaled metric below can only report 1.
            if (m == PdmDevicePixelRatioScaled)
                return int(ratio * devicePixelRatioFScale());
            if (m == PdmDevicePixelRatio)
                return int(ratio);
            return QWidget::metric(m);
        }
    } ratioWidget;
    ratioWidget.ratio = ratio;

    const QPixmap first = renderCursor(&ratioWidget, path, QTransform());
    QCOMPARE(first.size(), QSize(side, side));
    QCOMPARE(first.devicePixelRatio(), ratio);
    // Fill becomes black whatever the file said.
    QCOMPARE(first.toImage().pixelColor(side / 2, side / 2), QColor(0, 0, 0));

    // The file is read once: a second request paints from the cached renderer.
    QVERIFY(QFile::remove(path));
    // With the file gone, a renderer that went back to disk would have nothing to paint and the
    // centre pixel would not be black. The new transform makes this request differ from the first.
    const QPixmap second = renderCursor(&ratioWidget, path, QTransform().rotate(90));
    QCOMPARE(second.toImage().pixelColor(side / 2, side / 2), QColor(0, 0, 0));
}

void TestColorUtils::colorOffScreen()
{
    // The point lies far outside the screens, so there is no pixel to read and the colour must be
    // invalid.
    QVERIFY(!colorAtScreenPos(QPoint(-100000, -100000)).isValid());
}

void TestColorUtils::svgIcon()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("icon.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
               R"(<rect width="10" height="10" fill="#00ff00"/></svg>)");
    // Closing flushes the buffered text to disk before the icon is made from the path.
    file.close();
    const QIcon icon = createSvgIcon(path, QSize(10, 20), 1.5);
    const QList<QSize> sizes = icon.availableSizes();
    QCOMPARE(sizes.size(), 1);
    // The requested size wins over the file's own 10 by 10: 10 * 1.5 = 15 and 20 * 1.5 = 30, held
    // as a single pixmap.
    QCOMPARE(sizes.first(), QSize(15, 30));
}

// Widgets and pixmaps need a full QApplication, which this macro creates.
QTEST_MAIN(TestColorUtils)
#include "tst_colorutils.moc"
