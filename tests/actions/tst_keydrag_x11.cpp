// Runs under xvfb-run with the xcb platform: a key held for a drag while the
// server repeats it, as every desktop does.

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QtTest>
#include <QWidget>

#include "tests/actions/testutil_fakeinput.h"
// Xlib's event names would hide Qt's.
#undef KeyPress
#undef KeyRelease

namespace {

// The keycode of S in the server's default US layout.
constexpr unsigned keycodeS = 39;

// Counts the repeated presses of the held key that reach the application.
class RepeatCounter : public QObject
{
public:
    int repeats = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat()
            && watched->isWindowType())
            ++repeats;
        return false;
    }
};

} // namespace

class TestKeyDragX11 : public QObject
{
    Q_OBJECT

    // Shows the widget as a window of its own with the keyboard focus.
    static void showFocused(QWidget& widget)
    {
        widget.setGeometry(100, 100, 400, 300);
        widget.setFocusPolicy(Qt::StrongFocus);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.activateWindow();
        widget.setFocus();
        QTRY_VERIFY(widget.hasFocus());
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X server (runs under xvfb-run)");
    }

    // S held with the left button: one drag from the press to the release,
    // however often the server repeats S in between.
    void repeatedKeyKeepsTheDrag()
    {
        FakeInput input;
        if (!input.isValid())
            QSKIP("XTest is not available");
        input.repeatKeys();

        auto* handler = new ActionHandler(qApp);
        ActionHandler::instance = handler;
        QWidget widget;
        showFocused(widget);
        if (QTest::currentTestFailed())
            return;

        Action* drag = handler->createAction(
            QStringLiteral("Key drag"), TrString(QStringLiteral("Action"), QStringLiteral("Key drag")), &widget,
            ActionBinding(QKeySequence(Qt::Key_S), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                          ActionBinding::Continuous));
        int begins = 0;
        int updates = 0;
        int ends = 0;
        connect(drag, &Action::continuousBegin, this, [&] { ++begins; });
        connect(drag, &Action::continuousUpdate, this, [&] { ++updates; });
        connect(drag, &Action::continuousEnd, this, [&] { ++ends; });

        RepeatCounter counter;
        qApp->installEventFilter(&counter);
        const QPoint start = widget.mapToGlobal(QPoint(50, 50));
        input.moveTo(start);
        QTRY_COMPARE(QCursor::pos(), start);
        input.key(keycodeS, true);
        input.button(1, true);
        QTRY_COMPARE(begins, 1);

        // Move while the server repeats S, until several repeats came.
        int step = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                ++step;
                input.moveTo(start + QPoint(step % 200, step % 100));
                return counter.repeats >= 5;
            }(),
            10000);
        const int movedUpdates = updates;
        QVERIFY(movedUpdates > 0);
        QCOMPARE(begins, 1);
        QCOMPARE(ends, 0);

        input.button(1, false);
        input.key(keycodeS, false);
        QTRY_COMPARE(ends, 1);
        QCOMPARE(begins, 1);
        qApp->removeEventFilter(&counter);
        delete handler;
    }

    // A key let go and pressed again before the application saw either: the
    // release still ends the first hold and the press begins a second one,
    // although the key is down by the time the release is handled.
    void releaseHandledAfterTheNextPress()
    {
        FakeInput input;
        if (!input.isValid())
            QSKIP("XTest is not available");
        input.repeatKeys();

        auto* handler = new ActionHandler(qApp);
        ActionHandler::instance = handler;
        QWidget widget;
        showFocused(widget);
        if (QTest::currentTestFailed())
            return;

        Action* hold = handler->createAction(
            QStringLiteral("Key hold"), TrString(QStringLiteral("Action"), QStringLiteral("Key hold")), &widget,
            ActionBinding(QKeySequence(Qt::Key_S), Qt::NoButton, ActionBinding::WidgetWithChildrenShortcut,
                          ActionBinding::Continuous));
        int begins = 0;
        int ends = 0;
        connect(hold, &Action::continuousBegin, this, [&] { ++begins; });
        connect(hold, &Action::continuousEnd, this, [&] { ++ends; });

        input.moveTo(widget.mapToGlobal(QPoint(50, 50)));
        QTRY_COMPARE(QCursor::pos(), widget.mapToGlobal(QPoint(50, 50)));
        // No event is handled between the three; the second press comes a
        // moment after the release, too late to be its repeat.
        input.key(keycodeS, true);
        input.key(keycodeS, false);
        input.key(keycodeS, true, 50);
        QTRY_COMPARE(begins, 2);
        QCOMPARE(ends, 1);

        input.key(keycodeS, false);
        QTRY_COMPARE(ends, 2);
        QCOMPARE(begins, 2);
        delete handler;
    }
};

QTEST_MAIN(TestKeyDragX11)
#include "tst_keydrag_x11.moc"
