/*
 * Checks that an SVG is drawn to exactly the picture Qt's own SVG reader makes of it, not to what
 * the SVG standard asks: an element the reader ignores must be ignored here too. Helper functions
 * build the documents as byte arrays, and readerPicture gives the expected image. The tests hold
 * it against SvgRaster directly, then against loadImageFromData, which must also report sizes,
 * format and errors. Qt Test runs each test once for each row that its namesake ending in _data
 * has filled in.
 */
#include "testutil_pixels.h"

#include "app/images/imagemagicksetup.h"
#include "app/images/imageutils.h"
#include "app/images/svgraster.h"
#include "app/images/svgutils.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtTest>

namespace {

// The drawings' own size.
constexpr QSize Own(900, 700);

// Every channel stays within a byte without wrapping: at the last pixel, (22, 16), red is 242,
// green 240, blue 145 and alpha 232. Alpha runs from 120 to 232, so each pixel is translucent and
// has to be blended.
QByteArray embeddedPng()
{
    QImage picture(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x * 11, y * 15, 255 - x * 5, 120 + y * 7));
    QByteArray bytes;
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(picture);
    return bytes.toBase64();
}

// The width and height written here must agree with Own, which the test compares with the raster's
// size. There is no view box, so one unit of a drawing is one pixel at that size.
QByteArray document(QByteArray const& inside)
{
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='900' "
           "height='700'>"
           + inside + "</svg>";
}

// What the wallpapers are made of, and more: antialiased edges, gradients
// computed per pixel, strokes, glyphs, clipping, layers of opacity, scaled
// and turned pictures.
void addKinds()
{
    // The name and type must match the QFETCH in drawnAsTheReaderDraws.
    QTest::addColumn<QByteArray>("svg");
    // The first gradient is measured in fractions of the shape's box, the second in the drawing's
    // units, so that one repeats many times across the ellipse.
    QTest::newRow("linear gradients") << document(
        "<defs><linearGradient id='g' x1='0' y1='0' x2='0.3' y2='1' gradientTransform='rotate(17)'>"
        "<stop offset='0' stop-color='#102040'/><stop offset='0.37' stop-color='#e0a030' stop-opacity='0.6'/>"
        "<stop offset='1' stop-color='#30c0b0'/></linearGradient>"
        "<linearGradient id='h' gradientUnits='userSpaceOnUse' x1='100' y1='0' x2='180' y2='40' "
        "spreadMethod='repeat'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
        "</linearGradient></defs>"
        "<rect width='900' height='700' fill='url(#g)'/>"
        "<ellipse cx='450' cy='350' rx='400' ry='311.3' fill='url(#h)' fill-opacity='0.45'/>");
    QTest::newRow("radial gradients") << document(
        "<defs><radialGradient id='r' cx='0.4' cy='0.6' r='0.7' fx='0.3' fy='0.45' spreadMethod='reflect'>"
        "<stop offset='0' stop-color='#fff8e0'/><stop offset='0.5' stop-color='#c04070'/>"
        "<stop offset='1' stop-color='#200030' stop-opacity='0.2'/></radialGradient></defs>"
        "<rect width='900' height='700' fill='#081018'/>"
        "<circle cx='420' cy='360' r='333.7' fill='url(#r)'/>");
    // The last line falls only 1.5 pixels over 900, so the coverage of its edge pixels changes
    // slowly along it.
    QTest::newRow("strokes") << document(
        "<path d='M 30 40 C 300 -80 500 800 870 120 S 400 690 60 650 Z' fill='none' stroke='#2a6' "
        "stroke-width='37' stroke-linejoin='round' stroke-opacity='0.7'/>"
        "<polyline points='10,690 200,13 410,677 600,31 890,688' fill='none' stroke='#c33' stroke-width='9.5' "
        "stroke-dasharray='31 7 3 7' stroke-linecap='square' stroke-miterlimit='2'/>"
        "<line x1='0' y1='349.5' x2='900' y2='351' stroke='black' stroke-width='1'/>");
    // The glyphs depend on the fonts installed, which does no harm: the expected picture is drawn
    // in the same process with the same fonts.
    QTest::newRow("text") << document(
        "<rect width='900' height='700' fill='#f4f0e8'/>"
        "<text x='40' y='300' font-family='sans-serif' font-size='180' fill='#345'>Drawing</text>"
        "<text x='60' y='420' font-family='serif' font-size='47' font-style='italic' fill='#a30' "
        "transform='rotate(-8 450 400)'>glyphs across the edges</text>"
        "<text x='12' y='680' font-size='11'>small print at the bottom of a wallpaper</text>");
    QTest::newRow("clip paths") << document(
        "<defs><clipPath id='c'><circle cx='450' cy='350' r='290'/><rect x='30' y='500' width='300' "
        "height='180'/></clipPath></defs>"
        "<g clip-path='url(#c)'><rect width='900' height='700' fill='#468'/>"
        "<path d='M0 0 L900 700 M900 0 L0 700' stroke='#fc0' stroke-width='60'/></g>");
    QTest::newRow("opacity") << document(
        "<rect width='900' height='700' fill='#eef'/>"
        "<g opacity='0.55'><circle cx='300' cy='300' r='250' fill='#d22'/>"
        "<circle cx='560' cy='380' r='260' fill='#22d' fill-opacity='0.8'/></g>"
        "<rect x='100' y='80' width='700' height='540' fill='#0a0' opacity='0.33' rx='60'/>");
    // The rightmost transform applies to a point first: scale, skew, rotate, then move. The
    // shapes' origin thus lands on (450, 350), the middle of the drawing.
    QTest::newRow("transforms") << document(
        "<g transform='translate(450 350) rotate(23) skewX(-14) scale(1.37 0.81)'>"
        "<rect x='-250' y='-200' width='500' height='400' fill='#963' stroke='#fff' stroke-width='6'/>"
        "<g transform='rotate(45)'><rect x='-90' y='-90' width='180' height='180' fill='#369'/></g></g>");
    QTest::newRow("embedded picture") << document(
        "<image x='37' y='21' width='611' height='503' preserveAspectRatio='none' xlink:href='data:image/png;base64,"
        + embeddedPng()
        + "'/><image x='100' y='100' width='300' height='200' transform='rotate(31 450 350)' "
          "xlink:href='data:image/png;base64,"
        + embeddedPng() + "'/>");
    // Many large overlapping shapes, as the wallpapers are made of.
    QByteArray blobs = "<rect width='900' height='700' fill='#123'/>";
    // All values follow from i, so each run draws the same shapes. For i = 1 the centre is (197,
    // 131), the radii 133 and 131, the opacity 0.4 and the turn 9 degrees. The colour is padded to
    // six digits, 03a7f1, since five would be no valid colour. Opacity stays between 0.3 and 0.8,
    // so lower shapes show through.
    for (int i = 0; i < 40; ++i) {
        blobs += QStringLiteral("<ellipse cx='%1' cy='%2' rx='%3' ry='%4' fill='#%5' fill-opacity='0.%6' "
                                "transform='rotate(%7 450 350)'/>")
                     .arg((i * 197) % 900)
                     .arg((i * 131) % 700)
                     .arg(80 + (i * 53) % 400)
                     .arg(60 + (i * 71) % 300)
                     .arg((i * 0x3a7f1) % 0xffffff, 6, 16, QLatin1Char('0'))
                     .arg(3 + i % 6)
                     .arg(i * 9)
                     .toLatin1();
    }
    QTest::newRow("wallpaper") << document(blobs);
}

// What Qt's SVG image reader makes of the rewritten document at `size`: the
// picture the decoder gave before it drew into the pool's memory.
QImage readerPicture(QByteArray const& svg, QSize size)
{
    // The same rewriting as the test does for SvgRaster, so that a difference can come only from
    // the drawing.
    QByteArray const clean = removeSvgExternalReferences(svg).value();
    QBuffer buffer;
    // Must come before open(): QBuffer ignores setData() once it is open.
    buffer.setData(clean);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    // At the drawing's own size the reader is left to its unscaled path. Otherwise it stretches to
    // exactly `size`, whatever the proportions.
    if (reader.size() != size)
        reader.setScaledSize(size);
    return reader.read();
}

} // namespace

// An SVG is drawn into the memory pool's memory, to the very picture Qt's
// SVG reader draws of it, with the sizes the decoder reported when the
// reader drew it.
class TestSvgRaster : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { imagemagicksetup::initialize(2, QString()); }
    void cleanupTestCase() { imagemagicksetup::terminate(); }

    void drawnAsTheReaderDraws_data() { addKinds(); }
    void drawnAsTheReaderDraws()
    {
        QFETCH(QByteArray, svg);
        SvgRaster const raster(removeSvgExternalReferences(svg).value());
        QVERIFY(raster.isValid());
        QCOMPARE(raster.size(), Own);
        // Its own size, scaled up by an uneven factor, scaled down.
        for (QSize const size : {Own, QSize(1531, 1191), QSize(333, 259)}) {
            // One raster serves all three sizes, so a render must not disturb the next. 1531 x
            // 1191 scales by about 1.7011 across and 1.7014 down, 333 x 259 by 0.37 both ways.
            QImage const drawn = raster.render(size);
            QImage const expected = readerPicture(svg, size);
            QCOMPARE(drawn.size(), size);
            // Images of different formats never compare equal, so a wrong format is reported here
            // and not as a wrong pixel.
            QCOMPARE(drawn.format(), expected.format());
            QVERIFY2(drawn == expected, qPrintable(QStringLiteral("at %1x%2 off by up to %3")
                                                       .arg(size.width())
                                                       .arg(size.height())
                                                       .arg(largestDifference(drawn, expected))));
        }
    }

    void decodeDrawsAsTheReader_data()
    {
        QTest::addColumn<QSize>("bound");
        // A default QSize is -1 x -1, which stands for no bound.
        QTest::newRow("no bound") << QSize();
        QTest::newRow("bound larger") << QSize(4000, 4000);
        QTest::newRow("bounded") << QSize(640, 640);
        // Only the height is short here: 500 against 1400, while 3000 is more than the width of
        // 1800.
        QTest::newRow("bounded flat") << QSize(3000, 500);
    }
    void decodeDrawsAsTheReader()
    {
        QFETCH(QSize, bound);
        // Large enough for a block of the memory pool.
        QByteArray const svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1800' height='1400' "
                               "viewBox='0 0 900 700'><rect width='900' height='700' fill='#234'/>"
                               "<circle cx='450' cy='350' r='300' fill='#c84' stroke='#fff' stroke-width='25'/>"
                               "<text x='100' y='380' font-size='120'>decode</text></svg>";
        // The view box is half as large each way, so this also checks that the size comes from
        // width and height.
        QSize const own(1800, 1400);
        // Goes in as the bound and comes back changed, hence the copy: the checks below still need
        // `bound`.
        QSize size = bound;
        QSize originalSize;
        QString format = QStringLiteral("svg");
        Result<QImage> const decoded = loadImageFromData(svg, format, size, originalSize);
        QVERIFY2(decoded.isSuccess(), qPrintable(decoded.error().errorString()));
        QSize const drawn = boundedSize(own, bound);
        QCOMPARE(decoded.value().size(), drawn);
        QCOMPARE(decoded.value().format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(originalSize, own);
        QCOMPARE(format, QStringLiteral("svg"));
        // Given a bound, even one larger than the drawing, `size` comes back as the size drawn;
        // without one it comes back untouched.
        if (bound.width() > 0)
            QCOMPARE(size, drawn);
        else
            QCOMPARE(size, bound);
        // The expected picture is drawn at the final size, so drawing at full size and shrinking
        // afterwards would not match.
        QCOMPARE(decoded.value(), readerPicture(svg, drawn));
    }

    // The pool hands a block back out as it was left: what the drawing
    // leaves transparent is transparent, not the picture before.
    void reusedMemoryStartsTransparent()
    {
        // Both drawings have the same size, so a block that held this one fits the next.
        QByteArray const opaque = "<svg xmlns='http://www.w3.org/2000/svg' width='1200' height='1000'>"
                                  "<rect width='1200' height='1000' fill='#f0f'/></svg>";
        QByteArray const sparse = "<svg xmlns='http://www.w3.org/2000/svg' width='1200' height='1000'>"
                                  "<circle cx='600' cy='500' r='100' fill='#0a0'/></svg>";
        QSize size;
        QSize originalSize;
        QString format = QStringLiteral("svg");
        // Each result is dropped at the end of its statement, which frees its memory before the
        // sparse drawing is decoded.
        for (int i = 0; i < 3; ++i)
            QVERIFY(loadImageFromData(opaque, format, size, originalSize).isSuccess());
        Result<QImage> const decoded = loadImageFromData(sparse, format, size, originalSize);
        QVERIFY(decoded.isSuccess());
        // The circle covers only x 500 to 700 and y 400 to 600, so both corners must be empty.
        // Magenta left over would read 0xffff00ff.
        QCOMPARE(decoded.value().pixel(5, 5), 0u);
        QCOMPARE(decoded.value().pixel(1199, 999), 0u);
        QCOMPARE(decoded.value(), readerPicture(sparse, QSize(1200, 1000)));
    }

    // Where the reader draws nothing, the decoder fails in the reader's own
    // words, as before.
    void unreadableDrawings_data()
    {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a drawing") << QByteArray("<html><body>no</body></html>")
                                       << QStringLiteral("Unable to read image data");
        // This one parses but has no area, hence a message different from the other rows.
        QTest::newRow("no size") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'/>")
                                 << QStringLiteral("Failed loading image from data: Empty image loaded.");
        // At four bytes a pixel this takes 324,000,000 bytes, above the 256 MB that Qt 6 allows an
        // image by default.
        QTest::newRow("beyond the reader's allocation limit")
            << QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='9000' height='9000'/>")
            << QStringLiteral("Unable to read image data");
    }
    void unreadableDrawings()
    {
        QFETCH(QByteArray, svg);
        QFETCH(QString, message);
        QSize size;
        QSize originalSize;
        QString format = QStringLiteral("svg");
        Result<QImage> const decoded = loadImageFromData(svg, format, size, originalSize);
        QVERIFY(decoded.isError());
        QCOMPARE(decoded.error().message(), message);
        // A failed load reports no original size, even where the document states one, as the 9000
        // x 9000 row does.
        QCOMPARE(originalSize, QSize());
    }
};

// Drawing text needs the QGuiApplication this macro sets up; the guiless variant would not do. The
// moc output is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestSvgRaster)
#include "tst_svgraster.moc"
