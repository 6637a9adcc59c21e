/*
 * Renders scene items into one picture and exports whole scenes to a file, then checks sizes,
 * sampled pixels, paint counts and what is left on disk. Render tests pass items, options, a
 * source rectangle and size limits to f.render(), or to startRender() where jobs overlap or get
 * cancelled. Export tests call exportScene(), which runs a rendering job and then a writing job,
 * so they wait for two entries in f.ended and look for errors in the second. ColourItem counts its
 * own paints, which shows whether an item was skipped or drawn twice. A handler in f.onStarted has
 * to be set before the job it should cancel is started.
 */
#include "testutil_exporter.h"

#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Rendering items into one picture, and writing the scene to a file.
class TestImageExporter : public QObject
{
    Q_OBJECT

    using Options = ImageExporter::GraphicsItemsRenderOptions;

    static const QColor red;
    static const QColor blue;
    // The fill that PadToSize puts around the content.
    static const QColor dark;

    // Each channel may be off by two, which leaves room for rounding when colours are scaled or
    // blended. Alpha is compared as well, so a transparent pixel does not pass for an opaque black
    // one.
    static bool sameColour(QRgb pixel, QColor colour)
    {
        return qAbs(qRed(pixel) - colour.red()) <= 2 && qAbs(qGreen(pixel) - colour.green()) <= 2
               && qAbs(qBlue(pixel) - colour.blue()) <= 2 && qAbs(qAlpha(pixel) - colour.alpha()) <= 2;
    }

private slots:
    void fitting_data();
    void fitting();
    void thumbnail();
    void children_data();
    void children();
    void rendersOneAtATime();
    void rendersManyItemsInFewTrips_data();
    void rendersManyItemsInFewTrips();
    void paintsImageItems();
    void cancelledRenderStillCallsDone();

    void sceneFileFormatFollowsSuffix_data();
    void sceneFileFormatFollowsSuffix();
    void noteAskingForAHugePicture();
    void sceneFileSize_data();
    void sceneFileSize();
    void requestedExportSize_data();
    void requestedExportSize();
    void sceneFileFailureKeepsTarget_data();
    void sceneFileFailureKeepsTarget();
    void cancelledSceneExportWritesNothing_data();
    void cancelledSceneExportWritesNothing();
};

const QColor TestImageExporter::red(255, 0, 0);
const QColor TestImageExporter::blue(0, 0, 255);
const QColor TestImageExporter::dark(24, 24, 24);

void TestImageExporter::fitting_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<bool>("exactSize");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QSize>("imageSize");
    // The content's rectangle inside the picture.
    QTest::addColumn<QRect>("content");

    const QSize big(20000, 20000);
    // The factor is 100 / 400 = 0.25, which makes the content 100 by 25. Without padding the
    // picture shrinks to the content.
    QTest::newRow("wide into a square") << QRectF(0, 0, 400, 100) << QSize(100, 100) << big << false << false
                                        << QSize(100, 25) << QRect(0, 0, 100, 25);
    // 75 · 0.5 rounds half away from zero: 38 rows of padding on top.
    QTest::newRow("wide into a square, padded") << QRectF(0, 0, 400, 100) << QSize(100, 100) << big << false << true
                                                << QSize(100, 100) << QRect(0, 38, 100, 25);
    // The longer side of the content decides: 300 / 400 = 0.75 gives 75 by 300, and the width of
    // 1000 has no influence.
    QTest::newRow("tall: only the height counts") << QRectF(0, 0, 100, 400) << QSize(1000, 300) << big << false
                                                  << false << QSize(75, 300) << QRect(0, 0, 75, 300);
    // A width of 500 fits into 600, so the content keeps its size. It is not enlarged, and the
    // result may be higher than the 300 given.
    QTest::newRow("wide: only the width counts") << QRectF(0, 0, 500, 400) << QSize(600, 300) << big << false
                                                 << false << QSize(500, 400) << QRect(0, 0, 500, 400);
    // A width of -1 makes the size invalid, so the picture takes the scene's 300 by 200. The
    // square is enlarged four times to 200 by 200 and the columns to its right stay empty.
    QTest::newRow("no size: the scene's own") << QRectF(0, 0, 50, 50) << QSize(-1, 100) << big << false << false
                                              << QSize(300, 200) << QRect(0, 0, 200, 200);
    // The content still keeps its aspect ratio: at factor 0.5 it fills 200 by 50, while the
    // picture has the full 200 by 200 and the rest stays transparent.
    QTest::newRow("exact size, other aspect") << QRectF(0, 0, 400, 100) << QSize(200, 200) << big << true << false
                                              << QSize(200, 200) << QRect(0, 0, 200, 50);
    // The maximum wins over the larger size: 200 / 400 = 0.5 gives 200 by 50.
    QTest::newRow("bounded by the maximum") << QRectF(0, 0, 400, 100) << QSize(800, 800) << QSize(200, 200) << false
                                            << false << QSize(200, 50) << QRect(0, 0, 200, 50);
    // A caller's maximum beyond the render limit still gives at most 20000.
    QTest::newRow("exact size beyond the limit") << QRectF(0, 0, 3000, 10) << QSize(30000, 100) << QSize(50000, 50000)
                                                 << true << false << QSize(20000, 67) << QRect(0, 0, 20000, 67);
    // A side is never rounded down to nothing (0.4 rows are less than one
    // whole pixel, so only the size is compared).
    QTest::newRow("thin line") << QRectF(0, 0, 1000, 4) << QSize(100, 100) << big << false << false << QSize(100, 1)
                               << QRect();
}

void TestImageExporter::fitting()
{
    QFETCH(QRectF, rect);
    QFETCH(QSize, size);
    QFETCH(QSize, maximum);
    QFETCH(bool, exactSize);
    QFETCH(bool, pad);
    QFETCH(QSize, imageSize);
    QFETCH(QRect, content);

    ExporterFixture f;
    // This rectangle matters in the row without a valid size, where the picture takes its 300 by
    // 200.
    f.scene.setSceneRect(QRectF(0, 0, 300, 200));
    auto* item = new ColourItem(rect, red);
    f.scene.addItem(item, false);
    Options options;
    if (pad)
        options |= ImageExporter::PadToSize;

    const QImage image = f.render({item}, options, rect, size, maximum, exactSize);
    QCOMPARE(image.size(), imageSize);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    if (content.isNull())
        return;
    const QColor outside = pad ? dark : QColor(Qt::transparent);
    // Sample inside the content and just outside each of its edges.
    QVERIFY(sameColour(image.pixel(content.center()), red));
    // QRect's bottom() and right() are the last row and column inside. Content at row 38 with 25
    // rows ends at row 62, so the samples above and below fall on rows 37 and 63. Edges that touch
    // the picture's border have nothing outside to sample.
    if (content.top() > 0)
        QVERIFY(sameColour(image.pixel(content.center().x(), content.top() - 1), outside));
    if (content.bottom() + 1 < image.height())
        QVERIFY(sameColour(image.pixel(content.center().x(), content.bottom() + 1), outside));
    if (content.right() + 1 < image.width())
        QVERIFY(sameColour(image.pixel(content.right() + 1, content.center().y()), outside));
}

void TestImageExporter::thumbnail()
{
    ExporterFixture f;
    f.scene.setSceneRect(QRectF(0, 0, 2000, 1000));
    // The user's own colours must not show in a thumbnail.
    GraphicsScene::SceneColors colours = f.scene.getSceneColors();
    colours.canvasColor = Qt::white;
    f.scene.setSceneColors(colours);
    auto* item = new ColourItem(QRectF(1000, 500, 1000, 500), red);
    f.scene.addItem(item, false);

    const Options options = ImageExporter::CanvasBackground | ImageExporter::DefaultSceneColors | ImageExporter::PadToSize;
    const QImage image = f.render({item}, options, f.scene.sceneRect(), QSize(256, 256));
    QCOMPARE(image.size(), QSize(256, 256));
    // The scene's 2000 by 1000 scales by 0.128 to 256 by 128, which is centred: the canvas covers
    // rows 64 to 191 and padding fills the rest. The red item is the scene's lower right quarter,
    // so it starts at column 128 and row 128.
    QVERIFY(sameColour(image.pixel(10, 10), dark));
    QVERIFY(sameColour(image.pixel(10, 63), dark));
    // The default canvas is five steps per channel lighter than the padding. That is more than
    // sameColour() tolerates, so the samples on either side of row 64 tell the two apart.
    QVERIFY(sameColour(image.pixel(10, 66), QColor(29, 29, 29)));
    QVERIFY(sameColour(image.pixel(64, 150), QColor(29, 29, 29)));
    QVERIFY(sameColour(image.pixel(200, 170), red));
    QVERIFY(sameColour(image.pixel(10, 194), dark));
    // The scene keeps its own colours.
    QCOMPARE(f.scene.getSceneColors().canvasColor, QColor(Qt::white));
}

// Here childPaints is how often the child should be drawn. A child reached both through its parent
// and through the list is still painted once, and a listed child is painted even when children are
// not included.
void TestImageExporter::children_data()
{
    QTest::addColumn<bool>("includeChildren");
    QTest::addColumn<bool>("childListed");
    QTest::addColumn<int>("childPaints");
    QTest::newRow("without children") << false << false << 0;
    QTest::newRow("with children") << true << false << 1;
    QTest::newRow("with children, child listed too") << true << true << 1;
    QTest::newRow("without children, child listed") << false << true << 1;
}

void TestImageExporter::children()
{
    QFETCH(bool, includeChildren);
    QFETCH(bool, childListed);
    QFETCH(int, childPaints);

    ExporterFixture f;
    auto* parent = new ColourItem(QRectF(0, 0, 100, 100), red);
    auto* child = new ColourItem(QRectF(0, 0, 50, 50), blue);
    child->setParentItem(parent);
    // Moved beyond the parent's right edge, the child covers x from 150 to 200 and y from 0 to 50.
    // The pixel at (175, 25) therefore shows the child or nothing, not the parent.
    child->setPos(QPointF(150, 0));
    f.scene.addItems({parent}, false);

    QList<GraphicsItem*> items{parent};
    if (childListed)
        items << child;
    const Options options = includeChildren ? Options(ImageExporter::IncludeChildren) : Options();
    const QImage image = f.render(items, options, QRectF(0, 0, 200, 100), QSize(200, 100));
    QCOMPARE(image.size(), QSize(200, 100));
    QCOMPARE(parent->paints.load(), 1);
    QCOMPARE(child->paints.load(), childPaints);
    QVERIFY(sameColour(image.pixel(50, 50), red));
    QVERIFY(sameColour(image.pixel(175, 25), childPaints ? blue : QColor(Qt::transparent)));
}

void TestImageExporter::rendersOneAtATime()
{
    ExporterFixture f;
    // Two lists hold the same pointers: the renderer takes GraphicsItem, while the paint counters
    // are read through ColourItem.
    QList<ColourItem*> reds;
    QList<GraphicsItem*> redItems;
    for (int i = 0; i < 20; ++i) {
        auto* item = new ColourItem(QRectF(i * 10, 0, 10, 10), red);
        reds << item;
        redItems << item;
    }
    auto* blueItem = new ColourItem(QRectF(0, 0, 30, 60), blue);
    f.scene.addItems(redItems, false);
    f.scene.addItem(blueItem, false);

    // Started together: the second waits with its own items, size and
    // options instead of taking over the first one's painter.
    auto first = f.startRender(redItems, ImageExporter::PadToSize, QRectF(0, 0, 200, 10), QSize(200, 20),
                               QSize(20000, 20000), false);
    auto second = f.startRender({blueItem}, {}, QRectF(0, 0, 30, 60), QSize(30, 60), QSize(20000, 20000), false);
    // Runs the event loop until both callbacks have come, so that neither result is read while its
    // job is still at work.
    QVERIFY(QTest::qWaitFor([&] { return first->done && second->done; }, 20000));

    QCOMPARE(first->image.size(), QSize(200, 20));
    // The content is 10 rows high in a picture of 20, so it lies on rows 5 to 14: row 10 is red
    // and row 2 is padding. Stepping from 5 by 10 hits the middle of each of the 20 items.
    for (int x = 5; x < 200; x += 10)
        QVERIFY2(sameColour(first->image.pixel(x, 10), red), qPrintable(QString::number(x)));
    QVERIFY(sameColour(first->image.pixel(5, 2), dark));
    QCOMPARE(second->image.size(), QSize(30, 60));
    QVERIFY(sameColour(second->image.pixel(15, 30), blue));
    // A count of one per item shows that the waiting job neither repeated nor dropped work of the
    // first.
    for (ColourItem* item : reds)
        QCOMPARE(item->paints.load(), 1);
    QCOMPARE(blueItem->paints.load(), 1);
    QCOMPARE(f.ended.size(), 2);
}

void TestImageExporter::rendersManyItemsInFewTrips_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxTrips");
    QTest::newRow("600 items") << 600 << 3;
    // As few trips for a large scene as for a small one.
    QTest::newRow("20,000 items") << 20000 << ImageExporter::MaxTripsWithoutLevels;
}

void TestImageExporter::rendersManyItemsInFewTrips()
{
    // Each trip to the GUI thread lets the window repaint, which costs more
    // the larger the scene: trips in proportion to the items made the
    // thumbnail of a save grow with the square of the item count. Items with
    // nothing to load go many to a trip, and each is still painted once, in
    // order.
    QFETCH(int, count);
    QFETCH(int, maxTrips);
    ExporterFixture f;
    // Rows of items; in a row, later items cover the right half of the one
    // before: the picture shows whether the order was kept.
    constexpr int Columns = 200;
    // Rounded up, 600 items make 3 rows and 20,000 make 100. Items start 10 apart but are 20 wide,
    // so the last one in a row sticks out by 10, which the width adds: 2010 for a full row.
    const int rows = (count + Columns - 1) / Columns;
    const int width = qMin(count, Columns) * 10 + 10;
    QList<ColourItem*> colours;
    QList<GraphicsItem*> items;
    for (int i = 0; i < count; ++i) {
        auto* item = new ColourItem(QRectF((i % Columns) * 10, (i / Columns) * 10, 20, 10), i % 2 ? blue : red);
        colours << item;
        items << item;
    }
    f.scene.addItems(items, false);
    // Atomic because the direct connection below counts in whichever thread emits the signal,
    // while the test reads the value in its own.
    std::atomic<int> trips{0};
    QObject::connect(f.exporter, &ImageExporter::imagesRenderRequested, f.exporter, [&trips] { ++trips; },
                     Qt::DirectConnection);

    const QImage image = f.render(items, {}, QRectF(0, 0, width, rows * 10), QSize(width, rows * 10));
    QCOMPARE(image.size(), QSize(width, rows * 10));
    QVERIFY2(trips.load() <= maxTrips, QByteArray::number(trips.load()).constData());
    for (ColourItem* item : std::as_const(colours))
        QCOMPARE(item->paints.load(), 1);
    // Each sample lies in the left half of item i. Except at the start of a row, the item before
    // it covers the same spot in the other colour, so a swapped painting order would show as the
    // wrong colour.
    for (int i = 0; i < count; ++i) {
        QVERIFY2(sameColour(image.pixel((i % Columns) * 10 + 5, (i / Columns) * 10 + 5), i % 2 ? blue : red),
                 qPrintable(QString::number(i)));
    }
}

void TestImageExporter::paintsImageItems()
{
    ExporterFixture f;
    auto* item = f.imageItem(QStringLiteral("green"), QSize(400, 200), Qt::green);
    f.scene.addItem(item, false);
    QVERIFY(item->hasImage());

    // The bounds are taken from the item, so the test need not assume where the image lies around
    // its origin. 400 by 200 fits into 100 by 100 at 0.25, which gives 100 by 50 with its centre
    // at (50, 25).
    const QRectF bounds = graphicsItemsBounds({item});
    const QImage image = f.render({item}, {}, bounds, QSize(100, 100));
    QCOMPARE(image.size(), QSize(100, 50));
    QVERIFY(sameColour(image.pixel(50, 25), QColor(Qt::green)));
}

void TestImageExporter::cancelledRenderStillCallsDone()
{
    ExporterFixture f;
    QList<GraphicsItem*> items;
    for (int i = 0; i < 10; ++i)
        items << new ColourItem(QRectF(i * 10, 0, 10, 10), red);
    f.scene.addItems(items, false);
    f.onStarted = [](LoadJob* job) { job->cancel(); };

    auto result = f.startRender(items, {}, QRectF(0, 0, 100, 10), QSize(100, 10), QSize(20000, 20000), false);
    // The callback must come for a cancelled job too; a caller that waits for it would otherwise
    // wait forever.
    QVERIFY(QTest::qWaitFor([&] { return result->done; }, 20000));
    QVERIFY(result->canceled);
    // The item in hand when the cancel was seen is the last one painted.
    QCOMPARE(static_cast<ColourItem*>(items.first())->paints.load(), 1);
    QCOMPARE(static_cast<ColourItem*>(items.last())->paints.load(), 0);
}

// The leading bytes tell which encoder wrote the file, independent of its name. A path without a
// suffix is written as PNG.
void TestImageExporter::sceneFileFormatFollowsSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("no suffix") << QStringLiteral("scene") << QByteArray("\x89PNG");
    QTest::newRow("png") << QStringLiteral("scene.png") << QByteArray("\x89PNG");
    QTest::newRow("jpg") << QStringLiteral("scene.jpg") << QByteArray("\xFF\xD8\xFF");
    QTest::newRow("bmp") << QStringLiteral("scene.bmp") << QByteArray("BM");
}

void TestImageExporter::sceneFileFormatFollowsSuffix()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);

    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 120, 80), red), false);
    f.scene.addItem(new ColourItem(QRectF(200, 100, 20, 20), blue), false);
    const QString path = dir.filePath(name);

    const Options options = ImageExporter::CanvasBackground | ImageExporter::ImageBorders | ImageExporter::IncludeChildren;
    // With -1 for both sides the scene keeps its own size. The file exists after the second job,
    // so waiting for the rendering alone would be too early.
    f.exporter->exportScene(path, -1, -1, options, {});
    QVERIFY(f.waitForJobs(2));
    QCOMPARE(f.ended.at(0).title, QStringLiteral("Rendering scene"));
    QCOMPARE(f.ended.at(1).title, QStringLiteral("Exporting scene"));
    QVERIFY(f.ended.at(1).errors.isEmpty());
    QVERIFY(f.toastErrors.isEmpty());

    const QByteArray bytes = ExporterFixture::readFile(path);
    QVERIFY(bytes.startsWith(magic));
    // The whole scene at its own size: from the origin to the blue item.
    QImage written;
    QVERIFY(written.loadFromData(bytes));
    // The blue item ends at 200 + 20 and 100 + 20, which gives 220 by 120.
    QCOMPARE(written.size(), QSize(220, 120));
    // Hidden files are included, so a leftover temporary file would show. The name also has to be
    // the one given: no suffix is added to "scene".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// A note of 47 bytes that decodes no picture asked for one of 100000 x
// 100000 pixels: the scene took its size, and every export of it the 20000 x
// 20000 bound, 1.6 GB.
void TestImageExporter::noteAskingForAHugePicture()
{
    ExporterFixture f;
    auto* note = new GraphicsTextItem(QPointF(0, 0));
    note->setId(nextItemId());
    note->init();
    note->setHtml(QStringLiteral("<img width=100000 height=100000 src=\"nothing\">"));
    f.scene.addItem(note, false);

    // The size is left invalid on purpose: the note's bounds and the scene's size then decide how
    // large the picture gets, instead of a limit set by the caller.
    const QImage image = f.render({note}, ImageExporter::CanvasBackground, graphicsItemsBounds({note}), QSize());
    // A null picture has no bytes and would pass the bound below, so it is ruled out first.
    QVERIFY(!image.isNull());
    // The bound is 256 MiB. At 4 bytes per pixel that is as much as a picture of 8192 by 8192.
    QVERIFY2(image.sizeInBytes() < qsizetype(256) << 20,
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
}

void TestImageExporter::sceneFileSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("written");
    // The scene is 220 by 120.
    QTest::newRow("neither") << -1 << -1 << QSize(220, 120);
    // One given side is an exact wish and may enlarge the scene: 440 / 220 = 2 doubles the height
    // to 240. The next row halves both sides in the same way.
    QTest::newRow("width only") << 440 << -1 << QSize(440, 240);
    QTest::newRow("height only") << -1 << 60 << QSize(110, 60);
    // Both sides together are a box to fit into, not an exact size: 100 / 220 makes the height
    // 54.5, which is rounded to 55.
    QTest::newRow("both") << 100 << 100 << QSize(100, 55);
}

void TestImageExporter::sceneFileSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, written);

    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 120, 80), red), false);
    f.scene.addItem(new ColourItem(QRectF(200, 100, 20, 20), blue), false);
    const QString path = dir.filePath(QStringLiteral("scene.png"));

    f.exporter->exportScene(path, width, height, ImageExporter::CanvasBackground, {});
    QVERIFY(f.waitForJobs(2));
    QVERIFY(f.ended.at(1).errors.isEmpty());
    QImage image;
    QVERIFY(image.loadFromData(ExporterFixture::readFile(path)));
    QCOMPARE(image.size(), written);
    // The scene fills the picture: the red item's corner and the blue one's.
    QVERIFY(sameColour(image.pixel(0, 0), red));
    // One pixel further in than the corner: in the 100 by 55 picture the content is 54.5 rows
    // high, so a border row may be covered in part and have a blended colour.
    QVERIFY(sameColour(image.pixel(image.width() - 2, image.height() - 2), blue));
}

void TestImageExporter::requestedExportSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("exact");
    QTest::newRow("neither") << -1 << -1 << QSize(-1, -1) << false;
    // The scene's ratio of 2 supplies the side that is not given, and the size then counts as
    // exact. With both sides given they pass through as a box, and exact is false.
    QTest::newRow("width only") << 1000 << -1 << QSize(1000, 500) << true;
    QTest::newRow("height only") << -1 << 1000 << QSize(2000, 1000) << true;
    QTest::newRow("both") << 300 << 400 << QSize(300, 400) << false;
    // A given side is first brought into the range 1 to 20000. Here 0 becomes 1, and the height of
    // 0.5 that follows is rounded up to 1.
    QTest::newRow("width 0") << 0 << -1 << QSize(1, 1) << true;
    QTest::newRow("height 0") << -1 << 0 << QSize(2, 1) << true;
    QTest::newRow("width 30000") << 30000 << -1 << QSize(20000, 10000) << true;
    // The derived side is not bounded at this point: the height is cut to 20000 and the width
    // becomes twice that.
    QTest::newRow("height 30000") << -1 << 30000 << QSize(40000, 20000) << true;
    // With both given, each side is bounded by itself and the ratio plays no part.
    QTest::newRow("both 0 and 30000") << 0 << 30000 << QSize(1, 20000) << false;
}

void TestImageExporter::requestedExportSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, size);
    QFETCH(bool, exact);
    // A scene twice as wide as high. The render fits an exact size into its
    // maximum afterwards, keeping the aspect ratio.
    bool exactSize = !exact;
    // The flag starts as the opposite of the expected value, so the comparison below also fails if
    // the function leaves it unwritten.
    QCOMPARE(ImageExporter::requestedExportSize(width, height, QSizeF(400, 200), &exactSize), size);
    QCOMPARE(exactSize, exact);
}

// Each row makes another step of writing fail: opening a file in a missing folder, encoding for an
// unknown suffix, and putting the finished file where a folder stands.
void TestImageExporter::sceneFileFailureKeepsTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << QStringLiteral("open");
    QTest::newRow("no encoder for the suffix") << QStringLiteral("encode");
    QTest::newRow("target is a folder") << QStringLiteral("commit");
}

void TestImageExporter::sceneFileFailureKeepsTarget()
{
    QFETCH(QString, kind);

    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 50), red), false);

    QString path;
    if (kind == QLatin1String("open")) {
        path = dir.filePath(QStringLiteral("missing/scene.png"));
    } else if (kind == QLatin1String("encode")) {
        path = dir.filePath(QStringLiteral("scene.notaformat"));
        // The target exists beforehand, so the test can tell that a failed encode leaves the old
        // file as it was.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    } else {
        path = dir.filePath(QStringLiteral("scene.png"));
        // A folder takes the target's name. The subfolder in it shows afterwards that its content
        // was left alone.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("scene.png/inside")));
    }

    f.exporter->exportScene(path, 100, 100, ImageExporter::CanvasBackground, {});
    // The rendering succeeds in each case, so both jobs end and the error belongs to the second.
    QVERIFY(f.waitForJobs(2));
    QVERIFY(!f.ended.at(1).errors.isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !f.toastErrors.isEmpty(); }, 5000));
    QCOMPARE(f.toastMessages(), QList<QString>{QStringLiteral("Failed to export scene.")});
    // The toast has one general message for the three causes; the details are the job's errors,
    // passed on as sub-errors.
    QCOMPARE(f.toastErrors.first().subErrors(), f.ended.at(1).errors);

    if (kind == QLatin1String("open"))
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    else if (kind == QLatin1String("encode"))
        QCOMPARE(ExporterFixture::readFile(path), QByteArray("old content"));
    else
        QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // No temporary file is left behind.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // Folders are not listed, so the old file is all that may remain in the encode case, and
    // nothing in the other two.
    QCOMPARE(left, kind == QLatin1String("encode") ? QStringList{QStringLiteral("scene.notaformat")} : QStringList());
}

// The values are job titles, which the handler compares with the title of each job that starts.
void TestImageExporter::cancelledSceneExportWritesNothing_data()
{
    QTest::addColumn<QString>("cancelled");
    QTest::newRow("while rendering") << QStringLiteral("Rendering scene");
    QTest::newRow("while writing") << QStringLiteral("Exporting scene");
}

void TestImageExporter::cancelledSceneExportWritesNothing()
{
    QFETCH(QString, cancelled);

    ExporterFixture f;
    QTemporaryDir dir;
    f.scene.addItem(new ColourItem(QRectF(0, 0, 50, 50), red), false);
    // The handler runs for both jobs and cancels the one with the matching title. It copies the
    // title, so it does not depend on the local variable.
    f.onStarted = [cancelled](LoadJob* job) {
        if (job->title == cancelled)
            job->cancel();
    };

    const QString path = dir.filePath(QStringLiteral("scene.png"));
    f.exporter->exportScene(path, -1, -1, ImageExporter::CanvasBackground, {});
    // A cancelled rendering leaves nothing to write, so the second job does not start. To cancel
    // the writing, the rendering has to finish first, which makes two jobs.
    const int jobs = cancelled == QLatin1String("Rendering scene") ? 1 : 2;
    QVERIFY(f.waitForJobs(jobs));
    // Nothing more follows a cancelled render.
    QTest::qWait(200);
    // Compared for equality after the pause, so a writing job that ended late would be noticed.
    QCOMPARE(f.ended.size(), jobs);
    QVERIFY(f.ended.last().canceled);
    // Cancelling is the user's choice and no failure: the job is marked as canceled but has no
    // errors, and no toast appears.
    QVERIFY(f.ended.last().errors.isEmpty());
    QVERIFY(f.toastErrors.isEmpty());
    // No file may remain in either case, neither the target nor a hidden temporary one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_MAIN(TestImageExporter)
#include "tst_imageexporter.moc"
