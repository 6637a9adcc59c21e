/*
 * Shows a real frame window with a TitleBarHandler on it and checks how each fade mode affects the
 * header, how the mode is loaded from and saved to the store, and what makes the header hide and
 * return. init() builds a new FrameEnvironment before each test or data row. The windows are
 * locals of the test functions, so they are gone before cleanup() drops the environment. The hover
 * tests place the real cursor first and then tell the handler to look, through updateOverHeader(),
 * a leave event or the cursor action's signal; that order matters because the cursor position
 * decides the outcome.
 */
#include "testutil_frames.h"

#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/widgets/widgetfader.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

using FadeMode = TitleBarHandler::FadeMode;

namespace {

// The main window's frame with its title-bar handler, shown.
struct TitleBarWindow
{
    // The handler is attached before the window is shown, so the first show already happens under
    // the mode the handler chose at construction.
    TitleBarWindow()
    {
        handler = new TitleBarHandler(window.frame);
        window.show();
        window.activateWindow();
    }

    QWidget* header() const { return window.frame->headerWidget(); }
    // indexOf() gives -1 for a widget the layout does not hold, so a header that floats over the
    // content yields false. The header's parent must have a layout, as it is dereferenced
    // unchecked.
    bool headerInLayout() const { return header()->parentWidget()->layout()->indexOf(header()) >= 0; }
    // In global coordinates, because QCursor::setPos() takes them. This also works while the
    // header is hidden, since a hidden widget keeps its geometry.
    QPoint headerCenter() const { return header()->mapToGlobal(header()->rect().center()); }
    QPoint contentCenter() const
    {
        QWidget* content = window.frame->contentFrame();
        return content->mapToGlobal(content->rect().center());
    }

    FrameWindow window;
    TitleBarHandler* handler = nullptr;
};

} // namespace

class TestTitleBarHandler : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FrameEnvironment> env;

private slots:
    void init() { env = std::make_unique<FrameEnvironment>(); }
    void cleanup() { env.reset(); }

    void modes_data();
    void modes();
    void settingAtConstruction_data();
    void settingAtConstruction();
    void settingTheModeAgainChangesNothing();
    void mouseOverToAlways();
    void headerFloatsOverContent();
    void hideTimer();
    void hideTimerWaitsForDrag();
    void disableAndEnable_data();
    void disableAndEnable();
    void ignoreWidgetDoesNotBringHeaderBack();
};

void TestTitleBarHandler::modes_data()
{
    QTest::addColumn<FadeMode>("mode");
    QTest::addColumn<int>("visibility");
    QTest::addColumn<bool>("headerVisible");
    QTest::addColumn<bool>("faderEnabled");
    // The flags are compared as plain integers, so renumbering an enum value fails here too. Bit 8
    // is expected in every row, 1 only for MouseOver, and 2 and 4 only for MouseMove.
    QTest::addColumn<int>("fadeOptions");

    QTest::newRow("Always") << FadeMode::Always << 1 << true << false << 8;
    QTest::newRow("MouseOver") << FadeMode::MouseOver << 5 << true << true << 1 + 8;
    QTest::newRow("MouseMove") << FadeMode::MouseMove << 5 << true << true << 2 + 4 + 8;
    QTest::newRow("Never") << FadeMode::Never << 0 << false << false << 8;
    // Unset leaves the header visible and out of the layout like the two hover modes, but with the
    // fader disabled, so nothing is expected to fade it.
    QTest::newRow("Unset") << FadeMode::Unset << 5 << true << false << 8;
}

void TestTitleBarHandler::modes()
{
    QFETCH(FadeMode, mode);
    QFETCH(int, visibility);
    QFETCH(bool, headerVisible);
    QFETCH(bool, faderEnabled);
    QFETCH(int, fadeOptions);

    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Through the setting, as the settings window changes it.
    w.handler->visibilitySetting()->set(QVariant::fromValue(mode));
    QCOMPARE(w.handler->getFadeMode(), mode);
    QCOMPARE(int(w.window.frame->getFrameVisibility()), visibility);
    QCOMPARE(w.header()->isVisible(), headerVisible);
    // Never keeps the header in the layout although it is hidden; the remaining three modes take
    // it out.
    QCOMPARE(w.headerInLayout(), mode == FadeMode::Always || mode == FadeMode::Never);
    QCOMPARE(w.handler->headerFader()->isEnabled(), faderEnabled);
    QCOMPARE(int(w.handler->headerFader()->fadeOptions()), fadeOptions);
    // No mode has margins around the content.
    QCOMPARE(w.window.frame->contentFrameLayout()->contentsMargins(), QMargins());
}

void TestTitleBarHandler::settingAtConstruction_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<FadeMode>("mode");

    // An invalid QVariant stands for an absent key: the test then writes nothing to the store and
    // expects the default, MouseOver.
    QTest::newRow("nothing stored") << QVariant() << FadeMode::MouseOver;
    QTest::newRow("MouseMove") << QVariant(QStringLiteral("MouseMove")) << FadeMode::MouseMove;
    QTest::newRow("Never") << QVariant(QStringLiteral("Never")) << FadeMode::Never;
    QTest::newRow("Always") << QVariant(QStringLiteral("Always")) << FadeMode::Always;
}

void TestTitleBarHandler::settingAtConstruction()
{
    QFETCH(QVariant, stored);
    QFETCH(FadeMode, mode);
    const QString key = QStringLiteral("General Settings/TitlebarVisibility");
    if (stored.isValid())
        env->store.set(key, stored);

    FrameWindow window;
    // The store must be filled before this line, because the mode is checked straight after
    // construction, with no later load in between.
    auto* handler = new TitleBarHandler(window.frame);
    QCOMPARE(handler->getFadeMode(), mode);
    Setting* setting = handler->visibilitySetting();
    QCOMPARE(setting->getKey(), key);
    QCOMPARE(setting->getDefault(), QVariant::fromValue(FadeMode::MouseOver));
    QCOMPARE(setting->getType(), Setting::UserOption);
    QCOMPARE(setting->getSensitivity(), Setting::NotSensitive);
    QCOMPARE(setting->getMetadata().value(QStringLiteral("label")).value<TrString>().sourceText(),
             QStringLiteral("Title bar visibility"));
    // Four options stand against the five modes in modes_data(), so not every mode is offered to
    // the user.
    QCOMPARE(setting->getMetadata().value(QStringLiteral("options")).toList().size(), 4);
    // The title moved to the left; there is no always-on-bottom control.
    QCOMPARE(window.frame->titleLabel()->alignment(), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(window.frame->getAlwaysOnBottomVisibility(), Frame::Hidden);

    // A changed mode is written by its name.
    setting->set(QVariant::fromValue(FadeMode::Never));
    QCOMPARE(handler->getFadeMode(), FadeMode::Never);
    QCOMPARE(env->store.get(key).toString(), QStringLiteral("Never"));
}

void TestTitleBarHandler::settingTheModeAgainChangesNothing()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy changes(w.handler, &TitleBarHandler::fadeModeChanged);
    // Waits for the first placement to be done; if it came later, it would undo the shift made
    // below. With the content frame at y 0, as headerFloatsOverContent() finds it, the expected
    // top is 0.
    QTRY_COMPARE(w.header()->geometry().top(), -w.window.frame->contentFrame()->mapTo(&w.window, QPoint()).y());
    const QRect placed = w.header()->geometry();
    // Displaced by hand as a marker: any new placement would move the header back and so give
    // itself away.
    w.header()->setGeometry(placed.translated(0, 50));

    // MouseOver is already the current mode, being the default when nothing is stored.
    w.handler->setFadeMode(FadeMode::MouseOver);
    // Gives a placement queued by the call above the chance to run before the geometry is
    // compared.
    QCoreApplication::processEvents();
    QCOMPARE(changes.size(), 0);
    // No placement was queued either.
    QCOMPARE(w.header()->geometry(), placed.translated(0, 50));
}

void TestTitleBarHandler::mouseOverToAlways()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // Faded out first: Always must bring it back at full opacity.
    w.handler->headerFader()->fade(WidgetFader::FadeOut);
    // The fade takes time, so the switch to Always has to wait until the header is really hidden.
    QTRY_VERIFY(w.header()->isHidden());

    w.handler->setFadeMode(FadeMode::Always);
    QVERIFY(w.header()->isVisible());
    QVERIFY(w.headerInLayout());
    QCOMPARE(int(w.window.frame->getFrameVisibility()), 1);
    QCOMPARE(w.window.frame->contentFrameLayout()->contentsMargins(), QMargins());
    QVERIFY(!w.handler->headerFader()->isEnabled());

    // Hovering off the header no longer starts the hide timer.
    QCursor::setPos(w.contentCenter());
    // Emitting the signal directly reports the pointer without a real mouse move. Both this path
    // and updateOverHeader() below must leave the timer alone.
    emit w.window.frame->cursorUpdateAction()->continuousUpdate(
        {QPointF(w.contentCenter()), QPointF(w.contentCenter()), QPointF(w.contentCenter())});
    w.handler->updateOverHeader(true);
    QVERIFY(!w.handler->hideTimer()->isActive());
}

void TestTitleBarHandler::headerFloatsOverContent()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // The top 32 pixels of the window, over the content, above its siblings.
    QTRY_COMPARE(w.header()->mapTo(&w.window, QPoint(0, 0)), QPoint(0, 0));
    QCOMPARE(w.header()->height(), 32);
    // The last pixel column of the header must reach that of the window: in a window 800 wide, x
    // has to be at least 799.
    QVERIFY(w.header()->mapTo(&w.window, QPoint(w.header()->width() - 1, 0)).x() >= w.window.width() - 1);
    // A header held by the layout would push the content down; y 0 shows that it takes no space.
    QCOMPARE(w.window.frame->contentFrame()->mapTo(&w.window, QPoint(0, 0)).y(), 0);
    const QObjectList siblings = w.header()->parentWidget()->children();
    // Qt keeps child widgets in stacking order, and raising one moves it to the end of the list,
    // so the last child lies on top.
    QCOMPARE(siblings.last(), w.header());

    // A resize places it again.
    w.window.resize(600, 400);
    // At a width of 600 the header's last pixel has to land on x 599, now exactly. The retry
    // allows for a placement that follows the resize through the event loop.
    QTRY_COMPARE(w.header()->mapTo(&w.window, QPoint(w.header()->width() - 1, 0)).x(), w.window.width() - 1);
}

void TestTitleBarHandler::hideTimer()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTimer* timer = w.handler->hideTimer();
    QCOMPARE(timer->interval(), 1000);
    QVERIFY(timer->isSingleShot());

    QCursor::setPos(w.headerCenter());
    // The argument is true here and in the calls below, yet the results differ: the cursor
    // position set just before is what decides.
    w.handler->updateOverHeader(true);
    QVERIFY(!timer->isActive());

    // Leaving starts it, coming back before it fires stops it.
    QCursor::setPos(w.contentCenter());
    w.handler->updateOverHeader(true);
    QVERIFY(timer->isActive());
    QCursor::setPos(w.headerCenter());
    w.handler->updateOverHeader(true);
    QVERIFY(!timer->isActive());

    // The frame losing the pointer counts as leaving; the time-out fades out.
    QCursor::setPos(w.contentCenter());
    QEvent leave(QEvent::Leave);
    // sendEvent() delivers at once, and the timer was stopped just above, so finding it active
    // afterwards is due to this event.
    QCoreApplication::sendEvent(w.window.frame, &leave);
    QVERIFY(timer->isActive());
    // The limit of 10 seconds covers the one-second timer and the fade that follows it, with room
    // for a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(w.header()->isHidden(), 10000);

    // Hovering where the hidden header lies brings it back at once.
    QCursor::setPos(w.headerCenter());
    emit w.window.frame->cursorUpdateAction()->continuousUpdate(
        {QPointF(w.headerCenter()), QPointF(w.headerCenter()), QPointF(w.headerCenter())});
    // Checked without a retry: the header has to be shown within the signal's delivery, not after
    // a delay.
    QVERIFY(w.header()->isVisible());
}

void TestTitleBarHandler::hideTimerWaitsForDrag()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QTimer* timer = w.handler->hideTimer();
    // Setting the state stands in for dragging the frame with the mouse.
    w.window.frame->movingState()->setState(true);
    QCursor::setPos(w.contentCenter());
    w.handler->updateOverHeader(true);
    // A drag does not keep the timer from starting; it only changes what the time-out does.
    QVERIFY(timer->isActive());

    QSignalSpy timeouts(timer, &QTimer::timeout);
    // wait() runs the event loop until the time-out has been emitted, so the handler has already
    // reacted when the checks below run.
    QVERIFY(timeouts.wait(10000));
    // Started again instead of hiding the header under the drag.
    QVERIFY(timer->isActive());
    QVERIFY(w.header()->isVisible());
    // Needed beside the visibility check, because a header that is fading out still counts as
    // visible.
    QVERIFY(!w.handler->headerFader()->isFading());

    w.window.frame->movingState()->setState(false);
    // No further pointer movement is sent: the restarted timer alone must hide the header once the
    // drag is over.
    QTRY_VERIFY_WITH_TIMEOUT(w.header()->isHidden(), 10000);
}

void TestTitleBarHandler::disableAndEnable_data()
{
    QTest::addColumn<FadeMode>("mode");
    QTest::addColumn<bool>("visibleAfterEnabling");

    QTest::newRow("Always") << FadeMode::Always << true;
    // The two hover modes come back with the header hidden, unlike a direct switch to them in
    // modes(), which leaves it visible.
    QTest::newRow("MouseOver") << FadeMode::MouseOver << false;
    QTest::newRow("MouseMove") << FadeMode::MouseMove << false;
    QTest::newRow("Never") << FadeMode::Never << false;
}

void TestTitleBarHandler::disableAndEnable()
{
    QFETCH(FadeMode, mode);
    QFETCH(bool, visibleAfterEnabling);

    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.handler->setFadeMode(mode);
    w.handler->setEnabled(false);
    // Disabling hides the header in every mode, Always included.
    QVERIFY(w.header()->isHidden());
    QVERIFY(!w.handler->headerFader()->isEnabled());

    w.handler->setEnabled(true);
    QCOMPARE(w.header()->isVisible(), visibleAfterEnabling);
    QCOMPARE(w.handler->headerFader()->isEnabled(), mode == FadeMode::MouseOver || mode == FadeMode::MouseMove);

    if (mode == FadeMode::MouseOver) {
        // Back on hover only.
        QCursor::setPos(w.headerCenter());
        w.handler->updateOverHeader(true);
        QVERIFY(w.header()->isVisible());
    }
}

void TestTitleBarHandler::ignoreWidgetDoesNotBringHeaderBack()
{
    TitleBarWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    // A panel lying under the header's area, as the hierarchy panel may.
    auto* panel = new QWidget(w.window.frame->contentWidget);
    // Covers the left 200 pixels of the header's strip and leaves the rest of it free for the last
    // check.
    panel->setGeometry(0, 0, 200, 200);
    panel->show();
    w.handler->registerIgnoreWidget(panel);

    QCursor::setPos(w.contentCenter());
    w.handler->updateOverHeader(true);
    QTRY_VERIFY_WITH_TIMEOUT(w.header()->isHidden(), 10000);

    // 20 pixels from the left and halfway down the 32 pixel header, hence over the header and the
    // panel at once.
    const QPoint overBoth = w.header()->mapToGlobal(QPoint(20, 16));
    // Guards the premise of the test. The panel's rectangle runs from 0 to 199 and shrinks to 5 to
    // 193 on both axes, so the point must lie well inside the panel, not on its border.
    QVERIFY(panel->rect().adjusted(5, 5, -6, -6).contains(panel->mapFromGlobal(overBoth)));
    QCursor::setPos(overBoth);
    w.handler->updateOverHeader(true);
    QVERIFY(w.header()->isHidden());

    // Beside the panel the header comes back.
    QCursor::setPos(w.header()->mapToGlobal(QPoint(300, 16)));
    // x 300 is past the panel's last column, 199, at the same height as before, so only the
    // panel's absence differs.
    w.handler->updateOverHeader(true);
    QVERIFY(w.header()->isVisible());
}

QTEST_MAIN(TestTitleBarHandler)
#include "tst_titlebarhandler.moc"
