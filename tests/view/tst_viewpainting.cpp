#include "testutil_view.h"

#include "app/images/imagecache.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "tests/scene/testutil_imagecaches.h"

#include <QGraphicsView>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>

namespace {

// What the window shows of a viewport: its pixels in the window's backing
// store, as the screen would get them.
QImage shownPixels(QWidget* viewport)
{
    QWidget* window = viewport->window();
    const QPoint origin = viewport->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), origin.x(), origin.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

// The brightest value of any channel in the image: the text on a dark note
// is what is brightest.
int brightest(const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    int result = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            result = std::max({result, c.red(), c.green(), c.blue()});
        }
    }
    return result;
}

} // namespace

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

    // A note without a text colour of its own shows the colour the view's
    // style sheet gives text, in an export as on the canvas, whether or not
    // the canvas painted it before, and an export does not leave the canvas
    // another colour in the note's cache.
    void notesShowTheCanvasTextColourEverywhere_data()
    {
        QTest::addColumn<bool>("shownFirst");
        QTest::newRow("never on screen before the export") << false;
        QTest::newRow("painted on screen before the export") << true;
    }

    void notesShowTheCanvasTextColourEverywhere()
    {
        QFETCH(bool, shownFirst);
        const QColor text(224, 224, 224);
        const QColor placeholder(95, 95, 95);
        const QColor background(18, 18, 18);
        ViewFixture f(QSize(400, 300));
        f.container.setStyleSheet(QStringLiteral("QWidget { color: #e0e0e0; }"));
        f.view->setItemPlaceholderTextColor(placeholder);
        f.view->setItemBackgroundColor(background);
        f.view->setCanvasColor(QColor(29, 29, 29));
        auto* note = new GraphicsTextItem(QPointF(5000, 5000));
        note->setId(1);
        note->init();
        note->setPlainText(QStringLiteral("MMMM WWWW"));
        f.scene->addItem(note, false);
        f.scene->updateSceneRect();
        const QPointF away(-5000, -5000);
        f.view->centerOn(shownFirst ? note->worldPos() : away);
        f.view->viewport()->repaint();

        // As the exporter renders: outside any view, at the note's size.
        const QRectF rect = note->worldBoundingRect();
        QImage exported(rect.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        exported.fill(Qt::transparent);
        {
            QPainter painter(&exported);
            painter.setWorldTransform(QTransform::fromTranslate(-rect.left(), -rect.top()));
            f.scene->renderItem(&painter, note, rect);
        }
        QCOMPARE(exported.pixelColor(2, exported.height() / 2), background);
        QCOMPARE(brightest(exported), text.red());

        f.view->centerOn(note->worldPos());
        f.view->viewport()->repaint();
        const QRect onScreen = f.view->mapFromSceneF(rect).toAlignedRect();
        const QImage shown = shownPixels(f.view->viewport()).copy(onScreen);
        QVERIFY(!shown.isNull());
        QCOMPARE(brightest(shown), text.red());
    }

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

    // Images released once and left alone since are not looked at again:
    // a cull that touched every image would cost each frame as much as the
    // scene is large.
    void cullLeavesSettledImagesAlone()
    {
        ViewFixture f;
        const ResourceHandle handle = caches->cachePng(QSize(1000, 800), Qt::blue);
        auto* shown = new GraphicsImageItem();
        shown->setId(1);
        shown->setImage(handle);
        QList<GraphicsItem*> items{shown};
        QList<GraphicsImageItem*> away;
        for (int i = 0; i < 200; ++i) {
            auto* item = new GraphicsImageItem();
            item->setId(2 + i);
            item->setImage(handle);
            item->setPos(QPointF(20000 + 1200 * i, 0));
            items.append(item);
            away.append(item);
        }
        f.scene->addItems(items, false);
        f.scene->updateSceneRect();
        f.view->centerOn(QPointF(0, 0));
        const auto settle = [&] {
            for (GraphicsImageItem* item : std::as_const(away))
                QTRY_VERIFY_WITH_TIMEOUT(!item->isLoading(), 10000);
        };
        // The first culls release what entered and see the smallest levels
        // arrive.
        for (int i = 0; i < 2; ++i) {
            settle();
            f.view->moveCameraBy(QPointF(1, 0));
            f.view->viewport()->repaint();
        }
        settle();
        const int smallest = away.first()->getMipCount() - 1;
        QVERIFY(smallest > 0);

        // The flag a cull clears before it paints tells which images it
        // looked at.
        for (GraphicsImageItem* item : std::as_const(away))
            item->setRendered(true);
        f.view->moveCameraBy(QPointF(1, 0));
        f.view->viewport()->repaint();
        int visited = 0;
        for (GraphicsImageItem* item : std::as_const(away)) {
            visited += item->wasRendered() ? 0 : 1;
            QCOMPARE(item->getLevelHandle().getId().subId, smallest);
        }
        QCOMPARE(visited, 0);
        QVERIFY(shown->wasRendered());
    }

    // Images that showed between two culls without the camera moving (moved
    // into view and out again) are still released by the next cull; one
    // deleted meanwhile is passed over.
    void cullReleasesImagesShownBetweenCulls()
    {
        ViewFixture f;
        const ResourceHandle handle = caches->cachePng(QSize(1000, 800), Qt::blue);
        auto* visitor = new GraphicsImageItem();
        visitor->setId(1);
        visitor->setImage(handle);
        visitor->setPos(QPointF(20000, 0));
        auto* deleted = new GraphicsImageItem();
        deleted->setId(2);
        deleted->setImage(handle);
        f.scene->addItems({visitor, deleted}, false);
        f.scene->updateSceneRect();
        f.view->centerOn(QPointF(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!visitor->isLoading(), 10000);
        f.view->moveCameraBy(QPointF(1, 0));
        f.view->viewport()->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(!visitor->isLoading(), 10000);
        const int smallest = visitor->getMipCount() - 1;
        QVERIFY(smallest > 0);
        QCOMPARE(visitor->getLevelHandle().getId().subId, smallest);

        visitor->setPos(QPointF(0, 0));
        QCoreApplication::processEvents();
        f.view->viewport()->repaint();
        QVERIFY(visitor->wasRendered());
        QTRY_VERIFY_WITH_TIMEOUT(!visitor->isLoading(), 10000);
        QVERIFY(visitor->getLevelHandle().getId().subId < smallest);
        visitor->setPos(QPointF(20000, 0));
        delete deleted;
        QCoreApplication::processEvents();

        f.view->moveCameraBy(QPointF(1, 0));
        f.view->viewport()->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(!visitor->isLoading(), 10000);
        QCOMPARE(visitor->getLevelHandle().getId().subId, smallest);
    }

    // The canvas paints the viewport's background itself where its own
    // colour leaves some of it to see, and not at all where the canvas
    // covers it: the pixels are the same as a plain view of the same scene
    // shows, which lets Qt fill the viewport first.
    void backgroundPixelsMatchAPlainView_data()
    {
        QTest::addColumn<QColor>("canvas");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<bool>("withItems");

        const QColor canvas(40, 90, 160);
        QTest::newRow("canvas covers the view") << canvas << 1.0 << QPointF(0, 0) << true;
        QTest::newRow("canvas covers, zoomed in") << canvas << 4.0 << QPointF(30, 20) << true;
        QTest::newRow("canvas ends in the view") << canvas << 1.0 << QPointF(600, 450) << true;
        QTest::newRow("zoomed out past the canvas") << canvas << 0.05 << QPointF(0, 0) << true;
        QTest::newRow("translucent canvas") << QColor(40, 90, 160, 128) << 1.0 << QPointF(600, 450) << true;
        QTest::newRow("no canvas colour") << QColor() << 1.0 << QPointF(0, 0) << true;
        QTest::newRow("cleared scene") << canvas << 1.0 << QPointF(0, 0) << false;
    }

    void backgroundPixelsMatchAPlainView()
    {
        QFETCH(QColor, canvas);
        QFETCH(double, zoom);
        QFETCH(QPointF, centre);
        QFETCH(bool, withItems);

        ViewFixture f(QSize(400, 300));
        QPalette palette = f.view->viewport()->palette();
        palette.setColor(f.view->viewport()->backgroundRole(), QColor(200, 30, 30));
        f.view->viewport()->setPalette(palette);
        if (withItems) {
            auto* image = new GraphicsImageItem();
            image->setId(1);
            image->setImage(caches->cachePng(QSize(1000, 800), QColor(20, 160, 60)));
            auto* corner = new GraphicsImageItem();
            corner->setId(2);
            corner->setImage(caches->cachePng(QSize(200, 100), QColor(230, 200, 20)));
            corner->setPos(QPointF(500, 400));
            f.scene->addItems({image, corner}, false);
            f.scene->updateSceneRect();
        }
        f.view->setTransform(QTransform::fromScale(zoom, zoom), false);
        f.view->centerOn(centre);
        QCoreApplication::processEvents();
        // Levels are asked for by a paint and arrive later.
        f.view->viewport()->repaint();
        for (QGraphicsItem* item : f.scene->items()) {
            if (auto* image = dynamic_cast<GraphicsImageItem*>(item))
                QTRY_VERIFY_WITH_TIMEOUT(!image->isLoading(), 10000);
        }

        QGraphicsView plain(f.scene);
        plain.setFrameShape(QFrame::NoFrame);
        plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        plain.setRenderHints(f.view->renderHints());
        plain.setOptimizationFlags(f.view->optimizationFlags());
        plain.viewport()->setPalette(palette);
        plain.resize(f.view->size());
        plain.setSceneRect(f.view->sceneRect());
        plain.setTransform(f.view->transform());
        plain.show();
        QCoreApplication::processEvents();
        plain.horizontalScrollBar()->setValue(f.view->horizontalScrollBar()->value());
        plain.verticalScrollBar()->setValue(f.view->verticalScrollBar()->value());
        QCOMPARE(plain.viewportTransform(), f.view->viewportTransform());

        // Whatever a frame leaves unpainted would still show this.
        f.view->setCanvasColor(QColor(255, 0, 255));
        f.view->viewport()->repaint();
        f.view->setCanvasColor(canvas);
        f.scene->setCleared(!withItems);

        f.view->viewport()->repaint();
        plain.viewport()->repaint();
        const QImage shown = shownPixels(f.view->viewport());
        const QImage expected = shownPixels(plain.viewport());
        QVERIFY(!shown.isNull());
        QCOMPARE(shown.size(), expected.size());
        QVERIFY(shown == expected);
    }

    // A load places its items at one point until it packs them: the ones an
    // opaque item above hides whole paint nothing (so they ask for no
    // picture either), or every frame would cost as much as the pile is
    // high.
    void pileHidesItsLowerItems_data()
    {
        QTest::addColumn<int>("placeholderAlpha");
        QTest::addColumn<QPointF>("topOffset");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("under an opaque placeholder") << 255 << QPointF() << true;
        QTest::newRow("under a see-through placeholder") << 100 << QPointF() << false;
        QTest::newRow("partly beside the top") << 255 << QPointF(10, 0) << false;
    }

    void pileHidesItsLowerItems()
    {
        QFETCH(int, placeholderAlpha);
        QFETCH(QPointF, topOffset);
        QFETCH(bool, hidden);
        ViewFixture f;
        GraphicsScene::SceneColors colours = f.scene->getSceneColors();
        colours.canvasColor = QColor(30, 30, 30);
        colours.itemPlaceholderColor = QColor(90, 90, 90, placeholderAlpha);
        f.scene->setSceneColors(colours);
        const ResourceHandle handle = caches->cachePng(QSize(40, 30), Qt::red);
        constexpr int Count = 30;
        QList<GraphicsImageItem*> pile;
        for (int i = 0; i < Count; ++i) {
            auto* item = new GraphicsImageItem();
            item->setId(i + 1);
            item->setImage(handle);
            pile << item;
        }
        pile.last()->setPos(topOffset);
        f.scene->addItems(QList<GraphicsItem*>(pile.cbegin(), pile.cend()), false);
        f.scene->updateSceneRect();
        f.view->centerOn(QPointF(0, 0));

        // Placeholders while no picture may be asked for, as during a load
        // from the command line; then frames that may ask.
        caches->loader->pause(true);
        f.view->viewport()->repaint();
        caches->loader->pause(false);
        f.view->viewport()->repaint();
        f.view->viewport()->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(!pile.last()->isLoading(), 10000);
        // The top's picture, opaque too, hides them as its placeholder did.
        f.view->viewport()->repaint();
        QCOMPARE(pile.last()->getCurrentMipLevel(), 0);
        QCOMPARE(pile.at(Count - 2)->getCurrentMipLevel() == -1, hidden);
        // Below that one, its own placeholder hides them where it is opaque.
        for (int i = 0; i < Count - 2; ++i)
            QCOMPARE(pile.at(i)->getCurrentMipLevel() == -1, placeholderAlpha == 255);
        QVERIFY(!pile.last()->hiddenInFrame());

        // Uncovered, they paint and ask as before.
        pile.last()->setPos(QPointF(5000, 0));
        f.view->viewport()->repaint();
        QTRY_VERIFY_WITH_TIMEOUT(pile.at(Count - 2)->getCurrentMipLevel() == 0, 10000);
    }
};

QTEST_MAIN(TestViewPainting)
#include "tst_viewpainting.moc"
