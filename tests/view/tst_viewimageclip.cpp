/*
 * Paints a solid blue 200 x 100 picture through a real view and samples two pixels of the result:
 * one inside the crop has to be blue, one outside must not be. The image caches are built once and
 * serve all rows, while each row gets a fresh view and item. Loading finishes asynchronously, so
 * the grab has to wait for the item to stop loading.
 */
#include "testutil_view.h"

#include "app/images/imagecache.h"
#include "app/scene/graphicsimageitem.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QtTest>

// Images on the canvas show exactly their crop region: the part cut away is
// never drawn, and an uncropped image is drawn to its edges.
class TestViewImageClip : public QObject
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
    void initTestCase()
    {
        Q_INIT_RESOURCE(mirabo_resources);
        caches = std::make_unique<ImageCachesFixture>();
    }

    void cleanupTestCase() { caches.reset(); }

    void cropRegionIsDrawn_data()
    {
        QTest::addColumn<QPainterPath>("crop");
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        // Item coordinates; the 200 x 100 picture spans (-100, -50) to
        // (100, 50).
        QTest::newRow("uncropped") << QPainterPath() << QPointF(-97, -47) << QPointF(-104, 0);
        // The outside point (-70, 0) is still on the picture, 20 units left of the crop edge at
        // -50, so drawing the whole picture would fail here.
        QTest::newRow("rectangle inside") << rect(-50, -25, 100, 50) << QPointF(-47, -22) << QPointF(-70, 0);
        // Here (-110, 0) lies inside the crop but 10 units off the picture, so the crop must not
        // stretch the image.
        QTest::newRow("rectangle past the picture")
            << rect(-120, -60, 240, 120) << QPointF(-97, -47) << QPointF(-110, 0);
        // Its bounds are the whole picture; the corners are cut away.
        QPainterPath diamond;
        diamond.moveTo(0, -50);
        diamond.lineTo(100, 0);
        diamond.lineTo(0, 50);
        diamond.lineTo(-100, 0);
        diamond.closeSubpath();
        // At (-90, -42), 90/100 + 42/50 = 1.74 exceeds 1, which puts the point beyond the slanted
        // edge though within the bounding rectangle.
        QTest::newRow("diamond") << diamond << QPointF(0, 0) << QPointF(-90, -42);
    }

    void cropRegionIsDrawn()
    {
        QFETCH(QPainterPath, crop);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        ViewFixture f;
        f.scene->setBorderMode(GraphicsScene::Off);
        auto* image = new GraphicsImageItem();
        image->setId(1);
        if (!crop.isEmpty()) {
            image->setImageBounds(crop);
            // Moves the picture's top left corner to (-100, -50), centring it on the item's origin
            // as the table assumes.
            image->setImageTransform(QTransform::fromTranslate(-100, -50));
        }
        image->setImage(caches->cachePng(QSize(200, 100), Qt::blue));
        f.scene->addItems({image}, false);
        f.scene->updateSceneRect();
        f.view->centerOn(QPointF(0, 0));
        image->requestNewMipLevel(0, true);
        QTRY_VERIFY_WITH_TIMEOUT(!image->isLoading(), 10000);

        const QImage shot = f.view->viewport()->grab().toImage();
        auto colorAt = [&](QPointF itemPoint) {
            return QColor(shot.pixel(f.view->mapFromSceneF(image->mapToScene(itemPoint)).toPoint()));
        };
        QCOMPARE(colorAt(inside), QColor(Qt::blue));
        QVERIFY(colorAt(outside) != QColor(Qt::blue));
    }
};

QTEST_MAIN(TestViewImageClip)
#include "tst_viewimageclip.moc"
