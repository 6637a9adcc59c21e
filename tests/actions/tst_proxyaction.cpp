/*
 * Checks that a proxy action stands in for one of several target actions: it picks a target,
 * mirrors its state and texts, and passes a trigger on to it. The first enabled target in list
 * order wins, and the first in the list is the fallback when none is enabled. The tests cover the
 * choice at construction, a later change of a target, the deletion of targets and a target that is
 * a bare QAction.
 */
#include "framework/actions/action.h"
#include "framework/actions/proxyaction.h"
#include "framework/core/trstring.h"

#include <QApplication>
#include <QtTest>

namespace {
// The name feeds both the shortcut and the display name, so targets can be told apart: "A" gives
// Ctrl+A and "A name". The parent owns the result.
Action* makeAction(const QString& name, QObject* parent)
{
    auto* action = new Action(name, ActionBinding(QKeySequence(QStringLiteral("Ctrl+") + name.left(1)),
                                                  ActionBinding::Trigger),
                              TrString(), parent);
    action->setDisplayName(TrString(QStringLiteral("Action"), name + QStringLiteral(" name")));
    return action;
}
} // namespace

class TestProxyAction : public QObject
{
    Q_OBJECT

private slots:
    void choiceOfTarget_data();
    void choiceOfTarget();
    void followsChanges();
    void destroyedTargets();
    void plainTarget();
};

void TestProxyAction::choiceOfTarget_data()
{
    QTest::addColumn<bool>("aEnabled");
    QTest::addColumn<bool>("aVisible");
    QTest::addColumn<bool>("bEnabled");
    QTest::addColumn<bool>("bVisible");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    QTest::newRow("first enabled wins") << true << true << true << true << "A" << true << true;
    QTest::newRow("second when first disabled") << false << true << true << true << "B" << true << true;
    // The fallback is A, which is hidden, yet the proxy is visible because B is. Visibility
    // therefore does not come from the current target alone.
    QTest::newRow("none enabled: first, visible") << false << false << false << true << "A" << false << true;
    QTest::newRow("none enabled, none visible") << false << false << false << false << "A" << false << false;
}

void TestProxyAction::choiceOfTarget()
{
    QFETCH(bool, aEnabled);
    QFETCH(bool, aVisible);
    QFETCH(bool, bEnabled);
    QFETCH(bool, bVisible);
    QFETCH(QString, current);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    QObject owner;
    Action* a = makeAction(QStringLiteral("A"), &owner);
    Action* b = makeAction(QStringLiteral("B"), &owner);
    a->setEnabled(aEnabled);
    a->setVisible(aVisible);
    b->setEnabled(bEnabled);
    b->setVisible(bVisible);
    // The targets get their states first, so this tests the choice made at construction.
    ProxyAction proxy(&owner, {a, b});
    Action* expected = current == QLatin1String("A") ? a : b;
    QCOMPARE(proxy.getCurrentAction(), expected);
    QCOMPARE(proxy.isEnabled(), enabled);
    QCOMPARE(proxy.isVisible(), visible);
    QCOMPARE(proxy.text(), current + QStringLiteral(" name"));
    QCOMPARE(proxy.getDisplayName(), current + QStringLiteral(" name"));
    QCOMPARE(proxy.getBinding().toString(), expected->getBinding(0).toString());

    int aTriggered = 0;
    int bTriggered = 0;
    connect(a, &QAction::triggered, this, [&] { ++aTriggered; });
    connect(b, &QAction::triggered, this, [&] { ++bTriggered; });
    proxy.trigger();
    if (enabled) {
        // Just the chosen target may fire: in the row with A disabled, A counts 0 and B counts 1.
        QCOMPARE(aTriggered, expected == a ? 1 : 0);
        QCOMPARE(bTriggered, expected == b ? 1 : 0);
    }
}

void TestProxyAction::followsChanges()
{
    QObject owner;
    Action* a = makeAction(QStringLiteral("A"), &owner);
    Action* b = makeAction(QStringLiteral("B"), &owner);
    a->setEnabled(false);
    ProxyAction proxy(&owner, {a, b});
    QCOMPARE(proxy.getCurrentAction(), b);
    // Nothing is called on the proxy here; it has to notice the change itself and return to A,
    // which comes earlier in the list.
    a->setEnabled(true);
    QCOMPARE(proxy.getCurrentAction(), a);
    QCOMPARE(proxy.text(), QStringLiteral("A name"));
}

void TestProxyAction::destroyedTargets()
{
    QObject owner;
    Action* a = makeAction(QStringLiteral("A"), &owner);
    Action* b = makeAction(QStringLiteral("B"), &owner);
    ProxyAction proxy(&owner, {a, b});
    QCOMPARE(proxy.getCurrentAction(), a);
    // A deleted QObject leaves its parent's child list, so owner will not delete it again.
    delete a;
    QCOMPARE(proxy.getCurrentAction(), b);
    QCOMPARE(proxy.getActions().size(), 1);
    delete b;
    QCOMPARE(proxy.getCurrentAction(), nullptr);
    QVERIFY(!proxy.isEnabled());
    QVERIFY(!proxy.isVisible());
    QCOMPARE(proxy.text(), QString());
    // Triggering with an empty list must do nothing and not crash.
    proxy.trigger(); // nothing to activate
}

void TestProxyAction::plainTarget()
{
    QObject owner;
    // Declared after owner and so destroyed before it; in the other order owner would delete an
    // object on the stack.
    QAction plain(QStringLiteral("Plain text"), &owner);
    ProxyAction proxy(&owner, {&plain});
    // A bare QAction has no display name or binding of its own, so its text is used and the
    // binding is empty.
    QCOMPARE(proxy.getDisplayName(), QStringLiteral("Plain text"));
    QVERIFY(proxy.getBinding().isEmpty());
}

QTEST_MAIN(TestProxyAction)
#include "tst_proxyaction.moc"
