/*
 * Takes snapshots of the view's camera around focus calls and checks whether the camera returned
 * exactly or now frames a given rectangle. A test builds its own ViewFixture, fills the scene,
 * calls the view's focus methods directly or sends a double click, then judges the result with
 * sameCamera() or fits(). Tests with images share one cache fixture, which initTestCase() creates
 * and cleanupTestCase() releases. Many tests depend on call order, because the view remembers the
 * camera it left and the next focus call may go back to it.
 */
#include "testutil_viewinput.h"

#include "app/commands/depthchangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"

#include <QSignalSpy>
#include <QtTest>

// Focusing: Space fits the selection and a second Space returns to the view
// before; Right and Left step through the images; double clicks focus or
// edit.
class TestViewFocus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void spaceTogglesBack();
    void spacePanSpace();
    void spaceMoveSpace();
    void lockedCanvasTogglesLastFocus();
    void focusCanvasOnEmptyScene();
    void spaceAfterFocusCanvasReturnsToIt();
    void focusCanvasAfterAnUndonePaste();
    void stepping_data();
    void stepping();
    void steppingOneImage();
    void steppingWithoutImages();
    void spaceAfterStepsReturns();
    void bringToFront_data();
    void bringToFront();
    void doubleClickImage();
    void doubleClickMissingImage();
    void doubleClickNotes_data();
    void doubleClickNotes();
    void doubleClickDrawing();
    void focusImageByIndex();
};

using namespace viewtest;

namespace {

// Released in cleanupTestCase() and not left to static destruction, which would come after main()
// has already destroyed the application object.
std::unique_ptr<ImageCachesFixture> caches;

// A snapshot by value, so it stays as it was while the view moves on. Scale and pan are held
// separately by the view, and a return has to restore both.
struct Camera
{
    QTransform transform;
    QPoint pan;
};

Camera camera(ViewFixture& f)
{
    return {f.view->transform(), f.view->panPos()};
}

// Compares exactly, without a tolerance: going back must restore the stored values, and a view
// that is merely recomputed close to them fails.
bool sameCamera(const Camera& a, const Camera& b)
{
    return a.transform == b.transform && a.pan == b.pan;
}

// The view fits rect: it lies inside the visible area and fills it in one
// direction.
bool fits(ViewFixture& f, const QRectF& rect)
{
    const QRectF visible = f.view->visibleSceneRect();
    // One scene unit of slack on each side, since the visible area comes from whole pixels and may
    // cut a fitted edge by a fraction.
    const QRectF grown = visible.adjusted(-1, -1, 1, 1);
    const bool inside = grown.contains(rect);
    // One direction is enough, because the rectangle and the viewport seldom share an aspect
    // ratio. A 400 x 100 row of items fills the width and leaves space above and below.
    const bool fills = qAbs(visible.width() - rect.width()) < 2 || qAbs(visible.height() - rect.height()) < 2;
    return inside && fills;
}

void selectOnly(ViewFixture& f, const QList<GraphicsItem*>& items)
{
    f.scene->clearSelection();
    for (GraphicsItem* item : items)
        item->setSelected(true);
    // Lets the work queued by the selection change run now, so that it cannot disturb a camera
    // snapshot taken later.
    QCoreApplication::processEvents();
}

} // namespace

void TestViewFocus::initTestCase()
{
    caches = std::make_unique<ImageCachesFixture>();
}

void TestViewFocus::cleanupTestCase()
{
    caches.reset();
}

void TestViewFocus::spaceTogglesBack()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* b = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 200));
    selectOnly(f, {a, b});
    // Starts from a panned view, so that the return below has to restore a stored camera and
    // cannot pass by falling back to a default one.
    f.view->moveCameraBy(QPointF(-37, 21));
    QCoreApplication::processEvents();
    const Camera before = camera(f);
    const QRectF both = a->worldBoundingRect().united(b->worldBoundingRect());

    f.view->focusSelection();
    QCoreApplication::processEvents();
    QVERIFY(fits(f, both));
    const Camera focused = camera(f);
    QVERIFY(!sameCamera(focused, before));

    f.view->focusSelection();
    QCoreApplication::processEvents();
    QVERIFY(sameCamera(camera(f), before));

    // A third call goes forward again to exactly the same fit: the toggle works in both directions
    // and does not wear out.
    f.view->focusSelection();
    QCoreApplication::processEvents();
    QVERIFY(sameCamera(camera(f), focused));
}

void TestViewFocus::spacePanSpace()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    selectOnly(f, {a});
    f.view->focusSelection();
    const Camera focused = camera(f);
    f.view->moveCameraBy(QPointF(50, 0));
    QCoreApplication::processEvents();
    // This becomes the view to return to. The second focus below starts from here, so it replaces
    // the view remembered by the first one.
    const Camera panned = camera(f);

    // The camera moved: the second Space focuses again.
    f.view->focusSelection();
    QVERIFY(sameCamera(camera(f), focused));
    // Only a third returns, to the view before that focus.
    f.view->focusSelection();
    QVERIFY(sameCamera(camera(f), panned));
}

void TestViewFocus::spaceMoveSpace()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    TestItem* b = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    selectOnly(f, {a, b});
    const Camera before = camera(f);
    f.view->focusSelection();

    // An edit in between: the selection is focused again, not toggled.
    f.view->moveBegin(global(f, QPointF(50, 50)), nullptr);
    const Action::ContinuousUpdateData data = dragData(f, QPointF(50, 50), QPointF(50, 150));
    f.view->moveUpdate(data);
    // The drag moves the selection down by 100 and ends as one command group. The camera itself
    // stays where the first focus put it, unlike in spacePanSpace().
    f.view->moveEnd(data, nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
    QCoreApplication::processEvents();

    f.view->focusSelection();
    // The bounds are read again after the move, so the fit must follow the new positions and not
    // the rectangle focused before.
    QVERIFY(fits(f, a->worldBoundingRect().united(b->worldBoundingRect())));
    QVERIFY(!sameCamera(camera(f), before));
    // A further Space returns to the view before the first focus.
    f.view->focusSelection();
    QVERIFY(sameCamera(camera(f), before));
}

void TestViewFocus::lockedCanvasTogglesLastFocus()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    // Placed 1000 units away, so that a view fitted to one item cannot pass for a view fitted to
    // the other.
    TestItem* b = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(1000, 0));
    selectOnly(f, {a});
    const Camera before = camera(f);
    f.view->focusSelection();
    selectOnly(f, {b});
    // Locked after b is selected: b stays the newer selection, yet the calls below toggle between
    // the starting view and the fit of a.
    f.view->lock(true);

    // The hidden selection does not count: Space toggles the last focus.
    f.view->focusSelection();
    QVERIFY(sameCamera(camera(f), before));
    f.view->focusSelection();
    QVERIFY(fits(f, a->worldBoundingRect()));
}

void TestViewFocus::focusCanvasOnEmptyScene()
{
    ViewFixture f;
    const Camera before = camera(f);
    // With no items there is no rectangle to fit, and the camera must stay untouched.
    f.view->focusCanvas();
    QVERIFY(sameCamera(camera(f), before));

    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(500, 300));
    Q_UNUSED(a);
    f.view->focusCanvas();
    // The second item ends at (500 + 100, 300 + 100), so the two together span (0, 0) to (600,
    // 400).
    QVERIFY(f.view->visibleSceneRect().adjusted(-1, -1, 1, 1).contains(QRectF(0, 0, 600, 400)));
}

// Pan, Ctrl+Space, select an image, Space, Space: the second Space returns
// to the fit of the whole canvas that the focus started from.
void TestViewFocus::spaceAfterFocusCanvasReturnsToIt()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(900, 500));
    f.view->moveCameraBy(QPointF(-140, 75));
    QCoreApplication::processEvents();
    const Camera panned = camera(f);

    f.view->focusCanvas();
    QCoreApplication::processEvents();
    const Camera canvas = camera(f);
    // The two views must differ, or the final check could not tell a return to the canvas fit from
    // a return to the pan.
    QVERIFY(!sameCamera(canvas, panned));

    selectOnly(f, {a});
    f.view->focusSelection();
    QCoreApplication::processEvents();
    QVERIFY(fits(f, a->worldBoundingRect()));
    f.view->focusSelection();
    QCoreApplication::processEvents();
    QVERIFY(sameCamera(camera(f), canvas));

    // Ctrl+Space twice still returns to the view before it.
    f.view->focusCanvas();
    QCoreApplication::processEvents();
    // Panning makes a fresh starting point whatever the call above did, so the first of the next
    // two calls focuses and the second returns here.
    f.view->moveCameraBy(QPointF(30, 0));
    QCoreApplication::processEvents();
    const Camera moved = camera(f);
    f.view->focusCanvas();
    f.view->focusCanvas();
    QVERIFY(sameCamera(camera(f), moved));
}

// Paste lower down, undo, Ctrl+Space: only the items left are fitted, not
// the empty band where the paste was.
void TestViewFocus::focusCanvasAfterAnUndonePaste()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(300, 0));
    auto* pasted = new TestItem(3, QRectF(0, 0, 100, 100));
    pasted->setPos(QPointF(150, 2000));
    // The second argument makes the addition undoable, which the undo() below depends on to take
    // the item out again. The item reaches down to y = 2000 + 100.
    f.scene->addItems({pasted}, true);
    f.view->focusCanvas();
    QVERIFY(f.view->visibleSceneRect().adjusted(-1, -1, 1, 1).contains(QRectF(0, 0, 400, 2100)));

    f.commands.undo();
    f.view->focusCanvas();
    // Needs the stricter fits(): the old, far larger view also contains this rectangle, so testing
    // containment alone would pass with outdated bounds.
    QVERIFY(fits(f, QRectF(0, 0, 400, 100)));
}

void TestViewFocus::stepping_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("next");
    // The column types must match those in QFETCH. Ids are qint64 because QCOMPARE takes two
    // values of the same type.
    QTest::addColumn<qint64>("expected");

    // Images A to E have ids 1 to 5; id 9 is a plain item, no image.
    QTest::newRow("C, Right: D") << 3 << true << qint64(4);
    QTest::newRow("C, Left: B") << 3 << false << qint64(2);
    QTest::newRow("E, Right wraps to A") << 5 << true << qint64(1);
    QTest::newRow("A, Left wraps to E") << 1 << false << qint64(5);
    // Without a current image there is nothing to step from, so stepping forward begins at the
    // first image and stepping back at the last.
    QTest::newRow("non-image, Right: A") << 9 << true << qint64(1);
    QTest::newRow("non-image, Left: E") << 9 << false << qint64(5);
}

void TestViewFocus::stepping()
{
    QFETCH(int, selected);
    QFETCH(bool, next);
    QFETCH(qint64, expected);

    ViewFixture f;
    // Added in a mixed-up place order, so that order, not position, counts.
    const QList<QPointF> places = {QPointF(600, 0), QPointF(0, 400), QPointF(300, 300), QPointF(900, 900),
                                   QPointF(-500, 0)};
    QList<GraphicsImageItem*> images;
    // Ids follow the order of adding. From left to right the images would run E, B, C, A, D, and
    // Right from C would then reach A; the rows expect D.
    for (int i = 0; i < 5; ++i)
        images.append(addImage(*caches, f, i + 1, places.at(i)));
    f.addItem(9, QRectF(0, 0, 100, 100), QPointF(2000, 2000));
    selectOnly(f, {f.scene->getById(selected)});

    if (next)
        f.view->focusNextImage();
    else
        f.view->focusPreviousImage();
    QCOMPARE(f.view->getSlideshowCurrentId(), expected);
    QVERIFY(fits(f, f.scene->getById(expected)->worldBoundingRect()));
}

void TestViewFocus::steppingOneImage()
{
    ViewFixture f;
    GraphicsImageItem* image = addImage(*caches, f, 1, QPointF(300, 300));
    f.addItem(2, QRectF(0, 0, 100, 100));
    // The next image after the single one is that image again. Repeating the step must keep it
    // framed, where repeating focusSelection() would toggle back to the earlier view.
    for (int i = 0; i < 3; ++i) {
        f.view->focusNextImage();
        QCOMPARE(f.view->getSlideshowCurrentId(), qint64(1));
        QVERIFY(fits(f, image->worldBoundingRect()));
    }
}

void TestViewFocus::steppingWithoutImages()
{
    ViewFixture f;
    // A plain item far from the starting view: if stepping took it for an image, the camera would
    // visibly move.
    f.addItem(1, QRectF(0, 0, 100, 100), QPointF(3000, 3000));
    const Camera before = camera(f);
    f.view->focusNextImage();
    f.view->focusPreviousImage();
    QVERIFY(sameCamera(camera(f), before));
}

void TestViewFocus::spaceAfterStepsReturns()
{
    ViewFixture f;
    GraphicsImageItem* a = addImage(*caches, f, 1, QPointF(0, 0));
    GraphicsImageItem* b = addImage(*caches, f, 2, QPointF(400, 0));
    addImage(*caches, f, 3, QPointF(800, 0));
    selectOnly(f, {a, b});
    const Camera before = camera(f);
    f.view->focusSelection();
    f.view->focusNextImage();
    f.view->focusNextImage();
    // Two steps end on image 3, so they began at image 1, the first of the two selected, and
    // passed over image 2.
    QCOMPARE(f.view->getSlideshowCurrentId(), qint64(3));
    // The steps leave the remembered view alone, so a single call goes back past both of them and
    // the first focus.
    f.view->focusSelection();
    QVERIFY(sameCamera(camera(f), before));
}

// An image is raised when the setting is on and neither the canvas nor the image is locked. The
// first row meets these conditions and each later row breaks one of them.
void TestViewFocus::bringToFront_data()
{
    QTest::addColumn<bool>("activate");
    QTest::addColumn<bool>("canvasLocked");
    QTest::addColumn<bool>("itemLocked");
    QTest::addColumn<bool>("raised");

    QTest::newRow("on") << true << false << false << true;
    QTest::newRow("off") << false << false << false << false;
    QTest::newRow("locked canvas") << true << true << false << false;
    QTest::newRow("locked image") << true << false << true << false;
}

void TestViewFocus::bringToFront()
{
    QFETCH(bool, activate);
    QFETCH(bool, canvasLocked);
    QFETCH(bool, itemLocked);
    QFETCH(bool, raised);

    ViewFixture f;
    GraphicsImageItem* below = addImage(*caches, f, 1, QPointF(0, 0));
    // Images are 100 wide and centred on their position, so the two overlap from x = 0 to 50 and
    // their stacking order shows there.
    GraphicsImageItem* above = addImage(*caches, f, 2, QPointF(50, 0));
    below->setLocked(itemLocked);
    f.view->setActivateSelectedImages(activate);
    if (canvasLocked)
        f.view->lock(true);
    // The scene lists items from the top down, so the first entry is the topmost one. The image
    // added later starts above.
    QCOMPARE(f.scene->items(below->worldBoundingRect()).first(), above);

    f.view->focusImageById(1);
    // Checked in all rows: neither the setting nor the locks prevent the focus, they decide just
    // whether the image is raised.
    QVERIFY(fits(f, below->worldBoundingRect()));
    QCOMPARE(f.scene->items(below->worldBoundingRect()).first() == below, raised);
    QCOMPARE(f.commands.groupCount(), raised ? 1 : 0);
    if (raised) {
        // An undoable step of its own, which keeps the focus memory: a
        // second focus of the same image toggles back.
        const QList<BaseCommand*> last = f.commands.groupAt(0).commandList();
        QVERIFY(dynamic_cast<DepthChangeCommand*>(last.first()));
    }
}

void TestViewFocus::doubleClickImage()
{
    ViewFixture f;
    GraphicsImageItem* image = addImage(*caches, f, 1, QPointF(300, 300));
    addImage(*caches, f, 2, QPointF(-300, -300));
    const Camera before = camera(f);
    // QTest takes viewport pixels, not scene points. Rounding to a whole pixel does no harm at the
    // centre of the image.
    const QPoint at = f.view->mapFromSceneF(QPointF(300, 300)).toPoint();
    QTest::mouseDClick(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    QVERIFY(fits(f, image->worldBoundingRect()));
    QCOMPARE(f.view->getLastFocusedIds(), QList<qint64>{1});

    // Again on the same image: back to the view before.
    QVERIFY(f.view->focusOrEditItem(image));
    QVERIFY(sameCamera(camera(f), before));

    // With the setting off, or without navigation, nothing happens.
    f.setting(QStringLiteral("General Settings"), QStringLiteral("DoubleClickImageFocus"))->set(false);
    // The call still returns true, so the double click counts as used although the camera stays.
    // The view had just toggled back, so a working call would have focused the image again.
    QVERIFY(f.view->focusOrEditItem(image));
    QVERIFY(sameCamera(camera(f), before));
    // Switched on again first, so that disabled navigation alone accounts for the next result.
    f.setting(QStringLiteral("General Settings"), QStringLiteral("DoubleClickImageFocus"))->set(true);
    f.view->setNavigationEnabled(false);
    QVERIFY(f.view->focusOrEditItem(image));
    QVERIFY(sameCamera(camera(f), before));
}

void TestViewFocus::doubleClickMissingImage()
{
    ViewFixture f;
    // The last argument adds the image as a missing one. A double click then reports it through
    // the signal and leaves the camera alone.
    GraphicsImageItem* image = addImage(*caches, f, 1, QPointF(300, 300), true);
    QList<GraphicsImageItem*> missing;
    QObject::connect(f.view, &GraphicsView::focusedMissingImage, f.view,
                     [&missing](GraphicsImageItem* item) { missing.append(item); });
    const Camera before = camera(f);
    QVERIFY(f.view->focusOrEditItem(image));
    QCOMPARE(missing, QList<GraphicsImageItem*>{image});
    QVERIFY(sameCamera(camera(f), before));
}

// The column "used" is the return value of focusOrEditItem(). It is false for the note already
// being edited, which leaves the double click to the text editor.
void TestViewFocus::doubleClickNotes_data()
{
    QTest::addColumn<bool>("alreadyEdited");
    QTest::addColumn<bool>("canvasLocked");
    QTest::addColumn<bool>("used");
    QTest::addColumn<bool>("edited");

    QTest::newRow("a note starts editing") << false << false << true << true;
    QTest::newRow("the edited note selects a word") << true << false << false << true;
    QTest::newRow("a locked canvas focuses instead") << false << true << true << false;
}

void TestViewFocus::doubleClickNotes()
{
    QFETCH(bool, alreadyEdited);
    QFETCH(bool, canvasLocked);
    QFETCH(bool, used);
    QFETCH(bool, edited);

    ViewFixture f;
    GraphicsTextItem* note = addNote(f, 1, QStringLiteral("a few words"), QPointF(200, 200));
    if (alreadyEdited)
        f.view->setEditingText(note);
    if (canvasLocked)
        f.view->lock(true);

    QCOMPARE(f.view->focusOrEditItem(note), used);
    QCOMPARE(f.view->editingTextItem() == note, edited);
    if (canvasLocked)
        QVERIFY(fits(f, note->worldBoundingRect()));
    // In two of the rows an edit is still running; it is ended here, before the fixture is
    // destroyed.
    if (f.view->editingTextItem())
        f.view->stopEditingText();
}

void TestViewFocus::doubleClickDrawing()
{
    ViewFixture f;
    auto* drawing = new GraphicsDrawItem();
    drawing->setId(1);
    drawing->setBoundingRect(QRectF(0, 0, 100, 100));
    f.scene->addItem(drawing, false);
    QVERIFY(f.view->focusOrEditItem(drawing));
    // Drawing starts once the double click has run its course.
    QVERIFY(f.state(QStringLiteral("Editing Drawing"))->compare(false));
    // Polls while running the event loop and goes on as soon as the state turns on, so the ten
    // seconds are an upper limit and no fixed wait.
    QTRY_VERIFY_WITH_TIMEOUT(f.state(QStringLiteral("Editing Drawing"))->compare(true), 10000);

    // While drawing, double clicks do nothing.
    const Camera before = camera(f);
    // Lies away from the drawing, so a focus on it would move the camera. True is still returned,
    // which means the click is swallowed.
    TestItem* item = f.addItem(2, QRectF(0, 0, 100, 100), QPointF(800, 800));
    QVERIFY(f.view->focusOrEditItem(item));
    QVERIFY(sameCamera(camera(f), before));
    f.view->stopDrawing();
}

void TestViewFocus::focusImageByIndex()
{
    ViewFixture f;
    addImage(*caches, f, 1, QPointF(0, 0));
    GraphicsImageItem* b = addImage(*caches, f, 2, QPointF(900, 0));
    // Indexes count from 0, so index 1 is the image with id 2. A negative index is ignored, and 7
    // lies beyond the two entries, so it steps on from id 2 and wraps to id 1.
    f.view->setSlideshowImages({1, 2});
    const Camera before = camera(f);
    f.view->focusImageByIndex(-1);
    QVERIFY(sameCamera(camera(f), before));
    f.view->focusImageByIndex(1);
    QVERIFY(fits(f, b->worldBoundingRect()));
    QCOMPARE(f.slideshow->getProgress(), 1);
    // Past the end: the image after the current one, wrapping around.
    f.view->focusImageByIndex(7);
    QCOMPARE(f.view->getSlideshowCurrentId(), qint64(1));
}

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestViewFocus)
#include "tst_viewfocus.moc"
