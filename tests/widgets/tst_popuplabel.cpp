/*
 * Checks how a popup label shows timed messages one after another inside a window. Each case
 * builds its own fixture with a shown 400 x 300 window, calls show() with an id, a text, a
 * shortcut, another string and a duration, then reads the queue, the current content and the
 * fader. Messages either go on screen at once or wait in the queue, depending on pausing, ids and
 * what is already running. Where exact opacity matters the animation's clock is set by hand;
 * elsewhere the cases wait for real time.
 */
#include "framework/widgets/popuplabel.h"
#include "framework/widgets/widgetfader.h"
#include "framework/widgets/widgetfaderdelegate.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QtTest>

namespace {
struct Fixture
{
    QWidget window;
    // The window is an ancestor of the label, so no case deletes the label itself.
    PopupLabel* label;

    Fixture()
    {
        window.resize(400, 300);
        label = new PopupLabel(&window);
        // Shown before any case runs, because a child widget is visible only while its window is.
        window.show();
        QTest::qWaitForWindowExposed(&window);
    }

    double opacity() const { return label->fader()->delegate()->opacity(); }
};
} // namespace

class TestPopupLabel : public QObject
{
    Q_OBJECT

private slots:
    void queueWhilePaused_data();
    void queueWhilePaused();
    void timingAndNext();
    void sameIdReplacesAtOnce();
    void otherIdWaitsForFade();
    void outdatedOpenEndedDropped();
    void hiddenWindowPauses();
    void placement();
    void stopAndHide();
};

void TestPopupLabel::queueWhilePaused_data()
{
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<int>("queued");
    // Ids differ and the shortcut is the same in both rows, so the text alone decides between
    // replacing and appending.
    QTest::newRow("same text and shortcut: replaced") << "Copied" << 1;
    QTest::newRow("other text: appended") << "Pasted" << 2;
}

void TestPopupLabel::queueWhilePaused()
{
    QFETCH(QString, secondText);
    QFETCH(int, queued);
    Fixture f;
    // Paused first, as an unpaused label would take the first message out of the queue and show
    // it.
    f.label->pause(true);
    f.label->show(QStringLiteral("one"), QStringLiteral("Copied"), QStringLiteral("Ctrl+C"), QString(), 1000);
    f.label->show(QStringLiteral("two"), secondText, QStringLiteral("Ctrl+C"), QString(), 500);
    QCOMPARE(f.label->queue().size(), queued);
    // Holds for both rows: a replaced message takes over the newer id too.
    QCOMPARE(f.label->queue().last().id, QStringLiteral("two"));
    QVERIFY(f.label->isHidden());
}

void TestPopupLabel::timingAndNext()
{
    Fixture f;
    f.label->show(QStringLiteral("a"), QStringLiteral("First"), QString(), QString(), 1000);
    QVERIFY(f.label->isVisible());
    QCOMPARE(f.label->content()->text, QStringLiteral("First"));
    QVERIFY(f.label->fader()->isFading());
    // Another id waits behind the running message.
    f.label->show(QStringLiteral("b"), QStringLiteral("Second"), QString(), QString(), 1000);
    QCOMPARE(f.label->content()->text, QStringLiteral("First"));
    QCOMPARE(f.label->queue().size(), 1);

    QPropertyAnimation* animation = f.label->fader()->animation();
    // Keeps real time from moving the clock between setting it and reading the opacity.
    animation->pause();
    // The hold ends at 0.7 of the duration (in single precision), then it
    // falls to 0 over the last 300 ms.
    animation->setCurrentTime(690);
    QCOMPARE(f.opacity(), 1.0);
    // 150 of the last 300 ms have passed, so 1 - 150 / 300 = 0.5.
    animation->setCurrentTime(850);
    QVERIFY(qAbs(f.opacity() - 0.5) < 1e-6);

    // Leaves one millisecond, so the resumed animation ends by itself and brings up the waiting
    // message.
    animation->setCurrentTime(999);
    animation->resume();
    QTRY_COMPARE(f.label->content()->text, QStringLiteral("Second"));
    QVERIFY(f.label->isVisible());
    QCOMPARE(f.label->queue().size(), 0);
}

void TestPopupLabel::sameIdReplacesAtOnce()
{
    Fixture f;
    f.label->show(QStringLiteral("zoom"), QStringLiteral("Zoom 100%"), QString(), QString(), 1000);
    QVERIFY(f.label->fader()->isFading());
    // The event loop does not run before the checks, so the swap has to happen inside show().
    f.label->show(QStringLiteral("zoom"), QStringLiteral("Zoom 120%"), QString(), QString(), 1000);
    QCOMPARE(f.label->content()->text, QStringLiteral("Zoom 120%"));
    QCOMPARE(f.opacity(), 1.0);
}

void TestPopupLabel::otherIdWaitsForFade()
{
    Fixture f;
    f.label->show(QStringLiteral("a"), QStringLiteral("First"), QString(), QString(), 60);
    f.label->show(QStringLiteral("b"), QStringLiteral("Second"), QString(), QString(), 60);
    QCOMPARE(f.label->content()->text, QStringLiteral("First"));
    QCOMPARE(f.label->queue().size(), 1);
    QTRY_COMPARE(f.label->content()->text, QStringLiteral("Second"));
    QTRY_VERIFY(f.label->isHidden());
}

void TestPopupLabel::outdatedOpenEndedDropped()
{
    Fixture f;
    f.label->pause(true);
    // A duration of -1 has no end. With a later message waiting, the older one is skipped when the
    // pause ends.
    f.label->show(QStringLiteral("a"), QStringLiteral("Open-ended"), QString(), QString(), -1);
    f.label->show(QStringLiteral("b"), QStringLiteral("Later"), QString(), QString(), -1);
    f.label->pause(false);
    QCOMPARE(f.label->content()->text, QStringLiteral("Later"));
    QVERIFY(!f.label->fader()->isFading()); // stays until the next one
}

void TestPopupLabel::hiddenWindowPauses()
{
    Fixture f;
    f.window.hide();
    QVERIFY(f.label->isPaused());
    f.label->show(QStringLiteral("a"), QStringLiteral("Waiting"), QString(), QString(), 1000);
    QCOMPARE(f.label->queue().size(), 1);
    QVERIFY(f.label->isHidden());
    f.window.show();
    QVERIFY(!f.label->isPaused());
    QCOMPARE(f.label->content()->text, QStringLiteral("Waiting"));
    QVERIFY(f.label->isVisible());
}

void TestPopupLabel::placement()
{
    Fixture f;
    f.label->show(QStringLiteral("a"), QStringLiteral("Text"), QStringLiteral("Ctrl+T"), QString(), -1);
    // Lets pending layout work finish before the geometry is read.
    QCoreApplication::processEvents();
    const QRect frame(f.label->contentFrame()->mapTo(&f.window, QPoint(0, 0)), f.label->contentFrame()->size());
    const int width = 2 * (11 + 15) + 60 + 30 + f.label->content()->fontMetrics().horizontalAdvance("TextCtrl+T");
    QCOMPARE(frame.size(), QSize(width, 60));
    // Centred at x = 199 and at y = 0.8 of the height less one: 239.
    QCOMPARE(frame.left(), 199 - (width - 1) / 2);
    // 239 - 29 = 210, so the frame of 60 covers rows 210 to 269 of the 300.
    QCOMPARE(frame.top(), 239 - 59 / 2);
    QCOMPARE(f.label->content()->icon.getIconPath(), QString());
}

void TestPopupLabel::stopAndHide()
{
    Fixture f;
    f.label->show(QStringLiteral("a"), QStringLiteral("First"), QString(), QString(), 1000);
    // Waits in the queue, so stopAndHide() has both a running and a waiting message to drop.
    f.label->show(QStringLiteral("b"), QStringLiteral("Second"), QString(), QString(), 1000);
    f.label->stopAndHide();
    QVERIFY(f.label->isHidden());
    QVERIFY(f.label->queue().isEmpty());
    QVERIFY(!f.label->fader()->isFading());
}

QTEST_MAIN(TestPopupLabel)
#include "tst_popuplabel.moc"
