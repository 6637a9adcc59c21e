// Runs under xvfb-run with the xcb platform: the eyedropper driven by real
// pointer events of an X server, reading real screen pixels.

#include "testutil_customize.h"

#include "framework/actions/actionhandler.h"
#include "framework/core/colorutils.h"
#include "framework/customize/colorpickerbutton.h"
#include "framework/customize/colorselector.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "tests/actions/testutil_fakeinput.h"

namespace {

// rect().center() rounds down to a whole pixel: a 300 by 300 widget gives (149, 149), which is
// then moved by the widget's place on the screen.
QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

class TestColorPickerX11 : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeInput> pointer;
    std::unique_ptr<ActionHandler> actions;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<QWidget> target;
    std::unique_ptr<ColorSelector> selector;
    // Belongs to the selector's object tree, so it dangles once cleanup() has reset the selector;
    // init() looks it up anew for each test.
    ColorPickerButton* picker = nullptr;
    const QColor known = QColor(30, 160, 90);

    // Presses on the eyedropper and waits until the drag has begun.
    void pressPicker()
    {
        // The press is sent once the widget has seen the pointer arrive, since X events come in
        // asynchronously. A checked button and an override cursor then mark the drag as begun.
        pointer->moveTo(centreOf(picker));
        QTRY_VERIFY(picker->underMouse());
        pointer->button(1, true);
        QTRY_VERIFY(picker->isChecked());
        QVERIFY(QGuiApplication::overrideCursor());
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so the tests need not check for the
        // platform or for XTest themselves.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X server (runs under xvfb-run)");
        pointer = std::make_unique<FakeInput>();
        if (!pointer->isValid())
            QSKIP("XTest is not available");
        Q_INIT_RESOURCE(orvoframeworkskin);
    }

    void init()
    {
        actions = std::make_unique<ActionHandler>(nullptr);
        // The global instance is a plain pointer to what actions owns, set before the selector
        // exists and cleared in cleanup() after the selector is gone.
        ActionHandler::instance = actions.get();
        settings = std::make_unique<SettingsFixture>();

        // A window of another colour, away from the dialog.
        target = std::make_unique<QWidget>();
        target->setAutoFillBackground(true);
        QPalette palette = target->palette();
        palette.setColor(QPalette::Window, known);
        target->setPalette(palette);
        target->setGeometry(1200, 300, 300, 300);
        target->show();
        QVERIFY(QTest::qWaitForWindowExposed(target.get()));
        // Exposed does not yet mean painted: this waits until the server's own pixels show the
        // colour the eyedropper has to find.
        QTRY_COMPARE(colorAtScreenPos(centreOf(target.get())), known);

        selector = std::make_unique<ColorSelector>(nullptr);
        selector->show(QColor(255, 255, 255), TrString(), nullptr);
        selector->move(100, 100);
        QVERIFY(QTest::qWaitForWindowExposed(selector.get()));
        picker = selector->findChild<ColorPickerButton*>();
        QVERIFY(picker);
        QVERIFY(picker->pickAction());
        QVERIFY(picker->pickAction()->isEnabled());
    }

    void cleanup()
    {
        // A test that failed midway may have left the button down on the server, which would spoil
        // the next press. The short wait lets the release be handled while the widgets still
        // exist.
        pointer->button(1, false);
        QTest::qWait(50);
        selector.reset();
        target.reset();
        settings.reset();
        ActionHandler::instance = nullptr;
        actions.reset();
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void dragReportsAndCommits()
    {
        QSignalSpy picked(picker, &ColorPickerButton::colorPicked);
        QSignalSpy changed(selector.get(), &ColorSelector::selectedColorChanged);
        QSignalSpy committed(selector.get(), &ColorSelector::colorCommitted);
        pressPicker();

        // Out of the dialog and over the other window, as a hand moves.
        const QPoint from = centreOf(picker);
        const QPoint to = centreOf(target.get());
        for (int i = 1; i <= 8; ++i) {
            pointer->moveTo(from + (to - from) * i / 8);
            QTest::qWait(10);
        }
        QTRY_COMPARE(selector->getColor(), known);
        QVERIFY(changed.size() >= 1);

        // Every further move is read where the pointer is now.
        for (const QPoint step : {QPoint(10, 0), QPoint(10, 10), QPoint(-20, 5)}) {
            // The steps are offsets from the centre, not from each other, and stay well inside the
            // 300 pixel window. The count is taken before the move so that an earlier report
            // cannot satisfy the wait.
            const qsizetype before = picked.size();
            pointer->moveTo(to + step);
            QTRY_VERIFY(picked.size() > before);
            QCOMPARE(picked.last().first().value<QColor>(), known);
        }
        QCOMPARE(committed.size(), 0);

        pointer->button(1, false);
        QTRY_COMPARE(committed.size(), 1);
        QCOMPARE(selector->getColor(), known);
        QVERIFY(!picker->isChecked());
        QVERIFY(!picker->hasFocus());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(selector->isVisible());
    }

    void hidingEndsTheDrag()
    {
        QSignalSpy pickerCommitted(picker, &ColorPickerButton::colorCommitted);
        QSignalSpy canceled(selector.get(), &ColorSelector::canceledSelectingColor);
        pressPicker();
        pointer->moveTo(centreOf(target.get()));
        QTRY_COMPARE(selector->getColor(), known);

        selector->close();
        // No waiting here: close() has to end the drag before it returns. The picker commits what
        // it read while the selector reports a cancel.
        QCOMPARE(pickerCommitted.size(), 1);
        QCOMPARE(canceled.size(), 1);
        QVERIFY(!picker->isChecked());
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(actions->getActiveContinuousAction(), nullptr);

        // The release after the drag ended changes nothing.
        pointer->button(1, false);
        // Gives a late release time to arrive before the counts are compared.
        QTest::qWait(100);
        QCOMPARE(pickerCommitted.size(), 1);
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(TestColorPickerX11)
#include "tst_colorpicker_x11.moc"
