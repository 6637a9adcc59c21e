/*
 * Checks ActionBinding as a value: which fields count in its two comparisons, what a copy or
 * setTriggersFromOther() carries over, how keys and buttons become text, and when a binding is
 * enabled for an action. Most tests need bindings alone. The last one puts an Action into two
 * groups, because enabled() depends on the groups' bindings conditions as well as on the binding's
 * own condition.
 */
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actiongroup.h"
#include "framework/actions/actionstate.h"

#include <QtTest>

class TestActionBinding : public QObject
{
    Q_OBJECT

private slots:
    void equalityIgnoresContextConditionAndType()
    {
        ActionState state(nullptr, QStringLiteral("s"), 1);
        const QKeySequence keys(Qt::CTRL | Qt::Key_K);
        ActionBinding a(keys, Qt::LeftButton, ActionBinding::WindowShortcut, ActionBinding::Trigger);
        // Shares keys and button with a, but differs in context, type and condition: equal for ==,
        // not for exactMatch().
        ActionBinding b(keys, Qt::LeftButton, ActionBinding::WidgetShortcut, ActionBinding::Continuous,
                        ActionCondition(&state, 1));
        QVERIFY(a == b);
        QVERIFY(!a.exactMatch(b));

        ActionBinding c = a;
        // A different type alone does not break even an exact match.
        c.type = ActionBinding::Continuous;
        QVERIFY(a.exactMatch(c));

        // Blocking, unlike the type, counts for == too.
        c.blocking = true;
        QVERIFY(a != c);
    }

    void copiesAreDeep()
    {
        ActionState state(nullptr, QStringLiteral("s"), 1);
        ActionBinding a(QKeySequence(), Qt::LeftButton, ActionBinding::WindowShortcut, ActionBinding::Trigger,
                        ActionCondition(&state, 1) && ActionCondition(&state, 2));
        ActionBinding b = a;
        // If the copies shared their condition, this would turn a's composite into a leaf as well.
        b.setCondition(ActionCondition(&state, 3));
        QVERIFY(a.getCondition().isComposite());
        QVERIFY(!b.getCondition().isComposite());
    }

    void defaultIsInvalidAndEmpty()
    {
        const ActionBinding none;
        QVERIFY(!none.isValid());
        QVERIFY(none.isEmpty());
        // The default binding has the type Trigger and is still invalid, so the type does not tell
        // whether a binding is valid.
        QCOMPARE(none.type, ActionBinding::Trigger);

        const ActionBinding continuous(ActionBinding::Continuous);
        // Naming a type is enough to be valid; being empty is about keys and buttons.
        QVERIFY(continuous.isValid());
        QVERIFY(continuous.isEmpty());
    }

    void buttonsToString_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << QString();
        QTest::newRow("task") << (1 << 5) << QStringLiteral("Task");
        // From bit 6 up, the number is the bit less two: bit 26 gives Extra 24, and bit 6 in the
        // next row gives Extra 4.
        QTest::newRow("left and extra 24") << (1 | (1 << 26)) << QStringLiteral("Left+Extra 24");
        QTest::newRow("ascending order") << (1 | 4 | (1 << 6)) << QStringLiteral("Left+Middle+Extra 4");
        // The nameless bit leaves no stray plus sign behind.
        QTest::newRow("unnamed bit 27 left out") << (2 | (1 << 27)) << QStringLiteral("Right");
    }

    void buttonsToString()
    {
        QFETCH(int, buttons);
        QFETCH(QString, text);
        QCOMPARE(ActionBinding::buttonsToString(Qt::MouseButtons::fromInt(buttons)), text);
    }

    void toString()
    {
        const QKeySequence shiftA(Qt::SHIFT | Qt::Key_A);
        // Native key text differs between platforms, so the expected strings are built from it and
        // not spelled out.
        const QString keyText = shiftA.toString(QKeySequence::NativeText);
        QCOMPARE(ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WindowShortcut,
                               ActionBinding::Trigger)
                     .toString(),
                 QStringLiteral("Left MB"));
        QCOMPARE(ActionBinding(shiftA, ActionBinding::Trigger).toString(), keyText);
        // Buttons come before the keys, with one MB for all of them.
        QCOMPARE(ActionBinding(shiftA, Qt::LeftButton | Qt::RightButton, ActionBinding::WindowShortcut,
                               ActionBinding::Trigger)
                     .toString(),
                 QStringLiteral("Left+Right MB  +  ") + keyText);
        QCOMPARE(ActionBinding(ActionBinding::Trigger).toString(), QString());
    }

    void setTriggersFromDefaultKeepsTypeBlockingAndCondition()
    {
        ActionState state(nullptr, QStringLiteral("s"), 1);
        ActionBinding target(QKeySequence(Qt::Key_B), Qt::LeftButton, ActionBinding::WidgetShortcut,
                             ActionBinding::Continuous, ActionCondition(&state, 1));
        target.blocking = true;
        // The default binding has no triggers and is invalid, and the target takes over both. Its
        // context is replaced too, from WidgetShortcut to the default's WindowShortcut, while
        // type, blocking and condition stay its own.
        target.setTriggersFromOther(ActionBinding());
        QVERIFY(!target.isValid());
        QVERIFY(target.isEmpty());
        QCOMPARE(target.context, ActionBinding::WindowShortcut);
        QCOMPARE(target.type, ActionBinding::Continuous);
        QVERIFY(target.isBlocking());
        QCOMPARE(target.getCondition(), ActionCondition(&state, 1));
    }

    void enabledFollowsGroupBindingsConditions()
    {
        ActionState state(nullptr, QStringLiteral("s"), 1);
        Action action(QStringLiteral("a"), ActionBinding(ActionBinding::Trigger), TrString(), nullptr);
        const ActionBinding binding(QKeySequence(Qt::Key_A), ActionBinding::Trigger);
        // No groups and no condition: nothing can disable the binding.
        QVERIFY(binding.enabled(&action));

        ActionGroup holds(nullptr, QStringLiteral("holds"));
        holds.setBindingsCondition(ActionCondition(&state, 1));
        ActionGroup fails(nullptr, QStringLiteral("fails"));
        fails.setBindingsCondition(ActionCondition(&state, 2));
        holds.addAction(&action);
        QVERIFY(binding.enabled(&action));
        // One group's condition holds (1) and the other's fails (2 against 1). A single failing
        // group is enough to disable the binding.
        fails.addAction(&action);
        QVERIFY(!binding.enabled(&action));
        // The group's bindings condition plays no part in enabling the action.
        QVERIFY(action.isEnabled());

        fails.removeAction(&action);
        ActionBinding own = binding;
        // With the failing group gone, only the binding's own condition is left to fail: it wants
        // 5 and the state has 1.
        own.setCondition(ActionCondition(&state, 5));
        QVERIFY(!own.enabled(&action));
        holds.removeAction(&action);
    }
};

QTEST_MAIN(TestActionBinding)
#include "tst_actionbinding.moc"
