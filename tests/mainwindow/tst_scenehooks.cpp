/*
 * Checks how the main window keeps up with its scene, view and dialogs: the loading and missing
 * states of images, undo under a lock, the overlay mask, the hierarchy panel, resizing to the
 * selection, links and menus. The tests call the window's methods or emit its children's signals
 * directly, then compare its members with what the user would see. cachedImage() presets how an
 * image's load ended, which decides whether its item counts as pending, missing or neither.
 * Intermediate states are checked before events are served again, while results that arrive
 * through the event loop are waited for.
 */
#include "testutil_mainwindow.h"

#include "app/images/imagecache.h"
#include "app/images/imagedata.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/services/aboutdialog.h"
#include "app/services/helpdialog.h"
#include "app/services/licensedialog.h"
#include "app/store/scenestatedata.h"
#include "app/toolbars/graphicsitemtreeview.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/setting.h"
#include "framework/widgets/contextmenu.h"
#include "tests/scene/testutil_items.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QtTest>

#include <memory>

namespace {

// Goes with each preset failure; the tests tell the failures apart by the type, not by this code.
const Error::Code scenehooktesterr =
    Error::_registerErrorMessage("scenehooktesterr", TrString(QStringLiteral("Test"), QStringLiteral("Test failure.")));

// Each shade gives an image of its own in the cache.
QByteArray pngBytes(int shade)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    // The shade is spread over two channels so that it stays distinct beyond 255: 107 gives red
    // 107 and green 0, while 300 would give red 44 and green 1.
    image.fill(QColor(shade % 256, shade / 256, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// A cached image whose load reports the status type (0: it loads).
ResourceHandle cachedImage(int shade, int statusType)
{
    ImageData data;
    // The path serves as a name. The bytes are in the entry itself, and the tests put no file
    // there.
    data.source = QStringLiteral("/images/%1.png").arg(shade);
    data.origin = data.source;
    data.format = QStringLiteral("png");
    data.data = pngBytes(shade);
    Result<ResourceHandle> cached = ImageCache::instance->cacheImage(data, true);
    if (!cached.isSuccess())
        return ResourceHandle();
    ResourceHandle handle = cached.value();
    // With a status set, the image counts as loaded from the start, though it failed. Type 0
    // leaves the handle alone, so its load is still to come.
    if (statusType != 0)
        handle.setLoadStatus(Error(Error::Type(statusType), scenehooktesterr));
    return handle;
}

} // namespace

class TestSceneHooks : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each row of a data-driven test as well, so no row sees the window of another.
    void init();
    void cleanup();

    void linkedImagesWithTwoMissing();
    void failedBeforeAdded_data();
    void failedBeforeAdded();
    void removedWhileLoading();
    void undoRedoOnLockedCanvas_data();
    void undoRedoOnLockedCanvas();
    void overlayMask_data();
    void overlayMask();
    void hierarchyWidth_data();
    void hierarchyWidth();
    void hierarchyAcrossSceneLoad();
    void hierarchyPushesTheCanvasAside_data();
    void hierarchyPushesTheCanvasAside();
    void resizeToSelection_data();
    void resizeToSelection();
    void links_data();
    void links();
    void helpToggles();
    void mainMenuChoice_data();
    void mainMenuChoice();

private:
    bool state(const QString& name) const;
    void setOverlayChecked(bool checked);
    // Where the scene rectangle shows on the screen now.
    QRectF onScreen(const QRectF& sceneRect) const;

    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestSceneHooks::init()
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
    // state() uses both pointers unchecked, so their absence has to stop a test here.
    QVERIFY(window->imagesLoadingState);
    QVERIFY(window->missingImagesState);
}

void TestSceneHooks::cleanup()
{
    // Items a clear let go hold image handles: they go while the caches
    // still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fixture.reset();
    window = nullptr;
}

// Just "Images Loading" is matched; any other name reads the missing-images state.
bool TestSceneHooks::state(const QString& name) const
{
    ActionState* s = name == QLatin1String("Images Loading") ? window->imagesLoadingState : window->missingImagesState;
    return s->getState().toBool();
}

void TestSceneHooks::setOverlayChecked(bool checked)
{
    // Only the check matters here, not the mode switch it would start.
    QVERIFY(window->overlayAction);
    const QSignalBlocker blocker(window->overlayAction);
    // An action that is not checkable does not report a check, so this comes before setChecked().
    window->overlayAction->setCheckable(true);
    window->overlayAction->setChecked(checked);
}

// The rectangle goes from scene to view coordinates, where the zoom applies, and then its corner
// goes to the screen. That last mapping is a mere shift, so the size is taken over as it is.
QRectF TestSceneHooks::onScreen(const QRectF& sceneRect) const
{
    const QRectF inView = window->view->mapFromSceneF(sceneRect);
    return QRectF(window->view->mapToGlobal(inView.topLeft()), inView.size());
}

// Ten images are waiting, two of them then fail and eight load. The loading state must end when
// the last of the ten is settled either way, and the missing state must last until both failed
// items are gone.
void TestSceneHooks::linkedImagesWithTwoMissing()
{
    window->resize(700, 500);
    GraphicsScene* scene = window->getScene();
    QList<GraphicsImageItem*> items;
    for (int i = 0; i < 10; ++i) {
        auto* item = new GraphicsImageItem(QStringLiteral("image"), QPointF(20 * i, 0));
        item->setId(i + 1);
        item->setImage(cachedImage(i + 1, 0));
        // An item has to be unloaded when it joins the scene, or it would not be counted as
        // pending.
        QVERIFY(!item->imageLoaded());
        scene->addItem(item, false);
        items.append(item);
    }
    QVERIFY(state("Images Loading"));
    QCOMPARE(window->pendingImageLoads, 10);

    // Two linked files turn out to be gone: their loads end with the status.
    items[3]->setImage(cachedImage(103, 2));
    items[7]->setImage(cachedImage(107, 4));
    QVERIFY(state("Images Loading"));
    QVERIFY(state("Missing Images"));
    QCOMPARE(window->missingImages.size(), 2);

    // The other eight load as the canvas paints them.
    QTRY_VERIFY_WITH_TIMEOUT(!state("Images Loading"), 10000);
    // The failed loads must have been taken off the count too; otherwise it would stop at 2 and
    // the loading state would stay on.
    QCOMPARE(window->pendingImageLoads, 0);
    QVERIFY(state("Missing Images"));
    QCOMPARE(window->missingImages.size(), 2);

    // Deleting the two missing images leaves nothing missing.
    scene->QGraphicsScene::removeItem(items[3]);
    QVERIFY(state("Missing Images"));
    scene->QGraphicsScene::removeItem(items[7]);
    QVERIFY(!state("Missing Images"));
    delete items[3];
    delete items[7];
}

// Types 2 and 4 count as missing; 1 and 3 are failures as well but must not raise the state.
void TestSceneHooks::failedBeforeAdded_data()
{
    QTest::addColumn<int>("statusType");
    QTest::addColumn<bool>("missing");
    QTest::newRow("locked, retried later") << 1 << false;
    QTest::newRow("file not found") << 2 << true;
    QTest::newRow("cancelled") << 3 << false;
    QTest::newRow("failed to open") << 4 << true;
}

// The load is over before the item joins the scene, so no later signal will report it. The window
// has to read the status when the item is added.
void TestSceneHooks::failedBeforeAdded()
{
    QFETCH(int, statusType);
    QFETCH(bool, missing);

    auto* item = new GraphicsImageItem(QStringLiteral("image"));
    item->setId(1);
    item->setImage(cachedImage(1, statusType));
    QVERIFY(item->imageLoaded());
    window->getScene()->addItem(item, false);

    QCOMPARE(state("Missing Images"), missing);
    QCOMPARE(window->missingImages.contains(item), missing);
    QVERIFY(!state("Images Loading"));
    // An image that has already ended its load is not waited for, whatever the outcome.
    QCOMPARE(window->pendingImageLoads, 0);

    // A clear takes every item out at once.
    window->forceClear();
    QVERIFY(!state("Missing Images"));
}

// Removal may lower the pending count just for items that were counted. The relinked item is
// loading but uncounted, so the count stays at 1 when it goes and reaches 0 with the other.
// Subtracting for each unloaded item would give 0 and then -1.
void TestSceneHooks::removedWhileLoading()
{
    GraphicsScene* scene = window->getScene();
    // A missing image relinked in place loads again without being counted.
    auto* relinked = new GraphicsImageItem(QStringLiteral("image"));
    relinked->setId(1);
    relinked->setImage(cachedImage(1, 2));
    scene->addItem(relinked, false);
    QVERIFY(state("Missing Images"));
    // The new image has no status yet, so the item is loading again while it already sits in the
    // scene.
    relinked->setImage(cachedImage(2, 0));
    QVERIFY(!relinked->imageLoaded());

    auto* loading = new GraphicsImageItem(QStringLiteral("image"));
    loading->setId(2);
    loading->setImage(cachedImage(3, 0));
    scene->addItem(loading, false);
    QCOMPARE(window->pendingImageLoads, 1);

    // Nothing is processed in between, so neither has loaded yet.
    scene->QGraphicsScene::removeItem(relinked);
    QCOMPARE(window->pendingImageLoads, 1);
    QVERIFY(state("Images Loading"));
    QVERIFY(!state("Missing Images"));
    scene->QGraphicsScene::removeItem(loading);
    QCOMPARE(window->pendingImageLoads, 0);
    QVERIFY(!state("Images Loading"));

    // Their loads ending later changes nothing.
    QTest::qWait(50);
    QCOMPARE(window->pendingImageLoads, 0);
    QVERIFY(!state("Images Loading"));
    // Deleted after the wait, so that a load ending late still had living items to report on.
    delete relinked;
    delete loading;
}

void TestSceneHooks::undoRedoOnLockedCanvas_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<bool>("applies");
    QTest::newRow("unlocked") << "none" << true;
    QTest::newRow("locked canvas") << "canvas" << false;
    QTest::newRow("scene loading") << "loading" << false;
}

// Goes through the window's undo() and redo(), which must do nothing while the view is locked,
// whether the lock was set directly or by a running load.
void TestSceneHooks::undoRedoOnLockedCanvas()
{
    QFETCH(QString, lock);
    QFETCH(bool, applies);

    GraphicsScene* scene = window->getScene();
    CommandHandler* commands = window->getCommandHandler();
    // The group makes the addition one undo step, and passing true records it there.
    commands->beginGroup();
    scene->addItem(new TestItem(1), true);
    commands->endGroup();
    QCOMPARE(scene->items().size(), 1);

    ControlledLoader* loader = nullptr;
    if (lock == QLatin1String("canvas")) {
        window->view->lock(true);
    } else if (lock == QLatin1String("loading")) {
        loader = fixture->addControlledLoader();
        loader->beginJob();
        // The lock follows from the started job and is waited for, where the direct lock above
        // holds at once.
        QTRY_VERIFY(window->view->isLocked());
    }
    QCOMPARE(window->view->isLocked(), lock != QLatin1String("none"));

    window->undo();
    QCOMPARE(scene->items().size(), applies ? 0 : 1);
    window->redo();
    // Under a lock the item was never taken out, so a count of 1 does not tell whether redo ran;
    // the unlocked case checks that separately.
    QCOMPARE(scene->items().size(), 1);
    if (applies) {
        // Redo really ran: a second undo takes the item out again.
        window->undo();
        QCOMPARE(scene->items().size(), 0);
    }

    if (loader) {
        // The job has to end before the fixture is torn down, or waitIdle() would not see an idle
        // window.
        loader->endJob(0);
        QVERIFY(fixture->waitIdle());
    }
}

void TestSceneHooks::overlayMask_data()
{
    QTest::addColumn<bool>("overlay");
    QTest::newRow("overlay") << true;
    QTest::newRow("normal") << false;
}

// In overlay mode the mask is dropped when an update starts and grabbed anew after it ends; in
// normal mode the mask set here must come through untouched. An empty region means no mask to
// QWidget, so the whole window shows in between.
void TestSceneHooks::overlayMask()
{
    QFETCH(bool, overlay);
    setOverlayChecked(overlay);
    // A small region that is easy to recognise: any mask other than this one shows that the window
    // has changed it.
    const QRegion before(0, 0, 10, 10);
    window->setMask(before);

    // A move of an item: the view reports the start and the end of it.
    GraphicsView* view = window->view;
    emit view->updateStarted();
    QCOMPARE(window->mask(), overlay ? QRegion() : before);
    emit view->updateFinished();
    // The flag is set at the end of the update, while the mask is still the old one; the grab
    // itself comes later from the event loop.
    QCOMPARE(window->maskUpdateQueued, overlay);
    // The grab waits until the view has painted.
    QCOMPARE(window->mask(), overlay ? QRegion() : before);
    QTRY_VERIFY(!window->maskUpdateQueued);
    if (overlay)
        QVERIFY(!window->mask().isEmpty());
    else
        QCOMPARE(window->mask(), before);

    // Undo runs the same two halves around the step.
    GraphicsScene* scene = window->getScene();
    CommandHandler* commands = window->getCommandHandler();
    commands->beginGroup();
    scene->addItem(new TestItem(1), true);
    commands->endGroup();
    // The first half may have replaced the mask, so it is set again to give both modes the same
    // start.
    window->setMask(before);
    window->undo();
    QCOMPARE(scene->items().size(), 0);
    QCOMPARE(window->mask(), overlay ? QRegion() : before);
    QCOMPARE(window->maskUpdateQueued, overlay);
    QTRY_VERIFY(!window->maskUpdateQueued);
    // Holds for both modes: overlay has a newly grabbed mask, and normal still has the one set
    // before the undo.
    QCOMPARE(window->mask().isEmpty(), false);

    // A view update that starts before the queued grab ran cancels it.
    if (overlay) {
        emit view->updateFinished();
        QVERIFY(window->maskUpdateQueued);
        emit view->updateStarted();
        QVERIFY(!window->maskUpdateQueued);
        // Lets a grab that had not been cancelled run now; the mask staying empty shows that none
        // did.
        QCoreApplication::processEvents();
        QCOMPARE(window->mask(), QRegion());
    }
}

// useStored tells whether the stored width is taken or the panel's size hint. A width of 100 is
// still accepted while 10 is not, and -10 stands for a panel that would fill nearly the whole
// splitter.
void TestSceneHooks::hierarchyWidth_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("useStored");
    QTest::newRow("none stored") << QVariant() << false;
    QTest::newRow("too narrow") << QVariant(10) << false;
    QTest::newRow("narrow") << QVariant(100) << true;
    QTest::newRow("ordinary") << QVariant(150) << true;
    QTest::newRow("leaves no canvas") << QVariant(-10) << false;
}

void TestSceneHooks::hierarchyWidth()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, useStored);

    window->resize(700, 500);
    QSplitter* splitter = window->splitter;
    // The real width is known once the window is laid out, and the negative row is worked out from
    // it.
    QTRY_VERIFY(splitter->width() > 300);
    // A negative row counts from the splitter's far edge.
    if (stored.isValid() && stored.toInt() < 0)
        stored = splitter->width() + stored.toInt();
    if (stored.isValid())
        window->hierarchySize->set(stored);

    window->toggleHierarchy();
    GraphicsItemTreeView* panel = window->hierarchyPanel;
    QVERIFY(panel);
    QVERIFY(panel->isVisible());
    QVERIFY(window->hierarchyShown);
    QCOMPARE(splitter->indexOf(panel), 0);
    const int expected = useStored ? stored.toInt() : panel->sizeHint().width();
    QCOMPARE(splitter->sizes().value(0), expected);

    // The user drags the splitter; the width is stored once the timer ran.
    window->hierarchyWidthTimer->setInterval(30);
    splitter->setSizes({expected + 40, splitter->width() - expected - 40});
    // setSizes() does not emit this signal, as a drag by the user would, so it is sent by hand.
    // Handle 1 is the one between the panel at index 0 and the canvas.
    emit splitter->splitterMoved(expected + 40, 1);
    QTRY_COMPARE(window->hierarchySize->get().toInt(), panel->width());
    QVERIFY(window->hierarchyShown);

    // Hiding stores the width as well.
    window->toggleHierarchy();
    QVERIFY(!panel->isVisible());
    QVERIFY(!window->hierarchyShown);
    // Traced for a stored 150: the drag makes it 190, and 190 must still be stored after hiding.
    QCOMPARE(window->hierarchySize->get().toInt(), expected + 40);
}

// Separates what is on screen from what the user wants. Scene changes hide and show the panel but
// leave hierarchyShown alone; toggling changes both, and a loaded scene brings the panel back just
// when hierarchyShown is set.
void TestSceneHooks::hierarchyAcrossSceneLoad()
{
    // Open on the new, cleared scene: the first item closes it.
    QVERIFY(window->getScene()->isCleared());
    window->toggleHierarchy();
    GraphicsItemTreeView* panel = window->hierarchyPanel;
    QVERIFY(panel->isVisible());
    window->getScene()->addItem(new TestItem(1), false);
    QVERIFY(!panel->isVisible());
    QVERIFY(window->hierarchyShown);

    // The clear before a load hides it; the loaded scene's state shows it.
    window->toggleHierarchy();
    QVERIFY(panel->isVisible());
    window->forceClear();
    QVERIFY(!panel->isVisible());
    QVERIFY(window->hierarchyShown);
    SceneStateData state;
    state.sceneRect = QRectF(0, 0, 100, 100);
    // Called directly in place of a real load, as the last part of one that restores the view.
    window->sceneStateLoaded(state);
    QVERIFY(panel->isVisible());

    // Closed by the user, it stays closed after the next load.
    window->toggleHierarchy();
    QVERIFY(!window->hierarchyShown);
    window->getScene()->addItem(new TestItem(2), false);
    window->forceClear();
    window->sceneStateLoaded(state);
    QVERIFY(!panel->isVisible());
}

void TestSceneHooks::hierarchyPushesTheCanvasAside_data()
{
    QTest::addColumn<bool>("scaleOnResize");
    QTest::newRow("keeping the camera on resize") << false;
    QTest::newRow("scaling on resize") << true;
}

// Opening and closing the panel resizes the canvas, yet neither may move or zoom the picture, even
// with scaling on resize switched on.
void TestSceneHooks::hierarchyPushesTheCanvasAside()
{
    QFETCH(bool, scaleOnResize);
    window->scaleOnResize->set(scaleOnResize);
    window->hierarchySize->set(200);
    window->resize(800, 500);
    window->show();
    // Layout and sizes are dependable once the window is on screen, so the camera is set after
    // this.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->getScene()->addItem(new TestItem(1, QRectF(0, 0, 100, 100)), false);
    GraphicsView* view = window->getView();
    view->fitInView(QRectF(0, 0, 100, 100), Qt::KeepAspectRatio);
    // Taken in the view's own coordinates. When the panel pushes the view to the right, an
    // unchanged value means that the picture has moved along with the canvas's left edge.
    const QPointF corner = view->mapFromSceneF(QPointF(0, 0));
    const double zoom = view->transform().m11();

    // The panel takes its room beside the canvas: what the canvas showed at
    // its left edge is still at its left edge, at the same zoom.
    window->toggleHierarchy();
    QVERIFY(window->hierarchyPanel->isVisible());
    QCOMPARE(window->splitter->sizes().value(0), 200);
    // The panel's 200 and the splitter's handle are what the canvas loses: with a splitter 800
    // wide and a handle of 5, the view ends at 595. The camera is compared after this size has
    // been reached.
    QTRY_COMPARE(view->width(), window->splitter->width() - 200 - window->splitter->handleWidth());
    QCOMPARE(view->mapFromSceneF(QPointF(0, 0)), corner);
    QCOMPARE(view->transform().m11(), zoom);

    // Closed, it gives the room back the same way.
    window->toggleHierarchy();
    QVERIFY(!window->hierarchyPanel->isVisible());
    QCOMPARE(view->mapFromSceneF(QPointF(0, 0)), corner);
    QCOMPARE(view->transform().m11(), zoom);
}

void TestSceneHooks::resizeToSelection_data()
{
    QTest::addColumn<QString>("placement");
    QTest::newRow("already fits") << "fits";
    QTest::newRow("clipped by the screen") << "clipped";
    QTest::newRow("off every screen") << "off";
    QTest::newRow("empty scene") << "empty";
}

// Of the four placements just "clipped" changes the window. A selection that already fits, lies
// off every screen or does not exist has to leave the geometry as it was.
void TestSceneHooks::resizeToSelection()
{
    QFETCH(QString, placement);

    window->setGeometry(100, 100, 500, 400);
    QTRY_COMPARE(window->geometry(), QRect(100, 100, 500, 400));
    GraphicsScene* scene = window->getScene();
    GraphicsView* view = window->view;
    const QRect screens = QGuiApplication::primaryScreen()->availableGeometry();

    // Stays null for the empty scene, and then no item is made.
    QRectF rect;
    if (placement == QLatin1String("fits"))
        rect = QRectF(0, 0, 200, 150);
    else if (placement == QLatin1String("clipped"))
        rect = QRectF(0, 0, 5000, 5000);
    else if (placement == QLatin1String("off"))
        rect = QRectF(1e9, 1e9, 100, 100);
    GraphicsItem* item = nullptr;
    if (!rect.isNull()) {
        // The item's own rectangle starts at the origin and the placement goes into its position,
        // so item coordinates stay small even for the far-off case.
        item = new TestItem(1, QRectF(QPointF(), rect.size()));
        item->setPos(rect.topLeft());
        scene->addItem(item, false);
        item->setSelected(true);
        QCOMPARE(scene->selectedItems().size(), 1);
    }
    if (placement == QLatin1String("fits")) {
        // Make the window the selection's size, then move the camera until
        // the selection's top-left shows at the window's.
        scene->setSceneRect(QRectF(-5000, -5000, 10000, 10000));
        window->resize(onScreen(rect).size().toSize());
        QTRY_COMPARE(window->size(), onScreen(rect).size().toSize());
        // One move may not land exactly, because the view scrolls in whole pixels. Each round
        // measures what is left and stops at one pixel or less.
        for (int i = 0; i < 5; ++i) {
            const QPointF offset = onScreen(rect).topLeft() - QPointF(window->frameGeometry().topLeft());
            if (offset.manhattanLength() <= 1)
                break;
            // If the selection shows 30 pixels too far right, the point 30 pixels right of the
            // centre becomes the new centre, and the picture moves 30 pixels left.
            view->centerOn(view->mapToSceneF(QPointF(view->viewport()->rect().center()) + offset));
            QCoreApplication::processEvents();
        }
        const QRectF target = onScreen(rect);
        // Makes sure that the starting position is right; without it an unchanged window below
        // would say nothing about a selection that fits.
        QVERIFY(qAbs(target.x() - window->frameGeometry().x()) + qAbs(target.y() - window->frameGeometry().y()) <= 2);
    }

    const QRect before = window->geometry();
    // Taken before the resize, since the mapping depends on the window and camera, and both may
    // change in the call.
    const QRectF target = item ? onScreen(rect) : QRectF();
    window->resizeToSelection();
    QCoreApplication::processEvents();

    if (placement == QLatin1String("clipped")) {
        // The part of the selection that lies on the screen is what the window should cover.
        const QRectF expected = target & QRectF(screens);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(window->geometry().topLeft(), expected.topLeft().toPoint());
        QVERIFY(screens.contains(window->geometry()));
        QVERIFY(window->geometry() != before);
        QVERIFY(!window->getFrame()->isMaximized());
        // The selection's centre stays where it was on screen, shifted by
        // what the screen cut off.
        const QPointF shown = view->mapToSceneF(QPointF(view->viewport()->rect().center()));
        QVERIFY(QRectF(rect).contains(shown));
    } else {
        QCOMPARE(window->geometry(), before);
    }
}

// An empty second column means that neither the licence nor the about dialog may open. The web row
// ends in "/about" on purpose: a link must match as a whole, not by its ending.
void TestSceneHooks::links_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opens");
    QTest::newRow("licenses") << ":/licenses" << "license";
    QTest::newRow("about") << ":/about" << "about";
    QTest::newRow("key binder") << ":/keybinder" << "";
    QTest::newRow("settings") << ":/settings" << "";
    QTest::newRow("unknown") << ":/elsewhere" << "";
    QTest::newRow("web") << "https://example.org/about" << "";
}

void TestSceneHooks::links()
{
    QFETCH(QString, link);
    QFETCH(QString, opens);

    window->showHelp();
    QVERIFY(window->helpDialog && window->helpDialog->isVisible());
    // Emitted by hand in place of a click on a link in the help text.
    emit window->helpDialog->linkClicked(QUrl(link));

    // A dialog that has not been opened may have no object yet, so the pointer is checked before
    // its visibility.
    const bool license = window->licenseDialog && window->licenseDialog->isVisible();
    const bool about = window->aboutDialog && window->aboutDialog->isVisible();
    QCOMPARE(license, opens == QLatin1String("license"));
    QCOMPARE(about, opens == QLatin1String("about"));
    // The help stays open beside what its link opened.
    QVERIFY(window->helpDialog->isVisible());
}

// showHelp() works as a switch: a visible help dialog is hidden, and the next call shows the same
// object again instead of making another.
void TestSceneHooks::helpToggles()
{
    window->showHelp();
    HelpDialog* help = window->helpDialog;
    QVERIFY(help && help->isVisible());
    window->showHelp();
    QVERIFY(!help->isVisible());
    window->showHelp();
    QCOMPARE(window->helpDialog, help);
    QVERIFY(help->isVisible());

    // The about dialog's link leads to the licences too.
    window->showAbout();
    emit window->aboutDialog->linkClicked(QUrl(QStringLiteral(":/licenses")));
    QVERIFY(window->licenseDialog && window->licenseDialog->isVisible());
}

void TestSceneHooks::mainMenuChoice_data()
{
    QTest::addColumn<bool>("overTitleBar");
    QTest::newRow("title bar") << true;
    QTest::newRow("canvas") << false;
}

// The same command opens one of two menus, depending on whether the pointer is over the title bar.
void TestSceneHooks::mainMenuChoice()
{
    QFETCH(bool, overTitleBar);
    ContextMenu* titleBarMenu = window->getTitleBarMenu();
    ContextMenu* mainMenu = window->getMainMenu();
    QVERIFY(titleBarMenu && mainMenu);
    QWidget* header = window->getFrame()->headerWidget();
    QVERIFY(header && header->isVisible());
    // underMouse() reads this attribute, so setting it stands for the pointer's position without
    // moving the real pointer.
    header->setAttribute(Qt::WA_UnderMouse, overTitleBar);

    window->showMainMenu();
    QCOMPARE(titleBarMenu->isVisible(), overTitleBar);
    QCOMPARE(mainMenu->isVisible(), !overTitleBar);
    // Hidden by hand so that no open popup is left when the window is torn down.
    titleBarMenu->hide();
    mainMenu->hide();
}

QTEST_MAIN(TestSceneHooks)
#include "tst_scenehooks.moc"
