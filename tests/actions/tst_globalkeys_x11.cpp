// Runs under xvfb-run with the xcb platform: what only a real X server shows.

#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/globalkeyeventhandler.h"
#include "framework/actions/keyutils.h"

#include <QGuiApplication>
#include <QtTest>
#include <QWidget>

#include "tests/actions/testutil_fakeinput.h"

namespace {

// Keycodes of the server's default US layout.
constexpr unsigned keycodeOne = 10;
constexpr unsigned keycodeG = 42;
constexpr unsigned keycodeControl = 37;

} // namespace

// Each slot builds its own handler and synthesizes input through XTest, so a press travels through
// the X server and its report comes back asynchronously. That is why the checks poll with
// QTRY_COMPARE, and why a check that nothing came waits a little first.
class TestGlobalKeysX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QSKIP inside initTestCase skips the whole test case, not just this function.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X server (runs under xvfb-run)");
    }

    void layoutGivesTheUnshiftedSymbol()
    {
        QVERIFY(KeyUtils::updateKeyboard());
        // Shift+1 arrives as "!" but names the key 1.
        QCOMPARE(KeyUtils::nativeToQtKey(0x21, int(keycodeOne), 0x1), int(Qt::Key_1));
        // With a keysym of 0 the answer has to come from the keycode and layout alone.
        QCOMPARE(KeyUtils::nativeToQtKey(0, int(keycodeG), 0), int(Qt::Key_G));
        // Keypad symbols follow Num Lock as the event says.
        QCOMPARE(KeyUtils::nativeToQtKey(0xffb1, 87, 0x10), int(Qt::Key_1));
    }

    void handlerObservesPresses()
    {
        FakeInput input;
        if (!input.isValid())
            QSKIP("XTest is not available");

        // The handler has to start without an error before any press is sent; otherwise the
        // polling below would merely time out.
        GlobalKeyEventHandler handler(nullptr);
        QCOMPARE(handler.getError().type(), Error::NoError);
        QSignalSpy spy(&handler, &GlobalKeyEventHandler::keysPressed);

        // The signal carries the native keycode first, the Qt key second and the held mouse
        // buttons fourth.
        input.key(keycodeG, true);
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toInt(), int(keycodeG));
        QCOMPARE(spy.last().at(1).value<Qt::Key>(), Qt::Key_G);
        input.key(keycodeG, false);

        // Button 3 is the right button in X numbering.
        input.button(3, true);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(3).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::RightButton));
        input.button(3, false);
        // Both releases are out by now. The pause gives a wrongly reported release time to arrive;
        // the count stays 2, one for G and one for the button.
        QTest::qWait(50);
        QCOMPARE(spy.count(), 2);
    }

    void waylandSessionSaysSo_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        // XWayland sets the display; a session manager the session type.
        QTest::newRow("display") << QByteArray("WAYLAND_DISPLAY") << QByteArray("wayland-0");
        QTest::newRow("session type") << QByteArray("XDG_SESSION_TYPE") << QByteArray("wayland");
    }

    void waylandSessionSaysSo()
    {
        // Through XWayland the X server still reports presses that reach X11
        // windows, so observation would start and then miss most presses.
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing, so isNull below can restore either case exactly.
        const QByteArray before = qgetenv(variable.constData());
        qputenv(variable.constData(), value);
        GlobalKeyEventHandler handler(nullptr);
        const QString message = handler.getError().errorString();
        // The environment is put back before the checks, because a failing QVERIFY returns at once
        // and would leave the session looking like Wayland for later tests.
        if (before.isNull())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), before);

        QVERIFY(handler.getError().isError());
        QVERIFY2(message.contains(QLatin1String("not available in a Wayland session")), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("prompt")), qPrintable(message));
    }

    void systemGlobalActionFires()
    {
        FakeInput input;
        if (!input.isValid())
            QSKIP("XTest is not available");

        auto* handler = new ActionHandler(qApp);
        ActionHandler::instance = handler;
        // Spying starts before the action exists, so an error raised while its system-wide binding
        // is set up is counted as well.
        QSignalSpy errors(handler, &ActionHandler::globalHandlerErrorEncountered);
        {
            // The inner block destroys the widget before the handler is deleted.
            QWidget widget;
            Action* action = handler->createAction(
                QStringLiteral("global"), TrString(QStringLiteral("Action"), QStringLiteral("Global")), &widget,
                ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_G), ActionBinding::SystemGlobalShortcut,
                              ActionBinding::Trigger),
                {}, Action::AllowSystemGlobal);
            QCOMPARE(errors.count(), 0);
            QList<Action::TriggerSource> sources;
            connect(action, &QAction::triggered, this, [&] { sources << action->getTriggerSource(); });

            // Control goes down before G and comes up after it, so G is pressed while the modifier
            // is held.
            input.key(keycodeControl, true);
            input.key(keycodeG, true);
            input.key(keycodeG, false);
            input.key(keycodeControl, false);
            QTRY_COMPARE(sources.size(), 1);
            QCOMPARE(sources.first(), Action::SystemGlobal);

            // G alone is not the binding.
            input.key(keycodeG, true);
            input.key(keycodeG, false);
            QTest::qWait(50);
            QCOMPARE(sources.size(), 1);

            // An action that gives up its system-wide binding when fired ends
            // the observation from inside a reported press.
            connect(action, &QAction::triggered, this, [action] {
                // The same keys are bound again, this time without the SystemGlobalShortcut
                // context.
                action->setBinding(ActionBinding(QKeySequence(Qt::CTRL | Qt::Key_G), ActionBinding::Trigger), 0);
            });
            input.key(keycodeControl, true);
            input.key(keycodeG, true);
            input.key(keycodeG, false);
            input.key(keycodeControl, false);
            QTRY_COMPARE(sources.size(), 2);
            // Reloading after that change must succeed, and the count stays at 2: one firing for
            // each Control+G chord.
            QCOMPARE(handler->reloadGlobalKeyHandler().type(), Error::NoError);
            QTest::qWait(50);
            QCOMPARE(sources.size(), 2);
        }
        delete handler;
        ActionHandler::instance = nullptr;
    }
};

// QTEST_MAIN creates the QApplication that the widget and qApp need.
QTEST_MAIN(TestGlobalKeysX11)
#include "tst_globalkeys_x11.moc"
