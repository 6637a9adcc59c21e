/*
 * Checks where a tool tip is placed near the pointer and which events in another window make it go
 * away. The placement test compares the tip's geometry with positions worked out from the screen
 * and cursor size. The hiding tests show a tip without a parent, send events to a separate window
 * and then read the tip and its fader, which tells an instant hide from a fade.
 */
#include "framework/widgets/tooltip.h"
#include "framework/widgets/widgetfader.h"

#include "framework/core/screenutils.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

class TestToolTip : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void keysThatHide_data();
    void keysThatHide();
    void otherEventsThatHide();
};

void TestToolTip::placement_data()
{
    QTest::addColumn<QPoint>("fromCorner"); // negative: from the right or bottom edge
    QTest::addColumn<bool>("leftOfPointer");
    QTest::addColumn<bool>("abovePointer");
    QTest::newRow("middle") << QPoint(100, 100) << false << false;
    // A negative value counts back from the far edge, here leaving too little room for the tip,
    // which must flip to the other side of the pointer.
    QTest::newRow("5 px from the right edge") << QPoint(-5, 100) << true << false;
    QTest::newRow("near the bottom") << QPoint(100, -5) << false << true;
    QTest::newRow("bottom right corner") << QPoint(-5, -5) << true << true;
}

void TestToolTip::placement()
{
    QFETCH(QPoint, fromCorner);
    QFETCH(bool, leftOfPointer);
    QFETCH(bool, abovePointer);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    const int c = cursorSizeOnScreen(screen).height();
    // QRect::right() is left + width - 1, hence the + 1. On a screen 1920 px wide starting at 0,
    // -5 gives 1915.
    const QPoint p(fromCorner.x() >= 0 ? g.left() + fromCorner.x() : g.right() + 1 + fromCorner.x(),
                   fromCorner.y() >= 0 ? g.top() + fromCorner.y() : g.bottom() + 1 + fromCorner.y());
    ToolTip tip(nullptr, QStringLiteral("A tip"));
    // Fixes the size before setPos(), since the choice of side and the expected numbers below
    // depend on 120 by 40.
    tip.resize(120, 40);
    tip.setPos(p);
    const QRect placed = tip.geometry();
    // For x = 1915 on a 1920 px screen the right side would end at 2037, so the tip starts at 1793
    // and ends 2 px before the pointer.
    QCOMPARE(placed.left(), leftOfPointer ? p.x() - 120 - 2 : p.x() + 2);
    QCOMPARE(placed.top(), abovePointer ? p.y() + c - 40 - 24 : p.y() + c);
    QVERIFY(g.contains(placed));
}

void TestToolTip::keysThatHide_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("hides");
    QTest::newRow("Shift") << int(Qt::Key_Shift) << false;
    QTest::newRow("Control") << int(Qt::Key_Control) << false;
    QTest::newRow("Caps Lock") << int(Qt::Key_CapsLock) << false;
    QTest::newRow("letter") << int(Qt::Key_A) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
}

void TestToolTip::keysThatHide()
{
    QFETCH(int, key);
    QFETCH(bool, hides);
    QWidget window;
    window.show();
    ToolTip tip(nullptr, QStringLiteral("A tip"));
    tip.show();
    QVERIFY(tip.isVisible());
    // The key goes to the window, not to the tip, so the tip has to notice input meant for others.
    // Modifiers and Caps Lock must leave it open.
    QTest::keyPress(&window, Qt::Key(key));
    QCOMPARE(tip.isHidden(), hides);
    QVERIFY(!tip.fader()->isFading()); // hidden at once, not faded
}

void TestToolTip::otherEventsThatHide()
{
    QWidget window;
    window.show();
    ToolTip tip(nullptr, QStringLiteral("A tip"));
    tip.show();
    QTest::mouseClick(&window, Qt::LeftButton);
    QVERIFY(tip.isHidden());

    // A Leave anywhere fades it out.
    tip.fader()->setDuration(20);
    tip.show();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    QVERIFY(tip.fader()->isFading());
    QTRY_VERIFY(tip.isHidden());

    // Text changes resize the tip to its label.
    tip.setText(QStringLiteral("A much longer tip than before"));
    // The tip is hidden by now, so the new size must be set by setText() itself and not wait for
    // the next show.
    QCOMPARE(tip.size(), tip.label()->sizeHint());
    QCOMPARE(tip.getText(), QStringLiteral("A much longer tip than before"));
}

QTEST_MAIN(TestToolTip)
#include "tst_tooltip.moc"
