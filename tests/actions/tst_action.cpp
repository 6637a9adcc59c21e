/*
 * Exercises a single Action without a registry: its defaults, the signals its setters send, the
 * source it reports while triggering, and how its own and its groups' conditions enable, hide or
 * pin it. The tests build their actions, states and groups on the stack, so nothing carries over
 * from one to the next. Signal spies are attached after construction, so a count covers only the
 * calls since then and grows from step to step. States are declared before the actions and groups
 * whose conditions point at them, so they are destroyed last.
 */
#include "framework/actions/action.h"
#include "framework/actions/actiongroup.h"
#include "framework/actions/actionstate.h"

#include <QtTest>

namespace {

// Leaves the shortcut context at the constructor's default. setBindingSkipsExactMatches relies on
// this: ApplicationShortcut has to count as a change from it.
ActionBinding keyBinding(Qt::Key key)
{
    return ActionBinding(QKeySequence(key), ActionBinding::Trigger);
}

} // namespace

class TestAction : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        QCOMPARE(action.getCategory(), TrString(QStringLiteral("Action"), QStringLiteral("Actions")));
        QCOMPARE(action.getTriggerSource(), Action::Other);
        action.setDisplayName(TrString(QStringLiteral("Action"), QStringLiteral("Open")));
        QCOMPARE(action.text(), QStringLiteral("Open"));
        // Without a long name of its own the action answers with its display name; once one is set
        // below, the two part.
        QCOMPARE(action.getLongDisplayName(), action.getDisplayName());
        action.setLongDisplayName(TrString(QStringLiteral("Action"), QStringLiteral("Open a file")));
        QCOMPARE(action.getLongDisplayName().sourceText(), QStringLiteral("Open a file"));
    }

    void setBindingSkipsExactMatches()
    {
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        QSignalSpy bindings(&action, &Action::bindingsChanged);
        QSignalSpy changed(&action, &QAction::changed);

        ActionBinding sameButContinuous = keyBinding(Qt::Key_A);
        // The type is left out of an exact match, so trading Trigger for Continuous is no change
        // and neither signal fires.
        sameButContinuous.type = ActionBinding::Continuous;
        action.setBinding(sameButContinuous, 0);
        QCOMPARE(bindings.count(), 0);
        QCOMPARE(changed.count(), 0);

        // Same key, but another context: that is enough to fail the exact match, so both signals
        // fire once.
        action.setBinding(ActionBinding(QKeySequence(Qt::Key_A), ActionBinding::ApplicationShortcut,
                                        ActionBinding::Trigger),
                          0);
        QCOMPARE(bindings.count(), 1);
        QCOMPARE(changed.count(), 1);

        // Setting the whole list does not compare: handing back the very same bindings still
        // raises the count from 1 to 2.
        action.setBindings(action.getBindings());
        QCOMPARE(bindings.count(), 2);

        action.addBinding(keyBinding(Qt::Key_B));
        QCOMPARE(bindings.count(), 3);
        // The signal's second argument holds the bindings from before the change: one entry,
        // although the action has two by now.
        const auto oldBindings = bindings.last().at(1).value<QList<ActionBinding>>();
        QCOMPARE(oldBindings.size(), 1);
        QCOMPARE(action.bindingCount(), 2);
        QCOMPARE(action.getBindingIndex(keyBinding(Qt::Key_B)), 1);

        // Indexes shift down on removal: key B moves from index 1 to 0.
        action.removeBinding(0);
        QCOMPARE(action.getBindings(), QList<ActionBinding>{keyBinding(Qt::Key_B)});
    }

    void outOfRangeIndexIsRefused()
    {
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        QSignalSpy bindings(&action, &Action::bindingsChanged);
        // One binding means that 0 is the only good index; 1, 3 and -1 are refused. Each expected
        // message has to be announced before the call that logs it, and QTest fails the test if it
        // never comes.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert .*out of range"));
        QVERIFY(!action.getBinding(1).isValid());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert .*out of range"));
        action.setBinding(keyBinding(Qt::Key_B), 3);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert .*out of range"));
        action.removeBinding(-1);
        QCOMPARE(bindings.count(), 0);
        QCOMPARE(action.bindingCount(), 1);
    }

    void shortcutString()
    {
        // A type with no keys or buttons makes a binding that is there but empty, so the action
        // counts as having no shortcut.
        Action action(QStringLiteral("a"), ActionBinding(ActionBinding::Trigger), TrString(), nullptr);
        QVERIFY(action.emptyBindings());
        QVERIFY(!action.hasShortcut());
        QCOMPARE(action.getShortcutString(), QString());
        action.addBinding(keyBinding(Qt::Key_F2));
        QVERIFY(action.hasShortcut());
        // The text is that of F2 alone; the empty binding adds nothing to it.
        QCOMPARE(action.getShortcutString(), QKeySequence(Qt::Key_F2).toString(QKeySequence::NativeText));
    }

    void triggerSourceOnlyDuringTrigger()
    {
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        QList<Action::TriggerSource> seen;
        // Reads the source while triggered() is being emitted, the only time it differs from Other
        // here.
        connect(&action, &QAction::triggered, this, [&] { seen << action.getTriggerSource(); });
        action.trigger(Action::Binding);
        QCOMPARE(seen, QList<Action::TriggerSource>{Action::Binding});
        QCOMPARE(action.getTriggerSource(), Action::Other);

        // A disabled action emits nothing, so the list keeps its one entry, and the refused
        // trigger must not leave Binding behind as the source.
        action.setEnabled(false);
        action.trigger(Action::Binding);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(action.getTriggerSource(), Action::Other);
    }

    void toolTipIsSilent()
    {
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        QSignalSpy changed(&action, &QAction::changed);
        QSignalSpy metadata(&action, &Action::metadataChanged);
        action.setToolTip(TrString(QString(), QStringLiteral("tip")));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(metadata.count(), 0);
        // Unlike the tool tip, the description raises both signals.
        action.setDescription(TrString(QString(), QStringLiteral("d")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(metadata.count(), 1);
    }

    // Group and own conditions: which one hides, which states are listed.
    void enableAndHideRules()
    {
        ActionState group(nullptr, QStringLiteral("group"), 1);
        ActionState own(nullptr, QStringLiteral("own"), 1);
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        ActionGroup actionGroup(nullptr, QStringLiteral("g"));
        actionGroup.addAction(&action);
        // Adding the same action twice must leave one membership, or the group would be listed
        // twice.
        actionGroup.addAction(&action);
        QCOMPARE(action.getGroups().size(), 1);

        // Both conditions ask for 1, the value both states start with, so nothing is disabled yet.
        actionGroup.setCondition(ActionCondition(&group, 1, ActionCondition::Hide));
        action.setCondition(ActionCondition(&own, 1, ActionCondition::Disable));
        QVERIFY(action.isEnabled());
        QVERIFY(action.isVisible());

        // The group hides: the own condition is not even looked at.
        group.setState(2);
        own.setState(2);
        QVERIFY(!action.isEnabled());
        QVERIFY(!action.isVisible());
        QCOMPARE(action.getDisabledReasons(), QList<ActionState*>{&group});

        // The group disables and the own condition hides: both are listed,
        // the group's first.
        actionGroup.setCondition(ActionCondition(&group, 1, ActionCondition::Disable));
        // The states still have the value 2 from above, so replacing the conditions must itself
        // re-evaluate the action; no state change does it.
        action.setCondition(ActionCondition(&own, 1, ActionCondition::Hide));
        QVERIFY(!action.isEnabled());
        QVERIFY(!action.isVisible());
        QCOMPARE(action.getDisabledReasons(), (QList<ActionState*>{&group, &own}));

        group.setState(1);
        own.setState(1);
        QVERIFY(action.isEnabled());
        QVERIFY(action.isVisible());
        QVERIFY(action.getDisabledReasons().isEmpty());

        // A replaced condition no longer reacts to its old states.
        action.setCondition(ActionCondition());
        own.setState(2);
        QVERIFY(action.isEnabled());

        actionGroup.removeAction(&action);
        QVERIFY(action.getGroups().isEmpty());
        // The group's condition still wants 1, so this would disable the action if any tie to the
        // group were left.
        group.setState(2);
        QVERIFY(action.isEnabled());
    }

    void forceDisabledPins()
    {
        ActionState state(nullptr, QStringLiteral("s"), 2);
        Action action(QStringLiteral("a"), keyBinding(Qt::Key_A), TrString(), nullptr);
        // The state starts at 2 and the condition wants 1, so the action is hidden at once.
        action.setCondition(ActionCondition(&state, 1, ActionCondition::Hide));
        QVERIFY(!action.isVisible());

        action.setForceDisabled(true);
        QVERIFY(!action.isEnabled());
        QVERIFY(!action.isVisible());
        // The condition holds from here on, but the forced state keeps the action disabled and as
        // hidden as it was.
        state.setState(1);
        QVERIFY(!action.isEnabled());
        QVERIFY(!action.isVisible());

        // Letting go re-evaluates the condition against the present value, 1, without waiting for
        // another state change.
        action.setForceDisabled(false);
        QVERIFY(action.isEnabled());
        QVERIFY(action.isVisible());
    }
};

QTEST_MAIN(TestAction)
#include "tst_action.moc"
