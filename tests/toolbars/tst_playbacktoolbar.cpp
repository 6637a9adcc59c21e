/*
 * Tests the toolbar that controls animated images: play and pause, stepping, speed, copying a
 * frame, and the popup strip that shows the frames. Images are generated GIFs put into a real
 * scene. Selecting them makes the toolbar appear and bind to them, and only then does toggleFrames
 * open and fill the strip. Toolbar, strip and image follow one another partly through the event
 * loop, so many checks wait for a state. Settings, image caches, scene and toolbar depend on each
 * other, which is why init and cleanup keep a strict order.
 */
#include "app/images/cacheutils.h"
#include "app/scene/graphicsimageitem.h"
#include "app/toolbars/framesmodel.h"
#include "app/toolbars/playbacktoolbar.h"
#include "framework/actions/action.h"
#include "framework/widgets/popupwidget.h"
#include "framework/widgets/toolbarbutton.h"
#include "tests/images/testutil_gif.h"
#include "tests/scene/testutil_imagecaches.h"
#include "tests/view/testutil_view.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestPlaybackToolbar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void toggleWithOnePlayingAndOnePaused();
    void stepPausesAdvancesAndMovesTheStrip();
    void speedMarks_data();
    void speedMarks();
    void delayTexts_data();
    void delayTexts();
    void stripBuiltOncePerBindingAndClearedByShow();
    void stripSelectsOnRelease();
    void stripOfManyFramesDecodesWhatItShows();
    void noDragAfterPlaybackMovedTheSelection();
    void wheelStaysInTheStrip();
    void copyNeedsThePlaybackCondition();
    void placementBelowAboveBelow();
    void hiddenWithThePopupOpenThenImageDeleted();
    void stripAndSpeedsBesideTheBar();

private:
    // The delay is in hundredths of a second, so 7 means 70 ms. The id also decides where the
    // image stands in the scene. Returns null if the image cannot be cached or never loads.
    GraphicsImageItem* addGif(qint64 id, int frames, int delayCs = 10, QSize size = QSize(40, 40));
    void select(const QList<GraphicsImageItem*>& images);
    // One paused image at `frame`, selected, with its strip open; null when
    // that fails.
    GraphicsImageItem* openStrip(int frames, int frame);

    std::unique_ptr<ImageCachesFixture> caches;
    std::unique_ptr<ViewFixture> f;
    PlaybackToolbar* toolbar = nullptr;
};

void TestPlaybackToolbar::initTestCase()
{
    // Registers the compiled-in resources by hand; when they sit in a static library, the linker
    // may otherwise leave their registration out.
    Q_INIT_RESOURCE(mirabo_resources);
}

void TestPlaybackToolbar::cleanupTestCase() {}

void TestPlaybackToolbar::init()
{
    // The caches keep settings, so they come after the fixture's handler.
    f = std::make_unique<ViewFixture>();
    caches = std::make_unique<ImageCachesFixture>();
    toolbar = f->view->getPlaybackToolbar();
    QVERIFY(toolbar);
}

void TestPlaybackToolbar::cleanup()
{
    // The images go before the caches that serve them.
    toolbar->hide();
    f->scene->clear();
    // Objects waiting in deleteLater are destroyed now. Otherwise they would live on until the
    // next event loop, when the caches are already gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    caches.reset();
    f.reset();
}

GraphicsImageItem* TestPlaybackToolbar::addGif(qint64 id, int frames, int delayCs, QSize size)
{
    ImageData data;
    data.format = QStringLiteral("gif");
    data.data = testgif::makeGif(size, frames, delayCs);
    const Result<ResourceHandle> movie = cacheImage(data);
    if (!movie.isSuccess())
        return nullptr;
    // Images stand 100 apart, so those with ids 1 and 2, each 40 wide by default, do not overlap.
    auto* item = new GraphicsImageItem(QStringLiteral("gif%1").arg(id), QPointF(100 * id, 100));
    item->setId(id);
    item->setImage(movie.value());
    f->scene->addItem(item, false);
    f->scene->updateSceneRect();
    // The animation loads when the item is first painted.
    f->view->centerOn(item);
    f->view->viewport()->update();
    // The frame count stays at 0 until the animation has loaded, so callers get an image whose
    // frames can be used at once.
    if (!QTest::qWaitFor([item] { return item->getFrameCount() > 0; }, 10000))
        return nullptr;
    return item;
}

void TestPlaybackToolbar::select(const QList<GraphicsImageItem*>& images)
{
    // The old selection goes first, so that the toolbar ends up with exactly the images passed in.
    f->scene->clearSelection();
    for (GraphicsImageItem* image : images)
        image->setSelected(true);
    QTRY_VERIFY(toolbar->isVisible());
    QTRY_COMPARE(toolbar->getImages().size(), images.size());
}

// Waits with qWaitFor and reports failure as null, because the QTRY macros contain a plain return
// and cannot be used in a function that returns a value.
GraphicsImageItem* TestPlaybackToolbar::openStrip(int frames, int frame)
{
    GraphicsImageItem* image = addGif(1, frames);
    if (!image)
        return nullptr;
    // Paused first, so that the animation cannot move on from the frame set next.
    image->setPlaybackState(GraphicsImageItem::Paused);
    image->setCurrentFrame(frame);
    f->scene->clearSelection();
    image->setSelected(true);
    if (!QTest::qWaitFor([this] { return toolbar->isVisible() && toolbar->getImages().size() == 1; }, 10000))
        return nullptr;
    // Only now is the toolbar bound to the image; without an image, toggleFrames opens nothing.
    toolbar->toggleFrames();
    if (!QTest::qWaitFor([this] { return toolbar->getFramesPopup()->isVisible(); }, 10000))
        return nullptr;
    return image;
}

void TestPlaybackToolbar::toggleWithOnePlayingAndOnePaused()
{
    GraphicsImageItem* a = addGif(1, 4);
    GraphicsImageItem* b = addGif(2, 4);
    QVERIFY(a && b);
    a->setPlaybackState(GraphicsImageItem::Playing);
    b->setPlaybackState(GraphicsImageItem::Paused);
    select({a, b});
    QSignalSpy updates(toolbar, &PlaybackToolbar::playbackUpdated);

    // With mixed states the first trigger pauses: one playing image is enough. Only when all are
    // paused does the next trigger start them, and then it starts both.
    toolbar->getPlayPauseAction()->trigger();
    QCOMPARE(a->getPlaybackState(), GraphicsImageItem::Paused);
    QCOMPARE(b->getPlaybackState(), GraphicsImageItem::Paused);
    // One signal for the whole action, carrying both images, and not one for each image.
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.at(0).at(0).value<QList<GraphicsImageItem*>>().size(), 2);
    // The icon shows what the next click will do, so it is the play icon while everything is
    // paused.
    QTRY_COMPARE(toolbar->getPlayPauseAction()->getIconPath(), QStringLiteral(":/icons/playback_play.svg"));

    toolbar->getPlayPauseAction()->trigger();
    QCOMPARE(a->getPlaybackState(), GraphicsImageItem::Playing);
    QCOMPARE(b->getPlaybackState(), GraphicsImageItem::Playing);
    QTRY_COMPARE(toolbar->getPlayPauseAction()->getIconPath(), QStringLiteral(":/icons/playback_pause.svg"));
}

void TestPlaybackToolbar::stepPausesAdvancesAndMovesTheStrip()
{
    GraphicsImageItem* image = openStrip(6, 1);
    QVERIFY(image);
    FramesListView* strip = toolbar->getFramesView();
    QCOMPARE(strip->currentIndex().row(), 1);

    image->setPlaybackState(GraphicsImageItem::Playing);
    // Read after playback was started, not assumed to be 1. No events run between here and the
    // trigger, so the step starts from this frame.
    const int before = image->getCurrentFrame();
    QSignalSpy updates(toolbar, &PlaybackToolbar::playbackUpdated);
    toolbar->getStepForwardAction()->trigger();
    QCOMPARE(image->getPlaybackState(), GraphicsImageItem::Paused);
    // Stepping wraps round: with 6 frames, frame 5 is followed by frame 0.
    QCOMPARE(image->getCurrentFrame(), (before + 1) % 6);
    QCOMPARE(updates.size(), 1);
    QTRY_COMPARE(strip->currentIndex().row(), (before + 1) % 6);
    // The old row must be deselected when the strip moves, not only the new one selected.
    QCOMPARE(strip->selectionModel()->selectedRows().size(), 1);

    toolbar->getStepBackAction()->trigger();
    QCOMPARE(image->getCurrentFrame(), before);
    QTRY_COMPARE(strip->currentIndex().row(), before);
}

void TestPlaybackToolbar::speedMarks_data()
{
    QTest::addColumn<QList<double>>("speeds");
    QTest::addColumn<QString>("checked"); // empty: none

    // 0.3 lies between the steps 0.25 and 0.5 and marks the upper one, although 0.25 is nearer.
    QTest::newRow("0.3 marks the next step up") << QList<double>{0.3} << "Playback Speed 0.5";
    QTest::newRow("differing speeds mark x1") << QList<double>{0.5, 1.5} << "Playback Speed 1";
    QTest::newRow("exact step") << QList<double>{1.75} << "Playback Speed 1.75";
    // Rounding up finds no step for 3, so the list of marked actions stays empty.
    QTest::newRow("above 2 marks none") << QList<double>{3.0} << "";
}

void TestPlaybackToolbar::speedMarks()
{
    QFETCH(QList<double>, speeds);
    QFETCH(QString, checked);

    QList<GraphicsImageItem*> images;
    for (int i = 0; i < speeds.size(); ++i) {
        GraphicsImageItem* image = addGif(i + 1, 3);
        QVERIFY(image);
        // The image keeps its speed as a float. 1.75 and 0.5 are exact in it, while 0.3 is only
        // approximate, which does not matter because it is rounded up to a step.
        image->setPlaybackSpeed(float(speeds.at(i)));
        images.append(image);
    }
    select(images);
    QStringList marked;
    for (Action* action : toolbar->getSpeedActions()) {
        if (action->isChecked())
            marked.append(action->getName());
    }
    QCOMPARE(marked, checked.isEmpty() ? QStringList() : QStringList{checked});

    // The speeds have no icons; their buttons still take room.
    ToolbarButton* speedButton = toolbar->findChild<ToolbarButton*>(QStringLiteral("Playback Speed 0.25"));
    QVERIFY(speedButton && speedButton->getOverflowMenu());
    QVERIFY(speedButton->sizeHint().width() > 0);
    const QList<ToolbarButton*> choices = speedButton->getOverflowMenu()->findChildren<ToolbarButton*>();
    QCOMPARE(choices.size(), 8);
    for (ToolbarButton* choice : choices)
        QVERIFY(choice->sizeHint().width() > 0 && choice->sizeHint().height() > 0);

    // Choosing a speed sets it on every image and marks it.
    QSignalSpy updates(toolbar, &PlaybackToolbar::playbackUpdated);
    // Index 1 is the speed 0.5, which none of the rows gives to all of its images, so the trigger
    // always has something to change.
    toolbar->getSpeedActions().at(1)->trigger();
    for (GraphicsImageItem* image : std::as_const(images))
        QCOMPARE(image->getPlaybackSpeed(), 0.5f);
    QCOMPARE(updates.size(), 1);
    QTRY_VERIFY(toolbar->getSpeedActions().at(1)->isChecked());
}

void TestPlaybackToolbar::delayTexts_data()
{
    QTest::addColumn<int>("milliseconds");
    QTest::addColumn<QString>("text");

    // Milliseconds become seconds without trailing zeros or a bare decimal point: 70 gives 0.07
    // and not 0.070, 2000 gives 2.
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("35") << 35 << "0.035";
    QTest::newRow("70") << 70 << "0.07";
    QTest::newRow("100") << 100 << "0.1";
    QTest::newRow("1000") << 1000 << "1";
    QTest::newRow("1500") << 1500 << "1.5";
    QTest::newRow("2000") << 2000 << "2";
}

void TestPlaybackToolbar::delayTexts()
{
    QFETCH(int, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(PlaybackToolbar::delayText(milliseconds), text);
}

void TestPlaybackToolbar::stripBuiltOncePerBindingAndClearedByShow()
{
    // The delay of 7 hundredths of a second is the 0.07s expected in the tooltip below.
    GraphicsImageItem* image = addGif(1, 5, 7);
    QVERIFY(image);
    select({image});
    FramesModel* frames = toolbar->getFramesModel();
    // Binding an image does not fill the strip; the frames are listed only when it is first
    // opened.
    QCOMPARE(frames->rowCount(), 0);

    toolbar->toggleFrames();
    QTRY_VERIFY(toolbar->getFramesPopup()->isVisible());
    QCOMPARE(frames->rowCount(), 5);
    const QModelIndex first = frames->index(0, 0);
    // The text counts frames from 1, while rows and the image's own frame numbers count from 0.
    QCOMPARE(first.data().toString(), QStringLiteral("1"));
    QCOMPARE(first.data(Qt::ToolTipRole).toString(), QStringLiteral("<b>Frame:</b> 1<br><b>Delay:</b> 0.07s"));
    QCOMPARE(first.data(Qt::UserRole).value<GraphicsImageItem*>(), image);
    // 37 is 1 + 4 + 32 in Qt's item flags: selectable, drag enabled and enabled. The items are
    // thus neither editable nor drop targets.
    QCOMPARE(int(first.flags()), 37);
    QVERIFY(first.data(Qt::DecorationRole).value<QImage>().width() <= 70);

    // Closing and reopening the strip for the same image must not reset the model, which would
    // throw away what was already built.
    QSignalSpy rebuilt(frames, &QAbstractItemModel::modelReset);
    toolbar->toggleFrames();
    QTRY_VERIFY(!toolbar->getFramesPopup()->isVisible());
    toolbar->toggleFrames();
    QTRY_VERIFY(toolbar->getFramesPopup()->isVisible());
    QCOMPARE(rebuilt.count(), 0);

    // A call to show() starts a new binding, even with the same image, and empties the model until
    // the strip is opened again.
    toolbar->show({image});
    QCOMPARE(frames->rowCount(), 0);
}

void TestPlaybackToolbar::stripOfManyFramesDecodesWhatItShows()
{
    // 300,000 frames of one pixel: a strip that decoded every thumbnail
    // took gigabytes before it showed.
    constexpr int Frames = 300000;
    GraphicsImageItem* image = addGif(1, Frames, 10, QSize(1, 1));
    QVERIFY(image);
    // Starting in the middle, at frame 150000, makes the strip jump far from its first rows when
    // it opens.
    image->setCurrentFrame(Frames / 2);
    select({image});
    toolbar->toggleFrames();
    QTRY_VERIFY(toolbar->getFramesPopup()->isVisible());
    FramesModel* frames = toolbar->getFramesModel();
    QCOMPARE(frames->rowCount(), Frames);
    QTRY_VERIFY(toolbar->getFramesView()->currentIndex().row() == Frames / 2);
    // Lets the strip paint, because thumbnails are decoded on demand. The count must then be above
    // 0 but within the model's limit.
    QCoreApplication::processEvents();
    QVERIFY(frames->keptThumbnails() > 0);
    QVERIFY(frames->keptThumbnails() <= FramesModel::MaxKeptThumbnails);

    // The last frame, far from any decoded one, still shows its own colour.
    const QImage last = frames->index(Frames - 1, 0).data(Qt::DecorationRole).value<QImage>();
    QCOMPARE(last.pixel(0, 0), testgif::frameColour(Frames - 1));
    QCOMPARE(frames->index(Frames - 1, 0).data().toString(), QString::number(Frames));
}

void TestPlaybackToolbar::stripSelectsOnRelease()
{
    GraphicsImageItem* image = openStrip(5, 0);
    QVERIFY(image);
    FramesListView* strip = toolbar->getFramesView();
    // Stopped rather than playing, so that playback cannot reach the frame
    // first; the choice pauses it all the same.
    image->setPlaybackState(GraphicsImageItem::Stopped);

    // visualRect is in viewport coordinates, which is also where the mouse events are sent.
    const QPoint third = strip->visualRect(toolbar->getFramesModel()->index(2, 0)).center();
    QSignalSpy updates(toolbar, &PlaybackToolbar::playbackUpdated);
    QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, third);
    // The press alone must not select, because it may turn out to be the start of a drag; the
    // choice is made on release.
    QVERIFY(!strip->selectionModel()->isSelected(toolbar->getFramesModel()->index(2, 0)));
    QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, third);
    QTRY_VERIFY(strip->selectionModel()->isSelected(toolbar->getFramesModel()->index(2, 0)));
    QCOMPARE(image->getCurrentFrame(), 2);
    QCOMPARE(image->getPlaybackState(), GraphicsImageItem::Paused);
    // Selecting, moving the image to the frame and pausing it together report only one update.
    QCOMPARE(updates.size(), 1);
}

void TestPlaybackToolbar::noDragAfterPlaybackMovedTheSelection()
{
    QVERIFY(openStrip(5, 1));
    FramesListView* strip = toolbar->getFramesView();

    // A press on the selected frame arms a drag...
    const QPoint second = strip->visualRect(toolbar->getFramesModel()->index(1, 0)).center();
    QTest::mousePress(strip->viewport(), Qt::LeftButton, Qt::NoModifier, second);
    QVERIFY(strip->dragArmed);
    // ...which playback moving the selection cancels until the next press.
    toolbar->getStepForwardAction()->trigger();
    QTRY_COMPARE(strip->currentIndex().row(), 2);
    QVERIFY(strip->dragCancelled);
    // Leaving the strip with the button held starts no drag.
    const QPoint outside = QPoint(strip->viewport()->width() + 20, second.y());
    // A move event has no button of its own, but lists the left one as held. The position is 20 px
    // past the viewport's right edge.
    QMouseEvent leave(QEvent::MouseMove, outside, strip->viewport()->mapToGlobal(outside), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(strip->viewport(), &leave);
    // A QDrag is a child of the object it was started from, so finding none under the strip means
    // that no drag began.
    QVERIFY(!strip->findChild<QDrag*>());
    QTest::mouseRelease(strip->viewport(), Qt::LeftButton, Qt::NoModifier, outside);
    QVERIFY(!strip->dragArmed);
}

void TestPlaybackToolbar::wheelStaysInTheStrip()
{
    QVERIFY(openStrip(30, 0));
    FramesListView* strip = toolbar->getFramesView();
    const QPointF at = strip->viewport()->rect().center();
    // An angle of -120 is one notch of an ordinary mouse wheel, turned towards the user.
    QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // New events start out accepted. Clearing the flag first means that it can only be set
    // afterwards if the strip took the event.
    wheel.ignore();
    QCoreApplication::sendEvent(strip->viewport(), &wheel);
    QVERIFY(wheel.isAccepted());
}

void TestPlaybackToolbar::copyNeedsThePlaybackCondition()
{
    GraphicsImageItem* image = addGif(1, 4);
    QVERIFY(image);
    image->setPlaybackState(GraphicsImageItem::Paused);
    image->setCurrentFrame(2);
    Action* copy = toolbar->getCopyAction();
    QVERIFY(copy);
    // The image exists but is not selected yet, so the action has to be off.
    QVERIFY(!copy->isEnabled());
    select({image});
    QTRY_VERIFY(copy->isEnabled());
    QCOMPARE(copy->parent(), toolbar->getFramesView());

    copy->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(40, 40));
    // Filling the alpha byte leaves only the colour to compare, whatever alpha the clipboard image
    // carries.
    QCOMPARE(copied.pixel(20, 20) | 0xff000000, testgif::frameColour(2));

    f->scene->clearSelection();
    QTRY_VERIFY(!copy->isEnabled());
}

void TestPlaybackToolbar::placementBelowAboveBelow()
{
    GraphicsImageItem* image = addGif(1, 3);
    QVERIFY(image);
    select({image});
    // Every placement below starts from this same rectangle, so the results differ only through
    // the track.
    const QRect current = toolbar->geometry();
    QVERIFY(current.height() > 0);

    // Room below: below.
    toolbar->setTrackRect(QRectF(300, 100, 200, 100));
    QRect placed = toolbar->reposition(current);
    QVERIFY(placed.top() >= 200 - 10);
    QVERIFY(!QRectF(placed).intersects(QRectF(300, 100, 200, 100)));
    // At the bottom edge: above.
    toolbar->setTrackRect(QRectF(300, 480, 200, 110));
    placed = toolbar->reposition(current);
    QVERIFY(placed.bottom() <= 480);
    // Both overlap (the images fill the height): below again.
    toolbar->setTrackRect(QRectF(300, 5, 200, 590));
    const QRect belowAgain = toolbar->reposition(current);
    // A track with the same top but only 1 px high gives the ordinary place below, near the top.
    // The bar for the tall track must not lie higher than that.
    toolbar->setTrackRect(QRectF(300, 5, 200, 1));
    const QRect plainBelow = toolbar->reposition(current);
    QVERIFY(belowAgain.top() >= plainBelow.top());
}

void TestPlaybackToolbar::hiddenWithThePopupOpenThenImageDeleted()
{
    GraphicsImageItem* image = openStrip(4, 0);
    QVERIFY(image);

    // Hiding the bar has to close its popup and empty the model, whose items hand out a pointer to
    // the image.
    toolbar->hide();
    QVERIFY(!toolbar->getFramesPopup()->isVisible());
    QCOMPARE(toolbar->getFramesModel()->rowCount(), 0);
    // removeItem passes ownership to the caller, so the image is deleted by hand.
    f->scene->removeItem(image);
    delete image;
    // Nothing left points at the image.
    toolbar->copyFrame();
    toolbar->toggleFrames();
    QVERIFY(!toolbar->getFramesPopup()->isVisible());
    QCoreApplication::processEvents();
}

namespace {

// Where a widget's visible box lies in another widget.
QRect boxIn(const QWidget* parent, const QWidget* widget)
{
    // The parent must be an ancestor of the widget for mapTo. The result uses the same coordinates
    // as the toolbar's geometry(), so the boxes can be compared directly.
    return QRect(widget->mapTo(parent, QPoint(0, 0)), widget->size());
}

} // namespace

void TestPlaybackToolbar::stripAndSpeedsBesideTheBar()
{
    GraphicsImageItem* image = addGif(1, 6);
    QVERIFY(image);
    image->setPlaybackState(GraphicsImageItem::Paused);
    select({image});
    // The images fill the height: the bar sits at the bottom, and both
    // popups must open above it.
    toolbar->setTrackRect(QRectF(300, 5, 200, 590));
    toolbar->setGeometry(toolbar->reposition(toolbar->geometry()));
    QWidget* parent = toolbar->parentWidget();
    const QRect bar = toolbar->geometry();

    toolbar->toggleFrames();
    PopupWidget* strip = toolbar->getFramesPopup();
    QTRY_VERIFY(strip->isVisible());
    ToolbarButton* speedButton = nullptr;
    for (ToolbarButton* button : toolbar->findChildren<ToolbarButton*>()) {
        // Only the speed button has an overflow menu among the visible buttons the test expects,
        // so its name is not needed here.
        if (button->isVisible() && button->getOverflowMenu())
            speedButton = button;
    }
    QVERIFY(speedButton);
    speedButton->click();
    PopupWidget* speeds = speedButton->getOverflowMenu();
    QTRY_VERIFY(speeds->isVisible());
    // Opening the speeds must not close the strip: both popups stay open, and the checks below
    // compare them with each other.
    QVERIFY(strip->isVisible());

    const QRect stripBox = boxIn(parent, strip->contentFrame());
    const QRect speedBox = boxIn(parent, speeds->contentFrame());
    QVERIFY2(!stripBox.intersects(bar), "the strip covers the bar");
    QVERIFY2(!speedBox.intersects(bar), "the speeds cover the bar");
    QVERIFY2(!speedBox.intersects(stripBox), "the speeds cover the strip");
    // Staying clear of the bar is not enough; neither popup may stick out of the toolbar's parent
    // either.
    QVERIFY(parent->rect().contains(stripBox));
    QVERIFY(parent->rect().contains(speedBox));
    speeds->close();
    strip->close();
}

QTEST_MAIN(TestPlaybackToolbar)
#include "tst_playbacktoolbar.moc"
