/*
 * Checks a fader that shows and hides a widget by animating its opacity, started by direct calls,
 * input, idle time or the application losing focus. Each test builds a Fixture with one faded
 * widget and an uninvolved neighbour, sets the fader's options, triggers something and reads
 * visibility, opacity or the running state. The application state and the pointer position are
 * shared by all tests, so init() restores the first and the tests that depend on the pointer place
 * it themselves. Short durations keep the waits brief.
 */
#include "framework/widgets/graphicseffectfaderdelegate.h"
#include "framework/widgets/widgetfader.h"

#include "framework/core/shadowandopacityeffect.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

namespace {
// Reports the state the way the platform plugin would. It is delivered synchronously and, because
// of the second argument, even if the state has not changed, so callers can check the result at
// once.
void setApplicationState(Qt::ApplicationState state)
{
    QWindowSystemInterface::handleApplicationStateChanged<QWindowSystemInterface::SynchronousDelivery>(state, true);
    QCoreApplication::processEvents();
}

// A window with one faded child, shown.
struct Fixture
{
    QWidget window;
    QWidget* faded;
    QWidget* other;
    WidgetFader* fader;

    Fixture()
    {
        window.resize(300, 200);
        faded = new QWidget(&window);
        faded->setGeometry(10, 10, 50, 50);
        other = new QWidget(&window);
        other->setGeometry(100, 100, 50, 50);
        fader = new WidgetFader(faded);
        // Short, but long enough that a fade is still running when a test checks it right after
        // the start.
        fader->setDuration(40);
        window.show();
        // Let the activation of the new window settle first, or it would
        // make the application active again in the middle of a test.
        QTest::qWaitForWindowActive(&window);
    }

    double opacity() const { return fader->delegate()->opacity(); }
};
} // namespace

class TestWidgetFader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fadeGuards_data();
    void fadeGuards();
    void fadeInShowsAfterAboutToShow();
    void fadeOutEndsHidden();
    void delayTimeline_data();
    void delayTimeline();
    void inputWindowLeaveInactive();
    void idleKeepsHoveredWidgetShown();
    void disabledNeverFades();
    void effectEnabledOnlyWhileFadingWithoutShadow();
    void destroyedNoFadeHoverWidgetIsSkipped();
};

// Qt Test runs this before every test function and data row. Some tests leave the application
// inactive, which would disturb the next one.
void TestWidgetFader::init()
{
    setApplicationState(Qt::ApplicationActive);
}

void TestWidgetFader::fadeGuards_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<bool>("runs");
    // A fade out has nothing to do if the widget is hidden or already at opacity 0, and a fade in
    // has nothing to do if it is shown at full opacity.
    QTest::newRow("out while hidden") << int(WidgetFader::FadeOut) << true << 1.0 << false;
    QTest::newRow("out at opacity 0") << int(WidgetFader::FadeOut) << false << 0.0 << false;
    QTest::newRow("out when shown") << int(WidgetFader::FadeOut) << false << 1.0 << true;
    QTest::newRow("in when fully shown") << int(WidgetFader::FadeIn) << false << 1.0 << false;
    QTest::newRow("in at half opacity") << int(WidgetFader::FadeIn) << false << 0.5 << true;
    // The opacity alone does not decide: a hidden widget at 1.0 still has to appear, so this fade
    // runs.
    QTest::newRow("in while hidden") << int(WidgetFader::FadeIn) << true << 1.0 << true;
}

void TestWidgetFader::fadeGuards()
{
    QFETCH(int, direction);
    QFETCH(bool, hidden);
    QFETCH(double, opacity);
    QFETCH(bool, runs);
    Fixture f;
    f.faded->setVisible(!hidden);
    f.fader->delegate()->setOpacity(opacity);
    f.fader->fade(WidgetFader::FadeDirection(direction));
    QCOMPARE(f.fader->isFading(), runs);
}

void TestWidgetFader::fadeInShowsAfterAboutToShow()
{
    Fixture f;
    f.faded->hide();
    QList<bool> visibleAtSignal;
    // Notes the visibility at the moment of the signal. The single false expected below means that
    // it came once, and before the widget was shown.
    connect(f.fader, &WidgetFader::aboutToShow, this, [&] { visibleAtSignal.append(f.faded->isVisible()); });
    QSignalSpy finished(f.fader, &WidgetFader::finishedFading);
    f.fader->fade(WidgetFader::FadeIn);
    QCOMPARE(visibleAtSignal, QList<bool>{false});
    // Checked without waiting: fade() itself shows the widget, and only the opacity takes time.
    QVERIFY(f.faded->isVisible());
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().first().value<WidgetFader::FadeDirection>(), WidgetFader::FadeIn);
    QCOMPARE(f.opacity(), 1.0);
}

void TestWidgetFader::fadeOutEndsHidden()
{
    Fixture f;
    QSignalSpy finished(f.fader, &WidgetFader::finishedFading);
    f.fader->fade(WidgetFader::FadeOut);
    QVERIFY(finished.wait(1000));
    QCOMPARE(finished.first().first().value<WidgetFader::FadeDirection>(), WidgetFader::FadeOut);
    QVERIFY(f.faded->isHidden());
    QCOMPARE(f.opacity(), 0.0);

    // showInstantly jumps back to full opacity without a signal.
    f.fader->showInstantly();
    QVERIFY(f.faded->isVisible());
    QCOMPARE(f.opacity(), 1.0);
    // Still the one signal from the fade out.
    QCOMPARE(finished.count(), 1);
}

void TestWidgetFader::delayTimeline_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("time");
    QTest::addColumn<double>("opacity");
    // With a duration of 2000 the widget keeps full opacity for the first 1700 ms and drops to 0
    // in the remaining 300. At 1850, 150 of the 300 have passed, which gives 0.5.
    QTest::newRow("held at 1000") << 1700 << 1000 << 1.0;
    QTest::newRow("held at 1700") << 1700 << 1700 << 1.0;
    QTest::newRow("half way down") << 1700 << 1850 << 0.5;
    QTest::newRow("gone at 2000") << 1700 << 2000 << 0.0;
    QTest::newRow("no delay: linear") << 0 << 1000 << 0.5;
    // A negative delay acts like none: 500 of 2000 ms is a quarter of the way, so 0.75 is left.
    QTest::newRow("negative delay: linear") << -300 << 500 << 0.75;
}

void TestWidgetFader::delayTimeline()
{
    QFETCH(int, delay);
    QFETCH(int, time);
    QFETCH(double, opacity);
    Fixture f;
    f.fader->setDuration(2000);
    f.fader->setDelay(delay);
    f.fader->fade(WidgetFader::FadeOut);
    // Paused so that the clock cannot move on between setting the time and reading the opacity.
    f.fader->animation()->pause();
    f.fader->animation()->setCurrentTime(time);
    QVERIFY2(qAbs(f.opacity() - opacity) < 1e-6, qPrintable(QString::number(f.opacity())));
}

void TestWidgetFader::inputWindowLeaveInactive()
{
    Fixture f;
    // 0x1A is 16 + 8 + 2. Comparing it with the three named options pins their numeric values.
    f.fader->setFadeOptions(WidgetFader::FadeOptions(0x1A));
    QCOMPARE(f.fader->fadeOptions(), WidgetFader::Input | WidgetFader::ApplicationInactive | WidgetFader::WindowLeave);

    // A key press anywhere in the window shows a half-faded widget at once.
    f.fader->delegate()->setOpacity(0.3);
    // Sent to the neighbour, so the fader must watch the whole window and not just its own widget.
    QTest::keyClick(f.other, Qt::Key_A);
    QCOMPARE(f.opacity(), 1.0);

    // Leaving the window while the application is active does not fade it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&f.window, &leave);
    QVERIFY(!f.fader->isFading());

    // Going inactive does.
    setApplicationState(Qt::ApplicationInactive);
    QVERIFY(f.fader->isFading());
    QTRY_VERIFY(f.faded->isHidden());
}

void TestWidgetFader::idleKeepsHoveredWidgetShown()
{
    Fixture f;
    // Set first, because setting the options below starts the idle timer.
    f.fader->setIdleTimeout(20);
    f.fader->setFadeOptions(WidgetFader::Hover | WidgetFader::Idle);
    QVERIFY(f.fader->idleTimer()->isActive());
    f.fader->addNoFadeHoverWidget(f.other);

    // The pointer rests over a no-fade-hover widget: the timer restarts.
    QCursor::setPos(f.other->mapToGlobal(QPoint(25, 25)));
    // Three times the timeout of 20 ms, so the timer has run out at least once and must have been
    // started again.
    QTest::qWait(60);
    QVERIFY(f.faded->isVisible());
    QVERIFY(!f.fader->isFading());
    QVERIFY(f.fader->idleTimer()->isActive());

    // Elsewhere the widget fades out once the time has passed.
    QCursor::setPos(f.window.mapToGlobal(QPoint(250, 20)));
    QTRY_VERIFY(f.faded->isHidden());
}

void TestWidgetFader::disabledNeverFades()
{
    Fixture f;
    f.fader->setIdleTimeout(10);
    f.fader->setFadeOptions(WidgetFader::Idle | WidgetFader::ApplicationInactive | WidgetFader::Input);
    // Disabled after the options are in place, so triggers already set up have to fall silent too.
    // The direct call, the idle time and the change to inactive are then tried in turn.
    f.fader->setEnabled(false);
    QCursor::setPos(f.window.mapToGlobal(QPoint(250, 20)));
    f.fader->fade(WidgetFader::FadeOut);
    QVERIFY(!f.fader->isFading());
    // Four times the idle timeout, time enough for a fade to start if the timer still counted.
    QTest::qWait(40);
    setApplicationState(Qt::ApplicationInactive);
    QVERIFY(!f.fader->isFading());
    QVERIFY(f.faded->isVisible());

    // A key press no longer shows it either.
    f.fader->delegate()->setOpacity(0.5);
    QTest::keyClick(f.other, Qt::Key_A);
    QCOMPARE(f.opacity(), 0.5);
}

void TestWidgetFader::effectEnabledOnlyWhileFadingWithoutShadow()
{
    Fixture f;
    auto* effect = qobject_cast<ShadowAndOpacityEffect*>(f.faded->graphicsEffect());
    QVERIFY(effect);
    // Brings the effect to its resting state first. Off is the goal there, since an enabled
    // graphics effect makes Qt draw the widget through an extra pixmap.
    f.fader->stop();
    QVERIFY(!effect->isEnabled());
    f.fader->fade(WidgetFader::FadeOut);
    QVERIFY(effect->isEnabled());
    f.fader->stop();
    QVERIFY(!effect->isEnabled());

    // With a shadow the effect stays on: it draws the shadow too.
    f.fader->setDropShadow(4, QPointF(0, 0), Qt::black);
    QCOMPARE(effect->blurRadius(), 4.0);
    f.fader->fade(WidgetFader::FadeOut);
    f.fader->stop();
    QVERIFY(effect->isEnabled());
}

void TestWidgetFader::destroyedNoFadeHoverWidgetIsSkipped()
{
    Fixture f;
    auto* transient = new QWidget(&f.window);
    // Covers the whole window, so if the deleted widget still counted, the pointer would rest over
    // it everywhere and the fade would never start.
    transient->setGeometry(0, 0, 300, 200);
    f.fader->addNoFadeHoverWidget(transient);
    delete transient;
    f.fader->setIdleTimeout(10);
    QCursor::setPos(f.window.mapToGlobal(QPoint(250, 20)));
    // Comes last, as it starts the timer: by then the pointer is in place and the short timeout is
    // set.
    f.fader->setFadeOptions(WidgetFader::Idle);
    QTRY_VERIFY(f.faded->isHidden());
}

QTEST_MAIN(TestWidgetFader)
#include "tst_widgetfader.moc"
