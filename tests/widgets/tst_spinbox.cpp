/*
 * Tests SpinBox through its embedded line edit, sending real key, wheel and mouse events and
 * comparing the resulting text, value and signals. Tests that need focus, a screen position or a
 * second control build a Fixture, wait for its window to be exposed, then drive the field through
 * the helper methods. The others use a bare box that is never shown. Recurring themes are rounding
 * to the precision, clamping to the range, and saturating at the 64-bit limits. Signal spies are
 * created after the set-up calls, so that they count just the action under test.
 */
#include "framework/widgets/spinbox.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest>

#include <limits>

namespace {

// The largest qint64, 2^63 - 1, has no exact double, so this rounds up to 2^63. Lowest is exactly
// -2^63, which makes the two constants mirror images.
constexpr double Highest = double(std::numeric_limits<qint64>::max());
constexpr double Lowest = double(std::numeric_limits<qint64>::lowest());

// A spin box beside another field that can take the focus away.
struct Fixture
{
    // The children belong to the window, which is a plain member, so they are deleted with the
    // fixture. Showing the window does not wait for it to appear: tests call
    // qWaitForWindowExposed() themselves.
    Fixture()
    {
        auto* layout = new QVBoxLayout(&window);
        box = new SpinBox(&window);
        other = new QLineEdit(&window);
        layout->addWidget(box);
        layout->addWidget(other);
        window.show();
    }

    QLineEdit* field() const { return box->getField(); }

    // Focus may arrive only after events have been processed, so this keeps the event loop turning
    // until the field has it or the wait times out.
    void focusField()
    {
        field()->setFocus();
        QTRY_VERIFY(field()->hasFocus());
    }

    void leaveField()
    {
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }

    // The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel and positive
    // values turn away from the user. The pixel delta is left empty, so only the angle carries the
    // movement. sendEvent() delivers at once, and the result can be checked straight after the
    // call.
    void wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF pos = field()->rect().center();
        QWheelEvent event(pos, field()->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(field(), &event);
    }

    // The local and the global position are passed separately and need not agree. This lets a test
    // claim that the pointer is at the screen's edge without moving the window. For a move, button
    // is NoButton and buttons tells what is held down.
    void mouse(QEvent::Type type, QPoint pos, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, pos, global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(field(), &event);
    }

    QWidget window;
    SpinBox* box = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

// The test runner calls each private slot as a test, and a slot with the suffix _data supplies the
// rows for the slot of the same name. Every test makes its own box, so no value, precision or
// range carries over.
class TestSpinBox : public QObject
{
    Q_OBJECT

private slots:
    void newBox()
    {
        SpinBox box;
        QCOMPARE(box.getField()->text(), QStringLiteral("0"));
        QCOMPARE(box.getPrecision(), 5);
        QCOMPARE(box.getStep(), 1.0);
        // The default bounds are the 64-bit limits divided by 10^5, in step with the default
        // precision of 5 decimals.
        QCOMPARE(box.minimum(), Lowest / 100000.0);
        QCOMPARE(box.maximum(), Highest / 100000.0);
        // isHidden() is used because the box itself is never shown: isVisible() would be false
        // both before and after the suffix is set.
        QVERIFY(box.getSuffixLabel()->isHidden());
        box.setSuffix(QStringLiteral(" px"));
        QVERIFY(!box.getSuffixLabel()->isHidden());
    }

    // One Tab stop per number, with or without a unit: Tab from the field
    // goes on to the next control, never to the arrows, which show no focus.
    void oneTabStop_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("plain") << QString();
        QTest::newRow("with a unit") << QStringLiteral(" px");
    }

    void oneTabStop()
    {
        QFETCH(QString, suffix);
        Fixture fixture;
        fixture.box->setSuffix(suffix);
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.window));
        // A widget reports focus only while its window is the active one, so activation has to
        // come before focusField().
        fixture.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        fixture.focusField();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // On a timeout the message names the class of the widget that holds the focus instead.
        QTRY_VERIFY2(fixture.other->hasFocus(), QApplication::focusWidget()->metaObject()->className());
    }

    // The arrows stay inside the box's border and its rounded corners, at any
    // width the settings rows and dialogs give the box.
    void arrowsStayInsideTheBox_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 60;
        QTest::newRow("a settings row") << 113;
        QTest::newRow("wide") << 300;
    }

    void arrowsStayInsideTheBox()
    {
        QFETCH(int, width);
        QWidget window;
        // The box's own rules of the style sheet: a one-pixel border with
        // rounded corners and small step buttons.
        window.setStyleSheet(QStringLiteral("SpinBox { border: 1px solid #707070; border-radius: 4px; }"
                                            "SpinBox #stepButton { max-width: 12px; max-height: 6px; "
                                            "padding-left: 4px; }"));
        auto* box = new SpinBox(&window);
        box->setSuffix(QStringLiteral("px"));
        box->setValue(2000);
        box->setFixedWidth(width);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QAbstractButton*> arrows = box->findChildren<QAbstractButton*>(QStringLiteral("stepButton"));
        // Without this check an empty list would let the loop below pass with nothing tested.
        QCOMPARE(arrows.size(), 2);
        // Clear of the border and of the rounding's inner edge.
        const QRect inside = box->rect().adjusted(3, 1, -3, -1);
        for (QAbstractButton* arrow : arrows) {
            // An arrow's own position is relative to its direct parent, so it is mapped into the
            // box's coordinates first. In a box 60 wide, the arrow must then lie within x 3 to 56.
            const QRect placed(arrow->mapTo(box, QPoint(0, 0)), arrow->size());
            QVERIFY2(inside.contains(placed), qPrintable(QStringLiteral("arrow %1,%2 %3x%4 in a box %5 wide")
                                                             .arg(placed.x())
                                                             .arg(placed.y())
                                                             .arg(placed.width())
                                                             .arg(placed.height())
                                                             .arg(box->width())));
        }
    }

    // The halves are exact in binary, so they are true ties: 0.125 at two decimals is 12.5
    // hundredths, which becomes 13 and shows as "0.13". A value that rounds to zero loses its
    // sign, as -0.001 does at two decimals.
    void valueToText_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0: 0.125") << 0 << 0.125 << "0";
        QTest::newRow("0: 2.50 half away from zero") << 0 << 2.50 << "3";
        QTest::newRow("0: -0.125 never shows a minus") << 0 << -0.125 << "0";
        QTest::newRow("1: 0.125") << 1 << 0.125 << "0.1";
        QTest::newRow("1: -0.125") << 1 << -0.125 << "-0.1";
        QTest::newRow("2: 0.125 rounds up") << 2 << 0.125 << "0.13";
        QTest::newRow("2: 2.50 trims zeros") << 2 << 2.50 << "2.5";
        QTest::newRow("2: -0.001 is zero") << 2 << -0.001 << "0";
        QTest::newRow("2: -0.125") << 2 << -0.125 << "-0.13";
        QTest::newRow("5: 0.125") << 5 << 0.125 << "0.125";
        QTest::newRow("5: -0.001") << 5 << -0.001 << "-0.001";
        QTest::newRow("5: 2.50 trims the point") << 5 << 2.0 << "2";
    }

    void valueToText()
    {
        QFETCH(int, precision);
        QFETCH(double, value);
        QFETCH(QString, text);
        SpinBox box;
        box.setPrecision(precision);
        QSignalSpy changed(&box, &SpinBox::valueChanged);
        box.setValue(value);
        QCOMPARE(box.getField()->text(), text);
        // A new box already holds 0, so a value that rounds to 0 is no change and must emit
        // nothing. Any other row emits exactly once.
        QCOMPARE(changed.count(), text == QLatin1String("0") ? 0 : 1);
    }

    // The column "shown" is the text while the field still has focus, and "afterLeaving" the text
    // once focus is gone. Typing 150 with a maximum of 100 therefore keeps "150" on screen,
    // reports 100, and turns into "100" on leaving.
    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("reported");
        QTest::addColumn<QString>("afterLeaving");
        QTest::newRow("a number") << "12" << "12" << 12.0 << "12";
        QTest::newRow("a trailing point") << "12." << "12." << 12.0 << "12";
        QTest::newRow("a lone minus waits") << "-" << "-" << 0.0 << "0";
        QTest::newRow("not a number is taken back") << "1x" << "1" << 1.0 << "1";
        QTest::newRow("over the maximum") << "150" << "150" << 100.0 << "100";
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, reported);
        QFETCH(QString, afterLeaving);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setMaximum(100);
        f.focusField();
        // The field starts with "0"; selecting it makes the first key replace that digit instead
        // of adding to it.
        f.field()->selectAll();
        QSignalSpy changed(f.box, &SpinBox::valueChanged);
        // The keys arrive one at a time, each with its own chance to report: "12." gives 1, then
        // 12, then nothing for the point.
        QTest::keyClicks(f.field(), typed);
        QCOMPARE(f.field()->text(), shown);
        // A 0 in this column means that the signal is not checked. The lone minus may have emitted
        // nothing, and last() must not be called on an empty spy.
        if (reported != 0)
            QCOMPARE(changed.last().first().toDouble(), reported);
        // "12" then "12." reports nothing new.
        if (typed == QLatin1String("12."))
            QCOMPARE(changed.count(), 2);
        f.leaveField();
        QCOMPARE(f.field()->text(), afterLeaving);
    }

    // Setting a value beyond the range reports the clamped number, while the text and value() keep
    // the number as given. Only when the field loses focus do they come back into the range, here
    // from 1000 to 100.
    void setValueBeyondTheRange()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setRange(0, 100);
        QSignalSpy changed(f.box, &SpinBox::valueChanged);
        f.box->setValue(1000);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toDouble(), 100.0);
        QCOMPARE(f.field()->text(), QStringLiteral("1000"));
        QCOMPARE(f.box->value(), 1000.0);
        // The field has to hold the focus before it can lose it, and it is the loss that corrects
        // the text.
        f.focusField();
        f.leaveField();
        QCOMPARE(f.field()->text(), QStringLiteral("100"));
        // Stepping at the maximum changes nothing and is still reported.
        QSignalSpy scrolled(f.box, &SpinBox::valueScrolled);
        f.box->stepBy(1);
        QCOMPARE(scrolled.count(), 1);
        QCOMPARE(f.box->value(), 100.0);
    }

    // A step takes 120 units of angle, and smaller turns add up: 60 and 60 make one step, while a
    // single 60 leaves the value at 0. Turning by -120 and then -240 gives three steps down.
    void wheel_data()
    {
        QTest::addColumn<QList<int>>("angles");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<double>("value");
        QTest::newRow("two halves make a step") << QList<int>{60, 60} << false << true << 1.0;
        QTest::newRow("a half is kept") << QList<int>{60} << false << true << 0.0;
        QTest::newRow("downwards") << QList<int>{-120, -240} << false << true << -3.0;
        QTest::newRow("Control steps by ten") << QList<int>{120} << true << true << 10.0;
        QTest::newRow("an unfocused box") << QList<int>{120} << false << false << 0.0;
    }

    void wheel()
    {
        QFETCH(QList<int>, angles);
        QFETCH(bool, control);
        QFETCH(bool, focused);
        QFETCH(double, value);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // Focus is placed explicitly in both cases, so the outcome does not depend on which widget
        // has it when the window opens.
        if (focused)
            f.focusField();
        else
            f.leaveField();
        for (int angle : angles)
            f.wheel(angle, control ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(f.box->value(), value);
    }

    // Follows one drag from press to release. With one decimal a pixel is worth 0.1, so ten pixels
    // up give 1.0. The move at the screen's edge only puts the pointer back, and the next ten
    // pixels, measured again from the start, give 2.0.
    void middleButtonDrag()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setPrecision(1);
        QScreen* screen = f.box->screen();
        QVERIFY(screen);
        const QRect available = screen->availableGeometry();
        const QPoint start(10, 10);
        // A global point far from the edges, so that moves reported here count as ordinary
        // dragging.
        const QPoint inside = available.center();
        QSignalSpy scrolled(f.box, &SpinBox::valueScrolled);

        f.mouse(QEvent::MouseButtonPress, start, inside, Qt::MiddleButton, Qt::MiddleButton);
        // Ten pixels up: 0.1 per pixel.
        f.mouse(QEvent::MouseMove, start - QPoint(0, 10), inside, Qt::NoButton, Qt::MiddleButton);
        QCOMPARE(f.box->value(), 1.0);
        QCOMPARE(scrolled.count(), 1);

        // At the screen's edge the pointer goes back to where the drag began...
        f.mouse(QEvent::MouseMove, start - QPoint(0, 30), QPoint(available.left() + 2, inside.y()), Qt::NoButton,
                Qt::MiddleButton);
        QCOMPARE(QCursor::pos(), f.field()->mapToGlobal(start));
        QCOMPARE(f.box->value(), 1.0);
        // ...and the drag goes on from the current value.
        f.mouse(QEvent::MouseMove, start - QPoint(0, 10), inside, Qt::NoButton, Qt::MiddleButton);
        QCOMPARE(f.box->value(), 2.0);
        f.mouse(QEvent::MouseButtonRelease, start, inside, Qt::MiddleButton, Qt::NoButton);
        // With the button released, even a move of 50 pixels must leave the value alone.
        f.mouse(QEvent::MouseMove, start - QPoint(0, 50), inside, Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.box->value(), 2.0);
    }

    // Read-only blocks typing, the wheel and dragging, but the arrow keys, Page Down and the step
    // buttons still change the value.
    void readOnly()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setReadOnly(true);
        // The wheel is ignored without focus anyway, so the field needs it here for the check to
        // say something about read-only.
        f.focusField();
        QTest::keyClicks(f.field(), QStringLiteral("5"));
        f.wheel(120);
        const QPoint inside = f.box->screen()->availableGeometry().center();
        f.mouse(QEvent::MouseButtonPress, QPoint(5, 10), inside, Qt::MiddleButton, Qt::MiddleButton);
        f.mouse(QEvent::MouseMove, QPoint(5, 0), inside, Qt::NoButton, Qt::MiddleButton);
        QCOMPARE(f.box->value(), 0.0);
        QTest::keyClick(f.field(), Qt::Key_Up);
        QCOMPARE(f.box->value(), 1.0);
        QTest::keyClick(f.field(), Qt::Key_PageDown);
        QTest::keyClick(f.field(), Qt::Key_Down);
        // Up gave 1, and Page Down and Down together take off 2, so Page Down is not a jump of ten
        // steps.
        QCOMPARE(f.box->value(), -1.0);
        auto buttons = f.box->getStepButtonFrame()->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 2);
        // The first button found is the upward one: it takes the value from -1 to 0.
        buttons.first()->click();
        QCOMPARE(f.box->value(), 0.0);
    }

    // The range, step and value are in the user's units and must survive a change from five
    // decimals to two. At precision 0, typed decimals are rounded in the report, so 3.7 arrives as
    // 4.
    void precisionKeepsUnits()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setRange(-10, 10);
        f.box->setStep(0.5);
        f.box->setValue(2.5);
        f.box->setPrecision(2);
        QCOMPARE(f.box->minimum(), -10.0);
        QCOMPARE(f.box->maximum(), 10.0);
        QCOMPARE(f.box->getStep(), 0.5);
        QCOMPARE(f.box->value(), 2.5);

        SpinBox whole;
        whole.setPrecision(0);
        QCOMPARE(whole.getStep(), 1.0);
        QSignalSpy changed(&whole, &SpinBox::valueChanged);
        whole.getField()->selectAll();
        QTest::keyClicks(whole.getField(), QStringLiteral("3.7"));
        QCOMPARE(changed.last().first().toDouble(), 4.0);
    }

    // Open bounds sit at the 64-bit limits: steps beyond them saturate there.
    void steppingAtTheLimits_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("one above the highest") << Highest << 1.0 << 1 << Highest;
        QTest::newRow("one below the lowest") << Lowest << 1.0 << -1 << Lowest;
        // Three steps of 4e18 make 1.2e19, above the limit of about 9.22e18, so the multiplication
        // alone would already overflow, before the start value is added.
        QTest::newRow("steps times step overflowing") << 0.0 << 4e18 << 3 << Highest;
        QTest::newRow("negative steps times step overflowing") << 0.0 << 4e18 << -3 << Lowest;
    }

    void steppingAtTheLimits()
    {
        QFETCH(double, start);
        QFETCH(double, step);
        QFETCH(int, steps);
        QFETCH(double, expected);
        SpinBox box;
        box.setPrecision(0);
        // Open bounds again: at a coarser precision the old ones are finite.
        box.setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        // Confirms that the huge bounds were cut to the 64-bit limit. With precision 0 the scale
        // is 1, so the limit appears undivided.
        QCOMPARE(box.maximum(), Highest);
        box.setStep(step);
        box.setValue(start);
        QSignalSpy scrolled(&box, &SpinBox::valueScrolled);
        box.stepBy(steps);
        QCOMPARE(scrolled.count(), 1);
        // Doubles of this size lie 1024 or more apart, so a step of 1 cannot show in the result.
        // What this would catch is a wrap-around to the opposite end of the range.
        QCOMPARE(box.value(), expected);
    }

    // Dragging has to saturate just as stepping does: 20 pixels up at 1 per pixel would pass the
    // highest value.
    void dragAtTheLimit()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.box->setPrecision(0);
        f.box->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        f.box->setValue(Highest);
        const QPoint inside = f.box->screen()->availableGeometry().center();
        f.mouse(QEvent::MouseButtonPress, QPoint(5, 20), inside, Qt::MiddleButton, Qt::MiddleButton);
        f.mouse(QEvent::MouseMove, QPoint(5, 0), inside, Qt::NoButton, Qt::MiddleButton);
        QCOMPARE(f.box->value(), Highest);
    }
};

// Supplies main() with a QApplication, which widgets need. The include after it brings in the moc
// output, required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestSpinBox)
#include "tst_spinbox.moc"
