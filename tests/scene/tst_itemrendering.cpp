/*
 * Renders image items to pictures without a view and checks size, format and single pixels.
 * graphicsItemRender() paints one item into a picture as large as its crop, graphicsItemsRender()
 * paints a list into a picture of the scene rectangle. Images come from one cache fixture that
 * lives from initTestCase() to cleanupTestCase().
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "framework/actions/commandhandler.h"
#include "testutil_imagecaches.h"

#include <QtTest>

#include <memory>

// Painting items into pictures outside any view (export).
class TestItemRendering : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;

    static QPainterPath rect(double x, double y, double w, double h)
    {
        QPainterPath path;
        path.addRect(x, y, w, h);
        return path;
    }

private slots:
    void initTestCase() { caches = std::make_unique<ImageCachesFixture>(); }
    void cleanupTestCase() { caches.reset(); }

    void sizeIsRoundedUp_data()
    {
        QTest::addColumn<QPainterPath>("crop");
        QTest::addColumn<QSize>("size");
        // An empty path stands for no crop, so the picture has the image's own 100 x 50 pixels.
        QTest::newRow("uncropped") << QPainterPath() << QSize(100, 50);
        QTest::newRow("100.2 x 50") << rect(-50.1, -25, 100.2, 50) << QSize(101, 50);
        // A started pixel counts as a whole one: 20.01 becomes 21 and 30.5 becomes 31.
        QTest::newRow("fractional both ways") << rect(-10, -10, 20.01, 30.5) << QSize(21, 31);
    }

    void sizeIsRoundedUp()
    {
        QFETCH(QPainterPath, crop);
        QFETCH(QSize, size);
        GraphicsImageItem item;
        if (!crop.isEmpty()) {
            // As restored from a scene: crop and placement come with the item.
            item.setImageBounds(crop);
            // Half of 100 x 50, so that the image is centred on the origin and covers each crop's
            // middle, where the test looks for red.
            item.setImageTransform(QTransform::fromTranslate(-50, -25));
        }
        item.setImage(caches->cachePng(QSize(100, 50), Qt::red));
        const QImage rendered = graphicsItemRender(&item);
        QCOMPARE(rendered.size(), size);
        QCOMPARE(rendered.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(rendered.pixel(rendered.width() / 2, rendered.height() / 2), qRgb(255, 0, 0));
    }

    void transparentOutsideTheCrop()
    {
        GraphicsImageItem item;
        item.setImage(caches->cachePng(QSize(60, 60), Qt::blue));
        // A diamond inside the image: its bounds are the whole image, the
        // corners lie outside the crop.
        QPainterPath diamond;
        diamond.moveTo(0, -30);
        diamond.lineTo(30, 0);
        diamond.lineTo(0, 30);
        diamond.lineTo(-30, 0);
        diamond.closeSubpath();
        item.setImageBounds(diamond);
        const QImage rendered = graphicsItemRender(&item);
        QCOMPARE(rendered.size(), QSize(60, 60));
        QCOMPARE(rendered.pixel(30, 30), qRgb(0, 0, 255));
        // Pixel (1, 1) is the point (-29, -29) about the centre. The diamond holds points with |x|
        // + |y| up to 30, and 58 is far outside.
        for (const QPoint corner : {QPoint(1, 1), QPoint(58, 1), QPoint(1, 58), QPoint(58, 58)})
            QCOMPARE(qAlpha(rendered.pixel(corner)), 0);
    }

    void unloadableImageRendersTransparent()
    {
        GraphicsImageItem item;
        item.setImageBounds(rect(-5, -5, 10, 10));
        // The size must come from the crop alone, since this image supplies no pixels.
        item.setImage(caches->images->cacheImage(qint64(-1)).value());
        const QImage rendered = graphicsItemRender(&item);
        QCOMPARE(rendered.size(), QSize(10, 10));
        QCOMPARE(qAlpha(rendered.pixel(5, 5)), 0);
    }

    void sceneRendering()
    {
        CommandHandler handler;
        SceneCommandFactory sceneCommands(handler);
        GraphicsScene scene(nullptr, handler, sceneCommands);
        scene.setBorderMode(GraphicsScene::Off);
        scene.setSceneRect(QRectF(-100, -50, 200, 100));

        QList<GraphicsItem*> none;
        const QImage empty = graphicsItemsRender(none, scene);
        QCOMPARE(empty.size(), QSize(200, 100));
        QCOMPARE(qAlpha(empty.pixel(100, 50)), 0);

        auto item = std::make_unique<GraphicsImageItem>();
        item->setId(1);
        item->setImage(caches->cachePng(QSize(20, 20), Qt::green));
        item->setPos(QPointF(50, 0));
        scene.addItem(item.get(), false);
        // Fixes the area again after adding the item, as the pixel positions below count from its
        // corner (-100, -50).
        scene.setSceneRect(QRectF(-100, -50, 200, 100));
        QList<GraphicsItem*> items{item.get()};
        const QImage rendered = graphicsItemsRender(items, scene);
        // Scene point (50, 0) is pixel (50 + 100, 0 + 50); pixel 20 is scene x -80, well away from
        // the item.
        QCOMPARE(rendered.pixel(150, 50), qRgb(0, 255, 0));
        QCOMPARE(qAlpha(rendered.pixel(20, 50)), 0);
        // The unique_ptr owns the item, so it is taken out of the scene instead of being left for
        // the scene to delete.
        scene.QGraphicsScene::removeItem(item.get());
    }
};

QTEST_MAIN(TestItemRendering)
#include "tst_itemrendering.moc"
