/*
 * Checks an icon that is loaded from a path and drawn in any colour, with a small cache of one
 * renderer per colour. Asking for the size in a colour already builds that colour's renderer, so
 * the cache tests use getSize to fill it without painting. The drawing tests paint into
 * transparent images and then look at single pixels or at the bounding box of what was painted.
 * The SVG files are written once at the start into a directory that the whole test object shares.
 */
#include "framework/widgets/iconimage.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A wide icon (2:1) whose left half is a shape without fill and whose right
// half is filled red: the drawing colour must reach both.
const char wideSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="10">)"
                       R"(<rect x="0" y="0" width="10" height="10" fill="none"/>)"
                       R"(<rect x="10" y="0" width="10" height="10" fill="#ff0000"/></svg>)";
// A square icon that fills its whole box.
const char squareSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                         R"(<rect x="0" y="0" width="10" height="10" fill="#000"/></svg>)";

// Returns an empty path when the file can't be created, which an icon treats as having no picture.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(data);
    return path;
}

// The bounding box of the pixels that are not transparent.
QRect paintedRect(const QImage& image)
{
    // Stays null when nothing is painted, which is what the test for missing files relies on. The
    // limit of half opacity decides whether a pixel at a softened edge belongs to the box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

class TestIconImage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void validityAndCopies();
    void cacheIsFirstInFirstOut();
    void partColourReleasesRenderers();
    void fillNonePainted_data();
    void fillNonePainted();
    void drawRectangles_data();
    void drawRectangles();
    void rasterIcons();
    void missingFile();
    void builtInSizeKnownOnce();
    void drawToPixmap();

private:
    // Removed with its files when the test object goes, so the paths below stay usable through
    // every test.
    QTemporaryDir dir;
    QString widePath;
    QString squarePath;
};

void TestIconImage::initTestCase()
{
    QVERIFY(dir.isValid());
    widePath = writeFile(dir, QStringLiteral("wide.svg"), wideSvg);
    squarePath = writeFile(dir, QStringLiteral("square.svg"), squareSvg);
}

void TestIconImage::validityAndCopies()
{
    // Valid means that a path is set. Whether the file exists doesn't matter, as the next check
    // shows, so callers have to look at the size to find out.
    QVERIFY(!IconImage().isValid());
    QVERIFY(IconImage(QStringLiteral("/no/such/icon.svg")).isValid());

    IconImage icon(widePath);
    icon.setIconPartColor(0, Qt::green);
    // Asking for the size loads the picture for this colour, which accounts for the one cached
    // renderer.
    QCOMPARE(icon.getSize(Qt::red), QSize(20, 10));
    QCOMPARE(icon.cachedRendererCount(), 1);

    // A copy takes the path and part colours, never the renderers.
    IconImage copy(icon);
    QCOMPARE(copy.getIconPath(), widePath);
    QCOMPARE(copy.cachedRendererCount(), 0);
    QImage image(20, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        copy.draw(&painter, Qt::red, QRectF(0, 0, 20, 10), 0, false);
    }
    // Part 0 is the left rectangle, which shows its copied green. The right one has no colour of
    // its own and takes the red passed to draw.
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::green));
    QCOMPARE(image.pixelColor(15, 5), QColor(Qt::red));

    IconImage assigned(squarePath);
    // The target gets a renderer first, so the count of 0 after the assignment shows that old
    // renderers are dropped and not just that none were copied.
    assigned.getSize(Qt::blue);
    assigned = icon;
    QCOMPARE(assigned.getIconPath(), widePath);
    QCOMPARE(assigned.cachedRendererCount(), 0);
}

void TestIconImage::builtInSizeKnownOnce()
{
    // Qt's own built-in pictures stand in for the program's.
    const QString path = QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-apply-16.png");
    // Measured without the icon class, so the expected size is independent of the code being
    // tested.
    const QSize size = QImage(path).size();
    QVERIFY(!size.isEmpty());
    IconImage first(path);
    QCOMPARE(first.getSize(Qt::red), size);
    // The first icon has to load the file to learn its size. That size is then known to other
    // icons too, so no earlier test may measure this path, or the count here would be 0.
    QCOMPARE(first.cachedRendererCount(), 1);

    // Another icon of the same file is measured without reading it; drawn,
    // it reads it as ever.
    IconImage second(path);
    QCOMPARE(second.getSize(Qt::blue), size);
    QCOMPARE(second.cachedRendererCount(), 0);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        second.draw(&painter, Qt::blue, QRectF(QPointF(0, 0), size), 0, false);
    }
    QCOMPARE(second.cachedRendererCount(), 1);
}

void TestIconImage::cacheIsFirstInFirstOut()
{
    // One colour more than the cache holds, with red as the oldest.
    const QList<QColor> colors = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
    IconImage icon(squarePath);
    for (const QColor& color : colors)
        icon.getSize(color);
    // The sixth colour pushes out the first, so five renderers remain: green up to yellow.
    QCOMPARE(icon.cachedRendererCount(), 5);
    QVERIFY(!icon.hasCachedRenderer(Qt::red));
    for (int i = 1; i < 6; ++i)
        QVERIFY(icon.hasCachedRenderer(colors[i]));

    // A hit does not refresh green's place: bringing red back drops green.
    icon.getSize(Qt::green);
    // The order is now green, blue, cyan, magenta, yellow. Adding red makes six, and the front one
    // goes although it was used just before.
    icon.getSize(Qt::red);
    QVERIFY(icon.hasCachedRenderer(Qt::red));
    QVERIFY(!icon.hasCachedRenderer(Qt::green));
    QCOMPARE(icon.cachedRendererCount(), 5);
}

void TestIconImage::partColourReleasesRenderers()
{
    IconImage icon(squarePath);
    icon.getSize(Qt::red);
    icon.getSize(Qt::green);
    // A renderer has the part colours worked into it, so a new part colour makes the existing ones
    // stale and they are released.
    icon.setIconPartColor(0, Qt::blue);
    QCOMPARE(icon.cachedRendererCount(), 0);
    // The order list survives the release, so eviction still counts them.
    for (const QColor& color : {QColor(Qt::cyan), QColor(Qt::magenta), QColor(Qt::yellow), QColor(Qt::gray)})
        icon.getSize(color);
    // Red left the order without a renderer to drop; the four new stay.
    QCOMPARE(icon.cachedRendererCount(), 4);
    // The order is green, cyan, magenta, yellow, gray before this call. Green leaves it, again
    // without a renderer to drop, so the count rises from 4 to 5.
    icon.getSize(Qt::darkRed);
    QCOMPARE(icon.cachedRendererCount(), 5);
    // Now cyan is at the front, the first colour in the order that still has a renderer. From here
    // on each new colour costs an old one and the count stays at 5.
    icon.getSize(Qt::darkGreen);
    QVERIFY(!icon.hasCachedRenderer(Qt::cyan));
    QCOMPARE(icon.cachedRendererCount(), 5);
}

void TestIconImage::fillNonePainted_data()
{
    QTest::addColumn<int>("alphaSource");
    QTest::addColumn<QColor>("partColor");
    QTest::addColumn<QColor>("expected");
    // Even a shape with fill none is painted when the alpha comes from the colour: the drawing
    // colour is opaque, so the shape is too.
    QTest::newRow("colour alpha") << int(AlphaFromColor) << QColor() << QColor(0, 0, 255);
    QTest::newRow("part colour") << int(AlphaFromColor) << QColor(Qt::green) << QColor(0, 255, 0);
    // When the alpha comes from the gray value, the same shape stays fully transparent.
    QTest::newRow("gray alpha hides it") << int(AlphaFromGray) << QColor() << QColor(0, 0, 0, 0);
}

void TestIconImage::fillNonePainted()
{
    QFETCH(int, alphaSource);
    QFETCH(QColor, partColor);
    QFETCH(QColor, expected);
    IconImage icon(widePath);
    icon.setSvgAlphaSource(SVGAlphaSource(alphaSource));
    // An invalid colour means that the part has none of its own, so the rows without one fall back
    // to the blue passed to draw.
    icon.setIconPartColor(0, partColor);
    QImage image(20, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.draw(&painter, Qt::blue, QRectF(0, 0, 20, 10));
    }
    // The two pixels sit in the middle of the left and the right half, away from softened edges.
    QCOMPARE(image.pixelColor(5, 5), expected);
    // The filled half is compared just for alpha from the colour, since with alpha from gray its
    // opacity depends on the file's own red.
    if (alphaSource == AlphaFromColor)
        QCOMPARE(image.pixelColor(15, 5), QColor(0, 0, 255));
}

void TestIconImage::drawRectangles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("keepSquare");
    QTest::addColumn<QRect>("painted");
    // Square document into 40 x 20.
    QTest::newRow("square fit, padding 3") << "square" << QRect(0, 0, 40, 20) << 3 << true << QRect(13, 3, 14, 14);
    // Same result as with the square fit: a square picture that keeps its shape in the padded 34 x
    // 14 is 14 x 14 either way.
    QTest::newRow("no square, padding 3") << "square" << QRect(0, 0, 40, 20) << 3 << false << QRect(13, 3, 14, 14);
    // The full height of 20 is used, and the picture is centred at (40 - 20) / 2 = 10.
    QTest::newRow("padding 0 keeps aspect") << "square" << QRect(0, 0, 40, 20) << 0 << true << QRect(10, 0, 20, 20);
    // A negative padding grows the rectangle: 2 px beyond each side.
    QTest::newRow("negative padding") << "square" << QRect(10, 10, 20, 20) << -2 << false << QRect(8, 8, 24, 24);
    // Padding leaves 36 x 36. The 2:1 picture becomes 36 x 18 in it and starts at 2 + (36 - 18) /
    // 2 = 11 from the top.
    QTest::newRow("wide, padding 2, square")
        << "wide" << QRect(0, 0, 40, 40) << 2 << true << QRect(2, 11, 36, 18);
}

void TestIconImage::drawRectangles()
{
    QFETCH(QString, file);
    QFETCH(QRect, target);
    QFETCH(int, padding);
    QFETCH(bool, keepSquare);
    QFETCH(QRect, painted);
    IconImage icon(file == QLatin1String("wide") ? widePath : squarePath);
    // Larger than every target, so that paint going past the target, as with the negative padding,
    // isn't cut off by the image.
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        icon.draw(&painter, Qt::black, QRectF(target), padding, keepSquare);
    }
    QCOMPARE(paintedRect(image), painted);
}

void TestIconImage::rasterIcons()
{
    // 32-bit pictures keep their own colours.
    QImage rgb(4, 4, QImage::Format_ARGB32);
    rgb.fill(QColor(255, 0, 0));
    const QString rgbPath = dir.filePath(QStringLiteral("rgb.png"));
    QVERIFY(rgb.save(rgbPath));
    // An indexed picture whose palette entry 1 takes the drawing colour.
    QImage indexed(4, 4, QImage::Format_Indexed8);
    // Entry 0 stays black and unused, because every pixel of the picture is set to entry 1.
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0)});
    indexed.fill(1);
    const QString indexedPath = dir.filePath(QStringLiteral("indexed.png"));
    QVERIFY(indexed.save(indexedPath));

    // Both files are stored red and drawn with blue. The 32-bit one must come out red and the
    // indexed one blue.
    for (const auto& [path, expected] :
         {std::pair{rgbPath, QColor(255, 0, 0)}, std::pair{indexedPath, QColor(0, 0, 255)}}) {
        IconImage icon(path);
        QCOMPARE(icon.getSize(Qt::blue), QSize(4, 4));
        QImage image(8, 4, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            // Stretched to the rectangle, with padding 0 whatever keepSquare says.
            icon.draw(&painter, Qt::blue, QRectF(0, 0, 8, 4), 0, true);
        }
        // The far corner of the 8 x 4 target tells stretching from fitting: a 4 x 4 picture kept
        // in shape and centred would cover x from 2 to 5 and leave this pixel empty.
        QCOMPARE(image.pixelColor(7, 3), expected);
    }
}

void TestIconImage::missingFile()
{
    IconImage icon(dir.filePath(QStringLiteral("missing.svg")));
    // An invalid size reports that there is no picture, for a path without a file as well as for
    // an icon without a path.
    QCOMPARE(icon.getSize(Qt::red), QSize(-1, -1));
    IconImage empty;
    QCOMPARE(empty.getSize(Qt::red), QSize(-1, -1));
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Drawing such icons must do nothing, so callers needn't check the file before they paint.
    icon.draw(&painter, Qt::red, QRectF(0, 0, 10, 10));
    empty.draw(&painter, Qt::red, QRectF(0, 0, 10, 10));
    // Painting has to be finished before the image is examined.
    painter.end();
    QVERIFY(paintedRect(image).isNull());
}

void TestIconImage::drawToPixmap()
{
    // One call from path to picture, at the file's own size of 20 x 10. The red stored in the
    // right half is replaced by the colour asked for.
    const QPixmap pixmap = IconImage::drawToPixmap(widePath, Qt::green);
    QCOMPARE(pixmap.size(), QSize(20, 10));
    QCOMPARE(pixmap.toImage().pixelColor(15, 5), QColor(Qt::green));
}

QTEST_MAIN(TestIconImage)
#include "tst_iconimage.moc"
