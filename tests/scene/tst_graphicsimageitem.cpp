/*
 * Runs image items against real image caches and a loader, and checks which level they ask for,
 * what they paint meanwhile and when they let their pixels go. Painting is what drives most tests:
 * a paint finds that a level is due and requests it, the event loop delivers it, and a further
 * paint shows it. The caches last for the whole run, while each test gets a new command handler
 * and scene. Items belong to the tests, so those placed in a scene are taken out again with
 * QGraphicsScene's own removal, which hands them back.
 */
#include "app/commands/scenecommandfactory.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "framework/actions/commandhandler.h"
#include "testutil_imagecaches.h"
#include "tests/images/testutil_gif.h"

#include <QBuffer>
#include <QGraphicsView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionGraphicsItem>
#include <QtTest>

#include <memory>

namespace {

// Paints the item alone at `zoom`, centred in a picture of its scaled size.
QImage paintItem(GraphicsImageItem& item, double zoom)
{
    // The canvas is at least one pixel each way, since QImage is null at size zero. The origin
    // goes to the middle because the item's bounds are centred on it: a 40x30 picture at zoom 1
    // has its centre at pixel (20, 15).
    const QRectF bounds = item.boundingRect();
    QImage canvas(qMax(1, qCeil(bounds.width() * zoom)), qMax(1, qCeil(bounds.height() * zoom)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.translate(canvas.width() / 2.0, canvas.height() / 2.0);
    painter.scale(zoom, zoom);
    painter.setPen(Qt::black);
    QStyleOptionGraphicsItem option;
    // The whole item counts as exposed, so nothing is left out for lying outside a view.
    option.exposedRect = bounds;
    item.paint(&painter, &option, nullptr);
    return canvas;
}

// Forces alpha to 255, so that a pixel compares equal to a qRgb() colour by its red, green and
// blue alone.
QRgb opaque(QRgb c)
{
    return c | 0xff000000;
}

} // namespace

// How the image item picks, requests and shows levels and movies, and what
// it says about its image.
class TestGraphicsImageItem : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImageCachesFixture> caches;
    // The scene is built on the handler and the command factory, so init() makes these three in
    // the order they are declared.
    std::unique_ptr<CommandHandler> handler;
    std::unique_ptr<SceneCommandFactory> sceneCommands;
    std::unique_ptr<GraphicsScene> scene;

    // The image is set while the item is in no scene yet. The caller owns the item and has to take
    // it out of any scene it was added to.
    std::unique_ptr<GraphicsImageItem> itemFor(const ResourceHandle& handle, const QString& name = QString())
    {
        auto item = std::make_unique<GraphicsImageItem>(name);
        item->setImage(handle);
        return item;
    }

    // Paints until the level that painting asked for has arrived.
    static void paintUntilLoaded(GraphicsImageItem& item, double zoom)
    {
        // This paint only issues the request. The wait below runs the event loop so that the level
        // can arrive, and the caller paints again to see it. A timeout marks the test as failed
        // but returns from this helper alone.
        paintItem(item, zoom);
        QTRY_VERIFY_WITH_TIMEOUT(!item.isLoading(), 10000);
    }

private slots:
    void initTestCase()
    {
        // Qt needs this explicit call when compiled-in resources come from a static library;
        // otherwise their paths may not resolve.
        Q_INIT_RESOURCE(mirabo_resources);
        caches = std::make_unique<ImageCachesFixture>();
    }

    void init()
    {
        handler = std::make_unique<CommandHandler>();
        sceneCommands = std::make_unique<SceneCommandFactory>(*handler);
        scene = std::make_unique<GraphicsScene>(nullptr, *handler, *sceneCommands);
        GraphicsScene::SceneColors colours;
        // Black and 254 have an exact middle of 127, which the card test compares with. With 255
        // the result would hang on rounding.
        colours.canvasColor = QColor(0, 0, 0);
        colours.itemPlaceholderColor = QColor(254, 254, 254);
        colours.itemPlaceholderTextColor = QColor(200, 0, 0);
        colours.itemBorderColor = QColor(0, 0, 255);
        scene->setSceneColors(colours);
        // Without borders, the pixels the tests compare come from the picture, the card or the
        // placeholder.
        scene->setBorderMode(GraphicsScene::Off);
    }

    void cleanup()
    {
        // The scene goes before the handler it was built on. The events still waiting are then
        // delivered here instead of in the next test.
        scene.reset();
        handler.reset();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() { caches.reset(); }

    void levelFromLevelOfDetail_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("lod");
        QTest::addColumn<int>("level");
        const QSize large(1000, 800); // four levels
        // This is 0.4 as a float, widened to double. Level 1 is exactly large enough at that
        // scale; at 0.5 it would have to be enlarged, so the full size is taken instead.
        QTest::newRow("exactly the scale of level 1") << large << 0.4000000059604645 << 1;
        QTest::newRow("0.5") << large << 0.5 << 0;
        QTest::newRow("above 1") << large << 3.0 << 0;
        QTest::newRow("0.4 as a double") << large << 0.4 << 1;
        QTest::newRow("exactly level 2") << large << ImageCache::mipLod(2) << 2;
        // The levels of this size are numbered 0 to 3, and a smaller scale cannot go past the last
        // one.
        QTest::newRow("tiny: the last level") << large << 0.001 << 3;
        QTest::newRow("one level only") << QSize(20, 500) << 0.001 << 0;
    }

    void levelFromLevelOfDetail()
    {
        QFETCH(QSize, size);
        QFETCH(double, lod);
        QFETCH(int, level);
        auto item = itemFor(caches->cachePng(size, Qt::red));
        // The choice needs only the transform and the size of the image, so no level has to be
        // loaded first.
        QCOMPARE(item->getMipLevel(QTransform::fromScale(lod, lod)), level);
    }

    void invalidHandleShowsTheCard()
    {
        GraphicsImageItem item(QStringLiteral("gone.png"));
        // An invalid image has no size of its own, so the bounds are given: a 200x200 square
        // around the origin.
        item.setImageBounds([] {
            QPainterPath path;
            path.addRect(-100, -100, 200, 200);
            return path;
        }());
        scene->addItem(&item, false);
        QSignalSpy finished(&item, &GraphicsImageItem::imageLoadFinished);
        item.setImage(caches->images->cacheImage(qint64(-1)).value());
        // The signal has already come when setImage() returns, as there is nothing to wait for.
        // The item then counts as loaded, in the sense of finished, yet has no image.
        QCOMPARE(finished.count(), 1);
        QVERIFY(item.imageLoaded());
        QVERIFY(!item.hasImage());
        QCOMPARE(item.getMipCount(), 1);
        QCOMPARE(item.getImageSize(), QSize(-1, -1));
        QCOMPARE(QString::fromLatin1(item.getMipLoadStatus().code().key()), QStringLiteral("cacheinvaliderr"));

        const QImage painted = paintItem(item, 2.0);
        // The card's background is halfway between canvas and placeholder.
        QCOMPARE(painted.pixel(2, 2), qRgb(127, 127, 127));
        // Looks at every second pixel in both directions, a quarter of the picture, and counts
        // those that differ from the background. The threshold asks only that something is drawn,
        // whatever the font.
        int drawn = 0;
        for (int y = 0; y < painted.height(); y += 2)
            for (int x = 0; x < painted.width(); x += 2)
                drawn += painted.pixel(x, y) != qRgb(127, 127, 127);
        QVERIFY2(drawn > 50, "icon and texts are drawn");
        scene->QGraphicsScene::removeItem(&item);
    }

    void sameResourceChangesNothing()
    {
        const ResourceHandle handle = caches->cachePng(QSize(40, 30), Qt::red);
        auto item = itemFor(handle);
        paintUntilLoaded(*item, 1.0);
        // Attached after the first load, so it counts only what the second setImage() causes. The
        // same handle must neither drop the loaded level nor report another finish.
        QSignalSpy finished(item.get(), &GraphicsImageItem::imageLoadFinished);
        item->setImage(handle);
        QVERIFY(!item->isLoading());
        QVERIFY(item->getLevelHandle().loaded());
        QCOMPARE(finished.count(), 0);
    }

    void greyToggleAsksForALevel()
    {
        auto item = itemFor(caches->cachePng(QSize(40, 30), QColor(255, 0, 0)));
        paintUntilLoaded(*item, 1.0);
        QCOMPARE(item->getLevelHandle().getId().subId, 0);
        QCOMPARE(opaque(paintItem(*item, 1.0).pixel(20, 15)), qRgb(255, 0, 0));

        item->setRenderFlags(GraphicsImageItem::Bilinear | GraphicsImageItem::Grayscale);
        // The new flag takes effect on this paint. The level number is still 0, so comparing
        // numbers alone would miss that another picture is needed.
        paintItem(*item, 1.0);
        QVERIFY(item->isLoading()); // same level number, asked for again
        QTRY_VERIFY_WITH_TIMEOUT(!item->isLoading(), 10000);
        // The grey form of level 0 has the sub id 256 where the coloured one has 0, which keeps
        // the two apart as resources.
        QCOMPARE(item->getLevelHandle().getId().subId, 256);
        const QRgb grey = opaque(paintItem(*item, 1.0).pixel(20, 15));
        QCOMPARE(qRed(grey), qGreen(grey));
        QCOMPARE(qGreen(grey), qBlue(grey));
    }

    void pausedMovieIsRestoredOnItsFrame()
    {
        ImageData data;
        data.format = QStringLiteral("gif");
        data.data = testgif::makeGif(QSize(40, 40), 8);
        const Result<ResourceHandle> movie = cacheImage(data);
        QVERIFY(movie.isSuccess());
        QVERIFY(isMovieHandle(movie.value()));

        GraphicsImageItem item;
        // State and frame are set before there is any movie, as when a saved item is restored. The
        // item has to remember both and apply them once the movie has loaded.
        item.setPlaybackState(GraphicsImageItem::Paused);
        item.setCurrentFrame(5);
        QSignalSpy states(&item, &GraphicsImageItem::playbackStateChanged);
        item.setImage(movie.value());
        QCOMPARE(item.getPlaybackState(), GraphicsImageItem::Paused);
        QCOMPARE(item.getImageSize(), QSize(40, 40));
        paintUntilLoaded(item, 1.0);
        QVERIFY(item.getMovie());
        QCOMPARE(item.getMovie()->currentFrameNumber(), 5);
        QVERIFY(item.getMovie()->state() != Movie::Running);
        QCOMPARE(item.getCurrentFrame(), 5);
        // Restoring a state is not a change, so nothing is reported until the state is set again
        // below.
        QCOMPARE(states.count(), 0);
        // Each frame of the test movie is known by its colour, so this proves that frame 5 is what
        // is painted, not merely what the item reports.
        QCOMPARE(opaque(paintItem(item, 1.0).pixel(20, 20)), testgif::frameColour(5));
        // What export and copy see: the paused frame, in colour.
        QCOMPARE((item.getImage().handleMetadata<QPair<int, bool>>()), (QPair<int, bool>(5, false)));
        QCOMPARE(item.getIconPath(), QStringLiteral(":/icons/playback_frames.svg"));

        // Playing from here is the user's change, and reported.
        item.setPlaybackState(GraphicsImageItem::Playing);
        QCOMPARE(states.count(), 1);
        QCOMPARE(states.at(0).at(0).value<GraphicsImageItem::PlaybackState>(), GraphicsImageItem::Playing);
    }

    // Undo takes the item off the scene and redo puts it back: a paused
    // movie returns on the frame the frame strip still shows.
    void pausedMovieReturnsToTheSceneOnItsFrame()
    {
        ImageData data;
        data.format = QStringLiteral("gif");
        data.data = testgif::makeGif(QSize(40, 40), 8);
        const Result<ResourceHandle> movie = cacheImage(data);
        QVERIFY(movie.isSuccess());

        auto item = itemFor(movie.value());
        item->setId(4);
        item->setPlaybackState(GraphicsImageItem::Paused);
        scene->addItem(item.get(), false);
        paintUntilLoaded(*item, 1.0);
        QVERIFY(item->getMovie());
        // Here the frame is set on a movie that is already loaded, unlike in the test above, where
        // it was set beforehand.
        item->setCurrentFrame(3);
        QCOMPARE(item->getCurrentFrame(), 3);

        scene->QGraphicsScene::removeItem(item.get());
        // Leaving the scene drops the movie but not the frame number, which the item keeps itself.
        // The next load starts from that number.
        QVERIFY(!item->getMovie());
        QCOMPARE(item->getCurrentFrame(), 3);
        scene->addItem(item.get(), false);
        paintUntilLoaded(*item, 1.0);
        QVERIFY(item->getMovie());
        QCOMPARE(item->getMovie()->currentFrameNumber(), 3);
        QCOMPARE(item->getCurrentFrame(), 3);
        QVERIFY(item->getMovie()->state() != Movie::Running);
        QCOMPARE(opaque(paintItem(*item, 1.0).pixel(20, 20)), testgif::frameColour(3));
        scene->QGraphicsScene::removeItem(item.get());
    }

    void supersededLevelNeverArrives()
    {
        auto item = itemFor(caches->cachePng(QSize(1000, 800), Qt::blue));
        QSignalSpy finished(item.get(), &GraphicsImageItem::imageLoadFinished);
        // Level 2 is replaced before the event loop has run, so its result has to be ignored
        // should it still come.
        item->requestNewMipLevel(2, true);
        item->requestNewMipLevel(1, true);
        QTRY_VERIFY_WITH_TIMEOUT(!item->isLoading(), 10000);
        QCOMPARE(item->getLevelHandle().getId().subId, 1);
        // Gives a late level 2 the time to arrive. It would change the sub id or raise the signal
        // count above one.
        QTest::qWait(200);
        QCOMPARE(item->getLevelHandle().getId().subId, 1);
        QCOMPARE(item->getLevelHandle().get().value<QImage>().size(), ImageCache::calculateMipSize(QSize(1000, 800), 1));
        QCOMPARE(finished.count(), 1);
    }

    void outOfViewItemGetsItsSmallestLevel()
    {
        QGraphicsView view(scene.get());
        view.resize(200, 200);
        view.centerOn(0, 0);

        auto far = std::make_unique<GraphicsImageItem>();
        far->setId(1);
        // Far outside the 200x200 view around the origin, so no paint can be the cause of the load
        // that follows.
        far->setPos(QPointF(50000, 50000));
        far->setImage(caches->cachePng(QSize(1000, 800), Qt::green));
        QSignalSpy finished(far.get(), &GraphicsImageItem::imageLoadFinished);
        scene->addItem(far.get(), false);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // Levels are numbered from 0, so the last one is the count less one: 3 for the four levels
        // of this size.
        QCOMPARE(far->getLevelHandle().getId().subId, far->getMipCount() - 1);
        QCOMPARE(far->getLevelHandle().get().value<QImage>().size(),
                 ImageCache::calculateMipSize(QSize(1000, 800), far->getMipCount() - 1));
        QVERIFY(!far->wasRendered());
        scene->QGraphicsScene::removeItem(far.get());
    }

    void imagesEnteringTogetherShareOneQueuedCheck()
    {
        // A load places thousands of images between two turns of the event
        // loop: they are looked at in one queued call, not one each, and an
        // image deleted before that call is skipped.
        struct CallCounter : QObject
        {
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                // A queued call reaches its receiver as a MetaCall event. Counting these per
                // object shows whether an item was sent a call of its own; returning false lets
                // the event through.
                if (event->type() == QEvent::MetaCall)
                    ++calls[watched];
                return false;
            }
            QHash<QObject*, int> calls;
        } counter;
        QGraphicsView view(scene.get());
        view.resize(200, 200);
        view.centerOn(0, 0);

        const ResourceHandle handle = caches->cachePng(QSize(1000, 800), Qt::green);
        std::vector<std::unique_ptr<GraphicsImageItem>> far;
        std::vector<std::unique_ptr<QSignalSpy>> finished;
        for (int i = 0; i < 12; ++i) {
            far.push_back(std::make_unique<GraphicsImageItem>());
            far.back()->setId(i + 1);
            // The pictures are 1000 wide and placed 2000 apart, so none of them covers another.
            far.back()->setPos(QPointF(50000 + 2000 * i, 50000));
            far.back()->setImage(handle);
            far.back()->installEventFilter(&counter);
            finished.push_back(std::make_unique<QSignalSpy>(far.back().get(), &GraphicsImageItem::imageLoadFinished));
            scene->addItem(far.back().get(), false);
        }
        // The first item is deleted before the event loop has turned, while the check is still
        // waiting. Its spy goes too, so that both lists keep the same index for the same item.
        finished.erase(finished.begin());
        far.erase(far.begin());

        for (int i = 0; i < int(far.size()); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(finished.at(i)->count(), 1, 10000);
            QCOMPARE(far.at(i)->getLevelHandle().getId().subId, far.at(i)->getMipCount() - 1);
        }
        // The shared check has run by now, since every remaining item has its level, and it did so
        // without a queued call to any of them.
        for (const auto& item : far)
            QCOMPARE(counter.calls.value(item.get()), 0);
        for (const auto& item : far)
            scene->QGraphicsScene::removeItem(item.get());
    }

    void imageOutsideASceneQueuesNoCheck()
    {
        // Items a loader makes get their images before they enter a scene:
        // nothing may wait in the queue for each of them.
        struct CallCounter : QObject
        {
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::MetaCall)
                    ++calls;
                return false;
            }
            int calls = 0;
        } counter;
        const ResourceHandle handle = caches->cachePng(QSize(40, 30), Qt::red);
        std::vector<std::unique_ptr<GraphicsImageItem>> items;
        for (int i = 0; i < 20; ++i) {
            items.push_back(std::make_unique<GraphicsImageItem>());
            // Installed before the image is set, so that a call queued by setImage() would be
            // counted.
            items.back()->installEventFilter(&counter);
            items.back()->setImage(handle);
        }
        // Delivers at once whatever calls wait for this item, without running the event loop. The
        // filter would see them here.
        for (const auto& item : items)
            QCoreApplication::sendPostedEvents(item.get(), QEvent::MetaCall);
        QCOMPARE(counter.calls, 0);
    }

    void noRequestWhileTheLoaderIsPaused()
    {
        auto item = itemFor(caches->cachePng(QSize(40, 30), Qt::red));
        caches->loader->pause(true);
        paintItem(*item, 1.0);
        // Level -1 means that none has been asked for. The paint must leave it so while the loader
        // is paused, or the next paint would take the level as already requested.
        QVERIFY(item->getCurrentMipLevel() == -1);
        // The loader is shared by all tests of this class, so it has to run again before the test
        // ends.
        caches->loader->pause(false);
        paintUntilLoaded(*item, 1.0);
        QCOMPARE(item->getCurrentMipLevel(), 0);
    }

    void tooltipShowsOutsideTextAsWritten()
    {
        // The name and path hold a `<` that must be escaped, and the path and origin hold %1 and
        // %2. Chained arg() calls would take those for placeholders and fill them with a later
        // value.
        auto item = itemFor(caches->cachePng(QSize(7, 5), Qt::red, QStringLiteral("/pics/100%1<b>.png"),
                                             QStringLiteral("https://example.com/%2.png")),
                            QStringLiteral("a<b.png"));
        QCOMPARE(item->getToolTip(), QString()); // not in a scene
        item->setId(7);
        scene->addItem(item.get(), false);
        const QString tip = item->getToolTip();
        QVERIFY2(tip.startsWith(QStringLiteral("<b>a&lt;b.png</b>")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("<b>Source:</b> /pics/100%1&lt;b&gt;.png</div>")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("<b>Origin:</b> https://example.com/%2.png</div>")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("<b>Format:</b> PNG</div>")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("<b>Dimensions:</b> 7x5</div>")), qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("</p>")), qPrintable(tip));
        scene->QGraphicsScene::removeItem(item.get());
    }

    // Photos dropped together arrive stacked at one point: one hidden under
    // an opaque picture gives up its full size, and asks for it again as
    // soon as it shows.
    void coveredItemGivesUpItsFullSize_data()
    {
        QTest::addColumn<QByteArray>("topFormat");
        QTest::addColumn<QColor>("topColour");
        QTest::addColumn<float>("topOpacity");
        QTest::addColumn<QPointF>("topOffset");
        QTest::addColumn<bool>("covered");
        // A jpg has no alpha, so a full-strength one hides what lies below. The other rows each
        // break one condition: a colour with alpha, a lowered opacity, and a shift by 10 that
        // leaves a strip of the lower picture showing.
        QTest::newRow("under a photo") << QByteArray("jpg") << QColor(Qt::red) << 1.0f << QPointF() << true;
        QTest::newRow("under a see-through png") << QByteArray("png") << QColor(255, 0, 0, 100) << 1.0f << QPointF()
                                                 << false;
        QTest::newRow("under a faded photo") << QByteArray("jpg") << QColor(Qt::red) << 0.5f << QPointF() << false;
        QTest::newRow("partly beside a photo") << QByteArray("jpg") << QColor(Qt::red) << 1.0f << QPointF(10, 0)
                                               << false;
    }

    void coveredItemGivesUpItsFullSize()
    {
        QFETCH(QByteArray, topFormat);
        QFETCH(QColor, topColour);
        QFETCH(float, topOpacity);
        QFETCH(QPointF, topOffset);
        QFETCH(bool, covered);
        // Large enough that its full size is worth the check.
        const QSize size(1280, 1024);

        auto bottom = itemFor(caches->cacheEncoded(size, Qt::green, "jpg"));
        bottom->setId(1);
        scene->addItem(bottom.get(), false);
        // Loaded while nothing lies above it, so that there is a full-size level to give up.
        paintUntilLoaded(*bottom, 1.0);
        QVERIFY(bottom->getLevelHandle().loaded());

        auto top = itemFor(caches->cacheEncoded(size, topColour, topFormat.constData()));
        top->setId(2);
        top->setPos(topOffset);
        top->setItemOpacity(topOpacity);
        scene->addItem(top.get(), false);
        // Before its level arrives a photo shows its placeholder, which hides
        // what lies below as the photo will.
        QCOMPARE(bottom->coveredByOpaqueItems(), covered);
        paintUntilLoaded(*top, 1.0);
        QCOMPARE(top->getCurrentMipLevel(), 0);

        // Asked a second time because the top item now shows its picture instead of its
        // placeholder, and the answer must not change.
        QCOMPARE(bottom->coveredByOpaqueItems(), covered);
        // Hidden whole, it paints nothing at all, not even its placeholder.
        const QImage painted = paintItem(*bottom, 1.0);
        // An untouched canvas of the same size and format: equal to the painted one exactly when
        // the item drew nothing.
        QImage untouched(painted.size(), painted.format());
        untouched.fill(Qt::transparent);
        QCOMPARE(painted == untouched, covered);
        // Neither case starts a load: the covered item lets its level go without asking for
        // another, and the visible one still holds its own.
        QVERIFY(!bottom->isLoading());
        QCOMPARE(bottom->getLevelHandle().loaded(), !covered);
        // Cover works downwards only: the item on top is not hidden by the one below it.
        QCOMPARE(top->coveredByOpaqueItems(), false);

        // Moved away, the picture on top uncovers it.
        top->setPos(QPointF(5000, 0));
        paintUntilLoaded(*bottom, 1.0);
        QVERIFY(bottom->getLevelHandle().loaded());
        QCOMPARE(bottom->getLevelHandle().getId().subId, 0);

        scene->QGraphicsScene::removeItem(top.get());
        scene->QGraphicsScene::removeItem(bottom.get());
    }

    // A loader that places several photos in one frame: the lower ones are
    // painted before the newest has its level, and must not ask for their
    // full pictures under its placeholder.
    void itemsPlacedTogetherAskNothingUnderANewerPhoto_data()
    {
        QTest::addColumn<QByteArray>("topFormat");
        QTest::addColumn<int>("placeholderAlpha");
        QTest::addColumn<bool>("covered");
        QTest::newRow("under a photo on its way") << QByteArray("jpg") << 255 << true;
        // Until it has loaded, a png is not known to be opaque, so it does not count as cover even
        // though its placeholder is solid.
        QTest::newRow("under a png on its way") << QByteArray("png") << 255 << false;
        QTest::newRow("under a see-through placeholder") << QByteArray("jpg") << 100 << false;
    }

    void itemsPlacedTogetherAskNothingUnderANewerPhoto()
    {
        QFETCH(QByteArray, topFormat);
        QFETCH(int, placeholderAlpha);
        QFETCH(bool, covered);
        // Only the alpha of the placeholder changes; init() sets the colours again for the next
        // test.
        GraphicsScene::SceneColors colours = scene->getSceneColors();
        colours.itemPlaceholderColor.setAlpha(placeholderAlpha);
        scene->setSceneColors(colours);
        const QSize size(1280, 1024);

        auto bottom = itemFor(caches->cacheEncoded(size, Qt::green, "jpg"));
        bottom->setId(1);
        auto top = itemFor(caches->cacheEncoded(size, Qt::red, topFormat.constData()));
        top->setId(2);
        // Both items enter the scene before either is painted, so the lower one has no level yet,
        // unlike in the test above.
        scene->addItem(bottom.get(), false);
        scene->addItem(top.get(), false);

        // Painted bottom first, as the canvas paints.
        const QImage painted = paintItem(*bottom, 1.0);
        paintItem(*top, 1.0);
        QImage untouched(painted.size(), painted.format());
        untouched.fill(Qt::transparent);
        QCOMPARE(painted == untouched, covered);
        // The uncovered item has asked for level 0 by its paint; the covered one has asked for
        // none.
        QCOMPARE(bottom->getCurrentMipLevel(), covered ? -1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(!top->isLoading(), 10000);
        if (covered) {
            // Still hidden once the photo has arrived: it never asked.
            paintItem(*bottom, 1.0);
            QCOMPARE(bottom->getCurrentMipLevel(), -1);
            QVERIFY(!bottom->getLevelHandle().loaded());
        }

        // Uncovered, it asks for its picture as before.
        top->setPos(QPointF(5000, 0));
        paintUntilLoaded(*bottom, 1.0);
        QVERIFY(bottom->getLevelHandle().loaded());
        QCOMPARE(bottom->getCurrentMipLevel(), 0);

        scene->QGraphicsScene::removeItem(top.get());
        scene->QGraphicsScene::removeItem(bottom.get());
    }

    void leavingTheSceneDropsThePixels()
    {
        auto item = itemFor(caches->cachePng(QSize(40, 30), Qt::red));
        item->setId(3);
        scene->addItem(item.get(), false);
        paintUntilLoaded(*item, 1.0);
        QVERIFY(item->getLevelHandle().loaded());
        scene->QGraphicsScene::removeItem(item.get());
        QVERIFY(!item->getLevelHandle().loaded());
        // The item is outside the scene now and still has its old level number. The paint must
        // notice that the pixels are gone, not just compare numbers.
        paintItem(*item, 1.0); // due again, though the level number is the same
        QVERIFY(item->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!item->isLoading(), 10000);
    }

    // Opaque levels are painted as opaque pictures: the canvas shows the
    // same pixels as a paint straight from the level, over any background.
    void opaquePicturesPaintTheSamePixels_data()
    {
        QTest::addColumn<bool>("transparentCorner");
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("zoom");
        // The zooms cover a shrunken picture, its exact size, a fractional scale and an
        // enlargement.
        for (double zoom : {0.3, 1.0, 1.37, 4.0}) {
            QTest::addRow("opaque png, zoom %g", zoom) << false << QStringLiteral("png") << zoom;
            QTest::addRow("png with a transparent corner, zoom %g", zoom) << true << QStringLiteral("png") << zoom;
        }
        QTest::newRow("jpeg, zoom 1.37") << false << QStringLiteral("jpg") << 1.37;
    }
    void opaquePicturesPaintTheSamePixels()
    {
        QFETCH(bool, transparentCorner);
        QFETCH(QString, format);
        QFETCH(double, zoom);

        QImage picture(300, 200, QImage::Format_ARGB32_Premultiplied);
        {
            // The painter lives in its own block, so that it has finished with the picture before
            // that is saved.
            QPainter painter(&picture);
            QLinearGradient gradient(0, 0, 300, 200);
            gradient.setColorAt(0, QColor(250, 30, 60));
            gradient.setColorAt(1, QColor(20, 90, 230));
            painter.fillRect(picture.rect(), gradient);
            painter.setPen(QPen(Qt::white, 3));
            painter.drawEllipse(QPointF(150, 100), 80, 60);
            if (transparentCorner) {
                // Source mode replaces the pixels. The default mode would blend the colour over
                // the gradient and leave the corner opaque.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(QRect(0, 0, 10, 10), QColor(0, 0, 0, 90));
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, qPrintable(format), 100));
        ImageData data;
        data.format = format;
        data.data = bytes;
        auto item = itemFor(cacheImage(data).value());
        // Loads the level for this very zoom, so that both paints below use the same one.
        paintUntilLoaded(*item, zoom);

        const auto paintOver = [&](bool direct) {
            const QRectF bounds = item->boundingRect();
            QImage canvas(qCeil(bounds.width() * zoom) + 8, qCeil(bounds.height() * zoom) + 8,
                          QImage::Format_ARGB32_Premultiplied);
            canvas.fill(QColor(240, 220, 100));
            QPainter painter(&canvas);
            // The pattern makes differences visible: a pixel treated as opaque in one paint and
            // blended in the other would show another background.
            painter.fillRect(canvas.rect(), QBrush(QColor(30, 200, 90), Qt::DiagCrossPattern));
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // The fractions put the picture's edges between pixels, where rounding and
            // antialiasing could make the two ways of painting differ. The 8 extra pixels leave
            // room for those edges.
            painter.translate(canvas.width() / 2.0 + 0.3, canvas.height() / 2.0 + 0.6);
            painter.scale(zoom, zoom);
            QStyleOptionGraphicsItem option;
            option.exposedRect = bounds;
            if (direct)
                item->paintDirect(&painter, &option);
            else
                item->paint(&painter, &option, nullptr);
            return canvas;
        };
        const QImage shown = paintOver(false);
        // If a level were still on its way, the comparison below would not be about the finished
        // picture.
        QVERIFY(!item->isLoading());
        QVERIFY(shown == paintOver(true));
    }
};

QTEST_MAIN(TestGraphicsImageItem)
#include "tst_graphicsimageitem.moc"
