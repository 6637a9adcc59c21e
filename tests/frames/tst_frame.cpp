/*
 * Drives Frame inside a real FrameWindow and checks that its separate views of one mode agree: the
 * window's Qt state or flags, the checked actions, the stored settings and the queued popup
 * notices. A test either seeds the settings store before building a window, or calls the frame, an
 * action or simulated input afterwards, and then compares those views. The action registry, the
 * store and the settings handler are rebuilt around each data row, and windows are local to the
 * tests, so they are gone before the objects behind them are taken down. Window changes may arrive
 * through the event loop, which is why many checks retry instead of reading once.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/platformutils.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/frame.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/popuplabel.h"

#include <QContextMenuEvent>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>

namespace {

// Key prefix of a window without a title. The slash parts group from key, so untitled + "Size"
// gives "General Settings/Size", while a window titled Main reads "Main General Settings/Size".
const QString untitled = QStringLiteral("General Settings/");

} // namespace

// QtTest runs the private slots and pairs each with the _data slot of the same name; the helpers
// above them are plain members, so they are not taken for tests.
class TestFrame : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionRegistry> registry;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    // Built on a raw pointer to the store, so it must go first; the store's file in turn lies in
    // the temporary directory.
    std::unique_ptr<SettingsHandler> settings;

    // Returns null if the window is not exposed in time, so a caller must check the result before
    // using it. The check cannot sit in here, because QVERIFY contains a bare return, which a
    // function with a return value cannot use. The caller owns the window, and it closes when the
    // test function ends.
    std::unique_ptr<FrameWindow> shownWindow(const QString& title = QString())
    {
        auto window = std::make_unique<FrameWindow>(title);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // Keep the notices in the queue, where they can be seen.
        window->frame->popupLabel->pause(true);
        return window;
    }

    // Pointer input as the user makes it: through the window system's
    // queue, where the action registry sees it before any widget.
    void mouse(QWidget* top, QEvent::Type type, Qt::MouseButton button, QPoint local)
    {
        // The native handle exists once the window has been shown, so this needs a window from
        // shownWindow(). A type other than press or release is sent as a move, and the button is
        // then ignored.
        QWindow* handle = top->windowHandle();
        if (type == QEvent::MouseButtonPress)
            QTest::mousePress(handle, button, {}, local);
        else if (type == QEvent::MouseButtonRelease)
            QTest::mouseRelease(handle, button, {}, local);
        else
            QTest::mouseMove(handle, local);
        // Lets the events that the input sets off run before the caller reads positions, states or
        // signal counts.
        QCoreApplication::processEvents();
    }

private slots:
    // Runs before each data row, not just once per test, so settings written by one row cannot
    // reach the next. The registry and the handler must be in place before a test builds its
    // window.
    void init()
    {
        registry = std::make_unique<ActionRegistry>();
        dir = std::make_unique<QTemporaryDir>();
        store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
        settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
        // The global is a plain pointer without ownership, so cleanup has to clear it as well as
        // delete the object.
        SettingsHandler::instance = settings.get();
    }

    // Undoes init from the dependent side: the handler before the store it points to, the store
    // before the directory with its file. QtTest also calls this after a failed row, so one
    // failure does not carry its state into the next row.
    void cleanup()
    {
        settings.reset();
        SettingsHandler::instance = nullptr;
        store.reset();
        dir.reset();
        registry.reset();
        clearOverrideCursors();
    }

    void maximizedStateFollowsWindow_data();
    void maximizedStateFollowsWindow();
    void storedSettingsAtStart_data();
    void storedSettingsAtStart();
    void maximizeModesAndLocks_data();
    void maximizeModesAndLocks();
    void changedMaximizeRulesApplyAtOnce();
    void minimizeKeepsMaximizedState_data();
    void minimizeKeepsMaximizedState();
    void dragRestoresMaximizedWindow_data();
    void dragRestoresMaximizedWindow();
    void closingKeepsRestoredGeometry_data();
    void closingKeepsRestoredGeometry();
    void stackingModesExcludeEachOther();
    void stackingRefusedWhereThePlatformCannot_data();
    void stackingRefusedWhereThePlatformCannot();
    void pinButton_data();
    void pinButton();
    void rightButtonChoosesMenuOrMove_data();
    void rightButtonChoosesMenuOrMove();
    void keyboardContextMenu_data();
    void keyboardContextMenu();
    void hiddenHeaderButtonsStayHidden();
    void popupLabelHonoursEnabled();
    void toolTipHandlerInstanceBelongsToFirstFrame();
};

void TestFrame::maximizedStateFollowsWindow_data()
{
    QTest::addColumn<bool>("withRegistry");
    QTest::newRow("registered state") << true;
    QTest::newRow("frame's own state") << false;
}

void TestFrame::maximizedStateFollowsWindow()
{
    QFETCH(bool, withRegistry);
    // Done before the window is built, so the frame finds no registry and has to supply a state of
    // its own. The reset in cleanup then meets an empty pointer, which is harmless.
    if (!withRegistry)
        registry.reset();

    auto window = shownWindow();
    QVERIFY(window);
    ActionState* state = window->frame->getMaximizedState();
    QVERIFY(state);
    QCOMPARE(state->getName(), QStringLiteral("Window Maximized"));
    QCOMPARE(state->getState(), QVariant(false));

    // Through the frame.
    window->frame->setMaximized(true);
    // Retries because a window system may carry out the state change some time after the call.
    QTRY_VERIFY(window->frame->isMaximized());
    QCOMPARE(state->getState(), QVariant(true));
    window->frame->setMaximized(false);
    QTRY_VERIFY(!window->frame->isMaximized());
    QCOMPARE(state->getState(), QVariant(false));

    // Behind the frame's back, as a window manager would; full screen counts.
    for (Qt::WindowState windowState : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        window->setWindowState(windowState);
        QTRY_COMPARE(state->getState(), QVariant(true));
        window->setWindowState(Qt::WindowNoState);
        // Going back to false within the loop matters: the second pass starts from a cleared
        // state, so its true can come from full screen alone.
        QTRY_COMPARE(state->getState(), QVariant(false));
    }
}

void TestFrame::storedSettingsAtStart_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("onBottom");
    QTest::addColumn<QStringList>("popups");
    QTest::addColumn<bool>("maximizedAfterShow");

    // The geometry expected when no usable size and position are stored. It lies apart from the
    // stored 50, 60, 500 by 350, so the two cases cannot be mistaken for each other.
    const QRect placed(100, 100, 400, 300);
    const QVariantMap geometry{{untitled + "Size", QSize(500, 350)}, {untitled + "Position", QPoint(50, 60)}};
    QTest::newRow("nothing stored") << QString() << QVariantMap() << placed << false << false << QStringList()
                                    << false;
    QTest::newRow("untitled window's geometry")
        << QString() << geometry << QRect(50, 60, 500, 350) << false << false << QStringList() << false;
    QTest::newRow("titled window's geometry")
        << QStringLiteral("Main")
        << QVariantMap{{"Main General Settings/Size", QSize(500, 350)},
                       {"Main General Settings/Position", QPoint(50, 60)}}
        << QRect(50, 60, 500, 350) << false << false << QStringList() << false;
    QTest::newRow("an untitled window's geometry is not a titled one's")
        << QStringLiteral("Main") << geometry << placed << false << false << QStringList() << false;
    // A stored false must leave the mode off and also queue no notice, unlike the two rows below,
    // where restoring a mode announces it.
    QTest::newRow("always on top stored as its default")
        << QString() << QVariantMap{{untitled + "Always On Top", false}} << placed << false << false
        << QStringList() << false;
    QTest::newRow("always on top") << QString() << QVariantMap{{untitled + "Always On Top", true}} << placed << true
                                   << false << QStringList{"Always on top enabled"} << false;
    QTest::newRow("always on bottom")
        << QString() << QVariantMap{{untitled + "Always On Bottom", true}} << placed << false << true
        << QStringList{"Always on bottom enabled"} << false;
    QTest::newRow("maximised") << QString() << QVariantMap{{untitled + "Maximized", true}} << placed << false
                               << false << QStringList() << true;
}

void TestFrame::storedSettingsAtStart()
{
    QFETCH(QString, title);
    QFETCH(QVariantMap, stored);
    QFETCH(QRect, geometry);
    QFETCH(bool, onTop);
    QFETCH(bool, onBottom);
    QFETCH(QStringList, popups);
    QFETCH(bool, maximizedAfterShow);

    // Written straight into the store before the window exists, so the frame meets the values as
    // if an earlier run had left them.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        store->set(it.key(), it.value());

    FrameWindow window(title);
    Frame* frame = window.frame;
    QCOMPARE(frame->getSettingsGroup(),
             title.isEmpty() ? QStringLiteral("General Settings") : title + QStringLiteral(" General Settings"));
    // Read before the first show, so this is what construction alone has set up from the store.
    QCOMPARE(QRect(window.pos(), window.size()), geometry);
    QCOMPARE(frame->isAlwaysOnTop(), onTop);
    QCOMPARE(frame->alwaysOnTopAction()->isChecked(), onTop);
    QCOMPARE(bool(window.windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(frame->isAlwaysOnBottom(), onBottom);
    QCOMPARE(bool(window.windowFlags() & Qt::WindowStaysOnBottomHint), onBottom);
    QCOMPARE(popupTexts(frame), popups);

    // A maximise during set-up would be lost by the first show.
    QVERIFY(!frame->isMaximized());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(frame->isMaximized(), maximizedAfterShow);
    // A stored maximise comes back as full screen and not as a plain maximise, because no row
    // changes the taskbar rule and its default covers the taskbar.
    QCOMPARE(window.isFullScreen(), maximizedAfterShow);
}

// The first four columns are the set-up and the last two the expected outcome while maximised.
// What must hold after restoring follows from lockedBefore, so it needs no column.
void TestFrame::maximizeModesAndLocks_data()
{
    QTest::addColumn<bool>("aboveTaskbar");
    QTest::addColumn<bool>("lockWhileMaximized");
    QTest::addColumn<bool>("lockedBefore");
    QTest::addColumn<bool>("fromHeader");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("lockedWhileMaximized");

    // Full screen locks the frame by itself: LockWhileMaximized is false here and the lock is
    // still expected. The next row has the same settings but comes from the header, which gives a
    // plain maximise and so no lock.
    QTest::newRow("action goes full screen and locks") << true << false << false << false << true << true;
    QTest::newRow("header double-click maximises plainly") << true << false << false << true << false << false;
    QTest::newRow("below the taskbar") << false << false << false << false << false << false;
    QTest::newRow("below the taskbar from the header") << false << false << false << true << false << false;
    QTest::newRow("locked while maximised") << false << true << false << true << false << true;
    // In the two rows starting with a lock, the lock is there during and after maximising. They
    // would fail if restoring simply unlocked the frame instead of returning to the earlier lock.
    QTest::newRow("the user's lock outlives full screen") << true << false << true << false << true << true;
    QTest::newRow("the user's lock outlives a plain maximise") << false << true << true << false << false << true;
}

void TestFrame::maximizeModesAndLocks()
{
    QFETCH(bool, aboveTaskbar);
    QFETCH(bool, lockWhileMaximized);
    QFETCH(bool, lockedBefore);
    QFETCH(bool, fromHeader);
    QFETCH(bool, fullScreen);
    QFETCH(bool, lockedWhileMaximized);

    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    frame->setMaximizedAboveTaskbar(aboveTaskbar);
    settings->setValue(untitled + "LockWhileMaximized", lockWhileMaximized);
    // Set before the first toggle, since the lock in force at that moment is the one to be brought
    // back on restoring.
    frame->lockFrame(lockedBefore);
    QWidget* header = frame->headerWidget();

    // Both ways in must work for switching on and off. The header's centre is worked out at each
    // call, because the header is wider while the window is maximised.
    auto toggle = [&] {
        if (fromHeader)
            QTest::mouseDClick(header, Qt::LeftButton, {}, QPoint(header->width() / 2, header->height() / 2));
        else
            frame->maximizeAction()->trigger();
    };

    toggle();
    QTRY_VERIFY(frame->isMaximized());
    QCOMPARE(window->isFullScreen(), fullScreen);
    QCOMPARE(window->isMaximized(), !fullScreen);
    QCOMPARE(frame->lockedState()->getState(), QVariant(lockedWhileMaximized));
    QVERIFY(frame->maximizeAction()->isChecked());
    QCOMPARE(frame->maximizeButton()->toolTip(), QStringLiteral("Restore"));
    // The store is read while the window is still open, so the mode has to be saved when it
    // changes and not just on closing.
    QCOMPARE(store->get(untitled + "Maximized"), QVariant(true));
    // A maximised window is never resized by hand; a locked one not moved.
    QVERIFY(!frame->resizeAction()->isEnabled());
    QCOMPARE(frame->moveAction()->isEnabled(), !lockedWhileMaximized);
    QVERIFY(popupTexts(frame).contains(QStringLiteral("Maximize enabled")));

    toggle();
    QTRY_VERIFY(!frame->isMaximized());
    QVERIFY(!window->isFullScreen() && !window->isMaximized());
    // Restoring gives back the lock from before the maximise: rows with lockedBefore true end
    // locked, the others unlocked, whatever held in between.
    QCOMPARE(frame->lockedState()->getState(), QVariant(lockedBefore));
    QVERIFY(!frame->maximizeAction()->isChecked());
    QCOMPARE(frame->maximizeButton()->toolTip(), QStringLiteral("Maximize"));
    // toBool() turns a missing value into false, so the check passes whether the key is stored as
    // false or removed.
    QVERIFY(!store->get(untitled + "Maximized").toBool());
    QVERIFY(popupTexts(frame).contains(QStringLiteral("Maximize disabled")));
}

void TestFrame::changedMaximizeRulesApplyAtOnce()
{
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;

    // While not maximised nothing visible happens.
    frame->setMaximizedAboveTaskbar(false);
    settings->setValue(untitled + "LockWhileMaximized", true);
    QVERIFY(!frame->isMaximized());
    QCOMPARE(window->windowState(), Qt::WindowNoState);
    // Switched back so that the maximise below starts with neither rule in force, and the lock
    // seen later can be traced to one cause.
    settings->setValue(untitled + "LockWhileMaximized", false);

    frame->setMaximized(true);
    QVERIFY(window->isMaximized());
    QVERIFY(frame->lockedState()->compare(false));

    // With LockWhileMaximized off, the lock follows full screen alone: changing the rule on a
    // maximised window goes to full screen and locks, and changing it back returns to a plain
    // maximise and unlocks. The checks do not retry, so the change must be complete when the
    // setter returns.
    frame->setMaximizedAboveTaskbar(true);
    QVERIFY(frame->isMaximized());
    QVERIFY(window->isFullScreen());
    QVERIFY(frame->lockedState()->compare(true));

    frame->setMaximizedAboveTaskbar(false);
    QVERIFY(window->isMaximized() && !window->isFullScreen());
    QVERIFY(frame->lockedState()->compare(false));

    // Now the lock has to appear with no change of window state at all, as the window stays
    // plainly maximised.
    settings->setValue(untitled + "LockWhileMaximized", true);
    QVERIFY(window->isMaximized());
    QVERIFY(frame->lockedState()->compare(true));

    frame->setMaximized(false);
    QVERIFY(frame->lockedState()->compare(false));
}

void TestFrame::minimizeKeepsMaximizedState_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("maximised") << false;
    QTest::newRow("full screen") << true;
}

void TestFrame::minimizeKeepsMaximizedState()
{
    QFETCH(bool, fullScreen);
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    // A true second argument asks for a plain maximise in place of full screen, so the full screen
    // row passes false.
    frame->setMaximized(true, !fullScreen);
    QCOMPARE(window->isFullScreen(), fullScreen);

    frame->minimizeAction()->trigger();
    QTRY_VERIFY(window->isMinimized());
    // Being minimised does not end the maximised mode. If the frame dropped it here, the window
    // would have nothing to come back to.
    QVERIFY(frame->isMaximized());

    // Coming back, the window is as it was before.
    frame->showMinimized();
    // The call above acts as a toggle: made on a window that is already minimised, it brings the
    // window back.
    QTRY_VERIFY(!window->isMinimized());
    QCOMPARE(window->isFullScreen(), fullScreen);
    QCOMPARE(window->isMaximized(), !fullScreen);
    QVERIFY(frame->isMaximized());
}

void TestFrame::dragRestoresMaximizedWindow_data()
{
    QTest::addColumn<bool>("byHeader");
    QTest::newRow("right-button drag") << false;
    QTest::newRow("header drag") << true;
}

void TestFrame::dragRestoresMaximizedWindow()
{
    QFETCH(bool, byHeader);
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    frame->setMaximizedAboveTaskbar(false);
    frame->setMaximized(true);
    // The restored window is 400 wide, so a greater width shows that the maximise has taken effect
    // and that the geometry read next is the large one.
    QTRY_VERIFY(window->width() > 400);
    const QRect maximized = window->geometry();

    // Three quarters across and down the maximised window.
    const QPointF grab(maximized.x() + maximized.width() * 0.75, maximized.y() + maximized.height() * 0.75);
    if (byHeader) {
        // Stands for a header drag that began at the grabbed point and has gone ten pixels to the
        // right. The update is handed to the frame directly, without mouse events.
        Action::ContinuousUpdateData data;
        data.beginPos = grab;
        data.previousPos = data.currentPos = grab + QPointF(10, 0);
        frame->headerMoveUpdate(data);
    } else {
        frame->moveBegin(grab);
    }

    QVERIFY(!frame->isMaximized());
    // The grabbed point keeps its relative place; a header drag only
    // shifts the window sideways.
    const QPoint expected(int(std::lround(grab.x()) - 0.75 * 400),
                          byHeader ? maximized.y() : int(std::lround(grab.y()) - 0.75 * 300));
    // For a maximised area of 800 by 600 at 0, 0 the grab is 600, 450. Three quarters of 400 by
    // 300 is 300 by 225, so the window belongs at 300, 225, or at 300, 0 for the header drag. The
    // header's ten pixels do not enter the expected place.
    QTRY_COMPARE(window->geometry(), QRect(expected, QSize(400, 300)));
}

void TestFrame::closingKeepsRestoredGeometry_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("closed maximised") << true;
    QTest::newRow("closed normal") << false;
}

void TestFrame::closingKeepsRestoredGeometry()
{
    QFETCH(bool, maximized);
    {
        // The window lives in this block, so leaving it closes the window and the store can be
        // read as the next run would find it.
        auto window = shownWindow();
        QVERIFY(window);
        window->setGeometry(120, 80, 420, 310);
        // As the end of a resize by hand does.
        window->frame->saveSize();
        if (maximized) {
            window->frame->setMaximized(true);
            QTRY_VERIFY(window->isFullScreen());
        } else {
            // Comes after the explicit save of the size, with no save call of its own, so the new
            // position has to reach the store through the frame's own handling of moving or
            // closing.
            window->move(130, 90);
        }
    }
    // In the maximised row the window closes while full screen, yet the store must hold 420 by 310
    // at 120, 80 and not the size of the screen.
    QCOMPARE(store->get(untitled + "Size").toSize(), QSize(420, 310));
    QCOMPARE(store->get(untitled + "Position").toPoint(), maximized ? QPoint(120, 80) : QPoint(130, 90));
    QCOMPARE(store->get(untitled + "Maximized").toBool(), maximized);

    // The next run starts there, maximised again after its first show.
    FrameWindow next{QString()};
    // Checked before show(), when even a window stored as maximised still has its restored
    // geometry.
    QCOMPARE(next.geometry(), QRect(maximized ? QPoint(120, 80) : QPoint(130, 90), QSize(420, 310)));
    next.show();
    QTRY_COMPARE(next.frame->isMaximized(), maximized);
}

void TestFrame::stackingModesExcludeEachOther()
{
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    // Masks out the unrelated window flags, so a comparison shows both stacking hints at once and
    // would catch the two being set together.
    auto flags = [&window] {
        return window->windowFlags() & (Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint);
    };

    frame->setAlwaysOnBottom(true);
    QCOMPARE(flags(), Qt::WindowFlags(Qt::WindowStaysOnBottomHint));
    QVERIFY(frame->alwaysOnBottomAction()->isChecked());
    QCOMPARE(store->get(untitled + "Always On Bottom"), QVariant(true));
    // The button speaks of on-top mode alone: with the window kept at the bottom, it still offers
    // to put it on top.
    QCOMPARE(frame->pinButton()->toolTip(), QStringLiteral("Always on top"));

    frame->setAlwaysOnTop(true);
    // The order counts: the old mode is switched off and announced before the new one comes on.
    // The extra parentheses keep the commas of the list from being read as macro arguments.
    QCOMPARE(popupTexts(frame), (QStringList{"Always on bottom enabled", "Always on bottom disabled",
                                             "Always on top enabled"}));
    QCOMPARE(flags(), Qt::WindowFlags(Qt::WindowStaysOnTopHint));
    QVERIFY(frame->isAlwaysOnTop() && !frame->isAlwaysOnBottom());
    QVERIFY(frame->alwaysOnTopAction()->isChecked() && !frame->alwaysOnBottomAction()->isChecked());
    QCOMPARE(store->get(untitled + "Always On Top"), QVariant(true));
    QVERIFY(!store->get(untitled + "Always On Bottom").toBool());
    QCOMPARE(frame->pinButton()->toolTip(), QStringLiteral("Disable always on top"));
    QCOMPARE(frame->popupLabel->queue().last().shortcut, frame->alwaysOnTopAction()->getShortcutString());

    // Asking again only re-applies the level.
    frame->setAlwaysOnTop(true);
    // Still the three notices from before, so a repeated request announces nothing.
    QCOMPARE(frame->popupLabel->queue().size(), 3);

    // The action switches the other way round as well.
    frame->alwaysOnBottomAction()->trigger();
    QCOMPARE(flags(), Qt::WindowFlags(Qt::WindowStaysOnBottomHint));
    QVERIFY(!frame->isAlwaysOnTop() && frame->isAlwaysOnBottom());
    QVERIFY(!frame->alwaysOnTopAction()->isChecked());

    frame->disableModes();
    QCOMPARE(flags(), Qt::WindowFlags());
    QVERIFY(!frame->isAlwaysOnTop() && !frame->isAlwaysOnBottom());
}

void TestFrame::stackingRefusedWhereThePlatformCannot_data()
{
    QTest::addColumn<bool>("top");
    QTest::newRow("always on top") << true;
    QTest::newRow("always on bottom") << false;
}

void TestFrame::stackingRefusedWhereThePlatformCannot()
{
    // A Wayland compositor ignores a client's stacking hints in silence:
    // the mode is refused with the reason rather than reported as on.
    QFETCH(bool, top);
    // Set before the window is built and global to the process. The guard below lifts it even when
    // a failed check returns early; otherwise later tests would have their stacking modes refused
    // too.
    PlatformUtils::setPlatformNameOverride(QStringLiteral("wayland"));
    const auto restore = qScopeGuard([] { PlatformUtils::setPlatformNameOverride(QString()); });
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    Action* action = top ? frame->alwaysOnTopAction() : frame->alwaysOnBottomAction();
    action->trigger();

    QVERIFY(!frame->isAlwaysOnTop() && !frame->isAlwaysOnBottom());
    // Triggering a checkable action flips its check mark first, so a refusal has to set the mark
    // back.
    QVERIFY(!action->isChecked());
    QCOMPARE(window->windowFlags() & (Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint), Qt::WindowFlags());
    QVERIFY(!store->get(untitled + (top ? "Always On Top" : "Always On Bottom")).toBool());
    const QStringList texts = popupTexts(frame);
    // One notice, the refusal itself: the mode must not be announced as enabled and then as
    // disabled.
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QLatin1String("not available in a Wayland session")), qPrintable(texts.first()));
    QCOMPARE(frame->pinButton()->toolTip(), QStringLiteral("Always on top"));
}

void TestFrame::pinButton_data()
{
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("onBottom");
    QTest::addColumn<bool>("menuOpens");
    QTest::addColumn<bool>("onBottomAfter");

    QTest::newRow("no mode") << false << false << true << false;
    QTest::newRow("always on bottom") << false << true << true << true;
    // With on-top mode active, a click switches it off and opens no menu. In the other two rows it
    // opens the menu and leaves the modes alone.
    QTest::newRow("always on top") << true << false << false << false;
}

void TestFrame::pinButton()
{
    QFETCH(bool, onTop);
    QFETCH(bool, onBottom);
    QFETCH(bool, menuOpens);
    QFETCH(bool, onBottomAfter);

    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    frame->setAlwaysOnTop(onTop);
    // Passing false for a mode that is off must not disturb the other one: the last row has just
    // set on-top mode, and a click can find it active only if this call kept it.
    frame->setAlwaysOnBottom(onBottom);
    // The menu waits for its first popup; its actions know where they are
    // shown from the start.
    QVERIFY(!frame->findChild<ContextMenu*>(QStringLiteral("onTop")));
    QCOMPARE(frame->alwaysOnTopAction()->getMenuPaths().value(QStringLiteral("onTop")),
             frame->alwaysOnTopAction()->getDisplayName().tr());

    frame->pinButton()->click();
    // Must come before the first call of stackingMenu(). That call is dereferenced even in the row
    // where no menu opened, so it supplies a menu on demand, and a search made after it would tell
    // nothing about the click.
    QCOMPARE(frame->findChild<ContextMenu*>(QStringLiteral("onTop")) != nullptr, menuOpens);
    QCOMPARE(frame->stackingMenu()->isVisible(), menuOpens);
    QVERIFY(!frame->isAlwaysOnTop());
    QCOMPARE(frame->isAlwaysOnBottom(), onBottomAfter);
    QCOMPARE(frame->pinButton()->toolTip(), QStringLiteral("Always on top"));
    if (menuOpens) {
        const QList<QAction*> entries = frame->stackingMenu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0), frame->alwaysOnTopAction());
        QCOMPARE(entries.at(1), frame->alwaysOnTopOfAction());
    }
    // Closes the popup so that it is not left open when the window goes away.
    frame->stackingMenu()->hide();
}

// The threshold is five pixels and belongs to the click: 5 still asks for the menu, 6 does not. At
// 6 the move has begun but no further movement follows, so the window stays put. A locked window
// does not move, yet a long drag on it still gives no menu.
void TestFrame::rightButtonChoosesMenuOrMove_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("menu");
    QTest::addColumn<int>("moved");

    QTest::newRow("click") << 0 << false << true << 0;
    QTest::newRow("at the threshold") << 5 << false << true << 0;
    QTest::newRow("just beyond the threshold") << 6 << false << false << 0;
    // The window travels the full 40 pixels, so the way is counted from the press and not from
    // where the threshold was crossed.
    QTest::newRow("drag") << 40 << false << false << 40;
    QTest::newRow("click on a locked window") << 0 << true << true << 0;
    QTest::newRow("drag on a locked window") << 40 << true << false << 0;
}

void TestFrame::rightButtonChoosesMenuOrMove()
{
    QFETCH(int, distance);
    QFETCH(bool, locked);
    QFETCH(bool, menu);
    QFETCH(int, moved);

    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    QCOMPARE(frame->getMoveStartThreshold(), 5);
    frame->lockFrame(locked);
    QSignalSpy requests(frame, &Frame::contextMenuRequested);
    const QPoint start = window->pos();
    QWidget* top = window.get();

    const QPoint grab(200, 200);
    // Two different positions make sure there is a real movement before the press, since movement
    // without a button is what readies the menu request.
    mouse(top, QEvent::MouseMove, Qt::NoButton, grab - QPoint(2, 0));
    mouse(top, QEvent::MouseMove, Qt::NoButton, grab);
    mouse(top, QEvent::MouseButtonPress, Qt::RightButton, grab);
    // Local positions follow the window once it moves; a hand keeps its
    // global course.
    const QPoint globalGrab = window->mapToGlobal(grab);
    // Moves in steps of at most four pixels, so the first step stays within the threshold. A
    // distance of 6 gives 4 and 6, a distance of 40 gives ten steps, and a distance of 0 sends no
    // move at all.
    for (int d = 0; d < distance;) {
        d = qMin(distance, d + 4);
        mouse(top, QEvent::MouseMove, Qt::NoButton, window->mapFromGlobal(globalGrab + QPoint(d, 0)));
    }
    mouse(top, QEvent::MouseButtonRelease, Qt::RightButton, window->mapFromGlobal(globalGrab + QPoint(distance, 0)));

    QCOMPARE(requests.count(), menu ? 1 : 0);
    QCOMPARE(window->pos(), start + QPoint(moved, 0));
    QVERIFY(!frame->isMoving());

    // After any of these, a plain movement makes the next click a menu
    // request again.
    requests.clear();
    const QPoint next = window->mapFromGlobal(globalGrab + QPoint(distance, 0));
    mouse(top, QEvent::MouseMove, Qt::NoButton, next + QPoint(2, 2));
    QVERIFY(frame->contextMenuState()->compare(true));
    mouse(top, QEvent::MouseButtonPress, Qt::RightButton, next + QPoint(2, 2));
    mouse(top, QEvent::MouseButtonRelease, Qt::RightButton, next + QPoint(2, 2));
    QCOMPARE(requests.count(), 1);
}

void TestFrame::keyboardContextMenu_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("requests");
    QTest::newRow("keyboard") << int(QContextMenuEvent::Keyboard) << 1;
    // The mouse's requests belong to the right-button action.
    QTest::newRow("mouse") << int(QContextMenuEvent::Mouse) << 0;
}

void TestFrame::keyboardContextMenu()
{
    QFETCH(int, reason);
    QFETCH(int, requests);
    auto window = shownWindow();
    QVERIFY(window);
    QSignalSpy spy(window->frame, &Frame::contextMenuRequested);
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Reason(reason), at, window->frame->mapToGlobal(at));
    // Delivered directly and handled before the call returns, so the count can be read without
    // waiting.
    QCoreApplication::sendEvent(window->frame, &event);
    QCOMPARE(spy.count(), requests);
}

void TestFrame::hiddenHeaderButtonsStayHidden()
{
    auto window = shownWindow();
    QVERIFY(window);
    Frame* frame = window->frame;
    QVERIFY(frame->minimizeButton()->isVisible());

    frame->setMinimizedVisibility(Frame::Hidden);
    frame->setCloseVisibility(Frame::Hidden);
    // The corner row shows what fits after a resize; hidden stays hidden.
    window->resize(700, 300);
    QTRY_COMPARE(frame->cornerWidgetContainer()->width() > 0, true);
    QCoreApplication::processEvents();
    QVERIFY(!frame->minimizeButton()->isVisible());
    QVERIFY(!frame->closeButton()->isVisible());
    // Shows that the row has been laid out with its other buttons on view; without this, a row
    // that showed nothing would pass the two checks above.
    QVERIFY(frame->maximizeButton()->isVisible());
    QVERIFY(frame->pinButton()->isVisible());

    frame->setMinimizedVisibility(Frame::Visible);
    frame->setCloseVisibility(Frame::Visible);
    window->resize(600, 300);
    QTRY_VERIFY(frame->minimizeButton()->isVisible());
    QVERIFY(frame->closeButton()->isVisible());
}

void TestFrame::popupLabelHonoursEnabled()
{
    // This window is not shown: the test reads the queue and the flags, which do not need it on
    // screen.
    FrameWindow window;
    Frame* frame = window.frame;
    QVERIFY(frame->popupLabel);
    // Keep the notices in the queue, where they can be seen.
    frame->popupLabel->pause(true);
    QVERIFY(frame->getPopupLabelEnabled());

    frame->showPopupLabel(QStringLiteral("a"), QStringLiteral("First"), QStringLiteral("CTRL+A"), QString(), 2000);
    QCOMPARE(frame->popupLabel->queue().size(), 1);
    QCOMPARE(frame->popupLabel->queue().first().text, QStringLiteral("First"));

    // Switching off drops what was waiting, and nothing new gets in, the
    // frame's own notices included.
    frame->setPopupLabelEnabled(false);
    QVERIFY(!frame->getPopupLabelEnabled());
    QVERIFY(frame->popupLabel->queue().isEmpty());
    QVERIFY(!frame->popupLabel->isVisible());
    frame->showPopupLabel(QStringLiteral("b"), QStringLiteral("Second"), QString(), QString(), 2000);
    // The mode itself must still come on; switching off the label silences the notice and not the
    // action behind it.
    frame->setAlwaysOnTop(true);
    QVERIFY(frame->isAlwaysOnTop());
    QVERIFY(frame->popupLabel->queue().isEmpty());

    frame->setPopupLabelEnabled(true);
    // Paused again before the next notice, so the test does not depend on the earlier pause
    // outlasting the switch-off.
    frame->popupLabel->pause(true);
    frame->setAlwaysOnTop(false);
    // A single entry proves that the notices turned away in the meantime were dropped and not kept
    // for later.
    QCOMPARE(popupTexts(frame), QStringList{"Always on top disabled"});
    QCOMPARE(frame->popupLabel->queue().first().shortcut, QStringLiteral("Ctrl+Shift+A"));
}

void TestFrame::toolTipHandlerInstanceBelongsToFirstFrame()
{
    // Holds only if the frames of earlier tests have cleared the pointer on their way out, so a
    // window left alive would show up here.
    QCOMPARE(ToolTipHandler::instance, nullptr);
    auto first = std::make_unique<FrameWindow>();
    QVERIFY(first->frame->getToolTipHandler());
    QCOMPARE(ToolTipHandler::instance, first->frame->getToolTipHandler());

    // A second frame does not take over, and its end leaves the first's.
    {
        FrameWindow second;
        QVERIFY(second.frame->getToolTipHandler() != first->frame->getToolTipHandler());
        QCOMPARE(ToolTipHandler::instance, first->frame->getToolTipHandler());
    }
    QCOMPARE(ToolTipHandler::instance, first->frame->getToolTipHandler());

    // The owner's end must clear the pointer, or it would be left pointing at a deleted handler.
    first.reset();
    QCOMPARE(ToolTipHandler::instance, nullptr);
}

// Supplies main() with an application object and runs the slots. The moc include has to follow
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFrame)
#include "tst_frame.moc"
