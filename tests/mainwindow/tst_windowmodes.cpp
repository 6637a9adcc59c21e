/*
 * Runs a MainWindow through its click-through and overlay modes, the questions asked before them,
 * the start-up mode, opacity steps, window and canvas locks, and default shortcut aliases. A test
 * fills the settings store through start(), acts by triggering actions or calling the window
 * directly, then compares window state, action ticks, window flags, stored settings and the
 * frame's notices. Modes are handled as a bit mask throughout: 1 is click-through, 2 is overlay, 3
 * is both. Settings that matter while the window is built must be handed to start(), and
 * clearNotices() has to come before the step whose notices are compared.
 */
#include "testutil_mainwindow.h"

#include "app/mainwindow/mainwindow.h"
#include "app/scene/graphicsscene.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/platformutils.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/popuplabel.h"
#include "tests/scene/testutil_items.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Holds the mode mask as a number. The tests also rely on the key being absent: an invalid value
// means that no mode change has been recorded yet.
const QString LastModeKey = QStringLiteral("General Settings/LastWindowMode");

// Several actions can share one name, so the parent decides which one is meant. The result is null
// when no action of that name has this parent.
Action* ownAction(const QString& name, QObject* parent)
{
    for (QAction* action : ActionHandler::instance->getActions(name))
        if (action->parent() == parent)
            return qobject_cast<Action*>(action);
    return nullptr;
}

// A dialog without a button of that text is rejected, so the question ends as declined instead of
// staying open.
void click(ConfirmDialog* dialog, const char* button)
{
    if (DialogButton* b = dialog->getButton(QString::fromLatin1(button)))
        b->click();
    else
        dialog->reject();
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for its
// namesake, which then runs once per row and reads its columns with QFETCH by name and exact type.
class TestWindowModes : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test after each test function and each data row, also when a check has failed,
    // so that the next one starts without a window.
    void cleanup();

    void lastWindowModeFollowsTransitions_data();
    void lastWindowModeFollowsTransitions();
    void questionsCanBeDeclinedOrRemembered_data();
    void questionsCanBeDeclinedOrRemembered();
    void questionNamesHowToLeave_data();
    void questionNamesHowToLeave();
    void modeChangesHideTheFramesNotices();
    void overlayFitsTheSelectionAndRestores_data();
    void overlayFitsTheSelectionAndRestores();
    void overlayWaitsForTheShow();
    void startupWindowMode_data();
    void startupWindowMode();
    void opacitySteps_data();
    void opacitySteps();
    void waylandRefusesWhatItCannotGive();
    void windowLock();
    void canvasLock();
    void defaultAliases();

private:
    void start(const QHash<QString, QVariant>& stored = {});
    void showWindow();
    // The notices the frame has shown or queued since the last clear.
    QStringList notices() const;
    // The shortcut shown with the notice of that text.
    QString noticeShortcut(const QString& text) const;
    void clearNotices();
    // Overlay mode is read from the state object, while click-through is a plain flag on the
    // window; the tests compare both with their action's tick.
    bool overlayed() const { return window->overlayedState->compare(true); }
    // Gives an invalid QVariant when nothing was stored, which differs from a stored 0 for the
    // normal mode.
    QVariant lastMode() const { return fixture->settingsStore.values.value(LastModeKey); }
    // Puts the window into a mode without questions.
    void enter(int mode);

    // The window comes from the fixture, so the raw pointer below is only good for as long as this
    // fixture lives.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestWindowModes::cleanup()
{
    fixture.reset();
    window = nullptr;
}

// The stored values go in before fixture->start(), because the start-up tests expect the new
// window to have acted on them by the time this returns. Values inserted later only affect what is
// read afterwards.
void TestWindowModes::start(const QHash<QString, QVariant>& stored)
{
    fixture = std::make_unique<MainWindowFixture>();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        fixture->settingsStore.values.insert(it.key(), it.value());
    window = fixture->start();
    QVERIFY(window);
}

// The size of 600 by 400 is the reference for the overlay test, which waits for a larger width and
// later for exactly this size. Waiting for the exposure makes sure the window is really on screen
// before geometry is measured.
void TestWindowModes::showWindow()
{
    window->resize(600, 400);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// Lists the text in the label first and then the queued ones. It looks at the text and not at
// visibility, so a notice waiting in the queue counts too, and comparing with a one-element list
// also proves that nothing else was announced.
QStringList TestWindowModes::notices() const
{
    PopupLabel* label = window->getFrame()->popupLabel;
    QStringList texts;
    if (!label->content()->text.isEmpty())
        texts << label->content()->text;
    for (const PopupLabel::QueuedPopupData& queued : label->queue())
        texts << queued.text;
    return texts;
}

// The marker text for a missing notice keeps that case apart from a notice that exists but has an
// empty shortcut.
QString TestWindowModes::noticeShortcut(const QString& text) const
{
    PopupLabel* label = window->getFrame()->popupLabel;
    for (const PopupLabel::QueuedPopupData& queued : label->queue())
        if (queued.text == text)
            return queued.shortcut;
    return label->content()->text == text ? label->content()->shortcut : QStringLiteral("(no such notice)");
}

// Hiding the label is not enough, since notices() reads the text whether or not it is visible; the
// old text has to be emptied as well.
void TestWindowModes::clearNotices()
{
    PopupLabel* label = window->getFrame()->popupLabel;
    label->stopAndHide();
    label->content()->text.clear();
}

// Tests the bits one by one, so 3 turns on click-through first and overlay second, and 0 calls
// nothing. The second argument of true is what skips the question.
void TestWindowModes::enter(int mode)
{
    if (mode & MainWindow::MouseTransparent)
        window->setMouseTransparent(true, true);
    if (mode & MainWindow::Overlay)
        window->setOverlay(true, true);
}

// The columns from, to and written are mode masks. Leaving overlay from 3 clears only bit 2 and
// gives 1, while ending click-through from 3 gives 2. The forced rows reach the same modes as the
// plain ones but must not change the stored value.
void TestWindowModes::lastWindowModeFollowsTransitions_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("written"); // -1: not written

    QTest::newRow("normal, click-through on") << 0 << "transparent on" << 1 << 1;
    QTest::newRow("normal, overlay on") << 0 << "overlay on" << 2 << 2;
    QTest::newRow("transparent, click-through off") << 1 << "transparent off" << 0 << 0;
    QTest::newRow("transparent, overlay on") << 1 << "overlay on" << 3 << 3;
    QTest::newRow("overlay, overlay off") << 2 << "overlay off" << 0 << 0;
    QTest::newRow("overlay, overlay off forced") << 2 << "overlay off forced" << 0 << -1;
    QTest::newRow("overlay, click-through on") << 2 << "transparent on" << 3 << 3;
    QTest::newRow("both, click-through off") << 3 << "transparent off" << 2 << 2;
    QTest::newRow("both, overlay off") << 3 << "overlay off" << 1 << 1;
    QTest::newRow("both, overlay off forced") << 3 << "overlay off forced" << 1 << -1;
}

void TestWindowModes::lastWindowModeFollowsTransitions()
{
    QFETCH(int, from);
    QFETCH(QString, operation);
    QFETCH(int, to);
    QFETCH(int, written);
    // Remembered answers: the questions count as accepted.
    start({{QStringLiteral("General Settings/Hide Transparent To Mouse Warning"), true},
           {QStringLiteral("General Settings/Hide Overlay Mode Warning"), true}});
    showWindow();
    enter(from);
    // Entering the starting mode may already have stored a number. Overwriting it with a text that
    // is no mode shows afterwards whether the operation itself wrote the key, even if it would
    // have written the same number.
    fixture->settingsStore.values.insert(LastModeKey, QStringLiteral("untouched"));

    // The overlay action is a toggle, so the same trigger enters or leaves depending on the
    // starting mode. Only the last branch passes true while leaving, which is the forced case.
    if (operation == QLatin1String("transparent on"))
        window->mouseTransparentAction->trigger();
    else if (operation == QLatin1String("transparent off"))
        window->setMouseTransparent(false);
    else if (operation == QLatin1String("overlay on"))
        window->overlayAction->trigger();
    else if (operation == QLatin1String("overlay off"))
        window->overlayAction->trigger();
    else
        window->setOverlay(false, true);

    // A mode shows in several places that must agree: the window's own state, the tick of its
    // action and, for click-through, the window flag. With to = 3 both masks give true; with to =
    // 2 only the overlay checks expect true.
    QCOMPARE(window->mouseTransparent, bool(to & 1));
    QCOMPARE(overlayed(), bool(to & 2));
    QCOMPARE(window->mouseTransparentAction->isChecked(), bool(to & 1));
    QCOMPARE(window->overlayAction->isChecked(), bool(to & 2));
    QCOMPARE(bool(window->windowFlags() & Qt::WindowTransparentForInput), bool(to & 1));
    if (written < 0)
        QCOMPARE(lastMode(), QVariant(QStringLiteral("untouched")));
    else
        QCOMPARE(lastMode().toInt(), written);
}

void TestWindowModes::questionsCanBeDeclinedOrRemembered_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("answer"); // "decline", "accept", "accept and remember", "" (remembered before)
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("entered");
    QTest::addColumn<bool>("rememberedAfter");

    // Both modes get the same four answers, which makes eight rows. An empty answer stands for a
    // question that was already switched off in the settings.
    for (const char* mode : {"transparent", "overlay"}) {
        const QString m = QString::fromLatin1(mode);
        const auto row = [&m](const char* what) { return qPrintable(m + QLatin1String(", ") + QLatin1String(what)); };
        QTest::newRow(row("declined")) << m << QStringLiteral("decline") << true << false << false;
        QTest::newRow(row("accepted")) << m << QStringLiteral("accept") << true << true << false;
        QTest::newRow(row("accepted, not again")) << m << QStringLiteral("accept and remember") << true << true << true;
        QTest::newRow(row("remembered")) << m << QString() << false << true << true;
    }
}

void TestWindowModes::questionsCanBeDeclinedOrRemembered()
{
    QFETCH(QString, mode);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, entered);
    QFETCH(bool, rememberedAfter);
    const bool transparent = mode == QLatin1String("transparent");
    const QString hideKey = transparent ? QStringLiteral("General Settings/Hide Transparent To Mouse Warning")
                                        : QStringLiteral("General Settings/Hide Overlay Mode Warning");
    QHash<QString, QVariant> stored;
    // The remembered answer has to be in the store before the window starts, and then no dialog
    // may appear at all.
    if (answer.isEmpty())
        stored.insert(hideKey, true);
    start(stored);
    showWindow();
    const QRect geometryBefore = window->geometry();

    // Set up before the trigger, because the question is expected to be over when trigger()
    // returns. The answerer collects the text of each question, so the size of texts tells how
    // often the user was asked.
    ConfirmDialogAnswerer answerer([answer](ConfirmDialog* dialog) {
        if (answer == QLatin1String("decline")) {
            click(dialog, "Cancel");
            return;
        }
        // The box is ticked before OK is clicked, since the click ends the dialog and the tick has
        // to be there when the answer is taken.
        if (answer == QLatin1String("accept and remember"))
            dialog->dontShowAgainCheckBox()->setChecked(true);
        click(dialog, "OK");
    });
    Action* action = transparent ? window->mouseTransparentAction : window->overlayAction;
    action->trigger();

    QCOMPARE(answerer.texts.size(), asked ? 1 : 0);
    QCOMPARE(action->isChecked(), entered);
    QCOMPARE(transparent ? window->mouseTransparent : overlayed(), entered);
    // A key that was never written reads as false here, so declined and plainly accepted questions
    // need no entry in the store.
    QCOMPARE(fixture->settingsStore.values.value(hideKey).toBool(), rememberedAfter);
    // Declining must leave no trace: not even the value for the normal mode is stored, so the key
    // is still absent.
    if (!entered) {
        // Nothing else changed.
        QVERIFY(!lastMode().isValid());
        QVERIFY(!(window->windowFlags() & Qt::WindowTransparentForInput));
        QVERIFY(!window->getFrame()->isMaximized());
        QCOMPARE(window->geometry(), geometryBefore);
    }
}

// The setting decides which sentence closes the click-through question, as the way out differs:
// focus ends the mode in the first case, and only the menu bar or the shortcut does in the second.
void TestWindowModes::questionNamesHowToLeave_data()
{
    QTest::addColumn<bool>("endsOnActivation");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("on activation") << true << "Disable this mode by giving the Mirabo window focus.";
    QTest::newRow("by shortcut only") << false
                                      << "The only way to disable this mode will be through the menu bar or the "
                                         "keyboard shortcut (Ctrl+T).";
}

void TestWindowModes::questionNamesHowToLeave()
{
    QFETCH(bool, endsOnActivation);
    QFETCH(QString, sentence);
    start({{QStringLiteral("General Settings/DisableMouseTransparencyOnActivate"), endsOnActivation}});
    ConfirmDialogAnswerer answerer([](ConfirmDialog* dialog) { click(dialog, "Cancel"); });
    // Called without the second argument, so the question is asked. It is declined, which leaves
    // the window in its normal mode for the overlay question further down.
    window->setMouseTransparent(true);
    QCOMPARE(answerer.texts.size(), 1);
    QCOMPARE(answerer.texts.first(),
             QStringLiteral("Are you sure you want Mirabo to ignore mouse events?<br><br>") + sentence);

    // The overlay question names both shortcuts.
    window->setOverlay(true);
    // The answerer keeps the earlier text, so the count goes from 1 to 2 and last() is the overlay
    // question.
    QCOMPARE(answerer.texts.size(), 2);
    QVERIFY2(answerer.texts.last().contains(QLatin1String("keyboard shortcut (Ctrl+Y).")),
             qPrintable(answerer.texts.last()));
    QVERIFY2(answerer.texts.last().contains(QLatin1String("open images action (Ctrl+I)")),
             qPrintable(answerer.texts.last()));
}

// Click-through also puts the window on top, and overlay also maximises it. The frame could
// announce those side effects itself, so the exact lists here prove that only the mode's own
// notice appears and that the label is enabled again afterwards.
void TestWindowModes::modeChangesHideTheFramesNotices()
{
    start();
    Frame* frame = window->getFrame();
    clearNotices();
    window->setMouseTransparent(true, true);
    QCOMPARE(notices(), QStringList{QStringLiteral("Transparent to mouse enabled")});
    QVERIFY(frame->isAlwaysOnTop());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(frame->getPopupLabelEnabled());

    clearNotices();
    // Leaving takes back the on-top state only because click-through had set it; the check further
    // down covers a window that was on top already.
    window->setMouseTransparent(false, true);
    QCOMPARE(notices(), QStringList{QStringLiteral("Transparent to mouse disabled")});
    QVERIFY(!frame->isAlwaysOnTop());
    QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));

    // A window that was on top before stays on top afterwards.
    frame->setAlwaysOnTop(true);
    window->setMouseTransparent(true, true);
    window->setMouseTransparent(false, true);
    QVERIFY(frame->isAlwaysOnTop());
    frame->setAlwaysOnTop(false);

    // Overlay mode maximises without saying so, and says it ended.
    showWindow();
    // The label is paused beforehand to show that entering overlay leaves the pause as it found
    // it. A queued notice could not slip by, as notices() reads the queue too.
    frame->popupLabel->pause(true);
    clearNotices();
    window->setOverlay(true, true);
    QVERIFY(frame->isMaximized());
    QVERIFY(notices().isEmpty());
    QVERIFY(frame->popupLabel->isPaused());
    window->setOverlay(false, true);
    QVERIFY(!frame->isMaximized());
    QCOMPARE(notices(), QStringList{QStringLiteral("Overlay mode disabled")});
    QVERIFY(frame->getPopupLabelEnabled());
}

// The view is fitted to a scene area of about 400 by 300. The 50 wide item lies inside that size
// and must keep the zoom, while the 9000 wide one forces the view to zoom out.
void TestWindowModes::overlayFitsTheSelectionAndRestores_data()
{
    QTest::addColumn<QRectF>("item");
    QTest::newRow("smaller than the view") << QRectF(1000, 1000, 50, 40);
    QTest::newRow("larger than the view") << QRectF(-3000, -2000, 9000, 5000);
}

void TestWindowModes::overlayFitsTheSelectionAndRestores()
{
    QFETCH(QRectF, item);
    start();
    showWindow();
    GraphicsView* view = window->getView();
    window->getScene()->addItem(new TestItem(1, item), false);
    view->fitInView(QRectF(0, 0, 400, 300), Qt::KeepAspectRatio);
    // Gives pending layout and view changes time to settle, because the rectangle and scale
    // measured next are the reference for the overlay checks and for the restored view at the end.
    QTest::qWait(50);
    const QRectF before = view->mapToSceneF(QRectF(0, 0, view->width(), view->height()));
    const double scaleBefore = view->transform().m11();

    // Without a compositing manager the window's shape makes it float: the
    // frame must leave the canvas around the images transparent.
    BaseFrame::overrideTranslucencyAvailable(0);
    window->setOverlay(true, true);
    QVERIFY(overlayed());
    QVERIFY(window->getFrame()->isMaximized());
    QVERIFY(window->getFrame()->lockedState()->compare(true));
    // Works out the visible scene area anew on each call. The QTRY_ checks below need this, as
    // they repeat until the maximised size has reached the view.
    const auto shown = [view] { return view->mapToSceneF(QRectF(0, 0, view->width(), view->height())); };
    // The frame reports itself maximised before the window system has delivered the new size, so
    // the wider window is waited for before the view is judged.
    QTRY_VERIFY(window->width() > 600);
    // The tolerance of 2.0 / scaleBefore is two view pixels in scene units: at a scale of 1.25 the
    // centres may be 1.6 units apart. The scale itself must not change, so a small image is
    // centred but not enlarged.
    if (item.width() < before.width()) {
        // Centred on the image without zooming in, once the maximised size
        // has arrived.
        QTRY_VERIFY2(QLineF(shown().center(), item.center()).length() < 2.0 / scaleBefore,
                     qPrintable(QStringLiteral("%1,%2").arg(shown().center().x()).arg(shown().center().y())));
        QVERIFY(qFuzzyCompare(view->transform().m11(), scaleBefore));
    } else {
        // Widens the visible area by one scene unit on each side, so that rounding at the edges
        // does not fail an item that fits exactly.
        QTRY_VERIFY(shown().adjusted(-1, -1, 1, 1).contains(item));
        QVERIFY(view->transform().m11() < scaleBefore);
    }

    // The title bar is off in overlay mode: no opaque strip of the frame
    // covers the top of the canvas.
    QVERIFY(window->getFrame()->headerWidget()->isHidden());
    BaseFrame::overrideTranslucencyAvailable(-1);

    window->setOverlay(false, false);
    QVERIFY(!overlayed());
    QVERIFY(!window->getFrame()->isMaximized());
    QVERIFY(window->getFrame()->lockedState()->compare(false));
    // The scene rectangle of before, once the restored size has arrived.
    QTRY_COMPARE(window->size(), QSize(600, 400));
    // Centre and width together fix both position and zoom. The height follows from them once the
    // window has its old size back.
    QTRY_VERIFY2(QLineF(shown().center(), before.center()).length() < 1.0 && qAbs(shown().width() - before.width()) < 1.0,
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(shown().x())
                                .arg(shown().y())
                                .arg(shown().width())
                                .arg(shown().height())));
}

// A window that is not shown can only note the wish in overlayOnShow. The state, the stored mode
// and the maximising all wait for the show, so a request that is dropped in time leaves nothing to
// undo.
void TestWindowModes::overlayWaitsForTheShow()
{
    start();
    window->hide();
    window->setOverlay(true, true);
    QVERIFY(window->overlayOnShow);
    QVERIFY(!overlayed());
    QVERIFY(!lastMode().isValid());
    QVERIFY(!window->getFrame()->isMaximized());

    // Leaving before the show drops the request and touches nothing.
    window->setOverlay(false, false);
    QVERIFY(!window->overlayOnShow);
    QVERIFY(!window->overlayAction->isChecked());
    QVERIFY(!window->getFrame()->isMaximized());
    QVERIFY(window->getFrame()->lockedState()->compare(false));

    window->setOverlay(true, true);
    window->show();
    // Checked right after show() without waiting, so the mode has to be entered during the show
    // itself. Only now is 2 stored.
    QVERIFY(overlayed());
    QVERIFY(!window->overlayOnShow);
    QCOMPARE(lastMode().toInt(), 2);
}

// A default mode of 0 to 3 is taken as the mask, and 4 means the last mode. The first row has 3
// stored, which must be ignored because the default is 0. A stored 4 names no mode of its own and
// ends in the normal mode, as does a missing value.
void TestWindowModes::startupWindowMode_data()
{
    QTest::addColumn<int>("defaultMode");
    QTest::addColumn<QVariant>("lastMode");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("overlay");

    QTest::newRow("normal") << 0 << QVariant(3) << false << false;
    QTest::newRow("mouse transparent") << 1 << QVariant() << true << false;
    QTest::newRow("overlay") << 2 << QVariant() << false << true;
    QTest::newRow("both") << 3 << QVariant() << true << true;
    QTest::newRow("last: overlay") << 4 << QVariant(2) << false << true;
    QTest::newRow("last: both") << 4 << QVariant(3) << true << true;
    QTest::newRow("last: normal") << 4 << QVariant(0) << false << false;
    QTest::newRow("last: last") << 4 << QVariant(4) << false << false;
    QTest::newRow("last: none") << 4 << QVariant() << false << false;
}

void TestWindowModes::startupWindowMode()
{
    QFETCH(int, defaultMode);
    QFETCH(QVariant, lastMode);
    QFETCH(bool, transparent);
    QFETCH(bool, overlay);
    QHash<QString, QVariant> stored{{QStringLiteral("General Settings/DefaultWindowMode"), defaultMode}};
    if (lastMode.isValid())
        stored.insert(LastModeKey, lastMode);
    // Whatever the remembered answers, start-up asks nothing.
    ConfirmDialogAnswerer answerer([](ConfirmDialog* dialog) { click(dialog, "Cancel"); });
    start(stored);

    // A question would show up twice: in this list, and as a mode not entered, because the
    // answerer cancels it.
    QVERIFY(answerer.texts.isEmpty());
    QCOMPARE(window->mouseTransparent, transparent);
    QCOMPARE(window->mouseTransparentAction->isChecked(), transparent);
    QCOMPARE(overlayed(), overlay);
    QCOMPARE(window->overlayAction->isChecked(), overlay);
    // The overlay entry sees click-through already on.
    if (transparent || overlay)
        QCOMPARE(this->lastMode().toInt(), (transparent ? 1 : 0) + (overlay ? 2 : 0));
}

// A step is two points, held between 5 and 100. From 6 a step down would reach 4 and stops at 5;
// from 100 a step up stays at 100, so the following step down gives 98. The column upThenDown
// shows that a round trip returns to the start unless the upper end cut it short.
void TestWindowModes::opacitySteps_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("up");
    QTest::addColumn<int>("down");
    QTest::addColumn<int>("upThenDown");
    QTest::newRow("100") << 100 << 100 << 98 << 98;
    QTest::newRow("98") << 98 << 100 << 96 << 98;
    QTest::newRow("29") << 29 << 31 << 27 << 29;
    QTest::newRow("6") << 6 << 8 << 5 << 6;
    QTest::newRow("5") << 5 << 7 << 5 << 5;
}

void TestWindowModes::opacitySteps()
{
    QFETCH(int, percent);
    QFETCH(int, up);
    QFETCH(int, down);
    QFETCH(int, upThenDown);
    start();
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(colors);
    Action* increase = ownAction(QStringLiteral("Increase Master Opacity"), window);
    Action* decrease = ownAction(QStringLiteral("Decrease Master Opacity"), window);
    // The opacity is set in percent but read back as a fraction. Rounding matters: in double
    // arithmetic 0.29 * 100 lies just under 29, and cutting it off would give 28.
    const auto current = [colors] { return qRound(colors->currentMasterOpacity() * 100); };

    colors->setMasterOpacity(percent);
    increase->trigger();
    QCOMPARE(current(), up);
    decrease->trigger();
    QCOMPARE(current(), upThenDown);

    // Starts from the given percentage again, because the trip up and down may have ended
    // elsewhere, as it does from 100.
    colors->setMasterOpacity(percent);
    decrease->trigger();
    QCOMPARE(current(), down);
}

void TestWindowModes::waylandRefusesWhatItCannotGive()
{
    // A Wayland compositor keeps clicks going to the window and its opacity
    // as it is, whatever the window asks: neither is reported as done.
    PlatformUtils::setPlatformNameOverride(QStringLiteral("wayland"));
    // The override is global to the process. The guard lifts it even when a failed check returns
    // early, so later tests do not run as if under Wayland.
    const auto restore = qScopeGuard([] { PlatformUtils::setPlatformNameOverride(QString()); });
    // With the answer remembered no question comes up, so it is the platform alone that keeps the
    // mode off.
    start({{QStringLiteral("General Settings/Hide Transparent To Mouse Warning"), true}});
    showWindow();
    clearNotices();

    window->mouseTransparentAction->trigger();
    QVERIFY(!window->mouseTransparent);
    QVERIFY(!window->mouseTransparentAction->isChecked());
    QVERIFY(!(window->windowFlags() & Qt::WindowTransparentForInput));
    // The refusal has to come before the side effects too: the window is not put on top, and the
    // action's tick does not stay on.
    QVERIFY(!window->getFrame()->isAlwaysOnTop());
    QStringList texts = notices();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QLatin1String("not available in a Wayland session")), qPrintable(texts.first()));

    clearNotices();
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(colors);
    ownAction(QStringLiteral("Decrease Master Opacity"), window)->trigger();
    // A fresh window is at 100, so an accepted step would read 98 here. The customizer's value and
    // the window's real opacity are both checked, as one could change without the other.
    QCOMPARE(qRound(colors->currentMasterOpacity() * 100), 100);
    QCOMPARE(window->windowOpacity(), 1.0);
    texts = notices();
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QLatin1String("Wayland session")), qPrintable(texts.first()));
}

void TestWindowModes::windowLock()
{
    start();
    Frame* frame = window->getFrame();
    Action* lock = ownAction(QStringLiteral("Lock Window"), window);
    ActionState* locked = frame->lockedState();

    clearNotices();
    lock->trigger();
    QVERIFY(locked->compare(true));
    QVERIFY(lock->isChecked());
    QCOMPARE(fixture->settingsStore.values.value(QStringLiteral("General Settings/WindowLocked")).toBool(), true);
    QCOMPARE(notices(), QStringList{QStringLiteral("Window locked")});
    QCOMPARE(noticeShortcut(QStringLiteral("Window locked")), QStringLiteral("Ctrl+W"));

    // Input held back by the window lock alone says so; not with a second
    // reason, and not in overlay mode.
    clearNotices();
    // Emitting the signal by hand stands in for blocked input. Its argument lists the states that
    // held the input back, and the notice depends on that list.
    emit locked->blockedAction({locked});
    QCOMPARE(notices(), QStringList{QStringLiteral("Window locked")});
    clearNotices();
    // Loading is the second reason here, so the window lock alone does not explain the blocked
    // input and no notice may appear.
    emit locked->blockedAction({locked, window->loadingState});
    QVERIFY(notices().isEmpty());
    // Sets the state directly instead of calling setOverlay(), so the window is not maximised and
    // only the notice rule is tested. It is set back before the lock is used again.
    window->overlayedState->setState(true);
    emit locked->blockedAction({locked});
    QVERIFY(notices().isEmpty());
    window->overlayedState->setState(false);

    clearNotices();
    lock->trigger();
    QVERIFY(locked->compare(false));
    QVERIFY(!lock->isChecked());
    QCOMPARE(notices(), QStringList{QStringLiteral("Window unlocked")});

    // Maximised with "LockWhileMaximized" on: nothing changes, the tick
    // included.
    setGeneralSetting(QStringLiteral("LockWhileMaximized"), true);
    frame->getMaximizedState()->setState(true);
    // The lock state while maximised is recorded and not assumed; the trigger must leave both it
    // and the tick as they were. A checkable action flips its tick when triggered, so the tick has
    // to be put back.
    const bool lockedWhileMaximized = locked->compare(true);
    lock->trigger();
    QCOMPARE(locked->compare(true), lockedWhileMaximized);
    QCOMPARE(lock->isChecked(), lockedWhileMaximized);
    QCOMPARE(fixture->settingsStore.values.value(QStringLiteral("General Settings/WindowLocked")).toBool(), false);

    // A stored lock holds from the start.
    fixture.reset();
    start({{QStringLiteral("General Settings/WindowLocked"), true}});
    QVERIFY(window->getFrame()->lockedState()->compare(true));
    QVERIFY(ownAction(QStringLiteral("Lock Window"), window)->isChecked());
}

// The canvas can be held by the user's lock and by a running load at the same time. The action's
// tick shows only the user's part, while isLocked() stays true as long as one of the two remains.
void TestWindowModes::canvasLock()
{
    start();
    Action* lock = ownAction(QStringLiteral("Lock Canvas"), window);
    GraphicsView* view = window->getView();

    clearNotices();
    lock->trigger();
    QVERIFY(view->isLocked());
    QVERIFY(lock->isChecked());
    QCOMPARE(notices(), QStringList{QStringLiteral("Canvas locked")});
    QCOMPARE(noticeShortcut(QStringLiteral("Canvas locked")), QStringLiteral("Ctrl+R"));

    // Input the lock holds back is explained.
    clearNotices();
    emit view->lockedState()->blockedAction({view->lockedState()});
    QCOMPARE(notices(), QStringList{QStringLiteral("Canvas locked")});

    // Unlocking while a load runs says so, but the load keeps the lock.
    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    // Loading may begin only after events have been processed, so it is waited for. The lock must
    // still be on when the load starts, for the two reasons to overlap.
    QTRY_VERIFY(window->isLoading());
    clearNotices();
    lock->trigger();
    QVERIFY(!lock->isChecked());
    QCOMPARE(notices(), QStringList{QStringLiteral("Canvas unlocked")});
    QVERIFY(view->isLocked());
    // With the user's lock already released, the end of the load removes the last reason and the
    // canvas becomes free.
    loader->endJob(0);
    QVERIFY(fixture->waitIdle());
    QVERIFY(!view->isLocked());
}

void TestWindowModes::defaultAliases()
{
    start();
    KeyBinder* binder = window->keyBinder;
    Action* pan = window->getView()->getPanAction();
    Action* increase = ownAction(QStringLiteral("Increase Master Opacity"), window);
    QVERIFY(pan && increase);

    // Binding 0 is the primary one and the default alias follows it. For panning the alias is a
    // mouse button alone: its key sequence is empty, and its type has to match the primary's.
    const ActionBinding middle = pan->getBindings().last();
    QCOMPARE(pan->bindingCount(), 2);
    QVERIFY(middle.sequence.isEmpty());
    QCOMPARE(middle.buttons, Qt::MouseButtons(Qt::MiddleButton));
    QCOMPARE(middle.type, pan->getBinding(0).type);

    QCOMPARE(increase->bindingCount(), 2);
    QCOMPARE(increase->getBinding(1).sequence, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal));
    QCOMPARE(increase->getBinding(1).context, ActionBinding::WindowShortcut);
    QCOMPARE(increase->getBinding(1).type, ActionBinding::Trigger);

    // The binder is the settings window's "Keyboard shortcuts" tab, once
    // the window has its tabs.
    CustomizeWindow* settingsWindow = window->getFrame()->getCustomizeWindow();
    // The tabs are only there after this call, so the binder cannot be looked up in them earlier.
    settingsWindow->ensureContent();
    QVERIFY(settingsWindow->tabs()->indexOf(binder) >= 0);
    window->showKeybinder();
    QVERIFY(settingsWindow->isVisible());
    QCOMPARE(settingsWindow->tabs()->currentWidget(), binder);
    settingsWindow->hide();

    // Each default alias is a row after the primary, numbered from 1.
    const auto aliasRows = [binder](Action* action) {
        QList<KeyBinder::BindingData*> rows = binder->rowsOf(action->getName());
        if (!rows.isEmpty())
            rows.removeFirst();
        return rows;
    };
    for (Action* action : {pan, increase}) {
        const QList<KeyBinder::BindingData*> aliases = aliasRows(action);
        QCOMPARE(aliases.size(), 1);
        QVERIFY(aliases.first()->defaultBinding.isValid());
        // The setting name is the action name, the alias number and "Shortcut", for example
        // "Increase Master Opacity1Shortcut". Stored shortcuts are found by this name, so the
        // numbering has to stay stable.
        QCOMPARE(aliases.first()->shortcutSetting->getName(), action->getName() + QStringLiteral("1Shortcut"));
    }
    QCOMPARE(aliasRows(pan).first()->binding.buttons, Qt::MouseButtons(Qt::MiddleButton));

    // Invalid or empty aliases are ignored; a second one takes the next number.
    binder->addDefaultAlias(increase, ActionBinding());
    binder->addDefaultAlias(increase, ActionBinding(ActionBinding::Trigger));
    QCOMPARE(increase->bindingCount(), 2);
    binder->addDefaultAlias(increase, ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_Equal), ActionBinding::Trigger));
    QCOMPARE(increase->bindingCount(), 3);
    QCOMPARE(aliasRows(increase).size(), 2);
    QCOMPARE(aliasRows(increase).last()->shortcutSetting->getName(),
             increase->getName() + QStringLiteral("2Shortcut"));
}

// Supplies main() with a QApplication, which widgets need, and runs the slots. The .moc include
// below is required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestWindowModes)
#include "tst_windowmodes.moc"
