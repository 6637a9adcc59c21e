// "Always on top of..." on the frame's side, with a listener the test drives
// by hand in place of the window system.

#include "testutil_frames.h"

#include "framework/core/setting.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/overlayhandler.h"
#include "framework/frames/windowlistener.h"
#include "framework/widgets/iconbutton.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

namespace {

// Stands in for the platform's listener. It sends nothing by itself, so the tests emit its
// inherited signals by hand and the order and the bounds are exactly what each test chooses.
class FakeListener : public WindowListener
{
public:
    using WindowListener::WindowListener;

    // Only counts the call. A waiting handler is expected to start its listener once, which
    // waitingFollowingAndOff checks with starts == 1.
    void startListening() override { ++starts; }

    int starts = 0;
};

const QString onIcon = QStringLiteral(":/ov/icons/alwaysontop_on.svg");
const QString offIcon = QStringLiteral(":/ov/icons/alwaysontop_off.svg");
// The tests' numbers rest on this corner and on the window starting at (100, 100): 100 - 50 and
// 100 - 60 give the offset (50, 40) that follow() leaves behind.
const QRect targetBounds(50, 60, 300, 200);

} // namespace

// Each test runs against a fresh frame. It triggers the frame's actions, emits the fake listener's
// signals, then reads the result from the window's position and flags, the pin button's tool tip
// and the popup queue.
class TestOverlayHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FrameEnvironment> env;
    std::unique_ptr<FrameWindow> window;
    // The factory sets this when a handler asks for a listener. As a QPointer it turns null when
    // that listener is deleted, so a null value also proves that switching the mode off removed
    // it.
    QPointer<FakeListener> listener;
    // What the error callback received, in order. init() clears it, so the counts are per test.
    QList<Error> shownErrors;

    Frame* frame() const { return window->frame; }
    // Reads the flag Qt holds for the window, not the stacking the window system really gives it.
    bool onTopHint() const { return window->windowFlags() & Qt::WindowStaysOnTopHint; }
    // Needs at least one queued notice, as last() on an empty list is not allowed. Tests that
    // expect no notice check isEmpty() on the queue instead.
    PopupLabel::QueuedPopupData lastPopup() const { return frame()->popupLabel->queue().last(); }

    // Switches the mode on and lets the window at targetBounds be taken.
    void follow(const QString& name = QStringLiteral("Editor"))
    {
        // Triggering creates the handler and, through the factory, the listener before it returns,
        // so listener can be checked on the next line. A failed QVERIFY in this helper leaves only
        // the helper; the calling test goes on.
        frame()->alwaysOnTopOfAction()->trigger();
        QVERIFY(listener);
        // The window is announced first and its bounds follow, the same order the X11 test sees.
        // The second signal carries the same bounds, so the window must not move.
        emit listener->foundOverlayWindow(name, targetBounds);
        emit listener->windowGeometryChanged(targetBounds);
    }

private slots:
    void init()
    {
        // Qt Test runs init() before each test and each data row, so no position, mode or notice
        // carries over. The environment has to exist before the window that is built in it.
        env = std::make_unique<FrameEnvironment>();
        // Installed before any mode can be switched on, because the handler gets its listener from
        // here. The raw pointer is handed over to the caller; the test keeps only the weak one.
        WindowListener::setFactory([this](QWidget* main) {
            auto* made = new FakeListener(main);
            listener = made;
            return made;
        });
        window = std::make_unique<FrameWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Holds the notices in the queue, so that the tests can read them without racing against
        // their durations.
        frame()->popupLabel->pause(true);
        shownErrors.clear();
        ErrorDialog::setErrorCallback([this](const Error& error) {
            shownErrors.append(error);
            // Closed once its loop runs.
            QTimer::singleShot(0, [] {
                // A modal dialog runs its own event loop and would block the test for good. The
                // zero timer fires inside that loop and closes it; with no modal dialog open it
                // does nothing.
                if (QWidget* dialog = QApplication::activeModalWidget())
                    dialog->close();
            });
        });
    }

    void cleanup()
    {
        // The callback and the factory both capture this test object, so both are taken out again.
        // The window goes before the environment, the reverse of init().
        ErrorDialog::setErrorCallback(nullptr);
        window.reset();
        WindowListener::setFactory(nullptr);
        env.reset();
    }

    void waitingFollowingAndOff();
    void unknownAndEscapedNames_data();
    void unknownAndEscapedNames();
    void offsetModes_data();
    void offsetModes();
    void correctedMoveStaysInOffset();
    void handDragWhileFollowing_data();
    void handDragWhileFollowing();
    void minimisingAndRestoring();
    void closingEndsTheMode();
    void errorShowsDialog();
    void escapeWhileWaiting();
    void alwaysOnTopEndsFollowing();
    void positionStoredOnceAfterMoves();
};

void TestOverlayHandler::waitingFollowingAndOff()
{
    // Read before the mode is on, to compare later with the shortcut shown in the waiting notice.
    const QString shortcut = frame()->alwaysOnTopOfAction()->getShortcutString();
    // Turned on first so that the check for isAlwaysOnTop() being off after the trigger tests a
    // real change and not the default.
    frame()->setAlwaysOnTop(true);

    // Waiting: the other stacking modes are off, the notice stays.
    frame()->alwaysOnTopOfAction()->trigger();
    QVERIFY(frame()->getOverlayHandler());
    QVERIFY(listener && listener->starts == 1);
    QCOMPARE(listener->getMainWindow(), window.get());
    QVERIFY(!frame()->isAlwaysOnTop());
    QVERIFY(!frame()->isFollowingWindow());
    QVERIFY(frame()->alwaysOnTopOfAction()->isChecked());
    QCOMPARE(lastPopup().text, QStringLiteral("Click on a window to attach Mirabo"));
    // A duration of -1 marks a notice without an end, since nobody knows how long the user takes
    // to click. The notices that report a finished change use 2000.
    QCOMPARE(lastPopup().duration, -1);
    QCOMPARE(lastPopup().iconPath, onIcon);
    QCOMPARE(lastPopup().shortcut, shortcut);
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Disable always on top"));
    QVERIFY(!onTopHint());

    // Following: the window stays where it is, above the target.
    const QPoint start = window->pos();
    emit listener->foundOverlayWindow(QStringLiteral("Editor"), targetBounds);
    emit listener->windowGeometryChanged(targetBounds);
    QVERIFY(frame()->isFollowingWindow());
    // Taking a target only records the distance to it. With the target at (50, 60) and the window
    // at (100, 100) that is (50, 40), and the window stays put.
    QCOMPARE(window->pos(), start);
    QCOMPARE(lastPopup().text, QStringLiteral("Always on top of Editor"));
    QCOMPARE(lastPopup().duration, 2000);
    QCOMPARE(lastPopup().iconPath, onIcon);
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Disable always on top of Editor"));
    QVERIFY(onTopHint());

    // The target moves by (dx, dy): so does the window.
    emit listener->windowGeometryChanged(targetBounds.translated(30, -20));
    // The target's corner goes from (50, 60) to (80, 40). Adding the offset (50, 40) gives (130,
    // 80), which is the start moved by (30, -20).
    QCOMPARE(window->pos(), start + QPoint(30, -20));

    // Above only while the target's application is active.
    emit listener->windowFocusChanged(false);
    // Losing the focus only lowers the window. The handler stays, which the next line relies on,
    // and a regained focus raises the window again.
    QVERIFY(!onTopHint());
    QVERIFY(!frame()->getOverlayHandler()->isAbove());
    emit listener->windowFocusChanged(true);
    QVERIFY(onTopHint());

    // Off by the action again.
    frame()->alwaysOnTopOfAction()->trigger();
    QVERIFY(!frame()->getOverlayHandler());
    // Switching off by the action deletes the listener at once, unlike the end that comes from the
    // listener's own signal in closingEndsTheMode.
    QVERIFY(!listener);
    QVERIFY(!frame()->alwaysOnTopOfAction()->isChecked());
    QVERIFY(!frame()->isFollowingWindow());
    // The name has to outlive the handler's end long enough to appear in this notice.
    QCOMPARE(lastPopup().text, QStringLiteral("Disabled always on top of Editor"));
    QCOMPARE(lastPopup().duration, 2000);
    QCOMPARE(lastPopup().iconPath, offIcon);
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Always on top"));
    QVERIFY(!onTopHint());
}

void TestOverlayHandler::unknownAndEscapedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip");

    // A window may report no name at all. The placeholder then stands in for it in the notices and
    // the tool tip alike.
    QTest::newRow("empty") << QString() << QStringLiteral("Unknown") << QStringLiteral("Unknown");
    QTest::newRow("markup") << QStringLiteral("<b>A&B</b>") << QStringLiteral("<b>A&B</b>")
                            << QStringLiteral("&lt;b&gt;A&amp;B&lt;/b&gt;");
}

void TestOverlayHandler::unknownAndEscapedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(QString, toolTip);

    follow(name);
    // The stored name stays unescaped. Escaping belongs to the tool tip alone, or the notice would
    // show the entities as text.
    QCOMPARE(frame()->getTargetWindowName(), shown);
    // The notice is painted as plain text, the tool tip may be rich text.
    QCOMPARE(lastPopup().text, QStringLiteral("Always on top of ") + shown);
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Disable always on top of ") + toolTip);

    frame()->disableModes();
    QCOMPARE(lastPopup().text, QStringLiteral("Disabled always on top of ") + shown);
}

void TestOverlayHandler::offsetModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QPoint>("afterChange");

    // The window starts 50, 40 right of and below the target's corner.
    QTest::newRow("keep the offset") << 0 << QPoint(250, 140);
    QTest::newRow("take the offset and place") << 1 << QPoint(100, 100);
    QTest::newRow("take the offset") << 2 << QPoint(100, 100);
}

void TestOverlayHandler::offsetModes()
{
    QFETCH(int, mode);
    QFETCH(QPoint, afterChange);

    follow();
    QCOMPARE(window->pos(), QPoint(100, 100));
    QCOMPARE(frame()->getFollowOffset(), QPoint(50, 40));

    // Emitted on the handler and not on the listener, because the listener's signal carries only
    // the bounds and the mode is what this test varies.
    emit frame()->getOverlayHandler()->windowGeometryChanged(QRect(200, 100, 300, 200),
                                                              OverlayHandler::UpdateOffsetMode(mode));
    QCOMPARE(window->pos(), afterChange);
    // Every mode keeps the distance it ended with on the next move.
    emit listener->windowGeometryChanged(QRect(210, 120, 300, 200));
    // The target moves by (10, 20) from (200, 100) to (210, 120). Had a mode left a stale offset,
    // the window would jump here: mode 1 would land on (260, 160) instead of (110, 120).
    QCOMPARE(window->pos(), afterChange + QPoint(10, 20));
}

void TestOverlayHandler::correctedMoveStaysInOffset()
{
    follow();
    // Far off every screen: the frame pulls the window back.
    const QRect away(20000, 20000, 300, 200);
    emit listener->windowGeometryChanged(away);
    const QPoint corrected = window->pos();
    // Without the correction the window would be at (20050, 20040).
    QVERIFY(corrected != away.topLeft() + QPoint(50, 40));
    // The offset is taken again from where the window really ended up. Keeping (50, 40) would make
    // it disagree with the visible distance.
    QCOMPARE(frame()->getFollowOffset(), corrected - away.topLeft());
}

void TestOverlayHandler::handDragWhileFollowing_data()
{
    QTest::addColumn<bool>("targetMovesDuringDrag");
    QTest::newRow("hand only") << false;
    QTest::newRow("target moves too") << true;
}

void TestOverlayHandler::handDragWhileFollowing()
{
    QFETCH(bool, targetMovesDuringDrag);
    follow();
    Action* move = frame()->moveAction();
    // The drag is played through the move action's signals, so no mouse events are needed. The
    // grab point is global, as are the points in the update data.
    const QPointF grab = window->mapToGlobal(QPointF(200, 150));
    emit move->continuousBegin(grab, nullptr);
    const Action::ContinuousUpdateData drag{grab, grab, grab + QPointF(40, 10)};
    // The first update past the threshold starts the move, the next moves.
    emit move->continuousUpdate(drag);
    emit move->continuousUpdate(drag);
    // Two updates with the same data give one step of (40, 10), from (100, 100) to (140, 110),
    // because the first only starts the move.
    QCOMPARE(window->pos(), QPoint(140, 110));
    if (targetMovesDuringDrag)
        emit listener->windowGeometryChanged(targetBounds);
    emit move->continuousEnd(drag, nullptr);

    // A hand move keeps its new distance; one the target made during the
    // drag is in the offset already.
    const QPoint offset = targetMovesDuringDrag ? QPoint(50, 40) : QPoint(90, 50);
    // Hand only: (140, 110) - (50, 60) = (90, 50). If the target reports in between, the end of
    // the drag must not count the hand's step on top, so (50, 40) remains.
    QCOMPARE(frame()->getFollowOffset(), offset);
    emit listener->windowGeometryChanged(targetBounds.translated(5, 5));
    QCOMPARE(window->pos(), targetBounds.topLeft() + QPoint(5, 5) + offset);
}

void TestOverlayHandler::minimisingAndRestoring()
{
    follow();
    emit listener->windowMinimized();
    // Polled, as the window system may apply the new state only after a while.
    QTRY_VERIFY(window->isMinimized());

    emit listener->windowFocusChanged(true);
    emit listener->windowGeometryChanged(targetBounds.translated(10, 0));
    QTRY_VERIFY(!window->isMinimized());
    // The target's corner is now (60, 60), and with the offset (50, 40) the window returns to
    // (110, 100). Minimising has not touched the offset.
    QCOMPARE(window->pos(), QPoint(110, 100));
    QVERIFY(onTopHint());
}

void TestOverlayHandler::closingEndsTheMode()
{
    follow();
    // Watches the handler past the end of the mode: the frame drops its pointer at once, while the
    // object itself must live until its signal has returned.
    QPointer<OverlayHandler> handler = frame()->getOverlayHandler();
    emit listener->windowDestroyed();
    QVERIFY(!frame()->getOverlayHandler());
    QVERIFY(!frame()->alwaysOnTopOfAction()->isChecked());
    QCOMPARE(lastPopup().text, QStringLiteral("Disabled always on top of Editor"));
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Always on top"));
    QVERIFY(!onTopHint());
    // Deleted once its signal has returned.
    QTRY_VERIFY(!handler);
}

void TestOverlayHandler::errorShowsDialog()
{
    // The platform's listener, which has no X server here.
    WindowListener::setFactory(nullptr);
    frame()->alwaysOnTopOfAction()->trigger();
    // The handler still exists right after the trigger, so the error arrives later through the
    // event loop and not from inside the trigger.
    QVERIFY(frame()->getOverlayHandler());
    QTRY_COMPARE(shownErrors.size(), 1);

    QCOMPARE(shownErrors.first().code().key(), "overlayerr");
    QCOMPARE(shownErrors.first().subErrors().size(), 1);
    QCOMPARE(shownErrors.first().subErrors().first().code().key(), "overlayunsupported");
    QCOMPARE(shownErrors.first().errorString(),
             QStringLiteral("Failed enabling Always on top of\n\tFollowing another window needs an X11 session "
                            "whose window manager reports the active window."));
    // The error ends the mode by itself; nobody has to switch the action off.
    QVERIFY(!frame()->getOverlayHandler());
    QVERIFY(!frame()->alwaysOnTopOfAction()->isChecked());
    // No window was taken: the waiting notice goes, no "Disabled" one comes.
    QVERIFY(frame()->popupLabel->queue().isEmpty());
}

void TestOverlayHandler::escapeWhileWaiting()
{
    frame()->alwaysOnTopOfAction()->trigger();
    // ShortcutOverride is what Qt sends before a key press is matched against shortcuts, so the
    // wait can end on Escape wherever the key goes next.
    QKeyEvent escape(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(frame(), &escape);
    QVERIFY(!frame()->getOverlayHandler());
    QVERIFY(frame()->popupLabel->queue().isEmpty());

    // With no child focused the key goes to the window, the frame's parent;
    // a focused child may take the key for itself. Either way the wait ends.
    QLineEdit* field = new QLineEdit(frame()->contentWidget);
    for (QWidget* receiver : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(field)}) {
        frame()->alwaysOnTopOfAction()->trigger();
        QVERIFY(frame()->getOverlayHandler());
        QKeyEvent key(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        // Marks the key as already taken, as a child that uses Escape itself would. The wait must
        // end all the same.
        key.accept();
        QCoreApplication::sendEvent(receiver, &key);
        QVERIFY(!frame()->getOverlayHandler());
    }

    // Once a window is followed, Escape leaves the mode alone.
    follow();
    QKeyEvent again(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(frame(), &again);
    QVERIFY(frame()->isFollowingWindow());
}

void TestOverlayHandler::alwaysOnTopEndsFollowing()
{
    follow();
    frame()->alwaysOnTopAction()->trigger();
    QVERIFY(!frame()->getOverlayHandler());
    QVERIFY(!frame()->isFollowingWindow());
    QVERIFY(frame()->isAlwaysOnTop());
    QVERIFY(onTopHint());
    // Searched for anywhere in the queue and not just at its end, since switching to the other
    // mode may add a notice after it.
    QVERIFY(popupTexts(frame()).contains(QStringLiteral("Disabled always on top of Editor")));
    QCOMPARE(frame()->pinButton()->toolTip(), QStringLiteral("Disable always on top"));
}

void TestOverlayHandler::positionStoredOnceAfterMoves()
{
    // Another view of the same setting sees every write.
    auto position = Setting::create(QStringLiteral("Position"), QVariant(), Setting::Internal, Setting::NotSensitive,
                                    frame()->getSettingsGroup());
    // Created before follow(), so that a write made while the window is being taken would be
    // counted too.
    QSignalSpy writes(position.get(), &Setting::changed);
    follow();
    for (int step = 1; step <= 5; ++step)
        emit listener->windowGeometryChanged(targetBounds.translated(step * 10, 0));
    // No event loop has run since the moves, so this shows that a move does not write the position
    // directly.
    QCOMPARE(writes.size(), 0);

    QVERIFY(writes.wait(10000));
    // The last step puts the target at x = 50 + 50 = 100, and the offset adds 50. Only this final
    // place is stored, not one of the four before it.
    QCOMPARE(position->get().toPoint(), QPoint(150, 100));
    // wait() returns false when nothing arrives in time, so this shows that no late second write
    // follows.
    QVERIFY(!writes.wait(2500));
    QCOMPARE(writes.size(), 1);
}

QTEST_MAIN(TestOverlayHandler)
#include "tst_overlayhandler.moc"
