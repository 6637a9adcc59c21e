/*
 * Checks when an overlay computes its place and which widget a mouse press on it reaches. Changes
 * to the parent, the tracked widget or the window queue a call of reposition, and the rectangle it
 * returns is applied if it is valid. A panel widens that rectangle by its drop shadow, lets
 * presses on the shadow through to what lies beneath, and can hide together with its faded
 * content. The counters in the helper classes are read as differences, so a test clears them once
 * the window is up, since showing places the overlay too.
 */
#include "framework/widgets/overlaypanel.h"
#include "framework/widgets/overlaywidget.h"
#include "framework/widgets/widgetfader.h"

#include "framework/core/shadowandopacityeffect.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QMouseEvent>
#include <QtTest>

namespace {
// An overlay that asks for a fixed rectangle and counts the questions.
class CountingOverlay : public OverlayWidget
{
public:
    using OverlayWidget::OverlayWidget;
    int calls = 0;
    // Doesn't depend on the parent's size, so the geometry can't tell whether reposition ran
    // again; the counter can.
    QRect answer = QRect(5, 5, 40, 30);
    QRect reposition(const QRect&) override
    {
        ++calls;
        return answer;
    }
};

// Counts the presses that reach it.
class PressTarget : public QWidget
{
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        // Ends the press here; an ignored one would be offered to the parent widgets in turn.
        event->accept();
    }
};

class Panel : public OverlayPanel
{
public:
    using OverlayPanel::OverlayPanel;
    // The rectangle handed on is that of the visible frame. The base class adds the shadow on each
    // side, so with 10 px (50, 50, 100, 60) becomes (40, 40, 120, 80).
    QRect reposition(const QRect&) override { return OverlayPanel::reposition(QRect(50, 50, 100, 60)); }
};
} // namespace

class TestOverlayWidget : public QObject
{
    Q_OBJECT

private slots:
    void oneRepositionPerTurn();
    void hiddenIgnoresThenPlacesOnShow();
    void invalidOrEqualResultKeepsGeometry();
    void trackedWidgetDestroyed();
    void pressPassThrough_data();
    void pressPassThrough();
    void dropShadowProperty();
    void hideWithContent_data();
    void hideWithContent();
};

// However many changes come within one turn of the event loop, reposition runs once, and not
// before the loop gets control.
void TestOverlayWidget::oneRepositionPerTurn()
{
    QWidget window;
    window.resize(400, 300);
    auto* tracked = new QWidget(&window);
    tracked->setGeometry(0, 0, 100, 100);
    auto* overlay = new CountingOverlay(&window, tracked);
    window.show();
    QCoreApplication::processEvents();
    overlay->calls = 0;

    // The first pass changes nothing, as the widget is already at (0, 0) with 100 x 100; the other
    // four move it and widen it.
    for (int i = 0; i < 5; ++i) {
        tracked->move(i, i);
        tracked->resize(100 + i, 100);
    }
    window.resize(410, 300);
    QCOMPARE(overlay->calls, 0);
    QVERIFY(overlay->isRepositionQueued());
    QCoreApplication::processEvents();
    QCOMPARE(overlay->calls, 1);
    QCOMPARE(overlay->geometry(), QRect(5, 5, 40, 30));
    // The mark stands for a call still to come, so it has to be gone once the call was made.
    QVERIFY(!overlay->isRepositionQueued());
}

void TestOverlayWidget::hiddenIgnoresThenPlacesOnShow()
{
    QWidget window;
    window.resize(400, 300);
    auto* overlay = new CountingOverlay(&window);
    overlay->hide();
    window.show();
    QCoreApplication::processEvents();
    overlay->calls = 0;
    window.resize(420, 320);
    // Two ways in are tried, the resize of the window and this direct request; neither may compute
    // anything for a hidden overlay.
    overlay->updatePosition();
    QCoreApplication::processEvents();
    QCOMPARE(overlay->calls, 0);

    // Shown, it computes its place at once, not a turn later.
    overlay->show();
    // No events are processed in between. At least one call is asked for, not exactly one, as
    // showing may cause more than one.
    QVERIFY(overlay->calls >= 1);
    QCOMPARE(overlay->geometry(), QRect(5, 5, 40, 30));
}

// Calls repositionInternal directly, without the queue, to see how a result is applied: an invalid
// one leaves the overlay where it is, and an equal one causes no events.
void TestOverlayWidget::invalidOrEqualResultKeepsGeometry()
{
    QWidget window;
    window.resize(400, 300);
    auto* overlay = new CountingOverlay(&window);
    window.show();
    QCoreApplication::processEvents();
    const QRect placed = overlay->geometry();

    overlay->answer = QRect(); // null: stays
    overlay->repositionInternal();
    QCOMPARE(overlay->geometry(), placed);

    // The same rectangle again: no geometry change, hence no move or resize.
    overlay->answer = placed;
    int geometryEvents = 0;
    struct Watch : QObject
    {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
                ++*count;
            // False lets the event go on to the overlay; the filter just counts.
            return false;
        }
    } watch;
    watch.count = &geometryEvents;
    overlay->installEventFilter(&watch);
    overlay->repositionInternal();
    QCoreApplication::processEvents();
    QCOMPARE(geometryEvents, 0);
}

void TestOverlayWidget::trackedWidgetDestroyed()
{
    QWidget window;
    window.resize(400, 300);
    // A widget between window and overlay makes the parent and the window two different things, so
    // a resize of each can be counted by itself.
    auto* host = new QWidget(&window);
    host->setGeometry(0, 0, 300, 200);
    auto* tracked = new QWidget(host);
    auto* overlay = new CountingOverlay(host, tracked);
    window.show();
    QCoreApplication::processEvents();
    QCOMPARE(overlay->trackedWidget(), tracked);
    delete tracked;
    // The change to the parent is complete when delete returns, with no events processed, so the
    // destroyed widget is never handed out.
    QCOMPARE(overlay->trackedWidget(), host);

    // It now follows its parent and the parent's window.
    overlay->calls = 0;
    host->resize(310, 200);
    QCoreApplication::processEvents();
    QCOMPARE(overlay->calls, 1);
    window.resize(420, 300);
    QCoreApplication::processEvents();
    QCOMPARE(overlay->calls, 2);
}

void TestOverlayWidget::pressPassThrough_data()
{
    QTest::addColumn<int>("shadow");
    QTest::addColumn<int>("inset");
    QTest::addColumn<bool>("reachesBeneath");
    // With shadow 10 the panel starts at x = 40 and its frame at 50. An inset of 3 gives x = 43,
    // on the shadow, and 11 gives x = 51, on the frame. With shadow 0 the two edges are the same,
    // so even inset 0 is on the frame.
    QTest::newRow("3 px inside, shadow 10") << 10 << 3 << true;
    QTest::newRow("11 px inside, shadow 10") << 10 << 11 << false;
    QTest::newRow("shadow 0 never passes") << 0 << 0 << false;
}

void TestOverlayWidget::pressPassThrough()
{
    QFETCH(int, shadow);
    QFETCH(int, inset);
    QFETCH(bool, reachesBeneath);
    QWidget window;
    window.resize(400, 300);
    auto* beneath = new PressTarget(&window);
    // Fills the window, so a press that the panel lets through lands here.
    beneath->setGeometry(0, 0, 400, 300);
    auto* panel = new Panel(&window);
    panel->setDropShadow(shadow);
    auto* onPanel = new PressTarget;
    panel->contentLayout()->addWidget(onPanel);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    panel->show();
    panel->raise();
    QCoreApplication::processEvents();
    QCOMPARE(panel->geometry(), QRect(50 - shadow, 50 - shadow, 100 + 2 * shadow, 60 + 2 * shadow));

    const QPoint at = panel->geometry().topLeft() + QPoint(inset, panel->height() / 2);
    // Goes to the window, so Qt itself picks the widget at that point. A press sent straight to a
    // widget would skip the choice being tested.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(beneath->presses, reachesBeneath ? 1 : 0);
    QCOMPARE(onPanel->presses, reachesBeneath ? 0 : 1);
    // The panel may not stay transparent to the mouse after passing a press on, or later presses
    // would miss its content too.
    QVERIFY(!panel->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// One property has to reach several places: the layout margins that make room for the shadow, the
// resize padding and the blur radius of the effect.
void TestOverlayWidget::dropShadowProperty()
{
    QWidget window;
    auto* panel = new Panel(&window);
    QVERIFY(panel->setProperty("dropShadow", 4));
    QCOMPARE(panel->layout()->contentsMargins(), QMargins(4, 4, 4, 4));
    QCOMPARE(panel->property("resizePadding").toInt(), 4);
    auto* effect = qobject_cast<ShadowAndOpacityEffect*>(panel->contentFrame()->graphicsEffect());
    QVERIFY(effect);
    QCOMPARE(effect->blurRadius(), 4.0);
    QVERIFY(effect->isEnabled()); // it draws the shadow

    panel->setProperty("fadeDuration", 77);
    QCOMPARE(panel->fader()->animation()->duration(), 77);
}

void TestOverlayWidget::hideWithContent_data()
{
    QTest::addColumn<bool>("hideOnContentHide");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

// Runs the same fades with the option on and off. The content ends up hidden in both cases, the
// panel only with the option on.
void TestOverlayWidget::hideWithContent()
{
    QFETCH(bool, hideOnContentHide);
    QWidget window;
    window.resize(400, 300);
    auto* panel = new Panel(&window);
    panel->setHideOnContentHide(hideOnContentHide);
    // Short, to keep the wait for the end of the fade brief.
    panel->setFadeDuration(20);
    window.show();
    QCoreApplication::processEvents();
    QVERIFY(panel->isVisible());

    // A fade-out hides the content at its end...
    panel->fader()->fade(WidgetFader::FadeOut);
    QTRY_VERIFY(panel->contentFrame()->isHidden());
    // Checked without a further wait: the panel has to follow its content at once.
    QCOMPARE(panel->isHidden(), hideOnContentHide);

    // ...and a fade-in shows the panel first.
    panel->fader()->fade(WidgetFader::FadeIn);
    QVERIFY(panel->isVisible());
    // A widget counts as visible only if its ancestors are, so this depends on the panel being
    // shown as well. There is no wait, as a fade-in shows both at its start.
    QVERIFY(panel->contentFrame()->isVisible());
}

QTEST_MAIN(TestOverlayWidget)
#include "tst_overlaywidget.moc"
