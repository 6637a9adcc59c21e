#include "testutil_view.h"

#include "app/images/imagecache.h"
#include "app/scene/graphicsimageitem.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QtTest>

// What a paint of the canvas does to the images' resources.
class TestViewPainting : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(mirabo_resources);
        caches = std::make_unique<ImageCachesFixture>();
    }

    void cleanupTestCase() { caches.reset(); }

    void imagesNotDrawnReleaseTheirLevels()
    {
        ViewFixture f;
        const ResourceHandle handle = caches->cachePng(QSize(1000, 800), Qt::blue);
        auto* shown = new GraphicsImageItem();
        shown->setId(1);
        shown->setImage(handle);
        auto* away = new GraphicsImageItem();
        away->setId(2);
        away->setImage(handle);
        away->setPos(QPointF(20000, 0));
        f.scene->addItems({shown, away}, false);
        f.scene->updateSceneRect();
        f.view->centerOn(QPointF(0, 0));
        for (GraphicsImageItem* item : {shown, away}) {
            item->requestNewMipLevel(0, true);
            QTRY_VERIFY_WITH_TIMEOUT(!item->isLoading(), 10000);
            QCOMPARE(item->getLevelHandle().getId().subId, 0);
        }

        // A paint without a camera change keeps everything.
        f.view->viewport()->repaint();
        QCOMPARE(away->getLevelHandle().getId().subId, 0);

        f.view->moveCameraBy(QPointF(1, 0));
        f.view->viewport()->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(!away->isLoading(), 10000);
        const int smallest = away->getMipCount() - 1;
        QCOMPARE(away->getLevelHandle().getId().subId, smallest);
        QVERIFY(smallest > 0);
        QCOMPARE(shown->getLevelHandle().getId().subId, 0);
    }
};

QTEST_MAIN(TestViewPainting)
#include "tst_viewpainting.moc"
