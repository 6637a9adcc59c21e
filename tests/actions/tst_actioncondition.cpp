/*
 * Evaluates ActionCondition trees over ActionState values, prints and compares them, and asks
 * whether two of them could hold at once. The eval and conflicts tests are driven by data: a row
 * stores functions that build conditions from the test object, and the test function calls them,
 * so a condition exists only while its test runs. The shared states s and t keep the value 1
 * throughout; tests that need other values or changes make their own states. Evaluation gives 0
 * when the condition holds, 1 when it disables and 2 when it hides.
 */
#include "framework/actions/action.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"

#include <QtTest>

#include <functional>

using Cond = ActionCondition;

class TestActionCondition;
// A forward declaration is enough above, as the signature only has a pointer to the class. The
// metatype has to be declared before the class body uses it in data columns and QFETCH.
Q_DECLARE_METATYPE(std::function<ActionCondition(TestActionCondition*)>)

class TestActionCondition : public QObject
{
    Q_OBJECT

private:
    // Two states with the value 1; the conditions below fail when they ask
    // for any other value.
    ActionState s{nullptr, QStringLiteral("s"), 1};
    ActionState t{nullptr, QStringLiteral("t"), 1};

    // Asks for the value the state has. The two helpers below ask for 2 and so fail, with the
    // results 1 and 2.
    Cond holds(ActionState& state) { return Cond(&state, 1); }
    Cond disables(ActionState& state) { return Cond(&state, 2, Cond::Disable); }
    Cond hides(ActionState& state) { return Cond(&state, 2, Cond::Hide); }

private slots:
    void setStateEmitsOnlyOnChange()
    {
        ActionState state(nullptr, QStringLiteral("x"), 1);
        QSignalSpy spy(&state, &ActionState::stateChanged);
        state.setState(1);
        QCOMPARE(spy.count(), 0);
        state.setState(2);
        QCOMPARE(spy.count(), 1);
    }

    void eval_data()
    {
        QTest::addColumn<std::function<Cond(TestActionCondition*)>>("make");
        QTest::addColumn<int>("result");
        // Names of the states to blame, in the order eval() collects them.
        QTest::addColumn<QStringList>("failing");
        using F = std::function<Cond(TestActionCondition*)>;

        QTest::newRow("empty holds") << F([](auto*) { return Cond(); }) << 0 << QStringList();
        // Fails with the default effect, but has no state to blame.
        QTest::newRow("negated empty disables") << F([](auto*) { return !Cond(); }) << 1 << QStringList();
        QTest::newRow("leaf holds") << F([](auto* f) { return f->holds(f->s); }) << 0 << QStringList();
        QTest::newRow("leaf disables") << F([](auto* f) { return f->disables(f->s); }) << 1 << QStringList{"s"};
        QTest::newRow("leaf hides") << F([](auto* f) { return f->hides(f->s); }) << 2 << QStringList{"s"};
        QTest::newRow("not-equal leaf") << F([](auto* f) { return Cond(&f->s, 1, Cond::Disable, Cond::NotEqual); })
                                        << 1 << QStringList{"s"};
        // Nothing can outdo hiding, so evaluation stops at s; t would fail as well but is not
        // listed.
        QTest::newRow("and stops at a hiding part")
            << F([](auto* f) { return f->hides(f->s) && f->disables(f->t); }) << 2 << QStringList{"s"};
        // The other way round, a disabling part does not settle the result: t is still evaluated,
        // both are listed, and the stronger effect wins, 2 over 1.
        QTest::newRow("and lists both in order")
            << F([](auto* f) { return f->disables(f->s) && f->hides(f->t); }) << 2 << QStringList{"s", "t"};
        // One holding part is enough, and the state that failed on the way is not reported.
        QTest::newRow("or with a holding part")
            << F([](auto* f) { return f->disables(f->s) || f->holds(f->t); }) << 0 << QStringList();
        QTest::newRow("or of two failures")
            << F([](auto* f) { return f->disables(f->s) || f->disables(f->t); }) << 1 << QStringList{"s", "t"};
        // Both parts hold, so there is no failing state to name even though the negation fails.
        QTest::newRow("negated composite fails without states")
            << F([](auto* f) { return !(f->holds(f->s) && f->holds(f->t)); }) << 1 << QStringList();
        // The inner condition fails with 1, which the negation turns into 0; the states that
        // failed inside must not leak into the list.
        QTest::newRow("negated composite of failures holds")
            << F([](auto* f) { return !(f->disables(f->s) && f->disables(f->t)); }) << 0 << QStringList();
    }

    void eval()
    {
        QFETCH(std::function<Cond(TestActionCondition*)>, make);
        QFETCH(int, result);
        QFETCH(QStringList, failing);
        const Cond condition = make(this);
        QList<ActionState*> states;
        QCOMPARE(condition.eval(nullptr, nullptr, &states), result);
        QStringList names;
        for (ActionState* state : states)
            names << state->getName();
        QCOMPARE(names, failing);
        // The list is optional, and leaving it out must not change the result.
        QCOMPARE(condition.eval(nullptr, nullptr, nullptr), result);
    }

    void allowedActionsMakeLeavesHold()
    {
        Action action(QStringLiteral("a"), ActionBinding(ActionBinding::Trigger), TrString(), nullptr);
        ActionState state(nullptr, QStringLiteral("x"), 1);
        state.addAllowedAction(&action);
        // The state has 1 and the condition wants 2, yet it holds for an allowed action. The next
        // line shows the same for a not-equal, hiding leaf.
        QCOMPARE(Cond(&state, 2).eval(&action, nullptr, nullptr), 0);
        QCOMPARE(Cond(&state, 1, Cond::Hide, Cond::NotEqual).eval(&action, nullptr, nullptr), 0);
        // Without an action there is no exemption, so the plain comparison decides: 1 is not 2.
        QCOMPARE(Cond(&state, 2).eval(nullptr, nullptr, nullptr), 1);
    }

    void nullStateAssertsAndCountsAsEmpty()
    {
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert \\(actionState != nullptr\\)"));
        // The null state is reported when the condition is built; after that the condition behaves
        // as an empty one and holds.
        const Cond condition(nullptr, 1);
        QVERIFY(!condition.isValid());
        QCOMPARE(condition.eval(nullptr, nullptr, nullptr), 0);
    }

    void operatorsAndEquality()
    {
        const Cond a = holds(s);
        const Cond b = disables(t);
        QVERIFY(!(Cond() && a).isComposite());
        QCOMPARE(Cond() && a, a);
        // An empty operand drops out of || as it does of &&. Although an empty condition holds by
        // itself, it does not make the whole hold.
        QCOMPARE(a || Cond(), a);
        // Equality is about structure, not meaning: swapped operands differ, and so do leaves with
        // different effects.
        QVERIFY((a && b) != (b && a));
        QCOMPARE(a && b, a && b);
        QVERIFY(Cond(&s, 1, Cond::Disable) != Cond(&s, 1, Cond::Hide));
        QCOMPARE((a && b).getStates(), (QSet<ActionState*>{&s, &t}));
        QCOMPARE((a || b).getStateCriterionPairs().size(), 2);
        // The pairs come in reading order, left part first.
        QCOMPARE((a || b).getStateCriterionPairs().first().first, &s);

        // Assigning a leaf over a composite drops the parts.
        Cond c = a && b;
        c = a;
        QVERIFY(!c.isComposite());
        QCOMPARE(c, a);
        // A part of a condition can be assigned to it.
        Cond d = a && b;
        // The right side lives inside d, so the assignment must not destroy the old parts before
        // it has copied from them.
        d = *d.getLeft();
        QCOMPARE(d, a);
    }

    void toString()
    {
        ActionState editing(nullptr, QStringLiteral("editing"), true);
        ActionState count(nullptr, QStringLiteral("count"), 0);
        // A wanted true or false prints as the bare name, negated where needed; other values print
        // as a comparison. The text shows the wanted values, not the current ones: count is 0
        // here.
        QCOMPARE((Cond(&editing, true) && Cond(&count, 3, Cond::Disable, Cond::NotEqual)).toString(),
                 QStringLiteral("(editing && count != 3)"));
        QCOMPARE(Cond(&editing, false).toString(), QStringLiteral("!editing"));
        // Not equal to true reads the same as equal to false above.
        QCOMPARE(Cond(&editing, true, Cond::Disable, Cond::NotEqual).toString(), QStringLiteral("!editing"));
        QCOMPARE((!(Cond(&count, 1) || Cond(&editing, true))).toString(), QStringLiteral("!(count == 1 || editing)"));
    }

    void conflictingBindingsState()
    {
        const ActionBinding ctrlK(QKeySequence(Qt::CTRL | Qt::Key_K), ActionBinding::Trigger);
        const ActionBinding ctrlL(QKeySequence(Qt::CTRL | Qt::Key_L), ActionBinding::Trigger);
        Action action(QStringLiteral("a"), ctrlK, TrString(), nullptr);
        ConflictingBindingsActionState editing(nullptr, QStringLiteral("editing"), true);
        // The state is true and this wants false, so it fails with 1 for every action that the
        // state counts for.
        const Cond notEditing(&editing, false);

        // No conflict actions: the state counts for nobody.
        QCOMPARE(notEditing.eval(&action, nullptr, nullptr), 0);

        QSignalSpy spy(&editing, &ActionState::stateChanged);
        auto* conflict = new Action(QStringLiteral("c"), ctrlL, TrString(), nullptr);
        editing.addPossibleConflictAction(conflict);
        // The value is still true, but a new conflict action can change who the state counts for,
        // so listeners have to be told.
        QCOMPARE(spy.count(), 1);
        // Ctrl+K and Ctrl+L do not collide, so the state still leaves this action alone.
        QCOMPARE(notEditing.eval(&action, nullptr, nullptr), 0);
        // A conflict action itself is always subject to the state.
        QCOMPARE(notEditing.eval(conflict, nullptr, nullptr), 1);

        // Rebinding the conflict action makes the state signal again, and now both use Ctrl+K, so
        // the condition starts to fail for the other action.
        conflict->setBinding(ctrlK, 0);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(notEditing.eval(&action, nullptr, nullptr), 1);
        // Only the given binding is compared when there is one.
        QCOMPARE(notEditing.eval(&action, &ctrlL, nullptr), 0);

        delete conflict;
        // A destroyed conflict action is forgotten without a signal; with none left, the state
        // again counts for nobody.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(notEditing.eval(&action, nullptr, nullptr), 0);
    }

    void conflicts_data()
    {
        QTest::addColumn<std::function<Cond(TestActionCondition*)>>("a");
        QTest::addColumn<std::function<Cond(TestActionCondition*)>>("b");
        // True when some values of the states could satisfy both conditions at once.
        QTest::addColumn<bool>("clash");
        using F = std::function<Cond(TestActionCondition*)>;
        auto eq = [](ActionState* state, QVariant value) { return Cond(state, value); };
        auto ne = [](ActionState* state, QVariant value) {
            return Cond(state, value, Cond::Disable, Cond::NotEqual);
        };

        QTest::newRow("s==1 vs s==2") << F([=](auto* f) { return eq(&f->s, 1); })
                                      << F([=](auto* f) { return eq(&f->s, 2); }) << false;
        QTest::newRow("equal conditions") << F([=](auto* f) { return eq(&f->s, 1); })
                                          << F([=](auto* f) { return eq(&f->s, 1); }) << true;
        QTest::newRow("leaf vs its negation") << F([=](auto* f) { return eq(&f->s, 1); })
                                              << F([=](auto* f) { return !eq(&f->s, 1); }) << false;
        QTest::newRow("true vs false") << F([=](auto* f) { return eq(&f->s, true); })
                                       << F([=](auto* f) { return eq(&f->s, false); }) << false;
        // The value 1 satisfies both.
        QTest::newRow("s==1 vs s!=2") << F([=](auto* f) { return eq(&f->s, 1); })
                                      << F([=](auto* f) { return ne(&f->s, 2); }) << true;
        // A third value such as 3 would satisfy both, but the check treats the state as having
        // just two values, so ruling out one and then the other leaves none.
        QTest::newRow("s!=1 vs s!=2 (two-valued)") << F([=](auto* f) { return ne(&f->s, 1); })
                                                   << F([=](auto* f) { return ne(&f->s, 2); }) << false;
        QTest::newRow("effects play no part")
            << F([=](auto* f) { return Cond(&f->s, 1, Cond::Hide); })
            << F([=](auto* f) { return Cond(&f->s, 2, Cond::Disable); }) << false;
        QTest::newRow("empty vs leaf") << F([](auto*) { return Cond(); })
                                       << F([=](auto* f) { return eq(&f->s, 1); }) << true;
        QTest::newRow("leaf vs empty") << F([=](auto* f) { return eq(&f->s, 1); })
                                       << F([](auto*) { return Cond(); }) << true;
        QTest::newRow("empty vs empty") << F([](auto*) { return Cond(); }) << F([](auto*) { return Cond(); })
                                        << true;
        // The first side needs 1 in both states, and either way of meeting the second breaks that.
        QTest::newRow("and vs or of contradictions")
            << F([=](auto* f) { return eq(&f->s, 1) && eq(&f->t, 1); })
            << F([=](auto* f) { return eq(&f->s, 2) || eq(&f->t, 2); }) << false;
        QTest::newRow("or vs and of contradictions")
            << F([=](auto* f) { return eq(&f->s, 2) || eq(&f->t, 2); })
            << F([=](auto* f) { return eq(&f->s, 1) && eq(&f->t, 1); }) << false;
        // The part about t stays open: s at 1 and t at 2 satisfy both sides.
        QTest::newRow("leaf vs or with a free part")
            << F([=](auto* f) { return eq(&f->s, 1); })
            << F([=](auto* f) { return eq(&f->s, 2) || eq(&f->t, 2); }) << true;
        QTest::newRow("or vs leaf with a free part")
            << F([=](auto* f) { return eq(&f->s, 2) || eq(&f->t, 2); })
            << F([=](auto* f) { return eq(&f->s, 1); }) << true;
        // The left side holds for any value, so 2 satisfies both.
        QTest::newRow("tautology vs leaf") << F([=](auto* f) { return eq(&f->s, 1) || ne(&f->s, 1); })
                                           << F([=](auto* f) { return eq(&f->s, 2); }) << true;
        // Negating the and gives s!=1 or t!=1, and the right side rules out both.
        QTest::newRow("negated and is an or")
            << F([=](auto* f) { return !(eq(&f->s, 1) && eq(&f->t, 1)); })
            << F([=](auto* f) { return eq(&f->s, 1) && eq(&f->t, 1); }) << false;
        // (s==1 or t==1) or s!=1 always holds, so it clashes with anything
        // that can hold; dropping only the contradicting state from the
        // merged clause would wrongly leave t==1 behind.
        QTest::newRow("tautology with a second state")
            << F([=](auto* f) { return (eq(&f->s, 1) || eq(&f->t, 1)) || ne(&f->s, 1); })
            << F([=](auto* f) { return eq(&f->t, 2); }) << true;
    }

    void conflicts()
    {
        QFETCH(std::function<Cond(TestActionCondition*)>, a);
        QFETCH(std::function<Cond(TestActionCondition*)>, b);
        QFETCH(bool, clash);
        // This is about possible values, not present ones: s==1 clashes with "s==2 or t==2"
        // although t is 1 now.
        QCOMPARE(a(this).conflicts(b(this)), clash);
    }
};

QTEST_MAIN(TestActionCondition)
#include "tst_actioncondition.moc"
