/*
 * Checks the transform gizmo at two levels. Some tests set bounds on the gizmo directly and ask
 * update() what a view position hits; others select items, hover a handle and run the view's
 * begin, update and end calls, then compare item geometry, the running command and the number of
 * undo groups. Hovering comes before a drag begins, because the handle under the pointer decides
 * whether the drag scales, rotates or is passed to a running edit.
 */
#include "testutil_viewinput.h"

#include "app/commands/gizmocropcommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/commands/textchangecommand.h"
#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicstextitem.h"
#include "app/view/transformgizmo.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/colorutils.h"
#include "framework/widgets/widgetfader.h"

#include <QtTest>

#include <cmath>

// The transform gizmo: what a point over it hits, where it sits, and the
// drags the view runs on its handles.
class TestViewGizmo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hitTest_data();
    void hitTest();
    void emptyBoundsHide();
    void placementRounding();
    void refreshAfterHit();
    void scaleDrag_data();
    void scaleDrag();
    void rotationSwitchesVariant();
    void rotationIntoIndividualRestarts();
    void rotationTurnsGizmo();
    void noHoverWhileDrawing();
    void cursorTurn_data();
    void cursorTurn();
    void noteResizeReachesItsCommand();
    void cropDragReachesItsCommand_data();
    void cropDragReachesItsCommand();
    void settingsDefaults();
};

using namespace viewtest;

namespace {

std::unique_ptr<ImageCachesFixture> caches;

// Finds the setting in the general or the developer section and changes it in the running fixture.
// QVERIFY returns from this helper alone: an unknown name is recorded as a failure and not
// dereferenced, but the calling test carries on.
void setGizmoSetting(ViewFixture& f, const char* name, const QVariant& value, bool dev = false)
{
    Setting* setting = f.setting(dev ? QStringLiteral("Dev Settings") : QStringLiteral("General Settings"),
                                 QString::fromLatin1(name));
    QVERIFY(setting);
    setting->set(value);
}

// Hovers a scene point as the pointer would.
bool hover(ViewFixture& f, QPointF scenePoint)
{
    return f.view->updateGizmoStates(f.view->mapFromSceneF(scenePoint), Qt::NoModifier);
}

// Selects items and places the gizmo over them, as the deferred refresh of a
// selection change does.
void select(ViewFixture& f, const QList<GraphicsItem*>& items)
{
    for (GraphicsItem* item : items)
        item->setSelected(true);
    QCoreApplication::processEvents();
    // Places the gizmo right away, so that a hover directly after this call finds its handles over
    // the items.
    f.view->updateWidgets(false, nullptr);
}

} // namespace

void TestViewGizmo::initTestCase()
{
    // Registers the resource collection explicitly, before the tests that look up ":/" paths such
    // as the cursor pictures.
    Q_INIT_RESOURCE(mirabo_resources);
    caches = std::make_unique<ImageCachesFixture>();
}

void TestViewGizmo::cleanupTestCase()
{
    caches.reset();
}

void TestViewGizmo::hitTest_data()
{
    QTest::addColumn<int>("rotationMode");
    QTest::addColumn<int>("handleTypes");
    QTest::addColumn<int>("displayMode");
    QTest::addColumn<int>("lollipopSize");
    // Offset in view pixels from the top-left corner of the bounds.
    QTest::addColumn<QPointF>("offset");
    // Handles are bit flags: 1 is the top edge, 8 the left one, so 9 is the top-left corner; 16 is
    // the lollipop and 0 means no hit.
    QTest::addColumn<int>("handles");
    QTest::addColumn<bool>("rotate");

    const int both = TransformGizmo::ScaleHandles | TransformGizmo::RotationHandles;
    const int scaleOnly = TransformGizmo::ScaleHandles;
    const int rotationOnly = TransformGizmo::RotationHandles;
    // Splits a distance of 6 pixels evenly over both axes, about 4.24 each, which puts the point
    // diagonally outside the corner.
    const double diagonal = 6 / std::sqrt(2.0);
    const QPointF outside(-diagonal, -diagonal);
    // With the default handle size of 10 a corner reaches about 5 pixels, so 4.9 still scales,
    // while the point 6 pixels outside falls into the rotation zone.
    QTest::newRow("4.9 px from a corner") << 0 << both << 0 << 14 << QPointF(4.9, 0) << 9 << false;
    QTest::newRow("6 px outside, corners") << 0 << both << 0 << 14 << outside << 9 << true;
    QTest::newRow("6 px outside, lollipop") << 1 << both << 0 << 14 << outside << 0 << false;
    QTest::newRow("21 px away") << 0 << both << 0 << 14 << QPointF(-21, 0) << 0 << false;
    // A quarter of the way along the edge, not at its middle: an edge can be grabbed away from its
    // centre.
    QTest::newRow("4 px off the top edge") << 0 << both << 0 << 14 << QPointF(25, -4) << 1 << false;
    QTest::newRow("only scale: no rotation") << 0 << scaleOnly << 0 << 14 << outside << 0 << false;
    QTest::newRow("only rotation: no corner") << 0 << rotationOnly << 0 << 14 << QPointF(4.9, 0) << 0 << false;
    QTest::newRow("only rotation: no edge") << 0 << rotationOnly << 0 << 14 << QPointF(25, -4) << 0 << false;
    QTest::newRow("only rotation: zone") << 0 << rotationOnly << 0 << 14 << outside << 9 << true;
    QTest::newRow("display mode 3 still hits") << 0 << both << 3 << 14 << QPointF(4.9, 0) << 9 << false;
    // The stick hangs 40 px below the middle of the bottom edge.
    QTest::newRow("lollipop size 1, near") << 1 << both << 0 << 1 << QPointF(50 + 1.5, 100 + 40) << 16 << true;
    // Together with the row above this brackets the reach of the smallest lollipop: 1.5 pixels
    // from its centre hits and 2.5 misses. The bottom middle lies at offset (50, 100), and the
    // stick adds 40 downwards.
    QTest::newRow("lollipop size 1, far") << 1 << both << 0 << 1 << QPointF(50 + 2.5, 100 + 40) << 0 << false;
    QTest::newRow("lollipop in corner mode") << 0 << both << 0 << 14 << QPointF(50, 100 + 40) << 0 << false;
}

void TestViewGizmo::hitTest()
{
    QFETCH(int, rotationMode);
    QFETCH(int, handleTypes);
    QFETCH(int, displayMode);
    QFETCH(int, lollipopSize);
    QFETCH(QPointF, offset);
    QFETCH(int, handles);
    QFETCH(bool, rotate);

    ViewFixture f;
    setGizmoSetting(f, "TransformGizmoRotationMode", rotationMode);
    setGizmoSetting(f, "TransformGizmoDisplayMode", displayMode);
    setGizmoSetting(f, "TransformGizmoLollipopHandleSize", lollipopSize, true);
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    // A 100 x 100 box centred on (200, 200), at the view's own scale.
    f.view->resetCamera();
    QCOMPARE(f.view->transform().m11(), 1.0);
    // The rectangle is local and the transform places it, so the box covers (150, 150) to (250,
    // 250). At scale 1 the pixel offsets of the rows equal scene distances.
    gizmo->setBounds(QRectF(-50, -50, 100, 100), QTransform::fromTranslate(200, 200));
    gizmo->setEnabledHandles(TransformGizmo::HandleTypes(handleTypes));

    const QPointF topLeft = f.view->mapFromSceneF(QPointF(150, 150));
    const TransformGizmo::GizmoState state = gizmo->update(topLeft + offset);
    QCOMPARE(int(state.handles), handles);
    QCOMPARE(state.rotate, rotate);
    // The positions belong to the handle and not to the pointer: the row at offset (25, -4) points
    // at x = 175, yet the top edge reports its middle, x = 200.
    if (handles == TransformGizmo::Top) {
        QCOMPARE(state.handlePos, QPointF(200, 150));
        QCOMPARE(state.oppositePos, QPointF(200, 250));
    } else if (handles == (TransformGizmo::Top | TransformGizmo::Left)) {
        QCOMPARE(state.handlePos, QPointF(150, 150));
        QCOMPARE(state.oppositePos, QPointF(250, 250));
    }
}

void TestViewGizmo::emptyBoundsHide()
{
    ViewFixture f;
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    gizmo->setBounds(QRectF(-50, -50, 100, 100), QTransform());
    QVERIFY(gizmo->isVisible());
    // Taken while the gizmo is shown and hits, so that the same point can prove afterwards that
    // hidden handles no longer react.
    const QPointF corner = f.view->mapFromSceneF(QPointF(-50, -50));
    QCOMPARE(int(gizmo->update(corner).handles), 9);

    // No width is enough to count as empty, even with a height of 100.
    gizmo->setBounds(QRectF(-50, -50, 0, 100), QTransform());
    QVERIFY(!gizmo->isVisible());
    QCOMPARE(int(gizmo->update(corner).handles), 0);
    // Without a position, update() refreshes the previous hit. Hiding has to drop that hit too, or
    // the corner found above would come back.
    QCOMPARE(int(gizmo->update().handles), 0);

    // A later box shows it again, faded in fully.
    gizmo->setBounds(QRectF(-50, -50, 100, 100), QTransform());
    QVERIFY(gizmo->isVisible());
    QVERIFY(gizmo->fader()->isEnabled());
    QCOMPARE(gizmo->fader()->delegate()->opacity(), 1.0);
}

void TestViewGizmo::placementRounding()
{
    ViewFixture f;
    f.view->resetCamera();
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    gizmo->setBounds(QRectF(0.3, 0.6, 100.2, 50.2), QTransform());
    // Margin 2 x 10 + 40 on every side; half the rounding goes into the size.
    const QRectF r = f.view->mapFromSceneF(QRectF(0.3, 0.6, 100.2, 50.2));
    const QRectF g = r.adjusted(-60, -60, 60, 60);
    // The position is rounded first and the size then makes up for part of it. With g.x() = 10.3,
    // left is 10, and the width becomes 220.2 + 0.15, rounded to 220.
    const int left = qRound(g.x());
    const int top = qRound(g.y());
    QCOMPARE(gizmo->geometry(), QRect(left, top, qRound(g.width() + (g.x() - left) / 2),
                                      qRound(g.height() + (g.y() - top) / 2)));
    // Measured from the unrounded corner, so the drawing keeps the fraction of a pixel that the
    // integer geometry drops.
    QCOMPARE(gizmo->getDrawingOffset(), f.view->mapFromSceneF(QPointF(0, 0)) - g.topLeft());
}

void TestViewGizmo::refreshAfterHit()
{
    ViewFixture f;
    setGizmoSetting(f, "TransformGizmoRotationMode", 1);
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    gizmo->setBounds(QRectF(-50, -50, 100, 100), QTransform());

    // A corner follows the moved bounds.
    gizmo->update(f.view->mapFromSceneF(QPointF(50, 50)));
    gizmo->setBoundsTransform(QTransform::fromTranslate(10, 20));
    TransformGizmo::GizmoState state = gizmo->update();
    // update() without a position keeps the corner that was hit and works out its place anew: (50,
    // 50) and (-50, -50) both shift by (10, 20).
    QCOMPARE(state.handlePos, QPointF(60, 70));
    QCOMPARE(state.oppositePos, QPointF(-40, -30));

    // The lollipop keeps the positions it was hit with.
    gizmo->setBoundsTransform(QTransform());
    // The bottom edge has its middle at (0, 50), and the stick of 40 leads to (0, 90).
    const TransformGizmo::GizmoState hit = gizmo->update(f.view->mapFromSceneF(QPointF(0, 90)));
    QCOMPARE(int(hit.handles), int(TransformGizmo::LollipopHandle));
    gizmo->setBoundsTransform(QTransform::fromTranslate(10, 20));
    state = gizmo->update();
    QCOMPARE(state.handlePos, hit.handlePos);
    QCOMPARE(state.oppositePos, hit.oppositePos);
}

void TestViewGizmo::scaleDrag_data()
{
    QTest::addColumn<QRectF>("itemRect");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QPointF>("grab");
    QTest::addColumn<QPointF>("to");
    QTest::addColumn<QRectF>("expected");

    const QString plain = QStringLiteral("Transform Gizmo");
    const QString centred = QStringLiteral("Center Transform Gizmo");
    // The fixed corner is (100, 100). The pointer goes from 100 to 200 units away from it on both
    // axes, so the factor is 2.
    QTest::newRow("top-left about bottom-right")
        << QRectF(0, 0, 100, 100) << plain << QPointF(0, 0) << QPointF(-100, -100) << QRectF(-100, -100, 200, 200);
    // About the centre (50, 50) the distance grows from 50 to 100 per axis. Half the pointer
    // movement gives the same factor of 2, and the box grows to both sides.
    QTest::newRow("top-left about the centre")
        << QRectF(0, 0, 100, 100) << centred << QPointF(0, 0) << QPointF(-50, -50) << QRectF(-50, -50, 200, 200);
    // The fixed point is the scene origin itself and still holds.
    QTest::newRow("centred on the origin, Alt bottom edge")
        << QRectF(-50, -50, 100, 100) << centred << QPointF(0, 50) << QPointF(0, 100)
        << QRectF(-100, -100, 200, 200);
    QTest::newRow("centred on the origin, Alt left edge outwards")
        << QRectF(-50, -50, 100, 100) << centred << QPointF(-50, 0) << QPointF(-100, 0)
        << QRectF(-100, -100, 200, 200);
    // The right edge at x = 0 stays put while the width doubles. An edge scales the other
    // direction as well, so the height grows from 100 to 200 around y = 0.
    QTest::newRow("opposite edge on the origin")
        << QRectF(-100, -50, 100, 100) << plain << QPointF(-100, 0) << QPointF(-200, 0)
        << QRectF(-200, -100, 200, 200);
}

void TestViewGizmo::scaleDrag()
{
    QFETCH(QRectF, itemRect);
    QFETCH(QString, action);
    QFETCH(QPointF, grab);
    QFETCH(QPointF, to);
    QFETCH(QRectF, expected);

    ViewFixture f;
    TestItem* item = f.addItem(1, itemRect);
    select(f, {item});
    QVERIFY(hover(f, grab));
    QVERIFY(!f.view->getGizmoHoverRotates());
    // This state is on while the pointer is over a handle, and cursorTurn() checks that it goes
    // off again beside them.
    QVERIFY(f.state(QStringLiteral("Using Gizmo Conflict"))->compare(true));

    // The two begin calls differ in the fixed point: the default one holds the opposite handle,
    // the other the centre of the selection.
    if (action == QStringLiteral("Center Transform Gizmo"))
        f.view->gizmoCenterBegin(global(f, grab), nullptr);
    else
        f.view->gizmoDefaultBegin(global(f, grab), nullptr);
    QVERIFY(dynamic_cast<ScaleCommand*>(f.view->getCurrentTransformCommand()));
    f.view->transformCommandUpdate(dragData(f, grab, to));
    // A null second argument means that no other gizmo action takes over, so the command is
    // finished and becomes one undo group.
    f.view->gizmoEnd(dragData(f, grab, to), nullptr);

    QVERIFY(!f.view->getCurrentTransformCommand());
    QCOMPARE(f.commands.groupCount(), 1);
    const QRectF result = item->worldBoundingRect();
    // Pointer positions pass through several floating-point mappings, so the edges are compared
    // with a small tolerance; the message shows the actual box on failure.
    QVERIFY2(qAbs(result.left() - expected.left()) < 0.01 && qAbs(result.top() - expected.top()) < 0.01
                 && qAbs(result.width() - expected.width()) < 0.01
                 && qAbs(result.height() - expected.height()) < 0.01,
             qPrintable(QStringLiteral("got %1,%2 %3x%4")
                            .arg(result.left())
                            .arg(result.top())
                            .arg(result.width())
                            .arg(result.height())));
    // The gizmo frames the result.
    QCOMPARE(f.view->getTransformGizmo()->getBoundsTransform().mapRect(f.view->getTransformGizmo()->getBounds()),
             result);
}

void TestViewGizmo::rotationSwitchesVariant()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(-50, -50, 100, 100));
    select(f, {item});
    // Just outside the top-right corner: the rotation zone.
    const QPointF zone(54, -54);
    // The point is 4 units out on both axes, about 5.7 from the corner: past the scale handle and
    // inside the rotation zone.
    QVERIFY(hover(f, zone));
    QVERIFY(f.view->getGizmoHoverRotates());
    Action* plain = viewAction(f, "Transform Gizmo");
    Action* snapped = viewAction(f, "Snapped Transform Gizmo");
    QVERIFY(plain && snapped);

    f.view->gizmoDefaultBegin(global(f, zone), nullptr);
    auto* command = dynamic_cast<RotateCommand*>(f.view->getCurrentTransformCommand());
    QVERIFY(command);
    // A turn by about 26 degrees, then Shift is pressed.
    const QPointF turned(76.0, -26.0);
    // Around the centre (0, 0) the pointer goes from -45 degrees to about -19, which makes the
    // turn of 26.
    f.view->transformCommandUpdate(dragData(f, zone, turned));
    // Reads the angle back from the matrix. It must be clearly different from zero, or the later
    // comparison with the free angle would prove nothing.
    const double free = std::atan2(item->worldTransform().m12(), item->worldTransform().m11());
    QVERIFY(std::abs(free) > 0.05);
    f.view->gizmoEnd(dragData(f, zone, turned), snapped);
    // Ending with a successor and beginning with a predecessor hands the drag over. The command
    // must survive this, or one drag would leave several undo groups.
    f.view->gizmoSnappedBegin(global(f, turned), plain);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QVERIFY(f.view->getGizmoOptions().testFlag(GraphicsView::Snap));
    // The same drag data as before: 26 degrees is past the halfway mark of 22.5, so it snaps to 45
    // and not back to 0.
    f.view->transformCommandUpdate(dragData(f, zone, turned));
    // Snapped onto the nearest step of 45 degrees.
    QVERIFY(std::abs(std::atan2(item->worldTransform().m12(), item->worldTransform().m11()) - M_PI / 4) < 1e-9);

    // Shift released: the same command, free again.
    f.view->gizmoEnd(dragData(f, zone, turned), plain);
    f.view->gizmoDefaultBegin(global(f, turned), snapped);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QVERIFY(!f.view->getGizmoOptions().testFlag(GraphicsView::Snap));
    // The angle is worked out from the start of the drag and not from the snapped result, so the
    // free angle returns without any drift.
    f.view->transformCommandUpdate(dragData(f, zone, turned));
    QVERIFY(std::abs(std::atan2(item->worldTransform().m12(), item->worldTransform().m11()) - free) < 1e-9);
    f.view->gizmoEnd(dragData(f, zone, turned), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
    // The options last as long as the gesture; leftover snapping would leak into the next drag.
    QCOMPARE(int(f.view->getGizmoOptions()), 0);
}

void TestViewGizmo::rotationIntoIndividualRestarts()
{
    ViewFixture f;
    TestItem* a = f.addItem(1, QRectF(-50, -50, 100, 100));
    TestItem* b = f.addItem(2, QRectF(-50, -50, 100, 100), QPointF(200, 0));
    select(f, {a, b});
    // The selection spans (-50, -50) to (250, 50); outside its top-right.
    const QPointF zone(254, -54);
    QVERIFY(hover(f, zone));
    QVERIFY(f.view->getGizmoHoverRotates());
    Action* plain = viewAction(f, "Transform Gizmo");
    Action* individual = viewAction(f, "Individual Transform Gizmo");

    f.view->gizmoDefaultBegin(global(f, zone), nullptr);
    auto* command = f.view->getCurrentTransformCommand();
    // Around the shared centre (100, 0) this is a turn of about 19 degrees. It carries the centre
    // of a, 100 units away, along by roughly 34 units.
    f.view->transformCommandUpdate(dragData(f, zone, QPointF(260, 0)));
    // Recorded just before the switch, as the reference for both later checks that the centres
    // stay in place.
    const QPointF aCentre = a->worldBoundingRect().center();
    const QPointF bCentre = b->worldBoundingRect().center();
    // About the selection's centre the items moved.
    QVERIFY(QLineF(aCentre, QPointF(0, 0)).length() > 1);

    f.view->gizmoEnd(dragData(f, zone, QPointF(260, 0)), individual);
    f.view->gizmoIndividualBegin(global(f, QPointF(260, 0)), plain);
    // The restart happens inside the same command, so the turn made so far is kept and the drag
    // still ends as one undo group.
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QVERIFY(f.view->getGizmoOptions().testFlag(GraphicsView::Individual));
    // From here every item turns about its own centre, and the drag starts
    // again from where the pointer was: nothing jumps.
    QVERIFY(QLineF(a->worldBoundingRect().center(), aCentre).length() < 1e-6);
    // The drag data still names the original start point, yet from the switch on the items may
    // turn but their centres must not move.
    f.view->transformCommandUpdate(dragData(f, zone, QPointF(300, 150)));
    QVERIFY(QLineF(a->worldBoundingRect().center(), aCentre).length() < 1e-6);
    QVERIFY(QLineF(b->worldBoundingRect().center(), bCentre).length() < 1e-6);
    f.view->gizmoEnd(dragData(f, zone, QPointF(300, 150)), nullptr);
    QCOMPARE(f.commands.groupCount(), 1);
}

void TestViewGizmo::rotationTurnsGizmo()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(-50, -50, 100, 100));
    select(f, {item});
    const QPointF zone(54, -54);
    QVERIFY(hover(f, zone));
    f.view->gizmoDefaultBegin(global(f, zone), nullptr);
    // From -45 to 0 degrees around the origin, so the item turns by 45.
    f.view->transformCommandUpdate(dragData(f, zone, QPointF(76, 0)));
    // The gizmo turns with the item instead of framing its upright box.
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    QVERIFY(fuzzyEqual(gizmo->getBoundsTransform(), item->worldTransform()));
    // An upright box around the turned square would be about 141 wide. Bounds that stay at 100
    // show that the rotation sits in the transform.
    QCOMPARE(gizmo->getBounds(), QRectF(-50, -50, 100, 100));
    f.view->gizmoEnd(dragData(f, zone, QPointF(76, 0)), nullptr);
}

void TestViewGizmo::noHoverWhileDrawing()
{
    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(-50, -50, 100, 100));
    select(f, {item});
    // Confirms that this point hits a handle before drawing starts, so the failed hover below can
    // be put down to the drawing mode.
    QVERIFY(hover(f, QPointF(-50, -50)));
    f.view->toggleDraw(nullptr);
    QVERIFY(f.state(QStringLiteral("Editing Drawing"))->compare(true));
    QVERIFY(!hover(f, QPointF(-50, -50)));
    QVERIFY(!f.view->getTransformGizmo()->isVisible());
    f.view->stopDrawing();
}

void TestViewGizmo::cursorTurn_data()
{
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("steps");

    // Corners count from the top-left (0) clockwise; a plain selection
    // turns the picture k - 2 steps of 45 degrees, a mirrored one -k.
    QTest::newRow("top-left scale") << false << QPointF(-50, -50) << false << -2;
    QTest::newRow("top edge scale") << false << QPointF(0, -50) << false << -1;
    // Edges are counted along with corners, so the bottom-right corner is k = 4 and gives 4 - 2 =
    // 2 steps. Mirrored, it gives -4, and the right edge with k = 3 gives -3.
    QTest::newRow("bottom-right rotate") << false << QPointF(54, 54) << true << 2;
    QTest::newRow("mirrored bottom-right rotate") << true << QPointF(54, 54) << true << -4;
    QTest::newRow("mirrored right edge") << true << QPointF(50, 0) << false << -3;
}

void TestViewGizmo::cursorTurn()
{
    QFETCH(bool, mirrored);
    QFETCH(QPointF, point);
    QFETCH(bool, rotate);
    QFETCH(int, steps);

    ViewFixture f;
    TestItem* item = f.addItem(1, QRectF(-50, -50, 100, 100));
    if (mirrored) {
        // Mirrored left to right: the bounds' right edge lies on the left.
        item->setTransform(QTransform::fromScale(-1, 1));
        // The rows name the point in the item's own coordinates, while hovering needs the scene:
        // the item's right side at x = 54 is found at -54.
        point.setX(-point.x());
    }
    select(f, {item});
    QVERIFY(hover(f, point));
    QCOMPARE(f.view->getGizmoHoverRotates(), rotate);
    // Qt sets this attribute while a widget has a cursor of its own, so it tells a gizmo cursor
    // from an inherited one.
    QVERIFY(f.view->viewport()->testAttribute(Qt::WA_SetCursor));

    QTransform turn;
    turn.rotateRadians(steps * M_PI / 4, Qt::ZAxis);
    const QString path = rotate ? QStringLiteral(":/cursors/rotate.svg") : QStringLiteral(":/cursors/scale.svg");
    // Rendered by a shared helper with the expected turn, so the comparison covers the choice of
    // picture and angle, not how the picture is drawn.
    const QImage expected = renderCursor(f.view, path, turn).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(f.view->viewport()->cursor().pixmap().toImage(), expected);

    // Off the handles the cursor goes.
    QVERIFY(!hover(f, QPointF(0, 0)));
    QVERIFY(!f.view->viewport()->testAttribute(Qt::WA_SetCursor));
    QVERIFY(f.state(QStringLiteral("Using Gizmo Conflict"))->compare(false));
}

void TestViewGizmo::noteResizeReachesItsCommand()
{
    ViewFixture f;
    GraphicsTextItem* note = addNote(f, 1, QStringLiteral("note"));
    f.view->setEditingText(note);
    // Starting the edit already creates the running command. The resize below must feed this one
    // and not put a ScaleCommand in its place.
    auto* command = dynamic_cast<TextChangeCommand*>(f.view->getCurrentTransformCommand());
    QVERIFY(command);
    f.view->updateWidgets(false, nullptr);
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    QVERIFY(gizmo->isVisible());
    QCOMPARE(gizmo->getHandleShape(), TransformGizmo::Square);
    QCOMPARE(gizmo->getEnabledHandles(), TransformGizmo::HandleTypes(TransformGizmo::ScaleHandles));

    const QRectF before = note->worldBoundingRect();
    // The middle of the right edge, where a text note is made wider.
    const QPointF right(before.right(), before.center().y());
    QVERIFY(hover(f, right));
    QCOMPARE(int(f.view->getGizmoHoverHandles()), int(TransformGizmo::Right));
    const int groups = f.commands.groupCount();
    f.view->gizmoDefaultBegin(global(f, right), nullptr);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    f.view->transformCommandUpdate(dragData(f, right, right + QPointF(80, 0)));
    f.view->gizmoEnd(dragData(f, right, right + QPointF(80, 0)), nullptr);
    // Still the same running edit; wider by the drag, left edge in place.
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    // Ending the drag does not end the edit, so no group is added yet. stopEditingText() then adds
    // a single group for the edit, resize included.
    QCOMPARE(f.commands.groupCount(), groups);
    QVERIFY(qAbs(note->worldBoundingRect().width() - (before.width() + 80)) < 1);
    QVERIFY(qAbs(note->worldBoundingRect().left() - before.left()) < 1e-6);
    f.view->stopEditingText();
    QCOMPARE(f.commands.groupCount(), groups + 1);
}

void TestViewGizmo::cropDragReachesItsCommand_data()
{
    QTest::addColumn<bool>("commit");
    QTest::newRow("Return keeps") << true;
    QTest::newRow("Escape reverts") << false;
}

void TestViewGizmo::cropDragReachesItsCommand()
{
    QFETCH(bool, commit);
    ViewFixture f;
    GraphicsImageItem* image = addImage(*caches, f, 1, QPointF(0, 0));
    select(f, {image});
    f.view->toggleCrop();
    // As with a note, the mode brings its own command, and gizmo drags adjust it until
    // setEditingCrop() ends the mode.
    auto* command = dynamic_cast<GizmoCropCommand*>(f.view->getCurrentTransformCommand());
    QVERIFY(command);
    f.view->updateWidgets(false, nullptr);
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    QCOMPARE(gizmo->getHandleShape(), TransformGizmo::CropCorner);
    QCOMPARE(gizmo->getEnabledHandles(), TransformGizmo::HandleTypes(TransformGizmo::ScaleHandles));

    // The right bracket in by 30.
    QVERIFY(hover(f, QPointF(50, 0)));
    f.view->gizmoDefaultBegin(global(f, QPointF(50, 0)), nullptr);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    // The image spans -50 to 50, so moving the right bracket from 50 to 20 leaves a width of 70.
    f.view->transformCommandUpdate(dragData(f, QPointF(50, 0), QPointF(20, 0)));
    f.view->gizmoEnd(dragData(f, QPointF(50, 0), QPointF(20, 0)), nullptr);
    QCOMPARE(f.view->getCurrentTransformCommand(), command);
    QCOMPARE(image->getImageBounds().boundingRect().width(), 70.0);
    // The frame follows the crop region, not the whole image shown.
    QCOMPARE(gizmo->getBounds().width(), 70.0);

    // Committing keeps the width of 70 and records one undo group. Reverting restores the 100 and
    // leaves the history empty.
    f.view->setEditingCrop(nullptr, commit);
    QCOMPARE(image->getImageBounds().boundingRect().width(), commit ? 70.0 : 100.0);
    QCOMPARE(f.commands.groupCount(), commit ? 1 : 0);
}

void TestViewGizmo::settingsDefaults()
{
    ViewFixture f;
    const QString general = QStringLiteral("General Settings");
    const QString dev = QStringLiteral("Dev Settings");
    QCOMPARE(f.setting(general, QStringLiteral("TransformGizmoDisplayMode"))->get<int>(), 0);
    // Other tests build on these defaults: placementRounding() takes its margin from the handle
    // size of 10 and the lollipop length of 40.
    QCOMPARE(f.setting(general, QStringLiteral("TransformGizmoHandleSize"))->get<int>(), 10);
    QCOMPARE(f.setting(general, QStringLiteral("TransformGizmoFadeWhenInactive"))->get<bool>(), true);
    QCOMPARE(f.setting(general, QStringLiteral("TransformGizmoRotationMode"))->get<int>(), 0);
    QCOMPARE(f.setting(dev, QStringLiteral("TransformGizmoLollipopHandleSize"))->get<int>(), 14);
    QCOMPARE(f.setting(dev, QStringLiteral("TransformGizmoLollipopLength"))->get<int>(), 40);
    TransformGizmo* gizmo = f.view->getTransformGizmo();
    QCOMPARE(int(gizmo->fader()->fadeOptions()), 0x1A);
    // The change reaches the existing gizmo at once: its fader loses its options without the gizmo
    // being created again.
    f.setting(general, QStringLiteral("TransformGizmoFadeWhenInactive"))->set(false);
    QCOMPARE(int(gizmo->fader()->fadeOptions()), 0);
}

QTEST_MAIN(TestViewGizmo)
#include "tst_viewgizmo.moc"
