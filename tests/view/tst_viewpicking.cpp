#include "testutil_view.h"
#include "testutil_viewinput.h"

#include "app/scene/graphicsimageitem.h"
#include "app/toolbars/colorpickerdialog.h"
#include "app/toolbars/coordinatepickerdialog.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QLabel>
#include <QRubberBand>
#include <QtTest>

// Picking a colour from the canvas and an image's pixel coordinates.
class TestViewPicking : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;

    GraphicsImageItem* addImage(ViewFixture& f, qint64 id, QPointF pos, QColor colour)
    {
        auto* image = new GraphicsImageItem(QStringLiteral("image"), pos);
        image->setId(id);
        image->setImage(caches->cachePng(QSize(100, 100), colour));
        f.scene->addItem(image, false);
        f.scene->updateSceneRect();
        image->requestNewMipLevel(0, true);
        return image;
    }

    static QPointF global(ViewFixture& f, QPointF scenePoint)
    {
        return f.view->mapToGlobal(f.view->mapFromSceneF(scenePoint));
    }

    template<typename T>
    static T* child(ViewFixture& f)
    {
        return f.container.findChild<T*>();
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(mirabo_resources);
        caches = std::make_unique<ImageCachesFixture>();
    }

    void cleanupTestCase() { caches.reset(); }

    // The colour of a half-transparent image is its own, not its blend with
    // the canvas; the snapshot is taken at the press.
    void halfTransparentImageGivesItsColour()
    {
        ViewFixture f;
        GraphicsImageItem* image = addImage(f, 1, QPointF(0, 0), QColor(200, 40, 10));
        image->setItemOpacity(0.5f);
        f.view->centerOn(QPointF(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!image->isLoading(), 10000);

        auto* picker = f.view->colorPickerDialog();
        const QPointF pos = global(f, QPointF(0, 0));
        f.view->colorPickBegin(pos);
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->getColor(), QColor(200, 40, 10));

        // The canvas changing during the drag does not change the pick.
        image->setVisible(false);
        f.view->colorPickUpdate({pos, pos, pos});
        QCOMPARE(picker->getColor(), QColor(200, 40, 10));
        QVERIFY(f.scene->getAllowTransparency());
        f.view->colorPickEnd();
    }

    void snapshotPixel_data()
    {
        QTest::addColumn<QSize>("viewSize");
        QTest::addColumn<QSize>("snapshotSize");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPoint>("pixel");
        QTest::newRow("same density") << QSize(100, 50) << QSize(100, 50) << QPointF(10, 20) << QPoint(10, 20);
        QTest::newRow("density 2") << QSize(100, 50) << QSize(200, 100) << QPointF(10, 20) << QPoint(20, 40);
        QTest::newRow("density 2, half pixel") << QSize(100, 50) << QSize(200, 100) << QPointF(10.5, 20.25)
                                               << QPoint(21, 41);
        // The last column and row read the snapshot's last pixels, not
        // outside it.
        QTest::newRow("last column and row") << QSize(100, 50) << QSize(100, 50) << QPointF(99.6, 49.7)
                                             << QPoint(99, 49);
        QTest::newRow("density 2, last column") << QSize(100, 50) << QSize(200, 100) << QPointF(99.9, 0)
                                                << QPoint(199, 0);
    }

    void snapshotPixel()
    {
        QFETCH(QSize, viewSize);
        QFETCH(QSize, snapshotSize);
        QFETCH(QPointF, point);
        QFETCH(QPoint, pixel);
        QImage snapshot(snapshotSize, QImage::Format_RGB32);
        snapshot.fill(Qt::black);
        snapshot.setPixelColor(pixel, QColor(1, 2, 3));
        QCOMPARE(GraphicsView::snapshotColorAt(snapshot, viewSize, point), QColor(1, 2, 3));
        QVERIFY(!GraphicsView::snapshotColorAt(QImage(), viewSize, point).isValid());
    }

    // Whether the pointer is on the canvas is told by the view's own
    // rectangle, also when the view is not at its parent's origin and on
    // its last pixel column. Offscreen there is no screen to read, which
    // would keep the old colour.
    void viewRectDecidesCanvasOrScreen_data()
    {
        QTest::addColumn<QPoint>("viewPoint");
        QTest::newRow("near the top left") << QPoint(5, 5);
        QTest::newRow("last column and row") << QPoint(-1, -1);
    }

    void viewRectDecidesCanvasOrScreen()
    {
        QFETCH(QPoint, viewPoint);
        ViewFixture f;
        f.view->setGeometry(30, 40, 400, 300);
        auto* picker = f.view->colorPickerDialog();
        picker->setColor(QColor(1, 2, 3));
        const QPoint local(viewPoint.x() < 0 ? f.view->width() - 1 : viewPoint.x(),
                           viewPoint.y() < 0 ? f.view->height() - 1 : viewPoint.y());
        f.view->colorPickBegin(f.view->mapToGlobal(QPointF(local)));
        QVERIFY(picker->getColor().isValid());
        QVERIFY(picker->getColor() != QColor(1, 2, 3));
        f.view->colorPickEnd();
    }

    void pickerWindowKeepsItsSize()
    {
        ViewFixture f;
        auto* picker = f.view->colorPickerDialog();
        const QSize kept = picker->minimumSizeHint() + QSize(60, 20);
        picker->resize(kept);
        const QPointF pos = global(f, QPointF(10, 10));
        f.view->colorPickBegin(pos);
        picker->resize(kept + QSize(100, 100));
        f.view->colorPickUpdate({pos, pos, pos + QPointF(30, 30)});
        QCOMPARE(picker->size(), kept);
        f.view->colorPickEnd();

        // The coordinate window instead fits what it shows.
        auto* coordinates = f.view->coordinatePickerDialog();
        f.view->coordinatePickBegin(pos);
        f.view->coordinatePickUpdate({pos, pos, pos + QPointF(30, 30)});
        QCOMPARE(coordinates->size(), coordinates->sizeHint());
        QCOMPARE(coordinates->minimumSize(), coordinates->maximumSize());
        f.view->coordinatePickEnd();
    }

    // Leaving an image for empty canvas keeps reporting it; reaching another
    // image switches to that one.
    void coordinateDragFollowsImages()
    {
        ViewFixture f;
        GraphicsImageItem* first = addImage(f, 1, QPointF(0, 0), Qt::red);
        GraphicsImageItem* second = addImage(f, 2, QPointF(300, 0), Qt::green);
        f.view->fitInView(QRectF(-100, -100, 500, 200), Qt::KeepAspectRatio);
        QTRY_VERIFY_WITH_TIMEOUT(!first->isLoading() && !second->isLoading(), 10000);

        // Images are centred on their position, 100 wide.
        const QPointF press = global(f, QPointF(0, 0));
        const QList<QPair<QPointF, qint64>> path = {
            {QPointF(10, 10), 1}, {QPointF(150, 10), 1}, {QPointF(300, 0), 2}, {QPointF(150, 0), 2}};
        f.view->coordinatePickBegin(press);
        QCOMPARE(f.view->getPickedImageId(), qint64(1));
        QPointF previous = press;
        for (const auto& [scenePoint, id] : path) {
            const QPointF pos = global(f, scenePoint);
            f.view->coordinatePickUpdate({press, previous, pos});
            QCOMPARE(f.view->getPickedImageId(), id);
            previous = pos;
        }
        f.view->coordinatePickEnd();
        QVERIFY(f.view->coordinatePickerDialog()->isVisible());
    }

    // A press without movement still marks a band: the window makes a zero
    // size one scene unit, and reports one pixel as an area of 0 x 0.
    void coordinatePickWithoutMovement()
    {
        ViewFixture f;
        GraphicsImageItem* image = addImage(f, 1, QPointF(0, 0), Qt::red);
        QTRY_VERIFY_WITH_TIMEOUT(!image->isLoading(), 10000);
        const QPointF pos = global(f, QPointF(20, 20));
        f.view->coordinatePickBegin(pos);
        f.view->coordinatePickEnd();
        auto* band = f.view->findChild<QRubberBand*>(QStringLiteral("coordBand"));
        QVERIFY(band->isVisible());
        QVERIFY(band->width() >= 1 && band->height() >= 1);
        QCOMPARE(f.view->coordinatePickerDialog()->getAreaSizeLabel()->text(), QStringLiteral("0 x 0 px"));
        // The band goes with the window.
        f.view->coordinatePickerDialog()->hide();
        QVERIFY(band->isHidden());
    }
};

QTEST_MAIN(TestViewPicking)
#include "tst_viewpicking.moc"
