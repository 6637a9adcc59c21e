/*
 * Drives a shown 800 by 600 view through its public calls, the signals of its camera actions and
 * synthetic wheel events, then checks the transform, the pan position and the mapping between
 * scene and view. Tests that need a view build their own ViewFixture, so no camera state carries
 * over from one to the next. The pan position is in whole pixels with the fraction kept in a pan
 * remainder, which is why many geometry checks map a scene point before and after an operation and
 * allow a difference of about one pixel.
 */
#include "testutil_view.h"

#include "framework/actions/action.h"
#include "framework/actions/actiongroup.h"
#include "framework/core/error.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <climits>
#include <cmath>
#include <limits>

// Construction, the camera and its bounds.
class TestGraphicsView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row it added.
    void freshStates_data();
    void freshStates();
    void settings_data();
    void settings();
    void emptySceneFollowsItemCount();
    void errorCodes();
    void lateCategoriesGetBindingConditions();

    void panRemainder();
    void zoomInAndOut();
    void scaleKeepsAnchor();
    void fitInViewLeavesNoMargin_data();
    void fitInViewLeavesNoMargin();
    void ensureVisibleAlignsLargeRect();
    void clearedSceneIsCentred();
    void oneQueuedAnnouncementPerTurn();
    void resizeKeepsContentOnScreen();
    void resizeScalesToRecordedRect();
    void lockHidesSelection();
    void grayscaleToggles();
    void resetCameraNeedsNavigation();

    void invalidFactorsChangeNothing_data();
    void invalidFactorsChangeNothing();
    void invalidTransformsRefused();
    void zoomStopsAtBounds();
    void farItemLimitsZoomIn();
    void hugePanSaturates();

    void cameraActions();
    void panUpdate_data();
    void panUpdate();
    void zoomDrag_data();
    void zoomDrag();
    void dragsIgnoredWhileCleared();
};

// One row per state name, with the expected value taken from membership in trueStates. A new state
// that starts out true has to be put in both lists; in the second list alone it is expected to be
// false.
void TestGraphicsView::freshStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("value");
    const QStringList trueStates = {"Empty Scene", "Cleared Scene", "Selecting Items Conflict", "Navigating"};
    const QStringList all = {"Empty Scene",          "Cleared Scene",         "Selecting Items Conflict",
                             "Has Selection",        "Single Item Selected",  "Single Image Selected",
                             "Selection Supports Playback", "Hovering Selected Item Conflict", "Navigating",
                             "Using Gizmo Conflict", "Canvas Locked",         "Editing Text",
                             "Editing Text Conflict", "Editing Drawing",      "Editing Cropping",
                             "Touch Navigating"};
    for (const QString& name : all)
        QTest::newRow(qPrintable(name)) << name << trueStates.contains(name);
}

void TestGraphicsView::freshStates()
{
    QFETCH(QString, name);
    QFETCH(bool, value);
    ViewFixture f;
    ActionState* state = f.state(name);
    // The lookup gives null for an unknown name, so a renamed state fails here instead of crashing
    // on the next line.
    QVERIFY(state);
    QCOMPARE(state->getState(), QVariant(value));
}

// The value column holds the default a setting must have with an empty store, and type the number
// its getType() converts to.
void TestGraphicsView::settings_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    const QString general = QStringLiteral("General Settings");
    QTest::newRow("open source warning") << general << "Hide Open Source Warning" << 1 << QVariant(false);
    QTest::newRow("wheel") << general << "WheelFunctionality" << 2 << QVariant(0);
    QTest::newRow("invert") << general << "InvertWheel" << 2 << QVariant(false);
    QTest::newRow("trackpad") << general << "TrackpadGestures" << 2 << QVariant(true);
    QTest::newRow("select text") << general << "SelectTextOnEditingStart" << 2 << QVariant(true);
    QTest::newRow("double click focus") << general << "DoubleClickImageFocus" << 2 << QVariant(true);
    QTest::newRow("pinch size") << "Dev Settings" << "PinchDeadzoneSize" << 2 << QVariant(200);
    QTest::newRow("pinch delay") << "Dev Settings" << "PinchDeadzoneResetDelay" << 2 << QVariant(200);
    QTest::newRow("normalize") << general << "NormalizeSizeSource" << 2 << QVariant(0);
}

void TestGraphicsView::settings()
{
    QFETCH(QString, group);
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    ViewFixture f;
    Setting* setting = f.setting(group, name);
    QVERIFY(setting);
    QCOMPARE(int(setting->getType()), type);
    // Boolean and integer settings share this check: an expected true becomes 1 through toInt(),
    // while 200 stays 200.
    QCOMPARE(setting->get<int>(), value.toInt());
    QVERIFY(setting->isDefault());
}

// Adding an item must turn both states off at once, without a turn of the event loop. The way back
// is checked only after clear(), so the test does not pin down what removing the last item does by
// itself.
void TestGraphicsView::emptySceneFollowsItemCount()
{
    ViewFixture f;
    ActionState* empty = f.view->emptyState();
    TestItem* item = f.addItem(1, QRectF(0, 0, 10, 10));
    QCOMPARE(empty->getState(), QVariant(false));
    QCOMPARE(f.view->clearedState()->getState(), QVariant(false));
    f.scene->removeItem(item);
    // The test deletes the item itself once it is out of the scene.
    delete item;
    f.scene->clear();
    QCOMPARE(empty->getState(), QVariant(true));
    QCOMPARE(f.view->clearedState()->getState(), QVariant(true));
}

// Searches the exported JSON as plain text, for the code and for its message separately. Changing
// the wording of a message therefore means changing it here too.
void TestGraphicsView::errorCodes()
{
    const QString json = Error::errorMessagesToJson();
    const QList<QPair<QString, QString>> codes = {{"addnoteerr", "Failed adding note."},
                                                  {"opensrcerr", "Could not open some sources."},
                                                  {"openlinkerr", "Could not open link."},
                                                  {"noimgslideshowerr", "Not enough images for slideshow."}};
    for (const auto& [code, message] : codes) {
        QVERIFY2(json.contains(code), qPrintable(code));
        QVERIFY2(json.contains(message), qPrintable(message));
    }
}

// Creates an action after the view has been built and checks that the group of its category still
// received the conditions that block its keys during editing.
void TestGraphicsView::lateCategoriesGetBindingConditions()
{
    ViewFixture f;
    QWidget owner;
    Action* late = f.actions->createAction(QStringLiteral("Late Action"), TrString(QString(), QStringLiteral("Late")),
                                           &owner, ActionBinding(ActionBinding::Trigger), {}, {},
                                           TrString(QStringLiteral("Action"), QStringLiteral("Window")));
    QVERIFY(late);
    // While a note is typed in or a drawing made, the window's keys must
    // not fire.
    QSet<ActionState*> states;
    // If the action belongs to no group named Window, the set stays empty and both checks below
    // fail, so a missing group needs no check of its own.
    for (ActionGroup* group : late->getGroups()) {
        if (group->getName() == QLatin1String("Window"))
            states = group->getBindingsCondition().getStates();
    }
    QVERIFY(states.contains(f.state(QStringLiteral("Editing Text Conflict"))));
    QVERIFY(states.contains(f.state(QStringLiteral("Editing Drawing"))));
}

// Follows the fraction that whole-pixel panning leaves over. Three moves of 0.4 add up as follows:
// 0.4 rounds to 0 and is kept; 0.8 rounds to 1, leaving -0.2; then -0.2 + 0.4 = 0.2 rounds to 0
// and is kept. Without the remainder, slow drags would not move the camera at all.
void TestGraphicsView::panRemainder()
{
    {
    // The block ends this fixture before the second one is built. With both alive, the second
    // would replace the static handler instances and reset them to null while the first still
    // needed them.
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    const QPoint start = f.view->panPos();
    f.view->moveCameraBy(QPointF(0.4, 0));
    QCOMPARE(f.view->panPos(), start);
    f.view->moveCameraBy(QPointF(0.4, 0));
    // Moving the content to the right lowers the pan position, hence the minus sign.
    QCOMPARE(f.view->panPos(), start - QPoint(1, 0));
    QVERIFY(qAbs(f.view->getPanRemainder().x() + 0.2) < 1e-9);
    f.view->moveCameraBy(QPointF(0.4, 0));
    QCOMPARE(f.view->panPos(), start - QPoint(1, 0));
    QVERIFY(qAbs(f.view->getPanRemainder().x() - 0.2) < 1e-9);
    }
    // Halves round away from zero.
    ViewFixture g;
    g.addItem(1, QRectF(0, 0, 100, 100));
    const QPoint other = g.view->panPos();
    g.view->moveCameraBy(QPointF(0, -0.5));
    // The move of -0.5 becomes a whole step of -1, which raises the pan position by 1. Rounding
    // halves upwards would give 0 and leave the pan unchanged.
    QCOMPARE(g.view->panPos(), other + QPoint(0, 1));
}

// Zooming out by an amount must undo zooming in by it. The second call therefore has to divide by
// 1.24; multiplying by 0.76 would end at about 0.942 instead of 1.
void TestGraphicsView::zoomInAndOut()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.view->zoom(0.24);
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), 1.24));
    f.view->zoom(-0.24);
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), 1.0));
}

void TestGraphicsView::scaleKeepsAnchor()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 1000, 1000));
    const QPointF anchor(300, 200);
    // The anchor is given in scene coordinates and has to be set before scale(), which keeps that
    // point in place. Whole-pixel scrolling can still shift it by up to a pixel.
    f.view->setZoomAnchor(anchor);
    const QPointF before = f.view->mapFromSceneF(anchor);
    f.view->scale(2, 2);
    const QPointF after = f.view->mapFromSceneF(anchor);
    QVERIFY2(QLineF(before, after).length() <= 1.0, qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                                                                     .arg(before.x()).arg(before.y())
                                                                     .arg(after.x()).arg(after.y())));
}

// Expected areas for a viewport of 800 by 600. A rectangle of 400 by 300 fits exactly at scale 2.
// One of 800 by 300 gets scale 1 when it must fit, so 600 units of height are seen, from -150 to
// 450 around its centre at 150. When expanding, it gets scale 2, so 400 by 300 units are seen
// around (400, 150), starting at x = 200.
void TestGraphicsView::fitInViewLeavesNoMargin_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRectF>("expectedVisible");
    QTest::newRow("same aspect") << QRectF(100, 100, 400, 300) << int(Qt::KeepAspectRatio)
                                 << QRectF(100, 100, 400, 300);
    QTest::newRow("wide, keep") << QRectF(0, 0, 800, 300) << int(Qt::KeepAspectRatio) << QRectF(0, -150, 800, 600);
    QTest::newRow("wide, expand") << QRectF(0, 0, 800, 300) << int(Qt::KeepAspectRatioByExpanding)
                                  << QRectF(200, 0, 400, 300);
}

void TestGraphicsView::fitInViewLeavesNoMargin()
{
    QFETCH(QRectF, rect);
    QFETCH(int, mode);
    QFETCH(QRectF, expectedVisible);
    ViewFixture f;
    // A large item around the target leaves room to scroll, so the edge of the scene does not
    // decide where the view ends up.
    f.addItem(1, QRectF(-2000, -2000, 4000, 4000));
    f.view->fitInView(rect, Qt::AspectRatioMode(mode));
    const QRectF visible = f.view->visibleSceneRect();
    // Two view pixels expressed in scene units: 2 units at scale 1, 1 unit at scale 2.
    const double tolerance = 2.0 / f.view->transform().m11();
    QVERIFY2(qAbs(visible.left() - expectedVisible.left()) <= tolerance
                 && qAbs(visible.top() - expectedVisible.top()) <= tolerance
                 && qAbs(visible.width() - expectedVisible.width()) <= tolerance
                 && qAbs(visible.height() - expectedVisible.height()) <= tolerance,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(visible.x()).arg(visible.y()).arg(visible.width()).arg(visible.height())));
}

// The target of 1000 by 1000 is larger than the 800 by 600 units visible at scale 1, so it cannot
// fit whole. Its top left corner must then be put at the top left of the view.
void TestGraphicsView::ensureVisibleAlignsLargeRect()
{
    ViewFixture f;
    f.addItem(1, QRectF(-5000, -5000, 10000, 10000));
    f.view->ensureVisible(QRectF(2000, 1000, 1000, 1000));
    const QRectF visible = f.view->visibleSceneRect();
    QVERIFY(qAbs(visible.left() - 2000) <= 1);
    QVERIFY(qAbs(visible.top() - 1000) <= 1);
    // Already visible: nothing moves.
    const QPoint pan = f.view->panPos();
    // The visible area now runs from about (2000, 1000) to (2800, 1600) and holds this small
    // rectangle completely.
    f.view->ensureVisible(QRectF(2100, 1100, 10, 10));
    QCOMPARE(f.view->panPos(), pan);
}

// While the scene is cleared there is nothing to pan over, so a move must leave the camera
// centred.
void TestGraphicsView::clearedSceneIsCentred()
{
    ViewFixture f;
    QVERIFY(f.scene->isCleared());
    const QPoint pan = f.view->panPos();
    f.view->moveCameraBy(QPointF(50, 50));
    QCOMPARE(f.view->panPos(), pan);
    // The scene's rectangle (0, 0, 1, 1) sits in the middle of the view.
    const QPointF origin = f.view->mapFromSceneF(QPointF(0, 0));
    // Half of 800 by 600 is (400, 300). The centre of the unit rectangle lies half a unit from the
    // origin, which the tolerance of one pixel covers.
    QVERIFY2(qAbs(origin.x() - 400) <= 1 && qAbs(origin.y() - 300) <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(origin.x()).arg(origin.y())));
    // The first item is shown centred, and only the first update moves.
    f.addItem(1, QRectF(0, 0, 10, 10));
    const QPointF after = f.view->mapFromSceneF(QPointF(0, 0));
    QVERIFY2(qAbs(after.x() - 400) <= 1 && qAbs(after.y() - 300) <= 1,
             qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
    const QPoint settled = f.view->panPos();
    // A repeated update with unchanged content must not centre again, or it would throw away where
    // the user has moved to.
    f.view->updateSceneRect();
    QCOMPARE(f.view->panPos(), settled);
}

// Two signals report a changed visible area: one fires during the move, the other is held back and
// merged, so that its receivers do their work once for a burst of moves.
void TestGraphicsView::oneQueuedAnnouncementPerTurn()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    // Flushes the announcements still queued from building the fixture and adding the item;
    // otherwise they would be counted below.
    QCoreApplication::processEvents();
    QSignalSpy instant(f.view, &GraphicsView::visibleSceneRectChangedInstant);
    QSignalSpy queued(f.view, &GraphicsView::visibleSceneRectChanged);
    for (int i = 0; i < 5; ++i)
        f.view->moveCameraBy(QPointF(3, 3));
    // A lower bound, since a diagonal move changes both axes and may announce more than once.
    QVERIFY(instant.count() >= 5);
    QCOMPARE(queued.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(queued.count(), 1);
}

void TestGraphicsView::resizeKeepsContentOnScreen()
{
    ViewFixture f;
    f.container.show();
    f.addItem(1, QRectF(-500, -500, 1000, 1000));
    QCoreApplication::processEvents();
    f.view->updateResizeState();
    const QPointF before = f.view->mapFromSceneF(QPointF(0, 0));
    // Grown on the right and bottom: the content stays where it was.
    f.view->resize(1000, 700);
    QCoreApplication::processEvents();
    const QPointF after = f.view->mapFromSceneF(QPointF(0, 0));
    QVERIFY2(QLineF(before, after).length() <= 1.0,
             qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
}

// With scaling on resize, the view must show the recorded rectangle again at its new size. Both
// setters have to be called before the resize that uses them.
void TestGraphicsView::resizeScalesToRecordedRect()
{
    ViewFixture f;
    f.addItem(1, QRectF(-500, -500, 1000, 1000));
    f.view->setScaleOnResize(true);
    const QRectF recorded(-200, -100, 400, 300);
    f.view->setPreResizeSceneRect(recorded);
    f.view->resize(1000, 500);
    QCoreApplication::processEvents();
    // Fitted with kept aspect ratio: the height fills the viewport exactly
    // and the width holds all of the rectangle.
    const QRectF visible = f.view->visibleSceneRect();
    // For 400 by 300 units in 1000 by 500 pixels the possible scales are 2.5 and about 1.67, and
    // the smaller one wins. One pixel is then 0.6 units, and the view shows about 600 by 300
    // units: the height matches, while the width goes past the rectangle on both sides.
    const double pixel = 1.0 / f.view->transform().m11();
    QVERIFY2(qAbs(visible.top() - recorded.top()) <= 2 * pixel && qAbs(visible.height() - recorded.height()) <= 2 * pixel
                 && visible.left() <= recorded.left() + pixel && visible.right() >= recorded.right() - pixel,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(visible.x()).arg(visible.y()).arg(visible.width()).arg(visible.height())));
}

// Locking the view must also stop the scene from drawing the selection, and unlocking must bring
// it back.
void TestGraphicsView::lockHidesSelection()
{
    ViewFixture f;
    f.view->lock(true);
    QVERIFY(f.view->isLocked());
    QVERIFY(!f.scene->getRenderSelection());
    f.view->lock(false);
    QVERIFY(!f.view->isLocked());
    QVERIFY(f.scene->getRenderSelection());
}

// The presence of a graphics effect on the view stands for the grayscale mode: the first toggle
// installs one, the second must remove it.
void TestGraphicsView::grayscaleToggles()
{
    ViewFixture f;
    f.view->toggleGrayscale();
    QVERIFY(f.view->graphicsEffect());
    f.view->toggleGrayscale();
    QVERIFY(!f.view->graphicsEffect());
}

// With navigation disabled, both reset calls must be ignored and the scale of 2 kept. The final
// reset shows that the same call works once navigation is enabled again.
void TestGraphicsView::resetCameraNeedsNavigation()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.view->scale(2, 2);
    f.view->setNavigationEnabled(false);
    f.view->resetCamera();
    f.view->resetCameraZoom();
    QCOMPARE(f.view->transform().m11(), 2.0);
    f.view->setNavigationEnabled(true);
    f.view->resetCameraZoom();
    QCOMPARE(f.view->transform().m11(), 1.0);
}

void TestGraphicsView::invalidFactorsChangeNothing_data()
{
    QTest::addColumn<double>("factor");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -1.0;
    QTest::newRow("nan") << std::nan("");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
}

// A factor that is zero, negative or not finite must leave the transform and the pan untouched.
void TestGraphicsView::invalidFactorsChangeNothing()
{
    QFETCH(double, factor);
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    const QTransform t = f.view->transform();
    const QPoint pan = f.view->panPos();
    f.view->scale(factor, factor);
    // One good axis does not save the call: it has to be refused as a whole, not applied to x
    // alone.
    f.view->scale(2, factor);
    // Zero and -1 are valid distances for a pan, so just the values that are not finite are tried
    // here.
    if (!std::isfinite(factor))
        f.view->moveCameraBy(QPointF(factor, factor));
    QCOMPARE(f.view->transform(), t);
    QCOMPARE(f.view->panPos(), pan);
    // The remainder is added to the next move, so a NaN stored in it would spoil the pans that
    // follow.
    QVERIFY(std::isfinite(f.view->getPanRemainder().x()));
}

// A zero scale has no inverse, so view points could no longer be mapped back to the scene; NaN and
// infinity would spread through later calculations. Such transforms must be refused, whether they
// replace the current one or, with the flag set, are combined with it.
void TestGraphicsView::invalidTransformsRefused()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    const QTransform t = f.view->transform();
    f.view->setTransform(QTransform::fromScale(0, 0), false);
    f.view->setTransform(QTransform::fromScale(std::nan(""), 1), false);
    f.view->setTransform(QTransform::fromScale(std::numeric_limits<double>::infinity(), 1), true);
    QCOMPARE(f.view->transform(), t);
    // Taken after the refused transforms, so it guards the two calls below, which get rectangles
    // that are not finite.
    const QPoint pan = f.view->panPos();
    f.view->fitInView(QRectF(0, 0, std::nan(""), 10), Qt::KeepAspectRatio);
    f.view->ensureVisible(QRectF(std::numeric_limits<double>::infinity(), 0, 10, 10));
    QCOMPARE(f.view->transform(), t);
    QCOMPARE(f.view->panPos(), pan);
}

namespace {
// Sends one wheel event straight to the viewport; sendEvent returns after it has been handled. An
// angle of 120 is one notch of an ordinary wheel, and in these tests a positive count zooms in.
void wheel(GraphicsView* view, QPointF pos, int notches)
{
    QWheelEvent event(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

// Turns the wheel notch by notch; every notch, the clamped one at a bound
// included, keeps the scene point under the pointer within a pixel on
// each axis (the sub-pixel rest waits in the pan remainder).
bool wheelKeepsAnchor(GraphicsView* view, QPointF pointer, int notches, int direction)
{
    for (int i = 0; i < notches; ++i) {
        // Read anew for each notch, so the allowed pixel applies to a single step and small errors
        // do not add up over hundreds of them.
        const QPointF anchor = view->mapToSceneF(pointer);
        wheel(view, pointer, direction);
        const QPointF now = view->mapFromSceneF(anchor);
        // Written as a negated condition on purpose of its result for NaN: comparisons with NaN
        // are false, so a broken mapping counts as a failure.
        if (!(qAbs(now.x() - pointer.x()) <= 1.0 && qAbs(now.y() - pointer.y()) <= 1.0)) {
            qWarning() << "notch" << i << "scale" << view->transform().m11() << "anchor at" << now;
            return false;
        }
    }
    return true;
}

// Maps a view point to the scene and back and accepts a deviation of one pixel. A NaN in y fails
// as well, because the length is then NaN and the comparison false.
bool mappingTwoWay(GraphicsView* view, QPointF viewPoint)
{
    const QPointF back = view->mapFromSceneF(view->mapToSceneF(viewPoint));
    return std::isfinite(back.x()) && QLineF(back, viewPoint).length() <= 1.0;
}

// After any zoom the camera is still usable: zoom resets to 1, and a pan of
// ten pixels moves the content by ten.
void checkCameraUsable(GraphicsView* view)
{
    view->resetCameraZoom();
    QVERIFY(qFuzzyCompare(view->transform().m11(), 1.0));
    const QPointF point = view->mapFromSceneF(QPointF(10, 10));
    view->moveCameraBy(QPointF(10, 0));
    // Ten is a whole number of pixels, so no rounding is involved and the tolerance can be tiny.
    QVERIFY(qAbs(view->mapFromSceneF(QPointF(10, 10)).x() - point.x() - 10) < 1e-6);
}
} // namespace

// Zooms to the upper bound, then down to the lower one. The way down gets twice the notches, since
// it covers the range from the maximum to 1 and then from 1 to the minimum.
void TestGraphicsView::zoomStopsAtBounds()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    // Over the item: the canvas reaches only a screen beyond the content, so
    // a deep zoom about empty canvas far off would run into the scroll range.
    const QPointF pointer(437, 352);
    QVERIFY(wheelKeepsAnchor(f.view, pointer, 200, 1));
    QCOMPARE(f.view->transform().m11(), GraphicsView::MaximumScale);
    QVERIFY(mappingTwoWay(f.view, pointer));
    QVERIFY(wheelKeepsAnchor(f.view, pointer, 400, -1));
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), GraphicsView::MinimumScale));
    QVERIFY(mappingTwoWay(f.view, pointer));
    checkCameraUsable(f.view);
}

// Scroll positions are integers, so distant content limits the scale before MaximumScale does.
// With content reaching past 1,000,000 units and INT_MAX at 2,147,483,647, the scale has to stay
// below about 2147.
void TestGraphicsView::farItemLimitsZoomIn()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.addItem(2, QRectF(0, 0, 100, 100), QPointF(1e6, 1e6));
    const QPointF pointer = f.view->mapFromSceneF(QPointF(50, 50));
    QVERIFY(wheelKeepsAnchor(f.view, pointer, 200, 1));
    const double s = f.view->transform().m11();
    // The lower limit of 100 catches a bound that stops the zoom much too early.
    QVERIFY2(s < GraphicsView::MaximumScale && s > 100, qPrintable(QString::number(s)));
    QVERIFY(mappingTwoWay(f.view, pointer));
    // The whole scene in view pixels must fit into an int, or the scroll bars could not represent
    // its edges.
    const QRectF range = f.view->transform().mapRect(f.view->sceneRect());
    QVERIFY(range.left() > double(INT_MIN) && range.right() < double(INT_MAX));
    QVERIFY(range.top() > double(INT_MIN) && range.bottom() < double(INT_MAX));
    checkCameraUsable(f.view);
}

// Converting a double outside the range of int is undefined in C++, so a huge move has to be
// clamped first. The pan runs against the move: +x ends at the horizontal minimum, -y at the
// vertical maximum.
void TestGraphicsView::hugePanSaturates()
{
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    f.view->moveCameraBy(QPointF(1e300, -1e300));
    QVERIFY(std::isfinite(f.view->getPanRemainder().x()));
    QCOMPARE(f.view->panPos().x(), f.view->horizontalScrollBar()->minimum());
    QCOMPARE(f.view->panPos().y(), f.view->verticalScrollBar()->maximum());
    // A finite position far beyond what can be scrolled to; the view must still map points both
    // ways afterwards.
    f.view->ensureVisible(QRectF(1e15, 1e15, 10, 10));
    QVERIFY(mappingTwoWay(f.view, QPointF(10, 10)));
}

void TestGraphicsView::cameraActions()
{
    ViewFixture f;
    Action* pan = f.view->getPanAction();
    Action* zoom = f.view->getZoomAction();
    QVERIFY(pan && zoom);
    QCOMPARE(pan->getName(), QStringLiteral("Pan"));
    QCOMPARE(zoom->getName(), QStringLiteral("Zoom"));
    // The source text is compared, so that the result does not depend on the language in use.
    QCOMPARE(pan->getCategory().sourceText(), QStringLiteral("Controls"));
    QCOMPARE(zoom->getCategory().sourceText(), QStringLiteral("Controls"));
    // Both are drags, not one-shot keys.
    QCOMPARE(pan->getBinding(0).type, ActionBinding::Continuous);
    QCOMPARE(pan->getBinding(0).buttons, Qt::MouseButtons(Qt::LeftButton));
    QCOMPARE(zoom->getBinding(0).type, ActionBinding::Continuous);
    QCOMPARE(zoom->getBinding(0).sequence, QKeySequence(Qt::Key_Z));
}

namespace {
// Describes a drag that went from press to current position in a single step, which is why the
// previous position equals the first. The arguments are view coordinates; the data carry global
// ones.
Action::ContinuousUpdateData dragData(GraphicsView* view, QPointF from, QPointF to)
{
    Action::ContinuousUpdateData data;
    data.beginPos = view->mapToGlobal(from);
    data.previousPos = view->mapToGlobal(from);
    data.currentPos = view->mapToGlobal(to);
    return data;
}
} // namespace

// The content must follow the pointer pixel for pixel, in the direction of the drag. In the row
// with NaN in x, the valid 5 in y must be dropped as well.
void TestGraphicsView::panUpdate_data()
{
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPointF>("moved");
    QTest::newRow("right") << QPointF(10, 0) << QPointF(10, 0);
    QTest::newRow("up left") << QPointF(-3, -7) << QPointF(-3, -7);
    QTest::newRow("still") << QPointF(0, 0) << QPointF(0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("not finite") << QPointF(nan, 5) << QPointF(0, 0);
    QTest::newRow("infinite") << QPointF(std::numeric_limits<double>::infinity(), 0) << QPointF(0, 0);
}

void TestGraphicsView::panUpdate()
{
    QFETCH(QPointF, delta);
    QFETCH(QPointF, moved);
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 1000, 1000));
    const QPointF from(400, 300);
    const QPointF before = f.view->mapFromSceneF(QPointF(10, 10));
    // Through the action, as a drag with the binding does it.
    emit f.view->getPanAction()->continuousUpdate(dragData(f.view, from, from + delta));
    const QPointF after = f.view->mapFromSceneF(QPointF(10, 10));
    QVERIFY2(QLineF(after - before, moved).length() < 1e-6,
             qPrintable(QStringLiteral("%1,%2").arg(after.x() - before.x()).arg(after.y() - before.y())));
    // A rejected drag must not leave its NaN or infinity behind in the remainder.
    QVERIFY(std::isfinite(f.view->getPanRemainder().x()) && std::isfinite(f.view->getPanRemainder().y()));
    QVERIFY(f.view->isInteractive());
}

// The scale follows the horizontal distance, with 100 pixels adding 1 to the factor: 24 pixels
// give 1.24 and 50 give 1.5. To the left the factor is inverted, so -24 gives 1 / 1.24, about
// 0.806. The rows with 1e9 pixels go far past the bounds and must end exactly on them.
void TestGraphicsView::zoomDrag_data()
{
    QTest::addColumn<QPointF>("drag");
    QTest::addColumn<double>("scale");
    QTest::newRow("right zooms in") << QPointF(24, 0) << 1.24;
    QTest::newRow("left zooms out") << QPointF(-24, 0) << 1.0 / 1.24;
    QTest::newRow("vertical ignored") << QPointF(0, 80) << 1.0;
    QTest::newRow("diagonal uses x") << QPointF(50, -30) << 1.5;
    QTest::newRow("not finite") << QPointF(std::numeric_limits<double>::quiet_NaN(), 0) << 1.0;
    QTest::newRow("clamped in") << QPointF(1e9, 0) << double(GraphicsView::MaximumScale);
    QTest::newRow("clamped out") << QPointF(-1e9, 0) << double(GraphicsView::MinimumScale);
}

void TestGraphicsView::zoomDrag()
{
    QFETCH(QPointF, drag);
    QFETCH(double, scale);
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    // Presses at a fraction of a pixel, so that an anchor rounded to whole pixels on its way
    // through global coordinates would be noticed.
    const QPointF press = f.view->mapFromSceneF(QPointF(50, 50)) + QPointF(0.3, -0.2);
    const QPointF anchor = f.view->mapToSceneF(press);
    Action* zoom = f.view->getZoomAction();
    // The beginning of the drag stores the scene point under the press as zoom anchor, so it has
    // to be sent before the update that scales around it.
    emit zoom->continuousBegin(f.view->mapToGlobal(press), nullptr);
    QVERIFY(QLineF(f.view->getZoomAnchor(), anchor).length() < 1e-6);
    emit zoom->continuousUpdate(dragData(f.view, press, press + drag));
    QVERIFY2(qFuzzyCompare(f.view->transform().m11(), scale), qPrintable(QString::number(f.view->transform().m11())));
    // The scene point under the press stays there, at a bound too.
    const QPointF now = f.view->mapFromSceneF(anchor);
    QVERIFY2(qAbs(now.x() - press.x()) <= 1.0 && qAbs(now.y() - press.y()) <= 1.0,
             qPrintable(QStringLiteral("%1,%2").arg(now.x()).arg(now.y())));
    QVERIFY(mappingTwoWay(f.view, press));
}

// Sends complete drags to a view without items. The zoom gets its begin signal too, so that its
// update is not ignored merely for lack of one.
void TestGraphicsView::dragsIgnoredWhileCleared()
{
    ViewFixture f;
    QVERIFY(f.scene->isCleared());
    const QPoint pan = f.view->panPos();
    emit f.view->getPanAction()->continuousUpdate(dragData(f.view, QPointF(100, 100), QPointF(150, 120)));
    emit f.view->getZoomAction()->continuousBegin(f.view->mapToGlobal(QPointF(100, 100)), nullptr);
    emit f.view->getZoomAction()->continuousUpdate(dragData(f.view, QPointF(100, 100), QPointF(150, 100)));
    QCOMPARE(f.view->panPos(), pan);
    // A default QTransform is the identity, the camera of a view that has not been zoomed.
    QCOMPARE(f.view->transform(), QTransform());
}

// Supplies a main function with the application object that widgets need.
QTEST_MAIN(TestGraphicsView)
#include "tst_graphicsview.moc"
