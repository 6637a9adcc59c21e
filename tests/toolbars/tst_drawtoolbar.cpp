/*
 * Drives drawing mode in two ways: by calling the toolbar's begin, update and end functions with
 * single samples, and by sending platform mouse and key events through the action system.
 * DrawFixture sets up the view, enters drawing mode and offers helpers for both ways. The tests
 * then read the drawing items in the scene, their strokes and the number of undo groups. A stroke
 * begins with drawBegin(), grows through drawUpdate() and becomes an undo step by drawEnd(), so a
 * test that starts one by hand also ends it.
 */
#include "tests/view/testutil_viewinput.h"

#include "app/scene/graphicsdrawitem.h"
#include "app/startup/toast.h"
#include "app/toolbars/drawtoolbar.h"
#include "framework/actions/conflictingbindingsactionstate.h"

#include <QWindow>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <cmath>

// Drawing mode: the stroke pipeline from pointer samples to an undoable
// stroke, straight lines on Shift, the pen width at any zoom, the eraser and
// the pen and eraser tools.
class TestDrawToolbar : public QObject
{
    Q_OBJECT

private slots:
    void dotWithoutMovement_data();
    void dotWithoutMovement();
    void thirdSmoothedSampleStartsPath();
    void duplicateSampleChangesNothing();
    void straightLine_data();
    void straightLine();
    void shiftHandOversKeepOneStroke();
    void widthInScreenPixels_data();
    void widthInScreenPixels();
    void newDrawingPlace_data();
    void newDrawingPlace();
    void firstStrokeAndDrawingOneStep();
    void storeFailureDrawsNothing();
    void toolStates();
    void eraserTakesOneStrokePerDrawing();
    void erasingLastStrokeDeletesDrawing();
    void startingChoices_data();
    void startingChoices();
};

namespace {

using viewtest::global;

// Drawing mode entered, with the canvas at zoom 1 around the scene origin.
struct DrawFixture
{
    // Declared before the toolbar pointer because the constructor fetches the toolbar through this
    // view.
    ViewFixture f;
    DrawToolbar* bar = nullptr;

    DrawFixture()
    {
        f.view->toggleDraw(nullptr);
        bar = f.view->getDrawToolbar();
        // A scene with content: the camera's centring on the first items
        // after a clear is the canvas's business, not drawing's.
        f.addItem(99, QRectF(-2000, -2000, 10, 10));
        // Keys reach the action system through the focused canvas.
        f.container.activateWindow();
        f.view->setFocus();
        // Lets the activation and the focus change arrive before a test sends its first key.
        QCoreApplication::processEvents();
    }

    // The pipeline takes global screen positions. The mapping uses the view's transform at the
    // time of the call, so points must be converted after a zoom change, not before.
    QPointF at(QPointF scenePoint) { return global(f, scenePoint); }

    // Begin, previous and current position are the same point. That suits the drawing functions
    // tested here; the eraser needs a movement, so its test fills in the two ends itself.
    Action::ContinuousUpdateData data(QPointF scenePoint)
    {
        Action::ContinuousUpdateData d;
        d.beginPos = d.previousPos = d.currentPos = at(scenePoint);
        return d;
    }

    // A freehand drag through the scene points, fed straight to the pipeline.
    void stroke(const QList<QPointF>& scenePoints)
    {
        // The first point is the press and the last the release, with the points between as
        // updates. Two points therefore give a press and a release with no update, and an empty
        // list is not allowed.
        bar->drawBegin(at(scenePoints.first()), nullptr);
        for (qsizetype i = 1; i + 1 < scenePoints.size(); ++i)
            bar->drawUpdate(data(scenePoints.at(i)));
        bar->drawEnd(data(scenePoints.last()), nullptr);
    }

    // Filters by type, which leaves out the filler item 99 and the plain test items. Tests that
    // take the first entry rely on there being one drawing.
    QList<GraphicsDrawItem*> drawings() const
    {
        QList<GraphicsDrawItem*> list;
        for (GraphicsItem* item : f.scene->items()) {
            if (auto* drawing = qobject_cast<GraphicsDrawItem*>(item))
                list.append(drawing);
        }
        return list;
    }

    // Delivered the way the platform does, so that the action system sees
    // buttons and modifiers as a user's would be.
    void mouse(QEvent::Type type, QPointF scenePoint, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers)
    {
        // Time has to move forward from event to event. A full second before a press or release
        // keeps two clicks from being taken for a double click.
        stamp += type == QEvent::MouseMove ? 5 : 1000;
        QWidget* top = f.view->window();
        QWindow* window = top->windowHandle();
        // Platform events go to the top-level window, so the viewport position is mapped up to it.
        // toPoint() rounds to whole pixels, which is why the tests use whole scene points at zoom
        // 1.
        const QPoint inWindow = f.view->viewport()->mapTo(top, f.view->mapFromSceneF(scenePoint).toPoint());
        // The held buttons are those after the event, so a release passes Qt::NoButton. The button
        // that changed is the left one for a press or release and none for a move.
        QWindowSystemInterface::handleMouseEvent(window, stamp, QPointF(inWindow),
                                                 QPointF(window->mapToGlobal(inWindow)), held,
                                                 type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, type,
                                                 modifiers);
        // The second pass delivers events that were posted while the first was being handled.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Modifier keys with their X11 codes, which the action system keys on.
    void key(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        stamp += 1000;
        // A key other than Shift is sent with the codes of Control, so just these two may be
        // passed in.
        const bool shift = key == Qt::Key_Shift;
        QWindowSystemInterface::handleExtendedKeyEvent(f.view->window()->windowHandle(), stamp, type, key, modifiers,
                                                       shift ? 50 : 37, shift ? 0xffe1 : 0xffe3, 0, QString());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Several objects can register an action under the same name. The one whose parent is this
    // toolbar or this view is wanted, and the result is null if there is none.
    Action* action(const char* name) const
    {
        for (QAction* a : f.actions->getActions(QString::fromLatin1(name))) {
            if (a->parent() == bar || a->parent() == f.view)
                return qobject_cast<Action*>(a);
        }
        return nullptr;
    }

    bool erasing() const { return f.state(QStringLiteral("Erasing"))->getState().toBool(); }
    // The pen and the eraser have different hot spots, so this tells which cursor is set without
    // comparing pictures.
    QPoint cursorHotspot() const { return f.view->viewport()->cursor().hotSpot(); }

    ulong stamp = 1000;
};

// The path must not be empty, since the index would be -1. For a curve the last element is its end
// point, with the control points before it.
QPointF lastPoint(const QPainterPath& path)
{
    return QPointF(path.elementAt(path.elementCount() - 1));
}

} // namespace

void TestDrawToolbar::dotWithoutMovement_data()
{
    QTest::addColumn<QPointF>("release");
    QTest::newRow("click") << QPointF(100, 100);
    // The release adds a second sample only: still no path.
    QTest::newRow("press and release apart") << QPointF(130, 90);
}

// A stroke without a path is a dot: it is marked as started and its place is kept in its point.
// The release position does not move that point, as the second row shows with a release 30 px
// away.
void TestDrawToolbar::dotWithoutMovement()
{
    QFETCH(QPointF, release);
    DrawFixture d;
    // Set when the toolbar already exists. The stroke still has to use these values, so later
    // changes of the settings reach new strokes.
    d.f.setting(QStringLiteral("Drawing"), QStringLiteral("LastPenWidth"))->set(10);
    d.f.setting(QStringLiteral("Drawing"), QStringLiteral("LastPenStyle"))->set(2);
    d.stroke({QPointF(100, 100), release});

    QCOMPARE(d.drawings().size(), 1);
    GraphicsDrawItem* drawing = d.drawings().first();
    QCOMPARE(drawing->getStrokes().size(), 1);
    const GraphicsDrawItem::Stroke stroke = drawing->getStrokes().first();
    QVERIFY(stroke.started);
    QVERIFY(stroke.path.isEmpty());
    // The stroke's point is in the drawing's own coordinates, so it is mapped to the scene before
    // comparing.
    QCOMPARE(drawing->mapToScene(stroke.point), QPointF(100, 100));
    // No colour is chosen in this test, so this is the one a stroke starts out with.
    QCOMPARE(stroke.color, QColor(46, 132, 170, 200));
    QCOMPARE(stroke.width, 10.0);
    QCOMPARE(stroke.style, 2);
    // The bounding rectangle has to cover a dot although the path is empty, or the view would have
    // no reason to paint there.
    QVERIFY(drawing->boundingRect().contains(stroke.point));
}

// Follows one stroke sample by sample. The first two samples leave the path empty, and the third
// starts it at the press point.
void TestDrawToolbar::thirdSmoothedSampleStartsPath()
{
    DrawFixture d;
    d.bar->drawBegin(d.at(QPointF(0, 0)), nullptr);
    // The drawing can be reached while the stroke is still under way, so the test can look at it
    // between two samples.
    GraphicsDrawItem* drawing = d.bar->getItemPtr();
    QVERIFY(drawing);
    d.bar->drawUpdate(d.data(QPointF(20, 0)));
    QVERIFY(drawing->getCurrentStroke().path.isEmpty());
    d.bar->drawUpdate(d.data(QPointF(40, 10)));
    const QPainterPath path = drawing->getCurrentStroke().path;
    QVERIFY(!path.isEmpty());
    QCOMPARE(QPointF(path.elementAt(0)), QPointF(0, 0));
    // The third smoothed sample: 0.2 of each new sample on the one before.
    const QPointF second(4, 0);
    // The second smoothed sample is 0.2 * 20 = 4 across. The third is 0.2 * (40, 10) + 0.8 * (4,
    // 0) = (11.2, 2), well behind the pointer at (40, 10).
    const QPointF third = 0.2 * QPointF(40, 10) + 0.8 * second;
    QVERIFY(std::hypot(lastPoint(path).x() - third.x(), lastPoint(path).y() - third.y()) < 1e-9);
    // Closes the stroke so that none is left open when the fixture goes. The path checked above is
    // a copy and is not affected.
    d.bar->drawEnd(d.data(QPointF(40, 10)), nullptr);
}

void TestDrawToolbar::duplicateSampleChangesNothing()
{
    DrawFixture d;
    const QList<QPointF> raw = {{0, 0}, {30, 5}, {50, 40}, {80, 20}, {90, 60}};
    d.bar->drawBegin(d.at(raw.first()), nullptr);
    // Repeats the toolbar's smoothing beside it, starting from the raw press point: (30, 5) gives
    // (6, 1), and (50, 40) then gives (14.8, 8.8). The loop ends with the value the toolbar holds
    // too.
    QPointF smoothed = raw.first();
    for (qsizetype i = 1; i < raw.size(); ++i) {
        d.bar->drawUpdate(d.data(raw.at(i)));
        smoothed = 0.2 * raw.at(i) + 0.8 * smoothed;
    }
    GraphicsDrawItem* drawing = d.bar->getItemPtr();
    const QPainterPath before = drawing->getCurrentStroke().path;
    const QRectF bounds = drawing->boundingRect();

    // A sample on the previous smoothed one, then the first sample of a run
    // repeated at once.
    d.bar->drawUpdate(d.data(smoothed));
    // A raw sample equal to the smoothed one changes nothing in the formula: 0.2 * s + 0.8 * s is
    // s again. Such a step has no length and must add neither a path element nor a change of the
    // bounds.
    QCOMPARE(drawing->getCurrentStroke().path, before);
    QCOMPARE(drawing->boundingRect(), bounds);
    d.bar->drawEnd(d.data(smoothed), nullptr);
    QCOMPARE(drawing->getStrokes().size(), 1);
    // Ending on the same sample must not append anything either, so the stored stroke is the path
    // from before.
    QCOMPARE(drawing->getStrokes().first().path, before);

    // A second stroke in the same drawing, so the pointer from above still serves. Its repeated
    // sample must leave it a dot.
    d.bar->drawBegin(d.at(QPointF(300, 300)), nullptr);
    const QRectF dotBounds = drawing->boundingRect();
    d.bar->drawUpdate(d.data(QPointF(300, 300)));
    QCOMPARE(drawing->boundingRect(), dotBounds);
    QVERIFY(drawing->getCurrentStroke().path.isEmpty());
    d.bar->drawEnd(d.data(QPointF(300, 300)), nullptr);
}

void TestDrawToolbar::straightLine_data()
{
    QTest::addColumn<QPointF>("move");
    QTest::addColumn<QPointF>("expectedEnd");
    QTest::addColumn<QPointF>("further");
    QTest::addColumn<QPointF>("expectedFurther");
    // The point (-1, -1) stands for "nothing drawn". Offsets of 5 + 4 = 9 and 4 + 6 = 10 px leave
    // the line undecided, while 6 + 6 = 12 px in the last row is enough to settle it.
    QTest::newRow("under 10 px draws nothing") << QPointF(5, 4) << QPointF(-1, -1) << QPointF(4, -6) << QPointF(-1, -1);
    // Once settled, the direction holds. The first move goes mostly sideways, so the later (40,
    // 35) still gives a line to (40, 0) although it is far off the axis.
    QTest::newRow("horizontal") << QPointF(12, 3) << QPointF(12, 0) << QPointF(40, 35) << QPointF(40, 0);
    QTest::newRow("vertical") << QPointF(-3, 12) << QPointF(0, 12) << QPointF(50, 30) << QPointF(0, 30);
    QTest::newRow("equal distances lock vertical") << QPointF(6, 6) << QPointF(0, 6) << QPointF(60, 20)
                                                   << QPointF(0, 20);
}

// Sends real events with Shift held from before the press, so the stroke is a straight line from
// its start. Two moves follow: the first may settle the direction, and the second has to keep it.
void TestDrawToolbar::straightLine()
{
    QFETCH(QPointF, move);
    QFETCH(QPointF, expectedEnd);
    QFETCH(QPointF, further);
    QFETCH(QPointF, expectedFurther);
    DrawFixture d;
    const QPointF press(200, 200);
    d.mouse(QEvent::MouseMove, press, Qt::NoButton, Qt::NoModifier);
    d.key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    d.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(d.f.actions->getActiveContinuousAction(), d.action("Draw straight update"));
    // The press alone has no direction yet.
    QCOMPARE(d.bar->getLineMode(), DrawToolbar::LineUndecided);
    GraphicsDrawItem* drawing = d.bar->getItemPtr();
    QVERIFY(drawing);

    // Offsets from where the line starts, in screen pixels at zoom 1.
    auto drawnOffset = [&] {
        // Gives two special answers beside the offset: (-1, -1) for an empty path and (-2, -2) for
        // a path that does not start at the stroke's point. No data row expects the second, so it
        // makes the comparison fail.
        const QPainterPath path = drawing->getCurrentStroke().path;
        if (path.isEmpty())
            return QPointF(-1, -1);
        if (QPointF(path.elementAt(0)) != drawing->getCurrentStroke().point)
            return QPointF(-2, -2);
        return lastPoint(path) - QPointF(path.elementAt(0));
    };
    d.mouse(QEvent::MouseMove, press + move, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(drawnOffset(), expectedEnd);
    d.mouse(QEvent::MouseMove, press + further, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(drawnOffset(), expectedFurther);
    // The expected mode follows from the expected end. The marker for nothing drawn is tested
    // first, then an end at height 0 means horizontal, and what remains is vertical.
    QCOMPARE(d.bar->getLineMode(), expectedEnd == QPointF(-1, -1) ? DrawToolbar::LineUndecided
                                   : expectedEnd.y() == 0        ? DrawToolbar::LineHorizontal
                                                                 : DrawToolbar::LineVertical);
    // The button goes up before Shift does, so the stroke ends as a straight line and is not
    // handed over to freehand drawing first.
    d.mouse(QEvent::MouseButtonRelease, press + further, Qt::NoButton, Qt::ShiftModifier);
    d.key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    // Holds for the first row too: the line that drew nothing is still kept as one stroke.
    QCOMPARE(drawing->getStrokes().size(), 1);
    QCOMPARE(d.bar->getLineMode(), DrawToolbar::Free);
}

// Changes between freehand and straight twice in the middle of a drag. Both actions have to work
// on the same stroke, so that in the end there is one stroke and one undo step.
void TestDrawToolbar::shiftHandOversKeepOneStroke()
{
    DrawFixture d;
    const QPointF press(100, 100);
    d.mouse(QEvent::MouseMove, press, Qt::NoButton, Qt::NoModifier);
    d.mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::NoModifier);
    // The freehand part ends with the pointer at (48, 30) from the press. The next move starts its
    // offsets from there.
    for (int i = 1; i <= 6; ++i)
        d.mouse(QEvent::MouseMove, press + QPointF(i * 8, i * 5), Qt::LeftButton, Qt::NoModifier);
    GraphicsDrawItem* drawing = d.bar->getItemPtr();
    QVERIFY(drawing);

    d.key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    // The change of action may come later than the key event, so the test waits for it before
    // moving on.
    QTRY_COMPARE_WITH_TIMEOUT(d.f.actions->getActiveContinuousAction(), d.action("Draw straight update"), 10000);
    // 40 px across and 3 down from the last freehand position, which settles the line as
    // horizontal.
    d.mouse(QEvent::MouseMove, press + QPointF(48 + 40, 30 + 3), Qt::LeftButton, Qt::ShiftModifier);
    // A horizontal segment from where the freehand part got to.
    const QPainterPath withLine = drawing->getCurrentStroke().path;
    // The straight segment takes up the last three elements of the path, as a curve with two
    // control points and an end does. The fourth from the end is therefore where the freehand part
    // stopped.
    const QPointF freehandEnd(withLine.elementAt(withLine.elementCount() - 4));
    QCOMPARE(lastPoint(withLine).y(), freehandEnd.y());
    // A lower limit and not an exact length, because smoothing leaves the freehand end behind the
    // pointer.
    QVERIFY(lastPoint(withLine).x() > freehandEnd.x() + 30);

    d.key(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QTRY_COMPARE_WITH_TIMEOUT(d.f.actions->getActiveContinuousAction(), d.action("Draw update"), 10000);
    for (int i = 1; i <= 5; ++i)
        d.mouse(QEvent::MouseMove, press + QPointF(88 + i * 6, 33 + i * 9), Qt::LeftButton, Qt::NoModifier);
    const QPainterPath path = drawing->getCurrentStroke().path;
    // Freehand drawing goes on from the line's end: the path grows, and the elements it already
    // had stay as they were.
    QVERIFY(path.elementCount() > withLine.elementCount());
    for (int i = 0; i < withLine.elementCount(); ++i)
        QCOMPARE(QPointF(path.elementAt(i)), QPointF(withLine.elementAt(i)));

    d.mouse(QEvent::MouseButtonRelease, press + QPointF(118, 78), Qt::NoButton, Qt::NoModifier);
    QCOMPARE(drawing->getStrokes().size(), 1);
    // Pressing and releasing Shift leaves no steps of its own. One undo takes back the stroke
    // together with the drawing made for it.
    QCOMPARE(d.f.commands.groupCount(), 1);
    d.f.commands.undo();
    QVERIFY(d.drawings().isEmpty());
}

// The stored width is the pen width divided by the zoom and by the drawing's scale. With pen width
// 10, zoom 4 and a parent scale of 0.5 that is 10 / (4 * 0.5) = 5.
void TestDrawToolbar::widthInScreenPixels_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("parentScale");
    QTest::addColumn<double>("penWidth");
    QTest::newRow("zoom 0.25") << 0.25 << 1.0 << 5.0;
    QTest::newRow("zoom 1") << 1.0 << 1.0 << 5.0;
    QTest::newRow("zoom 4") << 4.0 << 1.0 << 1.0;
    QTest::newRow("scaled parent") << 1.0 << 3.0 << 10.0;
    QTest::newRow("scaled parent at zoom 4") << 4.0 << 0.5 << 10.0;
    QTest::newRow("width 0") << 1.0 << 1.0 << 0.0;
}

// Checks a stroke's width on the screen, not its stored number. The drawing exists before the zoom
// and the scale change, so the second stroke has to work with the transforms of that moment.
void TestDrawToolbar::widthInScreenPixels()
{
    QFETCH(double, zoom);
    QFETCH(double, parentScale);
    QFETCH(double, penWidth);
    DrawFixture d;
    TestItem* parent = d.f.addItem(1, QRectF(0, 0, 400, 400));
    // The selected item becomes the parent of the new drawing, which is how the parent's scale
    // gets into the calculation.
    parent->setSelected(true);
    // The drawing is made at zoom 1; then the zoom and its parent's scale
    // change and a second stroke goes into it.
    d.stroke({QPointF(10, 10), QPointF(20, 20)});
    GraphicsDrawItem* drawing = d.drawings().value(0);
    QVERIFY(drawing);
    QCOMPARE(drawing->parentItem(), parent);
    parent->setScale(parentScale);
    // Replaces the view's transform; with true it would be multiplied onto the present one.
    d.f.view->setTransform(QTransform::fromScale(zoom, zoom), false);
    d.f.setting(QStringLiteral("Drawing"), QStringLiteral("LastPenWidth"))->set(penWidth);
    d.stroke({QPointF(30, 30), QPointF(35, 38), QPointF(40, 30), QPointF(45, 50)});

    QCOMPARE(drawing->getStrokes().size(), 2);
    const double width = drawing->getStrokes().at(1).width;
    if (penWidth == 0) {
        // Width 0 is stored as a tiny positive number. Qt treats a pen of width 0 as cosmetic, one
        // pixel wide at any zoom, and this value stays clear of that case.
        QCOMPARE(width, 0.00001);
        return;
    }
    const QTransform world = drawing->sceneTransform();
    // The length of the first matrix row is the scale along x, and it stays right under rotation,
    // where m11 alone would not.
    const double onScreen = width * std::hypot(world.m11(), world.m12()) * zoom;
    QVERIFY2(std::abs(onScreen - penWidth) < 1e-9, qPrintable(QString::number(onScreen)));
}

void TestDrawToolbar::newDrawingPlace_data()
{
    QTest::addColumn<bool>("selectImage");
    QTest::newRow("nothing selected: top level") << false;
    QTest::newRow("image selected: under it") << true;
}

// The new drawing's origin lies at the first sample whether or not it has a parent. With an image
// selected it becomes that image's child, but its place in the scene is the same.
void TestDrawToolbar::newDrawingPlace()
{
    QFETCH(bool, selectImage);
    DrawFixture d;
    TestItem* image = d.f.addItem(1, QRectF(0, 0, 100, 100), QPointF(150, 150));
    image->setSelected(selectImage);
    d.stroke({QPointF(160, 170), QPointF(180, 190), QPointF(200, 170), QPointF(220, 200)});
    GraphicsDrawItem* drawing = d.drawings().value(0);
    QVERIFY(drawing);
    // The cast gives both branches of the choice one type, matching parentItem().
    QCOMPARE(drawing->parentItem(), selectImage ? static_cast<QGraphicsItem*>(image) : nullptr);
    QCOMPARE(drawing->mapToScene(QPointF(0, 0)), QPointF(160, 170));
    if (selectImage) {
        // It moves with the image.
        image->moveBy(50, 0);
        QCOMPARE(drawing->mapToScene(QPointF(0, 0)), QPointF(210, 170));
    }
}

// The first stroke and the drawing that holds it form one undo step, and later strokes are steps
// of their own. The test then walks back and forth through these steps.
void TestDrawToolbar::firstStrokeAndDrawingOneStep()
{
    DrawFixture d;
    d.stroke({QPointF(0, 0), QPointF(10, 10), QPointF(30, 5), QPointF(40, 30)});
    QCOMPARE(d.f.commands.groupCount(), 1);
    GraphicsDrawItem* drawing = d.drawings().value(0);
    QVERIFY(drawing);
    // Noted while the drawing is in the scene, because the undo below is checked by looking this
    // id up.
    const qint64 id = drawing->getId();

    // A second drag far away goes into the same drawing, as its own step.
    d.stroke({QPointF(500, 400), QPointF(520, 410), QPointF(530, 440), QPointF(560, 430)});
    QCOMPARE(d.drawings().size(), 1);
    QCOMPARE(drawing->getStrokes().size(), 2);
    QCOMPARE(d.f.commands.groupCount(), 2);

    d.f.commands.undo();
    QCOMPARE(drawing->getStrokes().size(), 1);
    d.f.commands.undo();
    QVERIFY(!d.f.scene->getById(id));
    d.f.commands.redo();
    // Redo has to bring back the same object, not a copy, so that steps and pointers that refer to
    // it stay valid.
    QCOMPARE(d.f.scene->getById(id), drawing);
    QCOMPARE(drawing->getStrokes().size(), 1);

    // With its drawing gone, the next stroke makes a new one.
    d.f.commands.undo();
    d.stroke({QPointF(0, 0), QPointF(10, 10)});
    QCOMPARE(d.drawings().size(), 1);
    // The toolbar must not go on with the drawing that undo removed from the scene, or the stroke
    // would land in an item nobody sees.
    QVERIFY(d.drawings().first() != drawing);
}

// When the store refuses the new drawing, the scene and the undo stack stay as they were and the
// user gets a message. One failure must not block the next stroke.
void TestDrawToolbar::storeFailureDrawsNothing()
{
    DrawFixture d;
    d.f.store.storeItemFails = true;
    d.stroke({QPointF(0, 0), QPointF(10, 10), QPointF(30, 5), QPointF(40, 30)});
    QVERIFY(d.drawings().isEmpty());
    QCOMPARE(d.f.commands.groupCount(), 0);
    // The message may show up after the stroke has ended, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!d.f.container.findChildren<Toast*>().isEmpty(), 10000);
    const Error error = d.f.container.findChildren<Toast*>().first()->getError();
    QVERIFY2(error.errorString().contains(QStringLiteral("Failed adding drawing.")), qPrintable(error.errorString()));
    // The message carries the store's own reason as well as the toolbar's sentence.
    QVERIFY(error.errorString().contains(QStringLiteral("failed on purpose")));

    // The store works again: the next stroke draws.
    d.f.store.storeItemFails = false;
    d.stroke({QPointF(0, 0), QPointF(10, 10)});
    QCOMPARE(d.drawings().size(), 1);
}

// One long run through the tool states. The parts build on each other, since each starts with the
// tool and the keys the one before left behind.
void TestDrawToolbar::toolStates()
{
    DrawFixture d;
    Action* pen = d.action("Select pen");
    Action* eraser = d.action("Select eraser");
    const QPoint drawHotspot(6, 26);
    QVERIFY(!d.erasing());
    QVERIFY(pen->isChecked());
    QCOMPARE(d.cursorHotspot(), drawHotspot);

    // Pen chosen: the control modifier erases while held.
    d.mouse(QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::NoModifier);
    d.key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(d.erasing(), 10000);
    QVERIFY(eraser->isChecked() && !pen->isChecked());
    QCOMPARE(d.cursorHotspot(), QPoint(8, 22));
    // The button with it erases; releasing the button keeps the eraser.
    d.mouse(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::ControlModifier);
    // The action that starts with Control held has to be the eraser's, not the one for drawing.
    QTRY_COMPARE_WITH_TIMEOUT(d.f.actions->getActiveContinuousAction(), d.action("Erase update"), 10000);
    d.mouse(QEvent::MouseButtonRelease, QPointF(50, 50), Qt::NoButton, Qt::ControlModifier);
    QVERIFY(d.erasing());
    d.key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!d.erasing(), 10000);
    QVERIFY(pen->isChecked() && !eraser->isChecked());
    QCOMPARE(d.cursorHotspot(), QPoint(5, 26));

    // Eraser chosen: releasing the modifier or the button changes nothing.
    eraser->trigger();
    // From here on the eraser is chosen and no longer borrowed through the modifier. erasing() is
    // true in both cases, and isPenChosen() tells them apart.
    QVERIFY(d.erasing());
    QVERIFY(!d.bar->isPenChosen());
    d.key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    d.key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    d.mouse(QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::NoModifier);
    d.mouse(QEvent::MouseButtonRelease, QPointF(50, 50), Qt::NoButton, Qt::NoModifier);
    QVERIFY(d.erasing());
    QVERIFY(eraser->isChecked());

    // Showing again starts with the pen, and the modifier is a temporary
    // eraser once more.
    d.f.view->toggleDraw(nullptr);
    // Leaving drawing mode takes the tool's picture off the cursor.
    QVERIFY(d.f.view->viewport()->cursor().shape() != Qt::BitmapCursor);
    d.f.view->toggleDraw(nullptr);
    QVERIFY(!d.erasing());
    QVERIFY(pen->isChecked() && !eraser->isChecked());
    QVERIFY(d.bar->isPenChosen());
    d.key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(d.erasing(), 10000);
    d.key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!d.erasing(), 10000);

    // Outside drawing mode the toolbar's actions are off.
    d.f.view->toggleDraw(nullptr);
    // A disabled action cannot answer a press or key, so the canvas outside drawing mode does not
    // draw.
    QVERIFY(!pen->isEnabled());
    QVERIFY(!d.action("Draw update")->isEnabled());
}

// One movement across several strokes takes one stroke from each drawing it meets, and all of that
// is a single undo step.
void TestDrawToolbar::eraserTakesOneStrokePerDrawing()
{
    DrawFixture d;
    // Two vertical strokes in one drawing and one in another, all crossed
    // by one horizontal pointer movement. (Smoothing keeps each stroke
    // between y 0 and about 50.)
    d.stroke({QPointF(100, 0), QPointF(100, 50), QPointF(100, 100), QPointF(100, 150)});
    d.stroke({QPointF(140, 0), QPointF(140, 50), QPointF(140, 100), QPointF(140, 150)});
    GraphicsDrawItem* first = d.bar->getItemPtr();
    // Leaving and entering drawing mode makes the next stroke start a new drawing.
    d.f.view->toggleDraw(nullptr);
    d.f.view->toggleDraw(nullptr);
    d.stroke({QPointF(180, 0), QPointF(180, 50), QPointF(180, 100), QPointF(180, 150)});
    d.stroke({QPointF(300, 0), QPointF(300, 50), QPointF(300, 100), QPointF(300, 150)});
    GraphicsDrawItem* second = d.bar->getItemPtr();
    QVERIFY(first != second);
    const int steps = d.f.commands.groupCount();

    Action::ContinuousUpdateData data;
    // The eraser works along the line from the previous to the current position. At y 20 from x 80
    // to 200 it crosses the strokes at 100, 140 and 180, but not the one at 300.
    data.previousPos = d.at(QPointF(80, 20));
    data.currentPos = d.at(QPointF(200, 20));
    d.bar->eraseUpdate(data);
    QCOMPARE(d.f.commands.groupCount(), steps + 1);
    QCOMPARE(first->getStrokes().size(), 1);
    // The drawing's origin is its first press at x 100, so the remaining stroke at x 40 is the one
    // drawn at 140, and the one at 100 is gone.
    QCOMPARE(first->getStrokes().first().point.x(), 40.0);
    QCOMPARE(second->getStrokes().size(), 1);

    // A movement over nothing is no step.
    data.previousPos = d.at(QPointF(400, 20));
    data.currentPos = d.at(QPointF(420, 20));
    d.bar->eraseUpdate(data);
    QCOMPARE(d.f.commands.groupCount(), steps + 1);

    d.f.commands.undo();
    QCOMPARE(first->getStrokes().size(), 2);
    QCOMPARE(second->getStrokes().size(), 2);
}

// A drawing without strokes must not stay in the scene. Taking its last stroke removes the item,
// and one undo brings back the same item with the stroke in it.
void TestDrawToolbar::erasingLastStrokeDeletesDrawing()
{
    DrawFixture d;
    d.stroke({QPointF(100, 0), QPointF(100, 50), QPointF(100, 100), QPointF(100, 150)});
    GraphicsDrawItem* drawing = d.bar->getItemPtr();
    const int steps = d.f.commands.groupCount();
    // A press on the stroke alone erases. (Smoothing keeps the stroke
    // between y 0 and about 50.)
    d.bar->eraseBegin(d.at(QPointF(100, 20)));
    QVERIFY(d.drawings().isEmpty());
    // Removing the stroke and its drawing counts as one step, so the user does not pass through an
    // empty drawing when undoing.
    QCOMPARE(d.f.commands.groupCount(), steps + 1);
    d.f.commands.undo();
    QCOMPARE(d.drawings(), QList<GraphicsDrawItem*>{drawing});
    QCOMPARE(drawing->getStrokes().size(), 1);
}

void TestDrawToolbar::startingChoices_data()
{
    // The width is a QVariant because a stored setting can be a whole number, a fraction or a
    // text, and the toolbar has to understand all three.
    QTest::addColumn<QVariant>("width");
    QTest::addColumn<QString>("checkedWidth");
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("checkedStyle");
    QTest::newRow("7.5: large") << QVariant(7.5) << "Pen width large" << 0 << "Pen style solid";
    QTest::newRow("5: medium") << QVariant(5) << "Pen width medium" << 1 << "Pen style dotted";
    QTest::newRow("0.5: small") << QVariant(QStringLiteral("0.5")) << "Pen width small" << 2 << "Pen style arrow";
    // No button stands for style 9, so none of the three may be checked, and the number itself has
    // to be kept for new strokes.
    QTest::newRow("style 9: none checked") << QVariant(1) << "Pen width small" << 9 << "";
}

// The toolbar has to take its first state from the settings. They are written before it is
// constructed, which is why this test makes a toolbar of its own and does without DrawFixture.
void TestDrawToolbar::startingChoices()
{
    QFETCH(QVariant, width);
    QFETCH(QString, checkedWidth);
    QFETCH(int, style);
    QFETCH(QString, checkedStyle);
    ViewFixture f;
    // As an imported settings file leaves them before the toolbar is made.
    f.setting(QStringLiteral("Drawing"), QStringLiteral("LastPenWidth"))->set(width);
    f.setting(QStringLiteral("Drawing"), QStringLiteral("LastPenStyle"))->set(style);
    auto* bar = new DrawToolbar(&f.container, *f.view, *f.scene, f.view->drawState(), f.commands, f.store,
                                *f.toasts, f.layout);
    for (const char* name : {"Pen width large", "Pen width medium", "Pen width small", "Pen style solid",
                             "Pen style dotted", "Pen style arrow"}) {
        // Asks for the actions of this toolbar alone, so that actions of the same name with
        // another parent do not count.
        const QList<QAction*> list = f.actions->getActionsForParent(QString::fromLatin1(name), bar);
        QCOMPARE(list.size(), 1);
        // Goes through all six buttons, so a wrong one that is checked fails as well as a right
        // one that is not.
        const bool expected = checkedWidth == QLatin1String(name) || checkedStyle == QLatin1String(name);
        QVERIFY2(list.first()->isChecked() == expected, name);
    }

    // New strokes take the style even when no button shows it.
    f.view->drawState()->setState(true);
    // The drawing state is set and the toolbar shown by hand, because toggleDraw() is not used in
    // this test.
    bar->show(nullptr);
    bar->drawBegin(global(f, QPointF(10, 10)), nullptr);
    // Begin, previous and current position are all the press point, so the stroke is a dot. That
    // is enough to read its style.
    bar->drawEnd(Action::ContinuousUpdateData{global(f, QPointF(10, 10)), global(f, QPointF(10, 10)),
                                              global(f, QPointF(10, 10))},
                 nullptr);
    QVERIFY(bar->getItemPtr());
    QCOMPARE(bar->getItemPtr()->getStrokes().first().style, style);
}

QTEST_MAIN(TestDrawToolbar)
#include "tst_drawtoolbar.moc"
