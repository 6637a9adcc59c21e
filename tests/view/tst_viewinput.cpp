/*
 * Drives a GraphicsView with synthetic input and checks what it reports back. Each test builds its
 * own ViewFixture, so settings, locks and selection do not carry over between tests or rows.
 * Mouse, wheel and drop events are sent synchronously to the viewport, or in one test to its
 * parent, while pinches and picking call the view directly. Results are read at once as item ids,
 * action states, signal counts, the zoom factor, or the shift of a scene point in view
 * coordinates; only the re-arming of the pinch dead zone has to be waited for.
 */
#include "testutil_view.h"

#include "app/scene/graphicsgroupitem.h"

#include <QMimeData>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

// Picking, hover, the wheel, pinches, drops and double clicks.
class TestViewInput : public QObject
{
    Q_OBJECT

private slots:
    void picking_data();
    void picking();
    void lockedGroupHidesWhatLiesBelow_data();
    void lockedGroupHidesWhatLiesBelow();
    void hoverFollowsSelection();
    void wheel_data();
    void wheel();
    void phasedWheelOverParentPans();
    void pinchDeadZone();
    void pinchPansWithFingers();
    void otherDeviceEndsTouchNavigation();
    void drops_data();
    void drops();
    void doubleClickOnEmptyScene();
    void doubleClickEntersGroup();
};

namespace {
// A closed group (id 10) at (0, 0) with children 11 at (0, 0) and 12 at
// (200, 0), and a free item 20 at (0, 300); every item is 100 x 100.
struct GroupScene
{
    GraphicsGroupItem* group = nullptr;
    TestItem* first = nullptr;
    TestItem* second = nullptr;
    TestItem* free = nullptr;

    // The children are parented and placed before the group computes its bounds, and they enter
    // the scene through the group, so only the two top-level items are added. Tests that need
    // something beneath the group must add it before constructing this.
    explicit GroupScene(ViewFixture& f)
    {
        group = new GraphicsGroupItem();
        group->setId(10);
        first = new TestItem(11);
        first->setParentItem(group);
        second = new TestItem(12);
        second->setParentItem(group);
        second->setPos(QPointF(200, 0));
        // Runs after the second child has moved to x = 200, so that the group also covers the gap
        // from x = 100 to 200 that several tests probe.
        group->updateBounds();
        free = new TestItem(20);
        free->setPos(QPointF(0, 300));
        f.scene->addItems({group, free}, false);
        f.scene->updateSceneRect();
    }
};

// Rounds to a whole pixel, since picking and the mouse helper take a QPoint. Map again after any
// zoom or scroll, because the result holds for the current view transform only.
QPoint viewPoint(ViewFixture& f, QPointF scenePoint)
{
    return f.view->mapFromSceneF(scenePoint).toPoint();
}

void sendMouse(ViewFixture& f, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A move carries no held buttons, which makes it a hover and not a drag; other types report
    // their button as held. No device is named, so Qt uses the primary pointing device, which
    // otherDeviceEndsTouchNavigation() needs to tell the mouse from its touchpad.
    QMouseEvent event(type, QPointF(pos), f.view->viewport()->mapToGlobal(QPointF(pos)), button,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button), modifiers);
    QCoreApplication::sendEvent(f.view->viewport(), &event);
}
} // namespace

void TestViewInput::picking_data()
{
    QTest::addColumn<int>("lockMode");
    QTest::addColumn<bool>("canvasLocked");
    QTest::addColumn<qint64>("selectedId");
    QTest::addColumn<qint64>("lockedId");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<qint64>("expected");
    const qint64 none = GraphicsItem::InvalidId;
    // Lock mode 1 is the closed group and 0 the open one; picking() casts the number to the enum.
    QTest::newRow("free item") << 1 << false << none << none << QPointF(50, 350) << qint64(20);
    QTest::newRow("closed group picks the group") << 1 << false << none << none << QPointF(50, 50) << qint64(10);
    QTest::newRow("open group picks the child") << 0 << false << none << none << QPointF(50, 50) << qint64(11);
    // Item 12 is selected but the point is over 11: one selected child is enough to make its
    // siblings pickable in a closed group.
    QTest::newRow("closed group with a selected child") << 1 << false << qint64(12) << none << QPointF(50, 50)
                                                        << qint64(11);
    // Same point and lock mode as the closed group row above, yet locking the canvas bypasses the
    // group and yields child 11.
    QTest::newRow("locked canvas picks the raw item") << 1 << true << none << none << QPointF(50, 50) << qint64(11);
    QTest::newRow("gap inside the group") << 1 << false << none << none << QPointF(150, 50) << qint64(10);
    QTest::newRow("locked item is not pickable") << 1 << false << none << qint64(20) << QPointF(50, 350) << none;
    QTest::newRow("empty canvas") << 1 << false << none << none << QPointF(50, 250) << none;
}

void TestViewInput::picking()
{
    QFETCH(int, lockMode);
    QFETCH(bool, canvasLocked);
    QFETCH(qint64, selectedId);
    QFETCH(qint64, lockedId);
    QFETCH(QPointF, at);
    QFETCH(qint64, expected);
    ViewFixture f;
    GroupScene g(f);
    g.group->setLockMode(GraphicsGroupItem::LockMode(lockMode));
    if (selectedId != GraphicsItem::InvalidId)
        f.scene->getById(selectedId)->setSelected(true);
    if (lockedId != GraphicsItem::InvalidId)
        f.scene->getById(lockedId)->setLocked(true);
    f.view->lock(canvasLocked);
    // A miss returns null, which the comparison below turns into InvalidId so that it matches the
    // rows expecting none.
    GraphicsItem* picked = f.view->getPickableItemAt(viewPoint(f, at), nullptr);
    QCOMPARE(picked ? picked->getId() : GraphicsItem::InvalidId, expected);
}

void TestViewInput::lockedGroupHidesWhatLiesBelow_data()
{
    QTest::addColumn<qint64>("lockedId");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<qint64>("expected");
    const qint64 none = GraphicsItem::InvalidId;
    // QColor() is an invalid colour, meaning no colour was chosen, and differs from the valid but
    // fully transparent QColor(0, 0, 0, 0) below. Only the transparent one lets a pick pass
    // through a locked group.
    QTest::newRow("open group: the group") << none << QColor() << qint64(10);
    // A drag there would pull out the item that the group's background hides.
    QTest::newRow("locked group: nothing") << qint64(10) << QColor() << none;
    QTest::newRow("locked group, coloured: nothing") << qint64(10) << QColor(200, 30, 30) << none;
    QTest::newRow("locked group, clear background: the item seen through it")
        << qint64(10) << QColor(0, 0, 0, 0) << qint64(30);
    // Child 11 ends at x = 100 and the probe is at x = 150, so its lock has no bearing on the gap
    // and the group still answers.
    QTest::newRow("locked child: the group") << qint64(11) << QColor() << qint64(10);
}

// An item (30) lies under the group's background in the gap between its
// two children.
void TestViewInput::lockedGroupHidesWhatLiesBelow()
{
    QFETCH(qint64, lockedId);
    QFETCH(QColor, background);
    QFETCH(qint64, expected);
    ViewFixture f;
    auto* hidden = new TestItem(30);
    hidden->setPos(QPointF(110, 10));
    // Half size makes the item cover (110, 10) to (160, 60), which fits in the gap between the
    // children and contains the probe at (150, 50).
    hidden->setScale(0.5);
    // Added before the group so that it is stacked below it; siblings with equal z values are
    // stacked in insertion order.
    f.scene->addItems({hidden}, false);
    GroupScene g(f);
    // Confirms the setup before the real check: items() lists the topmost item first, so the
    // hidden item has to come last, with just the group above it. Otherwise a pick that returns
    // nothing would prove little.
    const QList<GraphicsItem*> under = f.view->items(viewPoint(f, QPointF(150, 50)));
    QCOMPARE(under.size(), 2);
    QCOMPARE(under.last(), hidden);
    g.group->setBackgroundColor(background);
    if (lockedId != GraphicsItem::InvalidId)
        f.scene->getById(lockedId)->setLocked(true);
    GraphicsItem* picked = f.view->getPickableItemAt(viewPoint(f, QPointF(150, 50)), nullptr);
    QCOMPARE(picked ? picked->getId() : GraphicsItem::InvalidId, expected);
}

void TestViewInput::hoverFollowsSelection()
{
    ViewFixture f;
    GroupScene g(f);
    ActionState* hovering = f.state(QStringLiteral("Hovering Selected Item Conflict"));
    g.free->setSelected(true);
    sendMouse(f, QEvent::MouseMove, viewPoint(f, QPointF(50, 350)), Qt::NoButton);
    QCOMPARE(f.view->getHoveredItemId(), qint64(20));
    QCOMPARE(f.view->getHoveredSelectedItemId(), qint64(20));
    QCOMPARE(hovering->getState(), QVariant(true));
    // The group under this point is hovered but not selected, so the plain hover id moves to 10
    // while the selected hover id and the action state are cleared.
    sendMouse(f, QEvent::MouseMove, viewPoint(f, QPointF(50, 50)), Qt::NoButton);
    QCOMPARE(f.view->getHoveredItemId(), qint64(10));
    QCOMPARE(f.view->getHoveredSelectedItemId(), GraphicsItem::InvalidId);
    QCOMPARE(hovering->getState(), QVariant(false));
    // Returns to the selected item so that the lock has a hover to clear; no further mouse move is
    // sent after locking.
    sendMouse(f, QEvent::MouseMove, viewPoint(f, QPointF(50, 350)), Qt::NoButton);
    f.view->lock(true);
    QCOMPARE(hovering->getState(), QVariant(false));
    QCOMPARE(f.view->getHoveredItemId(), GraphicsItem::InvalidId);
}

void TestViewInput::wheel_data()
{
    QTest::addColumn<bool>("touchpad");
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<bool>("gestures");
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("navigating");
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<QPoint>("pixels");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("contentMove");
    const QPoint notch(0, 120);
    const QPoint none;
    // One notch of 120 zooms by 1.24, and the inverted row expects the reciprocal, about 0.806, so
    // a notch each way cancels out.
    QTest::newRow("mouse zooms") << false << 0 << false << true << false << true << notch << none << 1.24 << QPointF();
    QTest::newRow("mouse zooms out inverted")
        << false << 0 << true << true << false << true << notch << none << 1 / 1.24 << QPointF();
    QTest::newRow("mouse pans") << false << 1 << false << true << false << true << notch << none << 1.0
                                << QPointF(0, 120);
    QTest::newRow("mouse pans inverted") << false << 1 << true << true << false << true << notch << none << 1.0
                                         << QPointF(0, -120);
    QTest::newRow("mouse pan mode, Control zooms")
        << false << 1 << false << true << true << true << notch << none << 1.24 << QPointF();
    QTest::newRow("no wheel action, even with Control")
        << false << 2 << false << true << true << true << notch << none << 1.0 << QPointF();
    QTest::newRow("navigation off") << false << 0 << false << true << false << false << notch << none << 1.0
                                    << QPointF();
    // The angle and pixel deltas differ on purpose: the content has to move by the pixels (7, 20),
    // not by the angle (0, 40).
    QTest::newRow("trackpad pans by pixels") << true << 0 << false << true << false << true << QPoint(0, 40)
                                             << QPoint(7, 20) << 1.0 << QPointF(7, 20);
    QTest::newRow("trackpad pans inverted") << true << 0 << true << true << false << true << QPoint(0, 40)
                                            << QPoint(7, 20) << 1.0 << QPointF(-7, -20);
    // Although pixel deltas are present, a Control zoom takes its step from the angle, so 120
    // gives the same 1.24 as a mouse notch.
    QTest::newRow("trackpad Control zooms") << true << 1 << false << true << true << true << notch << QPoint(0, 20)
                                            << 1.24 << QPointF();
    // With gestures off the pixel delta of 20 is ignored and the wheel function decides, here 0
    // for zoom.
    QTest::newRow("trackpad without gestures is a wheel")
        << true << 0 << false << false << false << true << notch << QPoint(0, 20) << 1.24 << QPointF();
    QTest::newRow("trackpad without gestures, no wheel action")
        << true << 2 << false << false << false << true << notch << QPoint(0, 20) << 1.0 << QPointF();
}

void TestViewInput::wheel()
{
    QFETCH(bool, touchpad);
    QFETCH(int, function);
    QFETCH(bool, invert);
    QFETCH(bool, gestures);
    QFETCH(bool, control);
    QFETCH(bool, navigating);
    QFETCH(QPoint, angle);
    QFETCH(QPoint, pixels);
    QFETCH(double, scale);
    QFETCH(QPointF, contentMove);
    ViewFixture f;
    // A large item gives the scroll bars room in all directions; without it a pan could be clamped
    // and the measured move would fall short.
    f.addItem(1, QRectF(-1000, -1000, 2000, 2000));
    // The view already exists at this point, so these rows also require it to follow changes to
    // the wheel settings while running.
    f.setting(QStringLiteral("General Settings"), QStringLiteral("WheelFunctionality"))->set(function);
    f.setting(QStringLiteral("General Settings"), QStringLiteral("InvertWheel"))->set(invert);
    f.setting(QStringLiteral("General Settings"), QStringLiteral("TrackpadGestures"))->set(gestures);
    f.view->setNavigationEnabled(navigating);
    QPointingDevice pad(QStringLiteral("test touchpad"), 4711, QInputDevice::DeviceType::TouchPad,
                        QPointingDevice::PointerType::Finger,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
    const QPointF pos(300, 200);
    // Remembers the scene point under the pointer before the event; after a zoom it has to map
    // back to nearly the same place.
    const QPointF marker = f.view->mapToSceneF(pos);
    const QPointF other(10, 10);
    const QPointF otherBefore = f.view->mapFromSceneF(other);
    QWheelEvent event(pos, f.view->viewport()->mapToGlobal(pos), pixels, angle, Qt::NoButton,
                      control ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase, false,
                      Qt::MouseEventNotSynthesized,
                      touchpad ? &pad : QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(f.view->viewport(), &event);
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), scale));
    // The exact comparison is fine because 1.0 comes straight from the table. Such rows expect no
    // zoom, so the shift of a fixed scene point is purely the pan, and (0, 0) means the wheel did
    // nothing.
    if (scale == 1.0) {
        QCOMPARE(f.view->mapFromSceneF(other) - otherBefore, contentMove);
    } else {
        // Zoom keeps the point under the pointer.
        const QPointF now = f.view->mapFromSceneF(marker);
        // One pixel of slack is allowed because scroll bars hold whole numbers, so the anchor
        // cannot always be restored exactly.
        QVERIFY(qAbs(now.x() - pos.x()) <= 1 && qAbs(now.y() - pos.y()) <= 1);
    }
}

void TestViewInput::phasedWheelOverParentPans()
{
    ViewFixture f;
    f.addItem(1, QRectF(-1000, -1000, 2000, 2000));
    QPointingDevice pad(QStringLiteral("test touchpad"), 4713, QInputDevice::DeviceType::TouchPad,
                        QPointingDevice::PointerType::Finger,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Scroll, 2, 0);
    const QPointF before = f.view->mapFromSceneF(QPointF(0, 0));
    // Trackpad scrolling that reaches the view's parent (over an overlay
    // panel, say) and is not taken there still moves the canvas.
    QWheelEvent phased(QPointF(5, 5), QPointF(5, 5), QPoint(4, 9), QPoint(0, 20), Qt::NoButton, Qt::NoModifier,
                       Qt::ScrollUpdate, false, Qt::MouseEventNotSynthesized, &pad);
    // The event goes to the parent and not the viewport. A true result means it was consumed, and
    // the move equals its pixel delta (4, 9).
    QVERIFY(QCoreApplication::sendEvent(&f.container, &phased));
    QCOMPARE(f.view->mapFromSceneF(QPointF(0, 0)) - before, QPointF(4, 9));
    // An unphased wheel over the parent is left alone.
    QWheelEvent plain(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&f.container, &plain);
    // Scale and position are both checked, since a wheel step can zoom or pan depending on the
    // settings.
    QCOMPARE(f.view->transform().m11(), 1.0);
    QCOMPARE(f.view->mapFromSceneF(QPointF(0, 0)) - before, QPointF(4, 9));
}

void TestViewInput::pinchDeadZone()
{
    ViewFixture f;
    f.addItem(1, QRectF(-1000, -1000, 2000, 2000));
    f.setting(QStringLiteral("Dev Settings"), QStringLiteral("PinchDeadzoneResetDelay"))->set(20);
    const QPointF centre(400, 300);
    // The second argument is the total scale since the gesture began, the third the step since the
    // last update. Going from 1.1 to 0.85 therefore passes 0.85 / 1.1 as the step.
    f.view->handlePinch(Qt::GestureStarted, 1.0, 1.0, centre);
    QCOMPARE(f.state(QStringLiteral("Touch Navigating"))->getState(), QVariant(true));
    // Inside the zone (0.2): no zoom.
    f.view->handlePinch(Qt::GestureUpdated, 1.1, 1.1, centre);
    f.view->handlePinch(Qt::GestureUpdated, 0.85, 0.85 / 1.1, centre);
    // The totals 1.1 and 0.85 are 0.1 and 0.15 away from 1, both within 0.2; the next one, 1.25,
    // is 0.25 away and leaves the zone.
    QCOMPARE(f.view->transform().m11(), 1.0);
    // Leaving it disarms the zone without zooming in that update...
    f.view->handlePinch(Qt::GestureUpdated, 1.25, 1.25 / 0.85, centre);
    QCOMPARE(f.view->transform().m11(), 1.0);
    QVERIFY(!f.view->pinchZoomIsArmed());
    // ...and from then on every update zooms by its own factor, back inside
    // the zone too.
    f.view->handlePinch(Qt::GestureUpdated, 1.5, 1.2, centre);
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), 1.2));
    f.view->handlePinch(Qt::GestureUpdated, 1.1, 1.1 / 1.5, centre);
    // A step below 1 is applied as a division by 1 + (1 - step). Here the step is about 0.733, the
    // divisor 1.267 and the scale about 0.947, whereas plain multiplication would give 0.88.
    QVERIFY(qFuzzyCompare(f.view->transform().m11(), 1.2 / (1 + (1 - 1.1 / 1.5))));
    // Resting inside the zone re-arms it: the delay read at construction
    // (200 ms) applies, not the later change.
    QTest::qWait(60);
    // The 60 ms wait is longer than the 20 ms set above but shorter than 200 ms, so a zone already
    // armed here would show that the later value had been used.
    QVERIFY(!f.view->pinchZoomIsArmed());
    // Polls until the timer has fired; the long limit only matters on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(f.view->pinchZoomIsArmed(), 30000);
    const double before = f.view->transform().m11();
    f.view->handlePinch(Qt::GestureUpdated, 1.05, 1.05 / 1.1, centre);
    QCOMPARE(f.view->transform().m11(), before);
    f.view->handlePinch(Qt::GestureFinished, 1.05, 1.0, centre);
    QCOMPARE(f.state(QStringLiteral("Touch Navigating"))->getState(), QVariant(false));
}

void TestViewInput::pinchPansWithFingers()
{
    ViewFixture f;
    f.addItem(1, QRectF(-1000, -1000, 2000, 2000));
    const QPointF start(400, 300);
    const QPointF before = f.view->mapFromSceneF(QPointF(0, 0));
    f.view->handlePinch(Qt::GestureStarted, 1.0, 1.0, start);
    f.view->handlePinch(Qt::GestureUpdated, 1.05, 1.05, start + QPointF(30, -12));
    // The total of 1.05 stays inside the dead zone, so the zoom is held back while the pan still
    // follows the centre by (30, -12).
    QCOMPARE(f.view->transform().m11(), 1.0);
    QCOMPARE(f.view->mapFromSceneF(QPointF(0, 0)) - before, QPointF(30, -12));
    // A non-finite centre is ignored instead of reaching the scroll bars.
    f.view->handlePinch(Qt::GestureUpdated, 1.05, 1.0, QPointF(qQNaN(), 0));
    // Only x was NaN, yet y must not move either: the whole point is dropped, not just its bad
    // coordinate.
    QCOMPARE(f.view->mapFromSceneF(QPointF(0, 0)) - before, QPointF(30, -12));
}

void TestViewInput::otherDeviceEndsTouchNavigation()
{
    ViewFixture f;
    QPointingDevice pad(QStringLiteral("test touchpad"), 4712, QInputDevice::DeviceType::TouchPad,
                        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 2, 0);
    // Each call sends a phased scroll from the same pad, once before the pinch and once during it.
    // Input from that device must leave the touch state on, so the later mouse move is what ends
    // it.
    auto scrollOnPad = [&] {
        QWheelEvent onPad(QPointF(5, 5), QPointF(5, 5), QPoint(0, 5), QPoint(0, 5), Qt::NoButton, Qt::NoModifier,
                          Qt::ScrollUpdate, false, Qt::MouseEventNotSynthesized, &pad);
        QCoreApplication::sendEvent(f.view->viewport(), &onPad);
    };
    ActionState* touch = f.state(QStringLiteral("Touch Navigating"));
    scrollOnPad();
    f.view->handlePinch(Qt::GestureStarted, 1.0, 1.0, QPointF(10, 10));
    QCOMPARE(touch->getState(), QVariant(true));
    scrollOnPad();
    QCOMPARE(touch->getState(), QVariant(true));
    // A mouse used in the middle of the gesture ends it.
    sendMouse(f, QEvent::MouseMove, QPoint(20, 20), Qt::NoButton);
    QCOMPARE(touch->getState(), QVariant(false));
}

void TestViewInput::drops_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("requested");
    QTest::newRow("plain text") << QString() << QStringLiteral("hello") << true;
    QTest::newRow("web html") << QStringLiteral("<b>bold</b>") << QString() << true;
    // The qrichtext meta tag is what Qt writes into its own rich text HTML. The view still accepts
    // the drag but emits no drop request for it.
    QTest::newRow("note rich text")
        << QStringLiteral("<meta name=\"qrichtext\" content=\"1\" /><p>note</p>") << QString() << false;
}

void TestViewInput::drops()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QFETCH(bool, requested);
    ViewFixture f;
    f.addItem(1, QRectF(0, 0, 100, 100));
    // Must outlive both drag events, which keep only a pointer to it.
    QMimeData data;
    if (!html.isEmpty())
        data.setHtml(html);
    if (!text.isEmpty())
        data.setText(text);
    // Registered before the spy is created, so that the spy can record the signal's mime data
    // argument.
    qRegisterMetaType<const QMimeData*>();
    QSignalSpy spy(f.view, &GraphicsView::dropRequested);
    const QPointF pos(120, 80);
    QDragEnterEvent enter(pos.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event comes first, as in a real drag. Move is offered too, but the view has to
    // settle on Copy so that the source keeps its data.
    QCoreApplication::sendEvent(f.view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view->viewport(), &drop);
    QCOMPARE(spy.count(), requested ? 1 : 0);
    // Without a request the spy is empty and first() would be invalid. Argument 1 is the drop
    // position in viewport coordinates.
    if (requested)
        QCOMPARE(spy.first().at(1).toPointF(), pos);
}

void TestViewInput::doubleClickOnEmptyScene()
{
    ViewFixture f;
    // Locking first shows that the signal does not depend on an unlocked canvas.
    f.view->lock(true);
    QSignalSpy spy(f.view, &GraphicsView::emptyCanvasDoubleClicked);
    sendMouse(f, QEvent::MouseButtonDblClick, QPoint(100, 100), Qt::RightButton);
    QCOMPARE(spy.count(), 0);
    sendMouse(f, QEvent::MouseButtonDblClick, QPoint(100, 100));
    QCOMPARE(spy.count(), 1);
    f.addItem(1, QRectF(0, 0, 10, 10));
    // The same left click as before: once the scene holds an item, the signal stays silent and the
    // count remains 1.
    sendMouse(f, QEvent::MouseButtonDblClick, QPoint(100, 100));
    QCOMPARE(spy.count(), 1);
}

void TestViewInput::doubleClickEntersGroup()
{
    ViewFixture f;
    GroupScene g(f);
    // Scene point (250, 50) lies in child 12, which spans x from 200 to 300.
    const QPoint onChild = viewPoint(f, QPointF(250, 50));
    sendMouse(f, QEvent::MouseMove, onChild, Qt::NoButton);
    QCOMPARE(f.view->getHoveredItemId(), qint64(10));
    sendMouse(f, QEvent::MouseButtonDblClick, onChild);
    QCOMPARE(f.view->getEnteredGroupId(), qint64(10));
    // Entering the group refreshes the hover at once: the id goes from the group to child 12
    // without another mouse move.
    QCOMPARE(f.view->getHoveredItemId(), qint64(12));
    sendMouse(f, QEvent::MouseMove, viewPoint(f, QPointF(50, 50)), Qt::NoButton);
    QCOMPARE(f.view->getHoveredItemId(), qint64(11));
    // The next selection change leaves the group again.
    g.free->setSelected(true);
    // Selecting the free item outside clears the entered group, after which hovering over child 11
    // reports the closed group again.
    QCOMPARE(f.view->getEnteredGroupId(), GraphicsItem::InvalidId);
    sendMouse(f, QEvent::MouseMove, viewPoint(f, QPointF(50, 50)), Qt::NoButton);
    QCOMPARE(f.view->getHoveredItemId(), qint64(10));
    // Locked, a double click does not enter groups.
    f.view->lock(true);
    // The same double click entered the group earlier in this test, so the lock is what makes the
    // difference.
    sendMouse(f, QEvent::MouseButtonDblClick, onChild);
    QCOMPARE(f.view->getEnteredGroupId(), GraphicsItem::InvalidId);
}

QTEST_MAIN(TestViewInput)
#include "tst_viewinput.moc"
