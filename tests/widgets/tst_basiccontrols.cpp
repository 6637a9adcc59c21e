/*
 * Checks where the framework's combo box, line edits, scroll area and slider behave in their own
 * way: which wheel events they keep, when a clear button or shortened text shows, when typing is
 * reported and what size an area asks for. Wheel, key and mouse input is made up and sent straight
 * to the widget. What depends on the window system or on a timer is waited for, with a time limit,
 * instead of assumed. Every test builds its own widgets, so nothing carries over.
 */
#include "framework/widgets/combobox.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/scrollarea.h"
#include "framework/widgets/slider.h"
#include "framework/widgets/timedlineedit.h"
#include "tests/widgets/testutil_widgets.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Whether the control kept the wheel; one left unaccepted travels on to the
// page around it.
bool sendWheel(QWidget* widget, int angle, Qt::ScrollPhase phase = Qt::NoScrollPhase)
{
    const QPointF pos = widget->rect().center();
    // The pixel delta stays empty and the angle alone carries the movement, as with an ordinary
    // mouse wheel, where 120 is one notch.
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, phase,
                      false);
    // The event is delivered before the call returns, so it can live on the stack. Qt offers an
    // ignored wheel to the parents as well, so the result holds for the widget just as long as no
    // parent takes the wheel; a bare QWidget does not.
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

// Counts the presses and then hands on to the base class, so the text is still cleared.
class ClearingEdit : public LineEdit
{
public:
    using LineEdit::LineEdit;
    int cleared = 0;
    void clearPressed() override
    {
        ++cleared;
        LineEdit::clearPressed();
    }
};

} // namespace

class TestBasicControls : public QObject
{
    Q_OBJECT

private slots:
    void comboWheel_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("changesItem");
        QTest::newRow("fixed list, plain wheel") << false << int(Qt::NoScrollPhase) << false;
        // The accepted flag and the change of item share one column: a wheel that changes nothing
        // must be passed on, or the page would stop scrolling while the pointer is over the box.
        QTest::newRow("editable, plain wheel") << true << int(Qt::NoScrollPhase) << true;
        QTest::newRow("editable, touchpad scroll") << true << int(Qt::ScrollUpdate) << false;
    }

    void comboWheel()
    {
        QFETCH(bool, editable);
        QFETCH(int, phase);
        QFETCH(bool, changesItem);
        QWidget page;
        auto* box = new ComboBox(&page);
        box->setEditable(editable);
        // The policy follows the editable setting: an editable box takes focus from a click too, a
        // fixed list just from the Tab key.
        QCOMPARE(box->focusPolicy(), editable ? Qt::StrongFocus : Qt::TabFocus);
        box->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        // The middle of three items, so the wheel has room to change it: one notch down goes from
        // 1 to 2. At the last item the index would stay put for another reason.
        box->setCurrentIndex(1);
        QCOMPARE(sendWheel(box, -120, Qt::ScrollPhase(phase)), changesItem);
        QCOMPARE(box->currentIndex(), changesItem ? 2 : 1);
    }

    void comboPlaceholderLightened()
    {
        ComboBox box;
        box.setPlaceholderText(QStringLiteral("Pick one"));
        box.addItem(QStringLiteral("One"));
        // Set explicitly, so the placeholder shows whether or not adding the first item has
        // selected it.
        box.setCurrentIndex(-1);
        const QColor text = box.palette().color(QPalette::ButtonText);
        QStyleOptionComboBox option = box.labelOption();
        // Compared with the box's own text colour, so the test holds under whatever colours the
        // platform has. Active and disabled are checked apart, as a palette stores them
        // separately.
        QCOMPARE(option.palette.color(QPalette::Active, QPalette::ButtonText), text.lighter(150));
        QCOMPARE(option.palette.color(QPalette::Disabled, QPalette::ButtonText), text.lighter(150));
        QCOMPARE(option.currentText, QStringLiteral("Pick one"));
        box.setCurrentIndex(0);
        option = box.labelOption();
        QCOMPARE(option.palette.color(QPalette::ButtonText), text);
        QCOMPARE(option.currentText, QStringLiteral("One"));
        // The popup, made up when it first opens, has no frame of the window
        // system's own.
        static_cast<QComboBox&>(box).showPopup();
        // The list sits in a container that is the actual popup window, so flags and attributes
        // are read from the parent.
        QVERIFY(box.view()->parentWidget()->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(box.view()->parentWidget()->testAttribute(Qt::WA_TranslucentBackground));
        box.hidePopup();
    }

    void clearButton()
    {
        QWidget window;
        auto* edit = new ClearingEdit(LineEdit::ShowClearButton, &window);
        QVERIFY(edit->getSettings() & LineEdit::ShowClearButton);
        edit->setGeometry(0, 0, 200, 24);
        window.show();
        // A child counts as invisible until its window is shown, so without the wait the check for
        // a hidden button would prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ClearButton* button = edit->getClearButton();
        QVERIFY(button);
        QVERIFY(!button->isVisible());
        QCOMPARE(edit->contentsMargins().right(), 0);

        QTest::keyClicks(edit, QStringLiteral("a"));
        QVERIFY(button->isVisible());
        // The button is a square as high as the field and sits at its right end: 200 - 24 = 176.
        QCOMPARE(button->geometry(), QRect(176, 0, 24, 24));
        QCOMPARE(edit->contentsMargins(), QMargins(0, 0, 24 - 6, 0));

        QTest::mouseClick(button, Qt::LeftButton);
        // Exactly one call, so the click reached the overridden method and did not run it twice.
        QCOMPARE(edit->cleared, 1);
        QVERIFY(edit->text().isEmpty());
        QVERIFY(!button->isVisible());
        QCOMPARE(edit->contentsMargins().right(), 0);

        // Without the setting there is no button.
        LineEdit plain;
        QVERIFY(!plain.getClearButton());
    }

    void longPathElidedInTheMiddleWhileIdle()
    {
        QWidget window;
        auto* edit = new LineEdit(LineEdit::ShowClearButton | LineEdit::ElideWhenIdle, &window);
        // Exists to take the focus, so that the first field becomes idle.
        auto* other = new LineEdit(&window);
        edit->setGeometry(0, 0, 160, 24);
        other->setGeometry(0, 30, 160, 24);
        const QString path = QStringLiteral("/home/someone/Pictures/references/a very long folder name/board.png");
        edit->setText(path);
        window.show();
        window.activateWindow();
        // Focus changes take effect just in an active window, hence the wait before setFocus().
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(!edit->hasFocus());

        // Start and end stay: where the folder is and which file it is.
        const QString shown = edit->displayedText();
        QVERIFY2(shown.startsWith(QLatin1String("/home")), qPrintable(shown));
        QVERIFY2(shown.endsWith(QLatin1String("png")), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        // Grabbing forces a paint while the text is shortened, so the drawing code runs too.
        QVERIFY(!window.grab().isNull());

        // Editing shows the text itself.
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(edit->displayedText(), path);

        // A path that fits, and a field without the setting, are left alone.
        other->setFocus();
        QTRY_VERIFY(!edit->hasFocus());
        edit->setText(QStringLiteral("/tmp/a.png"));
        QCOMPARE(edit->displayedText(), QStringLiteral("/tmp/a.png"));
        other->setText(path);
        QCOMPARE(other->displayedText(), path);
    }

    void placeholderColour()
    {
        LineEdit edit;
        edit.setProperty("placeholderColor", QColor(1, 2, 3));
        edit.setPlaceholderText(QStringLiteral("Search"));
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        // Polled, since the colour may reach the palette after the window has been exposed.
        QTRY_COMPARE(edit.palette().color(QPalette::Inactive, QPalette::PlaceholderText), QColor(1, 2, 3));
    }

    void timedLineEdit()
    {
        TimedLineEdit edit(LineEdit::ShowClearButton, 50);
        QVERIFY(edit.getClearButton());
        QSignalSpy reported(&edit, &TimedLineEdit::textEditingTimedOut);
        auto* timer = edit.findChild<QTimer*>();
        QVERIFY(timer);
        // This timer fires at the end of a pause whether or not anything is reported. Waiting for
        // it lets the test show that nothing was reported, without a fixed sleep.
        QSignalSpy paused(timer, &QTimer::timeout);

        // Typing reports once, after the pause.
        QTest::keyClicks(&edit, QStringLiteral("abc"));
        // The 5000 ms are an upper limit; the wait returns as soon as the signal comes.
        QVERIFY(reported.wait(5000));
        QCOMPARE(reported.count(), 1);
        QCOMPARE(reported.last().first().toString(), QStringLiteral("abc"));

        // A character typed and taken back within the pause reports nothing.
        paused.clear();
        QTest::keyClicks(&edit, QStringLiteral("d"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(paused.wait(5000));
        // The text is "abc" again, the same as last reported, so the count stays at 1.
        QCOMPARE(reported.count(), 1);

        // Text set by code reports too; the same text again does not.
        edit.setText(QStringLiteral("xyz"));
        QVERIFY(reported.wait(5000));
        QCOMPARE(reported.last().first().toString(), QStringLiteral("xyz"));
        paused.clear();
        edit.setText(QStringLiteral("abc"));
        edit.setText(QStringLiteral("xyz"));
        QVERIFY(paused.wait(5000));
        // Both changes fall into one pause and end at "xyz", which was reported last, so the count
        // stays at "abc" and "xyz".
        QCOMPARE(reported.count(), 2);
    }

    void scrollAreaAsksForItsContent()
    {
        ScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        // Fixed bar sizes and no frame make the sums below independent of the platform's style.
        area.setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 15px; } QScrollBar:horizontal { height: 15px; }"));
        area.setWidget(new FixedSizeWidget(200, 100));
        QCOMPARE(area.verticalScrollBar()->sizeHint().width(), 15);
        QCOMPARE(area.horizontalScrollBar()->sizeHint().height(), 15);
        // Room for both bars is added to the content: 200 + 15 wide, 100 + 15 high.
        QCOMPARE(area.sizeHint(), QSize(215, 115));
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Without the vertical bar the width loses its 15, while the height keeps the 15 of the
        // horizontal one.
        QCOMPARE(area.sizeHint(), QSize(200, 115));
        // Neither was set here, and a plain QScrollArea is not resizable by default, so ScrollArea
        // brings this itself.
        QVERIFY(area.widgetResizable());
        QCOMPARE(area.focusPolicy(), Qt::NoFocus);
    }

    void sliderIgnoresTheWheel()
    {
        Slider slider(Qt::Horizontal);
        slider.setRange(0, 10);
        // In the middle of the range, so an unchanged value means that the wheel was ignored and
        // not that an end was reached.
        slider.setValue(5);
        QVERIFY(!sendWheel(&slider, 120));
        QCOMPARE(slider.value(), 5);
    }
};

QTEST_MAIN(TestBasicControls)
#include "tst_basiccontrols.moc"
