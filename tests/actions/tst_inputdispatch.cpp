/*
 * Feeds synthetic window-system events to an ActionHandler and checks which actions fire, which
 * events still reach the widgets, and how continuous actions begin, update, hand over and end.
 * Each test gets a fresh handler and two windows of counting widgets, and the helpers send input
 * to them with a shared, growing time stamp. Delivery is synchronous, so trigger actions can be
 * checked right after an event is sent. Continuous actions generally go through an update the
 * handler queues, so those tests call processEvents between sending input and checking. Buttons
 * and keys are released before a test ends, because Qt's own input state outlives the handler.
 */
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/keyutils.h"

#include <QLineEdit>
#include <QtTest>
#include <QWidget>
#include <qpa/qwindowsysteminterface.h>

#include <memory>

// Lets the enum travel in a QVariant, which the test data table needs for its column and for
// QFETCH.
Q_DECLARE_METATYPE(ActionBinding::ShortcutContext)

namespace {

// A widget that takes every key and mouse event it is given.
class Sink : public QWidget
{
public:
    // StrongFocus accepts focus by Tab and by click.
    explicit Sink(QWidget* parent = nullptr) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

    // The counters rise when an event gets through to the widget, so comparing them with an
    // action's signal count shows whether the handler kept the event or let it pass.
    int keyPresses = 0;
    int mousePresses = 0;
    int mouseMoves = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        ++keyPresses;
        // An accepted event stops here. If it were ignored, Qt would pass it to the parent, and in
        // nested Sinks the parent's counter would rise too.
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        ++mousePresses;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        ++mouseMoves;
        event->accept();
    }
};

// X keysyms and keycodes of the keys used here (a US layout).
struct NativeKey
{
    // The Qt key, keysym and keycode of one entry must describe the same key, since the event
    // carries all three and the handler may look at the native codes.
    Qt::Key key;
    quint32 keysym;
    quint32 keycode;
    // Text the key event carries. Modifier keys have none, while "a" is what a line edit inserts.
    const char* text;
};
const NativeKey keyA {Qt::Key_A, 0x61, 38, "a"};
const NativeKey keyK {Qt::Key_K, 0x6b, 45, "k"};
const NativeKey keyShift {Qt::Key_Shift, 0xffe1, 50, ""};
const NativeKey keyControl {Qt::Key_Control, 0xffe3, 37, ""};
const NativeKey keySuper {Qt::Key_Super_L, 0xffeb, 133, ""};
const NativeKey keyBackspace {Qt::Key_Backspace, 0xff08, 22, "\b"};

// Builds the display name of a test action. The text is read as Latin-1, so plain ASCII literals
// are fine.
TrString name(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromLatin1(text));
}

// A binding that fires once per matching press, with no mouse button involved.
ActionBinding keyBinding(QKeySequence keys, ActionBinding::ShortcutContext context)
{
    return ActionBinding(keys, context, ActionBinding::Trigger);
}

// A binding for a run that lasts while the input is held. Leaving the keys out binds the mouse
// buttons alone. Its window context lets an action owned by one widget run over its siblings,
// which is how the tests drag over b with an action of a.
ActionBinding continuousBinding(Qt::MouseButtons buttons, QKeySequence keys = {})
{
    return ActionBinding(keys, buttons, ActionBinding::WindowShortcut, ActionBinding::Continuous);
}

} // namespace

// Holds the handler and widget tree that init builds and cleanup tears down around each test and
// each data row. Tests may therefore change properties, focus or mouse tracking without undoing
// it.
class TestInputDispatch : public QObject
{
    Q_OBJECT

private:
    // Owned by the test: created in init and deleted in cleanup, after the windows are gone.
    ActionHandler* handler = nullptr;
    // Owns a, a1 and b through the widget tree. The raw pointers dangle after cleanup until init
    // sets them again.
    std::unique_ptr<Sink> window1;
    Sink* a = nullptr;
    // A child of a, used to tell "the widget itself" from "the widget and its children".
    Sink* a1 = nullptr;
    Sink* b = nullptr;
    // A second top-level window, so that c is outside the window of a.
    std::unique_ptr<Sink> window2;
    Sink* c = nullptr;
    // Event time in milliseconds. It carries on from test to test instead of being reset, so
    // events of a later test are never stamped before those of an earlier one.
    ulong stamp = 1000;

    // Events go through the window-system interface, the way the platform
    // delivers them: the application's mouse and modifier state follow, and
    // key events carry their native codes.
    void key(QWidget* receiver, QEvent::Type type, const NativeKey& nativeKey,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        // The receiver just picks the window; within it Qt gives the key to the focus widget. A
        // test has to focus the intended widget first, and the window must have been shown, as it
        // has no handle before that.
        QWindow* window = receiver->window()->windowHandle();
        // The native arguments go in the order keycode, keysym, native modifiers. The Qt modifiers
        // are passed as the caller gives them, so pressing Shift does not by itself add Shift to
        // later events.
        QWindowSystemInterface::handleExtendedKeyEvent(window, ++stamp, type, nativeKey.key, modifiers,
                                                       nativeKey.keycode, nativeKey.keysym, 0,
                                                       QString::fromLatin1(nativeKey.text), autoRepeat);
    }

    // Both events carry the same modifiers, and both have been delivered when this returns.
    // Modifier keys themselves are not pressed; a test that needs them held sends them separately.
    void tap(QWidget* receiver, const NativeKey& nativeKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(receiver, QEvent::KeyPress, nativeKey, modifiers);
        key(receiver, QEvent::KeyRelease, nativeKey, modifiers);
    }

    // The button is the one that changed and held is the state after the event: a left press
    // passes the left button twice, its release passes left and an empty set. Moves pass NoButton
    // with whatever is still held.
    void mouse(QWidget* receiver, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* top = receiver->window();
        QWindow* window = top->windowHandle();
        // Qt finds the widget by position, so a child covering the point gets the event instead of
        // the receiver. For b, which starts at x 200, the local point (10, 10) becomes (210, 10)
        // in the window.
        const QPoint inWindow = receiver->mapTo(top, local);
        // Far apart, so that no two presses make a double click.
        stamp += type == QEvent::MouseMove ? 5 : 1000;
        // This call takes the held buttons before the changed one, the reverse of the helper's own
        // order.
        QWindowSystemInterface::handleMouseEvent(window, stamp, QPointF(inWindow),
                                                 QPointF(window->mapToGlobal(inWindow)), held, button, type,
                                                 modifiers);
    }

    // Screen position of a widget-local point, for comparison with the positions the handler
    // reports.
    QPointF global(QWidget* widget, QPoint local) { return QPointF(widget->mapToGlobal(local)); }

private slots:
    void initTestCase()
    {
        // Makes each handle call above deliver its event before returning. Without it the checks
        // that follow a key or mouse call directly would run too early. Updates the handler queues
        // for itself still wait for processEvents.
        QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
    }

    void init()
    {
        // The static instance is set by hand here, before any widget or action is made, so it
        // refers to this test's handler.
        handler = new ActionHandler(qApp);
        ActionHandler::instance = handler;

        window1 = std::make_unique<Sink>();
        // Window 1 is split in two: a fills the left half and b the right half, with a1 over the
        // top left corner of a. A point at (10, 10) in a therefore belongs to a1.
        window1->setGeometry(100, 100, 400, 300);
        a = new Sink(window1.get());
        a->setGeometry(0, 0, 200, 300);
        a1 = new Sink(a);
        a1->setGeometry(0, 0, 100, 100);
        b = new Sink(window1.get());
        b->setGeometry(200, 0, 200, 300);
        window2 = std::make_unique<Sink>();
        window2->setGeometry(600, 100, 200, 200);
        c = new Sink(window2.get());
        c->setGeometry(0, 0, 200, 200);
        // Window 2 is shown first so that window 1 comes up last and is then activated. The
        // children were made before this and become visible along with their windows.
        window2->show();
        window1->show();
        window1->activateWindow();
        // Native events need windows that exist on the platform. A failure here makes Qt Test skip
        // the test function that would follow.
        QVERIFY(QTest::qWaitForWindowExposed(window1.get()));
        QVERIFY(QTest::qWaitForWindowExposed(window2.get()));
    }

    void cleanup()
    {
        // The windows go first, then events still pending are handled while the handler exists,
        // and the handler goes last. Deleting it earlier would leave widgets and queued events
        // without the handler they were used with.
        window1.reset();
        window2.reset();
        QCoreApplication::processEvents();
        delete handler;
        ActionHandler::instance = nullptr;
    }

    void shortcutContexts_data()
    {
        // The action belongs to a in every row. The focus column names the widget that receives
        // the key, and fires says whether the context then matches.
        QTest::addColumn<ActionBinding::ShortcutContext>("context");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("fires");
        QTest::newRow("widget: the widget") << ActionBinding::WidgetShortcut << "a" << true;
        QTest::newRow("widget: its child") << ActionBinding::WidgetShortcut << "a1" << false;
        QTest::newRow("widget: a sibling") << ActionBinding::WidgetShortcut << "b" << false;
        QTest::newRow("widget: through a proxy") << ActionBinding::WidgetShortcut << "proxy" << true;
        QTest::newRow("window: a child") << ActionBinding::WindowShortcut << "a1" << true;
        QTest::newRow("window: a sibling") << ActionBinding::WindowShortcut << "b" << true;
        QTest::newRow("window: another window") << ActionBinding::WindowShortcut << "c" << false;
        QTest::newRow("application: another window") << ActionBinding::ApplicationShortcut << "c" << true;
        QTest::newRow("children: a child") << ActionBinding::WidgetWithChildrenShortcut << "a1" << true;
        QTest::newRow("children: a sibling") << ActionBinding::WidgetWithChildrenShortcut << "b" << false;
        QTest::newRow("children: through a proxy") << ActionBinding::WidgetWithChildrenShortcut << "proxy" << true;
    }

    void shortcutContexts()
    {
        QFETCH(ActionBinding::ShortcutContext, context);
        QFETCH(QString, focus);
        QFETCH(bool, fires);

        // The name "proxy" falls through to c, like "c" itself. The difference is the property set
        // next.
        Sink* target = focus == "a" ? a : focus == "a1" ? a1 : focus == "b" ? b : c;
        if (focus == "proxy")
            c->setProperty("shortcutProxy", QVariant::fromValue<QObject*>(a));
        // One action on a, bound to K, with the context under test as the sole variable.
        Action* action = handler->createAction(QStringLiteral("k"), name("K"), a,
                                               keyBinding(QKeySequence(Qt::Key_K), context));
        QSignalSpy triggered(action, &QAction::triggered);
        target->setFocus();

        // The release that follows must not fire the action a second time, which the count of
        // exactly 1 also covers.
        tap(target, keyK);
        QCOMPARE(triggered.count(), fires ? 1 : 0);
        // A key that fires an action is kept from the widget.
        QCOMPARE(target->keyPresses, fires ? 0 : 1);
    }

    // The binding rule alone, in a context that always matches.
    void matchesInput_data()
    {
        // Keys, modifiers and buttons travel as plain ints and are turned back into flags in the
        // test. The first three columns describe the binding and its action, the held columns the
        // input.
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<int>("heldKey");
        QTest::addColumn<int>("heldModifiers");
        QTest::addColumn<int>("heldButtons");
        QTest::addColumn<bool>("matches");
        const int none = 0;
        const int left = Qt::LeftButton;
        const int right = Qt::RightButton;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        const QKeySequence ctrlK(Qt::CTRL | Qt::Key_K);

        QTest::newRow("chord") << ctrlK << none << false << int(Qt::Key_K) << ctrl << none << true;
        // Modifiers have to match exactly: Control+Shift+K does not satisfy Control+K.
        QTest::newRow("extra modifier") << ctrlK << none << false << int(Qt::Key_K) << (ctrl | shift) << none
                                        << false;
        QTest::newRow("later chords ignored") << QKeySequence(Qt::CTRL | Qt::Key_K, Qt::CTRL | Qt::Key_L) << none
                                              << false << int(Qt::Key_K) << ctrl << none << true;
        // Buttons count as well. A binding without buttons fails while one is held, and a
        // right-button binding fails with left and right down together.
        QTest::newRow("chord with a button held") << ctrlK << none << false << int(Qt::Key_K) << ctrl << left
                                                  << false;
        QTest::newRow("button") << QKeySequence() << right << false << none << none << right << true;
        QTest::newRow("another button also held") << QKeySequence() << right << false << none << none
                                                  << (left | right) << false;
        QTest::newRow("button with a key held") << QKeySequence() << right << false << int(Qt::Key_K) << none
                                                << right << false;
        // A sequence may hold a modifier without a key, which is how a modified mouse button is
        // written.
        QTest::newRow("button and modifier") << QKeySequence(Qt::SHIFT) << left << false << none << shift << left
                                             << true;
        // An empty binding matches on two conditions: its action allows it, and no key, modifier
        // or button is held. The last four rows break one condition at a time around the one that
        // matches.
        QTest::newRow("empty, not allowed") << QKeySequence() << none << false << none << none << none << false;
        QTest::newRow("empty, nothing held") << QKeySequence() << none << true << none << none << none << true;
        QTest::newRow("empty, modifier held") << QKeySequence() << none << true << none << shift << none << false;
        QTest::newRow("empty, button held") << QKeySequence() << none << true << none << none << left << false;
    }

    void matchesInput()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(int, buttons);
        QFETCH(bool, allowEmpty);
        QFETCH(int, heldKey);
        QFETCH(int, heldModifiers);
        QFETCH(int, heldButtons);
        QFETCH(bool, matches);

        const ActionBinding binding(keys, Qt::MouseButtons::fromInt(buttons), ActionBinding::ApplicationShortcut,
                                    ActionBinding::Continuous);
        // Whether an empty binding is acceptable is a flag of the action, not of the binding, so
        // an action has to be created for each row.
        Action* action = handler->createAction(QStringLiteral("m"), name("M"), a, binding, {},
                                               allowEmpty ? Action::AllowEmptyBinding : Action::ActionFlags());
        // The state is filled in by hand and passed straight to the matching function, so focus,
        // event delivery and the queued update play no part.
        ActionHandler::InputState state;
        state.setKeys(1, heldKey, Qt::KeyboardModifiers::fromInt(heldModifiers));
        state.buttons = Qt::MouseButtons::fromInt(heldButtons);
        QCOMPARE(handler->matchesInput(action, state, binding), matches);
    }

    void chordsAndRepeats()
    {
        // Shift+A and a two-chord sequence, K then L, share the window context and the same focus
        // widget.
        Action* shiftA = handler->createAction(QStringLiteral("sa"), name("SA"), a,
                                               keyBinding(QKeySequence(Qt::SHIFT | Qt::Key_A),
                                                          ActionBinding::WindowShortcut));
        Action* k = handler->createAction(QStringLiteral("k"), name("K"), a,
                                          keyBinding(QKeySequence(Qt::Key_K, Qt::Key_L), ActionBinding::WindowShortcut));
        QSignalSpy shiftATriggered(shiftA, &QAction::triggered);
        QSignalSpy kTriggered(k, &QAction::triggered);
        a->setFocus();

        // Holding A, then pressing Shift makes the chord Shift+A.
        key(a, QEvent::KeyPress, keyA);
        QCOMPARE(shiftATriggered.count(), 0);
        // The event itself carries no modifiers. The handler has to add Shift from the key that
        // was pressed, while A stays the held key.
        key(a, QEvent::KeyPress, keyShift);
        QCOMPARE(handler->getInputState().key, int(Qt::Key_A));
        QCOMPARE(handler->getInputState().modifiers, Qt::ShiftModifier);
        QCOMPARE(shiftATriggered.count(), 1);
        // Releases carry the modifier that was still down, as a real system reports it. The held
        // key goes back to 0 once A is up.
        key(a, QEvent::KeyRelease, keyShift, Qt::ShiftModifier);
        key(a, QEvent::KeyRelease, keyA);
        QCOMPARE(handler->getInputState().key, 0);

        // Super carries Meta, on its press already.
        key(a, QEvent::KeyPress, keySuper);
        // The press is sent without modifiers here too, so Meta must come from the key itself.
        QCOMPARE(handler->getInputState().modifiers, Qt::MetaModifier);
        key(a, QEvent::KeyRelease, keySuper, Qt::MetaModifier);
        QCOMPARE(handler->getInputState().modifiers, Qt::NoModifier);

        // Only the first chord of a sequence counts; auto-repeat fires again.
        key(a, QEvent::KeyPress, keyK);
        key(a, QEvent::KeyPress, keyK, Qt::NoModifier, true);
        key(a, QEvent::KeyRelease, keyK);
        // One firing for the first press and one for the repeat; the release adds none.
        QCOMPARE(kTriggered.count(), 2);
    }

    void ignoredKeysReachTheParentOnce()
    {
        // A plain QWidget ignores key events, so Qt offers the press to its parent a, which
        // accepts it. The handler thus sees one key press twice, with two receivers.
        auto* child = new QWidget(a);
        child->setFocusPolicy(Qt::StrongFocus);
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden widget cannot take the focus.
        child->show();
        child->setFocus();

        key(child, QEvent::KeyPress, keyK);
        // Both deliveries are contexts of the one queued update.
        QCOMPARE(handler->getDeferredInputState().contexts, (QList<QObject*>{child, a}));
        QCOMPARE(a->keyPresses, 1);
        // The contexts are gathered at once, but the key enters the deferred state when the queued
        // update runs. Until then it still reads 0.
        QCOMPARE(handler->getDeferredInputState().key, 0);
        QCoreApplication::processEvents();
        QCOMPARE(handler->getDeferredInputState().key, int(Qt::Key_K));
        QCOMPARE(handler->getDeferredInputState().contexts, (QList<QObject*>{child, a}));

        // A destroyed context leaves the list.
        delete child;
        // Keeping the deleted child would leave a dangling pointer in a list that is used again
        // for the next match.
        QCOMPARE(handler->getDeferredInputState().contexts, QList<QObject*>{a});
        key(a, QEvent::KeyRelease, keyK);
        QCoreApplication::processEvents();
        QCOMPARE(handler->getDeferredInputState().key, 0);
    }

    void disabledActionsReportTheirStates()
    {
        // The state starts as true and the condition asks for false, so the action is disabled
        // from the start.
        ActionState* state = handler->createActionState<ActionState>(QStringLiteral("busy"), true);
        Action* action = handler->createAction(QStringLiteral("k"), name("K"), a,
                                               keyBinding(QKeySequence(Qt::Key_K), ActionBinding::WindowShortcut),
                                               ActionCondition(state, false));
        QVERIFY(!action->isEnabled());
        QSignalSpy blocked(state, &ActionState::blockedAction);
        QSignalSpy triggered(action, &QAction::triggered);
        a->setFocus();
        tap(a, keyK);
        QCOMPARE(triggered.count(), 0);
        // The tap's press reports once and its release does not report again.
        QCOMPARE(blocked.count(), 1);
        // The signal carries the list of states that keep the action disabled, here the one state.
        QCOMPARE(blocked.first().first().value<QList<ActionState*>>(), QList<ActionState*>{state});
        // Nothing fired, so the key is left to the widget.
        QCOMPARE(a->keyPresses, 1);
    }

    void oneTriggerActionPerPress()
    {
        ActionState* first = handler->createActionState<ActionState>(QStringLiteral("first"), true);
        ActionState* second = handler->createActionState<ActionState>(QStringLiteral("second"), true);
        // Both actions get this binding. Their owners differ, but the window context makes both
        // match whichever of the two widgets has the focus.
        const ActionBinding binding = keyBinding(QKeySequence(Qt::Key_K), ActionBinding::WindowShortcut);
        Action* one = handler->createAction(QStringLiteral("one"), name("One"), a, binding,
                                            ActionCondition(first, true));
        Action* two = handler->createAction(QStringLiteral("two"), name("Two"), b, binding,
                                            ActionCondition(second, true));
        QSignalSpy oneTriggered(one, &QAction::triggered);
        QSignalSpy twoTriggered(two, &QAction::triggered);
        a->setFocus();
        tap(a, keyK);
        // The sum is compared because the test does not settle which of the two wins, just that
        // one does.
        QCOMPARE(oneTriggered.count() + twoTriggered.count(), 1);

        // With both disabled, each disabling state says so.
        first->setState(false);
        // Each action requires its own state to be true, so clearing both leaves no candidate for
        // the next press.
        second->setState(false);
        QSignalSpy firstBlocked(first, &ActionState::blockedAction);
        QSignalSpy secondBlocked(second, &ActionState::blockedAction);
        tap(a, keyK);
        // The total is still the 1 from the first tap: nothing fired this time, and each state
        // reported once.
        QCOMPARE(oneTriggered.count() + twoTriggered.count(), 1);
        QCOMPARE(firstBlocked.count(), 1);
        QCOMPARE(secondBlocked.count(), 1);
    }

    void shortcutFilters()
    {
        Action* action = handler->createAction(QStringLiteral("k"), name("K"), a,
                                               keyBinding(QKeySequence(Qt::Key_K), ActionBinding::WindowShortcut));
        QSignalSpy triggered(action, &QAction::triggered);
        a1->setFocus();

        // A filter is registered under an owner object, which is also the key for removing it, and
        // applies to a target widget. The target a covers its child a1, where the focus is.
        QObject older;
        ActionHandler::ShortcutFilter blockActions;
        // BlockActions holds back the action but not the key: a1 still receives it.
        blockActions.keyFilter = [](Qt::KeyboardModifiers, Qt::Key) { return ActionHandler::BlockActions; };
        handler->setShortcutFilter(&older, a, blockActions);
        tap(a1, keyK);
        QCOMPARE(triggered.count(), 0);
        QCOMPARE(a1->keyPresses, 1);

        // The newest filter that applies decides alone.
        QObject newer;
        QList<Qt::Key> seen;
        ActionHandler::ShortcutFilter blockInput;
        // BlockInput is the opposite: actions may fire, but a key that fires none is kept from the
        // widget.
        blockInput.keyFilter = [&](Qt::KeyboardModifiers, Qt::Key key) {
            seen << key;
            return ActionHandler::BlockInput;
        };
        handler->setShortcutFilter(&newer, window1.get(), blockInput);
        tap(a1, keyK);
        // K fires although the older filter would have blocked it, so that filter was not asked.
        QCOMPARE(triggered.count(), 1);
        tap(a1, keyA);
        // A has no action, and the count is still the 1 from the very first tap, so BlockInput
        // kept it from a1.
        QCOMPARE(a1->keyPresses, 1);
        // One entry per tap shows that the filter is asked about presses and not about releases.
        QCOMPARE(seen, (QList<Qt::Key>{Qt::Key_K, Qt::Key_A}));

        // A filter does not apply outside its target.
        handler->removeShortcutFilter(&newer);
        b->setFocus();
        tap(b, keyK);
        QCOMPARE(triggered.count(), 2);
    }

    void mouseFiltersSeeThePressPosition()
    {
        // The action belongs to a but has a window context, so without the filter a click on b
        // would fire it too.
        Action* action = handler->createAction(
            QStringLiteral("click"), name("Click"), a,
            ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WindowShortcut, ActionBinding::Trigger));
        QSignalSpy triggered(action, &QAction::triggered);
        QObject owner;
        QList<QPointF> pressPositions;
        ActionHandler::ShortcutFilter filter;
        filter.mouseFilter = [&](Qt::KeyboardModifiers, Qt::MouseButtons buttons, QPointF, QPointF pressPos) {
            // The filter is also called with no button held. Those calls are not recorded, which
            // makes the first entry the position of the press.
            if (buttons != Qt::NoButton)
                pressPositions << pressPos;
            return buttons == Qt::LeftButton ? ActionHandler::BlockActions : ActionHandler::Continue;
        };
        handler->setShortcutFilter(&owner, b, filter);

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        // The filter blocked the action, so the press went on to b.
        QCOMPARE(triggered.count(), 0);
        QCOMPARE(b->mousePresses, 1);
        // Press positions are given in screen coordinates, not relative to the widget.
        QCOMPARE(pressPositions.first(), global(b, QPoint(10, 10)));

        mouse(a, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        mouse(a, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        // The same click outside the filter's target fires the action.
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(a->mousePresses, 0);
    }

    void mouseButtonsAreIgnoredWhileThePenIsDown()
    {
        Action* click = handler->createAction(
            QStringLiteral("click"), name("Click"), a,
            ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WindowShortcut, ActionBinding::Trigger));
        QSignalSpy triggered(click, &QAction::triggered);
        // Any pointing device will do as the source; the event type is what marks the input as a
        // pen.
        const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
        const QPointF at = global(b, QPoint(10, 10));
        // Pressure 1 with the left button down is a pen touching the surface; the release below
        // has pressure 0 and no button held.
        QTabletEvent penDown(QEvent::TabletPress, device, QPointF(10, 10), at, 1, 0, 0, 0, 0, 0, Qt::NoModifier,
                             Qt::LeftButton, Qt::LeftButton);
        // The event goes straight into the filter. A false result means the pen event itself is
        // left for the widget.
        QVERIFY(!handler->eventFilter(b, &penDown));
        QVERIFY(handler->getInputState().tabletActive);

        // The mouse events the system makes of the pen reach the widget
        // untouched and fire nothing.
        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(triggered.count(), 0);
        QCOMPARE(b->mousePresses, 1);

        QTabletEvent penUp(QEvent::TabletRelease, device, QPointF(10, 10), at, 0, 0, 0, 0, 0, 0, Qt::NoModifier,
                           Qt::LeftButton, Qt::NoButton);
        QVERIFY(!handler->eventFilter(b, &penUp));
        QVERIFY(!handler->getInputState().tabletActive);
        // Lets updates queued during the pen stroke run before the mouse is used again.
        QCoreApplication::processEvents();

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        // With the pen up the same click fires the action and is kept from b, whose count stays at
        // the 1 from the pen stroke.
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(b->mousePresses, 1);
        QCoreApplication::processEvents();
    }

    void typingIntoALineEditFiresNothing()
    {
        // The edit lies inside b, so the window context of the actions below covers it and the
        // bindings would match if typing had no priority.
        auto* lineEdit = new QLineEdit(b);
        lineEdit->setGeometry(0, 0, 150, 30);
        lineEdit->show();
        Action* letter = handler->createAction(QStringLiteral("a"), name("A"), a,
                                               keyBinding(QKeySequence(Qt::Key_A), ActionBinding::WindowShortcut));
        Action* backspace = handler->createAction(
            QStringLiteral("bs"), name("BS"), a, keyBinding(QKeySequence(Qt::Key_Backspace), ActionBinding::WindowShortcut));
        Action* ctrlK = handler->createAction(
            QStringLiteral("ck"), name("CK"), a, keyBinding(QKeySequence(Qt::CTRL | Qt::Key_K), ActionBinding::WindowShortcut));
        // Click bindings for both buttons use the same window context, so the button is the one
        // difference between them.
        auto clickBinding = [](Qt::MouseButton button) {
            return ActionBinding(QKeySequence(), button, ActionBinding::WindowShortcut, ActionBinding::Trigger);
        };
        Action* leftClick = handler->createAction(QStringLiteral("l"), name("L"), a, clickBinding(Qt::LeftButton));
        Action* rightClick = handler->createAction(QStringLiteral("r"), name("R"), a, clickBinding(Qt::RightButton));
        QSignalSpy letterSpy(letter, &QAction::triggered);
        QSignalSpy backspaceSpy(backspace, &QAction::triggered);
        QSignalSpy ctrlKSpy(ctrlK, &QAction::triggered);
        QSignalSpy leftSpy(leftClick, &QAction::triggered);
        QSignalSpy rightSpy(rightClick, &QAction::triggered);
        lineEdit->setFocus();

        tap(lineEdit, keyA);
        tap(lineEdit, keyA);
        tap(lineEdit, keyBackspace);
        // Typing a twice and erasing once leaves a single a, so all three keys reached the edit.
        QCOMPARE(lineEdit->text(), QStringLiteral("a"));
        QCOMPARE(letterSpy.count(), 0);
        QCOMPARE(backspaceSpy.count(), 0);

        // Control is pressed for real rather than given as a modifier alone, so the handler sees
        // the same sequence as from a keyboard.
        key(lineEdit, QEvent::KeyPress, keyControl);
        tap(lineEdit, keyK, Qt::ControlModifier);
        key(lineEdit, QEvent::KeyRelease, keyControl, Qt::ControlModifier);
        // A chord with Control types nothing, so it still belongs to the actions even with the
        // edit focused.
        QCOMPARE(ctrlKSpy.count(), 1);

        mouse(lineEdit, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 5));
        mouse(lineEdit, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(5, 5));
        // A left click places the cursor in the edit and is left to it, while the right click
        // below fires its action.
        QCOMPARE(leftSpy.count(), 0);
        mouse(lineEdit, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(5, 5));
        mouse(lineEdit, QEvent::MouseButtonRelease, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(rightSpy.count(), 1);
    }

    void mouseContextMenuRequestsAreKept()
    {
        QContextMenuEvent byMouse(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
        QContextMenuEvent byKeyboard(QContextMenuEvent::Keyboard, QPoint(1, 1), QPoint(1, 1));
        // A true result keeps the event from the widget. The menu request made by the mouse is
        // held back, and the one made by the keyboard passes.
        QVERIFY(handler->eventFilter(a, &byMouse));
        QVERIFY(!handler->eventFilter(a, &byKeyboard));
    }

    void continuousRun()
    {
        // The drag belongs to a and runs over b, which its window context allows.
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy begins(drag, &Action::continuousBegin);
        QSignalSpy updates(drag, &Action::continuousUpdate);
        QSignalSpy ends(drag, &Action::continuousEnd);

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        // A plain continuous action leaves the press to the widget.
        QCOMPARE(b->mousePresses, 1);
        // The press has been delivered but the run has not begun: it begins in the queued update,
        // after processEvents.
        QCOMPARE(begins.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(begins.count(), 1);
        // The begin signal carries the press position on screen and the action the run takes over
        // from, which is null as nothing ran before.
        QCOMPARE(begins.first().at(0).toPointF(), global(b, QPoint(10, 10)));
        QCOMPARE(begins.first().at(1).value<Action*>(), nullptr);
        QCOMPARE(handler->getActiveContinuousAction(), drag);

        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(20, 10));
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(30, 15));
        // Moves are queued as well. The widget has already received both of them.
        QCOMPARE(updates.count(), 0);
        QCOMPARE(b->mouseMoves, 2);
        QCoreApplication::processEvents();
        // Queued moves are not merged: two moves give two updates.
        QCOMPARE(updates.count(), 2);
        const auto last = updates.last().first().value<Action::ContinuousUpdateData>();
        // Each update spans one step of the path. The last goes from (20, 10) to (30, 15), while
        // the begin position stays at the press, (10, 10).
        QCOMPARE(last.previousPos, global(b, QPoint(20, 10)));
        QCOMPARE(last.currentPos, global(b, QPoint(30, 15)));
        QCOMPARE(last.beginPos, global(b, QPoint(10, 10)));

        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(30, 15));
        QCoreApplication::processEvents();
        QCOMPARE(ends.count(), 1);
        // The second argument of the end signal is the action that takes over, null when the run
        // simply stops.
        QCOMPARE(ends.first().at(1).value<Action*>(), nullptr);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
    }

    // A fast pointer can report two moves within one millisecond; the second
    // is a move of its own, not a repeat of the first.
    void movesWithinOneMillisecond()
    {
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy updates(drag, &Action::continuousUpdate);
        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        // If the press was stamped 2000, this move is 2005. Taking 5 off returns the stamp to
        // 2000, and the next move adds 5 again and is also 2005.
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(20, 10));
        stamp -= 5; // the next move carries the same time stamp
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(21, 10));
        QCoreApplication::processEvents();
        QCOMPARE(updates.count(), 2);
        // The second position has to arrive too; dropping it as a duplicate would leave the run at
        // (20, 10).
        QCOMPARE(updates.last().first().value<Action::ContinuousUpdateData>().currentPos, global(b, QPoint(21, 10)));
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(21, 10));
        QCoreApplication::processEvents();
    }

    void blockingRunTakesMouseMoves()
    {
        // Both actions match the left button, and the Blocking flag alone tells them apart.
        Action* plain = handler->createAction(QStringLiteral("plain"), name("Plain"), a,
                                              continuousBinding(Qt::LeftButton));
        Action* blocking = handler->createAction(QStringLiteral("blocking"), name("Blocking"), a,
                                                 continuousBinding(Qt::LeftButton), {}, Action::Blocking);
        QSignalSpy plainBegins(plain, &Action::continuousBegin);
        QSignalSpy updates(blocking, &Action::continuousUpdate);
        // Without tracking, a widget gets no moves while no button is held, and the last check of
        // this test sends such a move.
        b->setMouseTracking(true);

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        // A blocking action keeps the press from the widget, unlike the plain one in the basic
        // run.
        QCOMPARE(b->mousePresses, 0);
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), blocking);
        // The plain action must not begin even briefly before the blocking one is chosen.
        QCOMPARE(plainBegins.count(), 0);

        // Delivered at once, inside the event filter, and kept from the widget.
        const int movesBefore = b->mouseMoves;
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(20, 10));
        // No processEvents comes before this check, so the update cannot have waited in a queue.
        QCOMPARE(updates.count(), 1);
        QCOMPARE(b->mouseMoves, movesBefore);

        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(20, 10));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
        // Once the run is over, moves reach the widget again.
        mouse(b, QEvent::MouseMove, Qt::NoButton, {}, QPoint(30, 10));
        QCOMPARE(b->mouseMoves, movesBefore + 1);
    }

    void modifierHandsOverDuringADrag()
    {
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        // Modifiers match exactly, so at any moment just one of the two bindings fits: the plain
        // drag without Shift, the other with it.
        Action* shiftDrag = handler->createAction(QStringLiteral("shiftDrag"), name("Shift drag"), a,
                                                  continuousBinding(Qt::LeftButton, QKeySequence(Qt::SHIFT)));
        QSignalSpy dragBegins(drag, &Action::continuousBegin);
        QSignalSpy dragEnds(drag, &Action::continuousEnd);
        QSignalSpy shiftBegins(shiftDrag, &Action::continuousBegin);
        QSignalSpy shiftEnds(shiftDrag, &Action::continuousEnd);
        // The Shift key events go to the focus widget, so b has to have the focus as well as the
        // pointer.
        b->setFocus();

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), drag);

        // The pointer moves on with Shift held, as the system then reports.
        key(b, QEvent::KeyPress, keyShift);
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(40, 10), Qt::ShiftModifier);
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), shiftDrag);
        // A handover is one end and one begin that name each other: the end names the action that
        // follows, the begin the one before.
        QCOMPARE(dragEnds.count(), 1);
        QCOMPARE(dragEnds.first().at(1).value<Action*>(), shiftDrag);
        QCOMPARE(shiftBegins.count(), 1);
        QCOMPARE(shiftBegins.first().at(1).value<Action*>(), drag);
        // The new run begins where the pointer was when Shift went down.
        QCOMPARE(shiftBegins.first().at(0).toPointF(), global(b, QPoint(10, 10)));

        // Releasing Shift with the button still down hands back to the plain drag, whose second
        // begin names the Shift drag as its predecessor.
        key(b, QEvent::KeyRelease, keyShift, Qt::ShiftModifier);
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(50, 10));
        QCoreApplication::processEvents();
        QCOMPARE(shiftEnds.count(), 1);
        QCOMPARE(shiftEnds.first().at(1).value<Action*>(), drag);
        QCOMPARE(dragBegins.count(), 2);
        QCOMPARE(dragBegins.last().at(1).value<Action*>(), shiftDrag);

        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(50, 10));
        QCoreApplication::processEvents();
        QCOMPARE(dragEnds.count(), 2);
        // The final release leaves nothing to take over, so this end names no action.
        QCOMPARE(dragEnds.last().at(1).value<Action*>(), nullptr);
    }

    void disabledContinuousActionsReport()
    {
        ActionState* state = handler->createActionState<ActionState>(QStringLiteral("locked"), true);
        // The condition wants the state to be false while it is true, so the drag is disabled when
        // the button goes down.
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::RightButton), ActionCondition(state, false));
        QSignalSpy begins(drag, &Action::continuousBegin);
        QSignalSpy blocked(state, &ActionState::blockedAction);
        mouse(b, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(begins.count(), 0);
        // How often the state reports during one press is not fixed here, so the check asks for at
        // least one report.
        QVERIFY(blocked.count() >= 1);
        mouse(b, QEvent::MouseButtonRelease, Qt::RightButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();
    }

    void emptyBindingActionsRunWhileIdle()
    {
        // With no keys and no buttons this action matches while nothing is held, and its context
        // limits it to a and the children of a.
        Action* hover = handler->createAction(QStringLiteral("hover"), name("Hover"), a,
                                              ActionBinding(QKeySequence(), ActionBinding::WidgetWithChildrenShortcut,
                                                            ActionBinding::Continuous),
                                              {}, Action::AllowEmptyBinding | Action::Blocking);
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy hoverBegins(hover, &Action::continuousBegin);
        QSignalSpy hoverUpdates(hover, &Action::continuousUpdate);
        QSignalSpy hoverEnds(hover, &Action::continuousEnd);

        // The pointer entering a1 is enough to begin the run, and the same move also counts as its
        // first update.
        mouse(a1, QEvent::MouseMove, Qt::NoButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        QCOMPARE(hoverBegins.count(), 1);
        QCOMPARE(hoverUpdates.count(), 1);

        // Outside its context it ends.
        mouse(b, QEvent::MouseMove, Qt::NoButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        // The context alone ended this run; the input is as idle as before.
        QCOMPARE(hoverEnds.count(), 1);

        // An exclusive run ends the running ones in context, and they begin
        // again when it is over.
        mouse(a1, QEvent::MouseMove, Qt::NoButton, {}, QPoint(6, 6));
        QCoreApplication::processEvents();
        QCOMPARE(hoverBegins.count(), 2);
        mouse(a1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(6, 6));
        QCoreApplication::processEvents();
        // The button press breaks the empty binding and starts the drag, which becomes the one
        // active exclusive run.
        QCOMPARE(handler->getActiveContinuousAction(), drag);
        QCOMPARE(hoverEnds.count(), 2);
        // The hover's end names the drag that displaced it.
        QCOMPARE(hoverEnds.last().at(1).value<Action*>(), drag);
        mouse(a1, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(6, 6));
        QCoreApplication::processEvents();
        // Three begins: the first entry, the return from b, and the restart after the drag.
        QCOMPARE(hoverBegins.count(), 3);
        // It began on its own, not as the exclusive run: an action that
        // allows an empty binding is never selected, blocking or not.
        QCOMPARE(hoverBegins.last().at(1).value<Action*>(), nullptr);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
    }

    // Each colour dialog's eyedropper registers the same action name over
    // its own button: the press picks the action of the widget under the
    // pointer, and the run ends when that action's state turns it off.
    void sameNamedContinuousActions()
    {
        // Makes one action and its own state for an owner and returns both, so each can be
        // switched off separately. The names are the same for each owner on purpose.
        auto ownAction = [this](Sink* owner) {
            ActionState* shown = handler->createActionState<ActionState>(QStringLiteral("shown"), true);
            Action* action = handler->createAction(
                QStringLiteral("pick"), name("Pick"), owner,
                ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                              ActionBinding::Continuous),
                ActionCondition(shown, true));
            return std::make_pair(action, shown);
        };
        const auto [pickA, shownA] = ownAction(a);
        const auto [pickB, shownB] = ownAction(b);
        // A second action with the same name is added beside the first and does not replace it.
        QCOMPARE(handler->getActions(QStringLiteral("pick")).size(), 2);
        QSignalSpy beginsA(pickA, &Action::continuousBegin);
        QSignalSpy endsA(pickA, &Action::continuousEnd);
        QSignalSpy beginsB(pickB, &Action::continuousBegin);

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), pickB);
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();

        // Over a child of the other owner, that owner's action runs.
        mouse(a1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 5));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), pickA);
        QCOMPARE(beginsA.count(), 1);
        // The single begin of B is from the earlier press on b; this press did not add one.
        QCOMPARE(beginsB.count(), 1);

        // Its owner goes away while the button is still held: the run ends
        // and nothing else takes over.
        shownA->setState(false);
        // Called directly, so the end can be checked without waiting for an event.
        handler->updateActiveContinuousAction();
        QCOMPARE(endsA.count(), 1);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
        // The button is still held in this move. It must not restart the run or end it a second
        // time.
        mouse(a1, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(8, 8));
        mouse(a1, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(8, 8));
        QCoreApplication::processEvents();
        QCOMPARE(endsA.count(), 1);

        // While hidden, a press at its place starts nothing.
        mouse(a1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 5));
        QCoreApplication::processEvents();
        // B is still enabled, but a1 lies outside its context, so no other action steps in.
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
        QCOMPARE(beginsA.count(), 1);
        QCOMPARE(beginsB.count(), 1);
        mouse(a1, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
        // The state of b is never switched; the structured binding has to name it anyway.
        Q_UNUSED(shownB);
    }

    void deactivationEndsTheRun()
    {
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy ends(drag, &Action::continuousEnd);
        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), drag);
        // Calls the handler directly instead of changing the real focus, which makes the result
        // independent of the window manager.
        handler->applicationStateChange(Qt::ApplicationInactive);
        QCOMPARE(ends.count(), 1);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
        // A release may go to another application after deactivation, so the held buttons are
        // cleared without waiting for one.
        QCOMPARE(handler->getInputState().buttons, Qt::NoButton);
        // Qt still considers the button held, so the release is sent to keep the next test from
        // starting with it down.
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();
    }

    void movesRightAfterSetMousePosAreDropped()
    {
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy updates(drag, &Action::continuousUpdate);
        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(12, 10));
        QCoreApplication::processEvents();
        QCOMPARE(updates.count(), 1);

        // Time of the last real move. The two calls below are stamped relative to it.
        const quint64 last = stamp;
        handler->setMousePos(QPoint(300, 300));
        // Five milliseconds after the last move this may still be a report from before the jump.
        // Taking it would drag the position back to (1, 1), so it is dropped.
        handler->emitMouseMoveDeferred(QPointF(1, 1), false, false, last + 5);
        QCOMPARE(updates.count(), 1);
        // At 11 milliseconds the hold-back is over and the move counts.
        handler->emitMouseMoveDeferred(QPointF(2, 2), false, false, last + 11);
        QCOMPARE(updates.count(), 2);
        // The update starts from the position that was set, so the jump itself does not appear as
        // movement.
        QCOMPARE(updates.last().first().value<Action::ContinuousUpdateData>().previousPos, QPointF(300, 300));
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(12, 10));
        QCoreApplication::processEvents();
    }

    // Leave carries the wall clock, moves the input clock: a warp right after
    // the pointer left must not hold back the moves that follow.
    void setMousePosAfterALeaveKeepsLaterMoves()
    {
        Action* drag = handler->createAction(QStringLiteral("drag"), name("Drag"), a,
                                             continuousBinding(Qt::LeftButton));
        QSignalSpy updates(drag, &Action::continuousUpdate);
        // Leave events have no input time stamp. Those in this test count up from 1000, far below
        // a wall clock in milliseconds, so a hold-back measured against the leave would drop all
        // moves that follow.
        QEvent leave(QEvent::Leave);
        QVERIFY(!handler->eventFilter(b, &leave));
        QCoreApplication::processEvents();
        handler->setMousePos(QPoint(300, 300));

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), drag);
        mouse(b, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(20, 10));
        QCoreApplication::processEvents();
        // The move after the press is delivered, though the position was set shortly before.
        QCOMPARE(updates.count(), 1);
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(20, 10));
        QCoreApplication::processEvents();
    }

    // A popup that closes on a press uncovers another widget, which gets an
    // enter event before the press is handled: the press stays the popup's.
    void enterBeforeThePressIsHandledKeepsItsWidget()
    {
        // The context is a with its children, so a press on b does not belong to this action.
        Action* drag = handler->createAction(
            QStringLiteral("drag"), name("Drag"), a,
            ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                          ActionBinding::Continuous));
        QSignalSpy begins(drag, &Action::continuousBegin);

        mouse(b, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), global(a, QPoint(5, 5)));
        // The enter event arrives while the press is still queued. If it replaced the press's
        // widget, the update below would find a1 under the pointer and begin the drag.
        QVERIFY(!handler->eventFilter(a1, &enter));
        QCoreApplication::processEvents();
        QCOMPARE(begins.count(), 0);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
        mouse(b, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();

        // A press on the widget itself still starts it.
        mouse(a1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
        QCoreApplication::processEvents();
        QCOMPARE(begins.count(), 1);
        mouse(a1, QEvent::MouseButtonRelease, Qt::LeftButton, {}, QPoint(10, 10));
        QCoreApplication::processEvents();
    }

    void missedKeyReleaseIsRepaired()
    {
        // The run is held by a key alone, so the end depends on noticing that K is no longer down.
        Action* keyDrag = handler->createAction(QStringLiteral("keyDrag"), name("Key drag"), a,
                                                continuousBinding(Qt::NoButton, QKeySequence(Qt::Key_K)));
        QSignalSpy ends(keyDrag, &Action::continuousEnd);
        b->setFocus();
        key(b, QEvent::KeyPress, keyK);
        QCoreApplication::processEvents();
        QCOMPARE(handler->getActiveContinuousAction(), keyDrag);

        // The release went to another application: the held keys are
        // forgotten, and the next move notices.
        KeyUtils::forceResetInputState();
        // The message is a debug message of this category and must be enabled to appear.
        // ignoreMessage fails the test if it never comes, so it also proves that the repair took
        // place.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.ov.actions.shortcuts.debug=true"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Missed release event for continuous"));
        // No key release is ever sent; this move is what makes the handler compare its state with
        // the keys really held.
        mouse(b, QEvent::MouseMove, Qt::NoButton, {}, QPoint(20, 20));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Filter rules apply to the whole process, so they are reset before a failing check can
        // leave the test.
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(ends.count(), 1);
        QCOMPARE(handler->getActiveContinuousAction(), nullptr);
    }
};

// Creates the QApplication the widgets and handlers rely on, then runs init and cleanup around
// each test.
QTEST_MAIN(TestInputDispatch)
#include "tst_inputdispatch.moc"
