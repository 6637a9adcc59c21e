// Changing key binder rows: rebinding with its guards and questions,
// unbinding, aliases, default aliases and restoring the defaults.

#include "testutil_keybinder.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/widgets/itemviewdelegate.h"

#include <QStandardItem>
#include <QtTest>

namespace {

const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
const QKeySequence f2(Qt::Key_F2);
const QKeySequence f3(Qt::Key_F3);

// Shared by the tests that expect a different end for each kind. A default alias has a default
// binding to return to, so its row is emptied but kept; a user alias has none, so its row is
// removed.
void aliasKinds()
{
    QTest::addColumn<bool>("defaultAlias");
    QTest::newRow("user alias") << false;
    QTest::newRow("default alias") << true;
}

// "Act" on Ctrl+W with an alias on F2 of the kind asked.
Action* aliasedAction(BinderFixture& f, bool defaultAlias)
{
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    // Aliases are given to the page, so it has to exist before either of the calls below.
    f.makeBinder();
    if (defaultAlias)
        f.binder->addDefaultAlias(action, keys(f2));
    else
        f.binder->addAlias(action, keys(f2));
    return action;
}

} // namespace

// The tests compare up to three places after a change: the row, the action's own binding and the
// stored settings. These have to agree. A row that differs from its default has stored entries,
// and one that is back at its default leaves none behind.
class TestKeyBinderRebind : public QObject
{
    Q_OBJECT

private slots:
    void leftButtonGuard_data();
    void leftButtonGuard();
    void unchangedBindingChangesNothing();
    void takingFromOthers_data();
    void takingFromOthers();
    void aliasOntoItsPrimary_data();
    void aliasOntoItsPrimary();
    void primaryOntoItsAlias();
    void unbindingPrimaryWithAlias_data();
    void unbindingPrimaryWithAlias();
    void defaultAliasUnboundAndRebound();
    void addAliasAlreadyBound();
    void defaultAliasAfterStoredUserAliases();
    void oldDeletedMarker();
    void restoreDefaults();
    void restoreInsideReloadWritesNothing();
    void migrationCalls();
};

void TestKeyBinderRebind::leftButtonGuard_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<ActionBinding>("initial");
    QTest::addColumn<ActionBinding>("binding");
    // What rebind() is expected to return, and with it whether the left button ends up bound.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("logged");

    const int plain = int(BinderFixture::Everything);
    const int blocking = int(Action::UserAction | Action::Blocking);
    // A blocking action is refused outright with an error. The next case is open to a question
    // instead, which a silent page answers with no and logs as a warning.
    QTest::newRow("blocking: refused") << blocking << keys(ctrlW) << mouse(Qt::LeftButton) << false
                                       << "^Bind error: .* can't be bound to left mouse button only";
    QTest::newRow("trigger: declined when silent") << plain << keys(ctrlW) << mouse(Qt::LeftButton) << false
                                                   << "^Bind warning: Are you sure you want to bind";
    QTest::newRow("continuous, not blocking") << plain << mouse(Qt::RightButton, ActionBinding::Continuous)
                                              << mouse(Qt::LeftButton, ActionBinding::Continuous) << true
                                              << QString();
    // Shift with the left button passes without a message: the guard is concerned with the left
    // button on its own.
    ActionBinding withKeys = mouse(Qt::LeftButton);
    withKeys.sequence = QKeySequence(Qt::Key_Shift);
    QTest::newRow("keys besides the button") << plain << keys(ctrlW) << withKeys << true << QString();
    // Refused for a blocking action above, but accepted here, because it is the binding the action
    // came with.
    QTest::newRow("its own default") << blocking << mouse(Qt::LeftButton) << mouse(Qt::LeftButton) << true
                                     << QString();
}

void TestKeyBinderRebind::leftButtonGuard()
{
    QFETCH(int, flags);
    QFETCH(ActionBinding, initial);
    QFETCH(ActionBinding, binding);
    QFETCH(bool, taken);
    QFETCH(QString, logged);

    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), initial, Action::ActionFlags::fromInt(flags));
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    const bool startsOnLeft = initial.buttons == Qt::LeftButton;
    // Binding a row to what it already has returns false. Moving it to F2 first turns the tested
    // call into a real return to the default.
    if (startsOnLeft)
        QVERIFY(f.binder->rebind(row, keys(f2), true));
    // The table's bindings are built without the action at hand, so this flag is copied over;
    // otherwise the two could differ in it alone.
    binding.blocking = action->getBinding(0).isBlocking();
    // Has to come before the call that logs. It is also a check, since Qt Test fails the test if
    // the announced message does not arrive.
    if (!logged.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
    QCOMPARE(f.binder->rebind(row, binding, true), taken);
    QCOMPARE(row->binding.buttons == Qt::LeftButton, taken);
    QCOMPARE(action->getBinding(0).buttons == Qt::LeftButton, taken);
    // A refused binding must leave no trace in the settings either.
    if (!taken)
        QVERIFY(f.storedNames().isEmpty());
}

void TestKeyBinderRebind::unchangedBindingChangesNothing()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    // False here means that nothing was changed, not that the binding was refused.
    QVERIFY(!f.binder->rebind(row, keys(ctrlW), true));
    QVERIFY(f.storedNames().isEmpty());
    // The context alone is a change; the globe shows it.
    QVERIFY(f.binder->rebind(row, keys(ctrlW, ActionBinding::SystemGlobalShortcut), true));
    // Only the part that changed is written: the keys are still the default ones, so there is no
    // ActShortcut.
    QCOMPARE(f.storedNames(), QStringList{"ActContext"});
    QVERIFY(!row->globalItem->data(ItemViewDelegate::HiddenRole).toBool());
}

void TestKeyBinderRebind::takingFromOthers_data()
{
    QTest::addColumn<bool>("twoOthers");
    QTest::addColumn<QString>("answer");

    QTest::newRow("one other, unbound") << false << "Unbind";
    QTest::newRow("one other, cancelled") << false << "Cancel";
    QTest::newRow("two others, unbound") << true << "Unbind";
}

void TestKeyBinderRebind::takingFromOthers()
{
    QFETCH(bool, twoOthers);
    QFETCH(QString, answer);

    BinderFixture f;
    // The holders' conditions ask for the values 1 and 2 of this one state, so they cannot both be
    // met at the same time.
    auto* state = f.handler->createActionState<ActionState>(QStringLiteral("Mode"), 1);
    // Two holders that never fire together can share the binding.
    f.handler->createAction(QStringLiteral("Holder"), TrString(QString(), QStringLiteral("Holder")),
                            TrString(QString(), QStringLiteral("First holder")), f.widget.get(), keys(f2),
                            ActionCondition(state, 1), BinderFixture::Everything);
    if (twoOthers)
        f.handler->createAction(QStringLiteral("Other"), TrString(QString(), QStringLiteral("Other")),
                                TrString(QString(), QStringLiteral("Second holder")), f.widget.get(), keys(f2),
                                ActionCondition(state, 2), BinderFixture::Everything);
    Action* taker = f.add(QStringLiteral("Taker"), ctrlW);
    f.makeBinder();
    // A silent page would not open the dialog that the answerer is waiting for.
    f.binder->setSilent(false);

    DialogAnswerer answerer(answer);
    KeyBinder::BindingData* row = f.row(QStringLiteral("Taker"));
    const bool accepted = answer == QStringLiteral("Unbind");
    // The answer decides the result: Unbind gives true, and Cancel gives false with every row left
    // as it was.
    QCOMPARE(f.binder->rebind(row, keys(f2), true), accepted);
    QCOMPARE(answerer.titles, QStringList{"Unbind warning"});
    if (twoOthers) {
        // With several holders the display names are listed one per line and the button is marked
        // as dangerous, because one answer empties them all.
        QCOMPARE(answerer.texts.first(), QStringLiteral("Binding is already in use by:<br><br>First holder<br>Second "
                                                        "holder<br><br>Are you sure you want to unbind them?"));
        QVERIFY(answerer.buttons.first().contains(QStringLiteral("Unbind:dangerous")));
    } else {
        // The registry name, not the display name.
        QCOMPARE(answerer.texts.first(), QStringLiteral("Are you sure you want to unbind Holder?"));
        QVERIFY(answerer.buttons.first().contains(QStringLiteral("Unbind:primary")));
    }
    // All or nothing: either the taker has F2 and the holders are empty, or nobody changed and
    // nothing was stored.
    QCOMPARE(taker->getBinding(0).sequence, accepted ? f2 : ctrlW);
    QCOMPARE(f.row(QStringLiteral("Holder"))->binding.isEmpty(), accepted);
    if (twoOthers)
        QCOMPARE(f.row(QStringLiteral("Other"))->binding.isEmpty(), accepted);
    QCOMPARE(f.storedNames().isEmpty(), !accepted);
}

void TestKeyBinderRebind::aliasOntoItsPrimary_data()
{
    aliasKinds();
}

void TestKeyBinderRebind::aliasOntoItsPrimary()
{
    QFETCH(bool, defaultAlias);

    BinderFixture f;
    aliasedAction(f, defaultAlias);
    KeyBinder::BindingData* alias = f.row(QStringLiteral("Act"), 1);
    QVERIFY(alias);
    // The alias would only repeat its primary, so the primary keeps Ctrl+W and the alias gives
    // way.
    QVERIFY(f.binder->rebind(alias, keys(ctrlW), true));
    // Reset for both kinds, even though the row of a default alias is still there. It has to be
    // looked up again below.
    QVERIFY(alias == nullptr);
    QCOMPARE(f.row(QStringLiteral("Act"))->binding.sequence, ctrlW);
    if (defaultAlias) {
        QCOMPARE(f.rows(QStringLiteral("Act")).size(), 2);
        KeyBinder::BindingData* emptied = f.row(QStringLiteral("Act"), 1);
        QVERIFY(emptied->binding.isEmpty());
        // The role marks an alias row that is kept without a binding.
        QVERIFY(emptied->nameItem->data(KeyBinder::EmptyAliasRole).toBool());
        QCOMPARE(f.stored(QStringLiteral("Act1Shortcut")).toString(), QString());
    } else {
        QCOMPARE(f.rows(QStringLiteral("Act")).size(), 1);
        // The entries of a removed user alias go with it, and the primary still has its default,
        // so nothing is left.
        QVERIFY(f.storedNames().isEmpty());
    }
}

void TestKeyBinderRebind::primaryOntoItsAlias()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addAlias(action, keys(f2));
    KeyBinder::BindingData* primary = f.row(QStringLiteral("Act"));
    // The other way round, the primary takes the keys and the alias goes. The pointer to the
    // primary stays valid, because its row is changed in place.
    QVERIFY(f.binder->rebind(primary, keys(f2), true));
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 1);
    QCOMPARE(primary->binding.sequence, f2);
    QCOMPARE(action->getBinding(0).sequence, f2);
    // Keys and buttons are written as a pair even though no button is involved. No Act1 entry
    // remains from the removed alias.
    QCOMPARE(f.storedNames(), (QStringList{"ActButtons", "ActShortcut"}));
}

void TestKeyBinderRebind::unbindingPrimaryWithAlias_data()
{
    aliasKinds();
}

void TestKeyBinderRebind::unbindingPrimaryWithAlias()
{
    QFETCH(bool, defaultAlias);

    BinderFixture f;
    Action* action = aliasedAction(f, defaultAlias);
    f.binder->unbind(f.row(QStringLiteral("Act")), true);
    // The primary takes the alias's binding instead of standing empty.
    QCOMPARE(f.row(QStringLiteral("Act"))->binding.sequence, f2);
    QCOMPARE(action->getBinding(0).sequence, f2);
    // The binding moves and is not copied, so F2 does not end up on two rows: the user alias is
    // used up, while the default alias stays behind empty.
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), defaultAlias ? 2 : 1);
    if (defaultAlias)
        QVERIFY(f.row(QStringLiteral("Act"), 1)->binding.isEmpty());
}

void TestKeyBinderRebind::defaultAliasUnboundAndRebound()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addDefaultAlias(action, keys(f2));
    KeyBinder::BindingData* alias = f.row(QStringLiteral("Act"), 1);
    // The pointer can still be used afterwards, since unbinding a default alias empties the row
    // without removing it.
    f.binder->unbind(alias, true);
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 2);
    QVERIFY(alias->nameItem->data(KeyBinder::EmptyAliasRole).toBool());
    // Blank, where an unbound primary would show dots.
    QCOMPARE(alias->bindingItem->text(), QString());
    QCOMPARE(f.stored(QStringLiteral("Act1Shortcut")).toString(), QString());
    QVERIFY(f.binder->rebind(alias, keys(f3), true));
    QVERIFY(!alias->nameItem->data(KeyBinder::EmptyAliasRole).toBool());
    QCOMPARE(f.stored(QStringLiteral("Act1Shortcut")).toString(), QStringLiteral("F3"));
    QCOMPARE(action->getBinding(1).sequence, f3);
    // Back to its default, nothing is stored.
    QVERIFY(f.binder->rebind(alias, keys(f2), true));
    // F2 is the alias's default, so the entries written for F3 are removed again and not replaced.
    QVERIFY(f.storedNames().isEmpty());
}

void TestKeyBinderRebind::addAliasAlreadyBound()
{
    BinderFixture f;
    Action* first = f.add(QStringLiteral("A"), ctrlW);
    Action* second = f.add(QStringLiteral("B"), f2);
    f.makeBinder();
    // Keys held by another action and keys held by the action itself give the same warning. In
    // both cases addAlias() gives up without asking or taking them from their holder.
    QTest::ignoreMessage(QtWarningMsg, "KeyBinder: Tried to add alias for 'B' but 'Ctrl+W' was already bound to 'A'.");
    f.binder->addAlias(second, keys(ctrlW));
    QTest::ignoreMessage(QtWarningMsg, "KeyBinder: Tried to add alias for 'A' but 'Ctrl+W' was already bound to 'A'.");
    f.binder->addAlias(first, keys(ctrlW));
    QCOMPARE(f.rows(QStringLiteral("A")).size(), 1);
    QCOMPARE(f.rows(QStringLiteral("B")).size(), 1);
    QVERIFY(f.storedNames().isEmpty());
}

void TestKeyBinderRebind::defaultAliasAfterStoredUserAliases()
{
    // A user alias stored after one default alias.
    BinderFixture f({{QStringLiteral("Act2Shortcut"), QStringLiteral("F5")}, {QStringLiteral("Act2Buttons"), 0}});
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    // Default aliases are numbered before user aliases, so entry 2 has no row as long as number 1
    // is missing.
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 1);
    f.binder->addDefaultAlias(action, keys(f2));
    const QList<KeyBinder::BindingData*> rows = f.rows(QStringLiteral("Act"));
    // The primary, the default alias on F2 as number 1, and the stored user alias on F5, which can
    // now take its place as number 2.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1)->binding.sequence, f2);
    QVERIFY(rows.at(1)->defaultBinding.isValid());
    QCOMPARE(rows.at(2)->binding.sequence, QKeySequence(Qt::Key_F5));
    // An invalid default binding is what tells a user alias from a default one.
    QVERIFY(!rows.at(2)->defaultBinding.isValid());
    QCOMPARE(action->bindingCount(), 3);
}

void TestKeyBinderRebind::oldDeletedMarker()
{
    // The marker says that the first default alias was removed. It has no effect on the rows until
    // that alias is added.
    BinderFixture f({{QStringLiteral("Act_Default1_Deleted"), true}});
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addDefaultAlias(action, keys(f2));
    KeyBinder::BindingData* alias = f.row(QStringLiteral("Act"), 1);
    QVERIFY(alias->binding.isEmpty());
    QVERIFY(alias->nameItem->data(KeyBinder::EmptyAliasRole).toBool());
    // Adding the alias replaces the marker with the usual pair of entries for an emptied alias, so
    // it is not stored any more.
    QCOMPARE(f.storedNames(), (QStringList{"Act1Buttons", "Act1Shortcut"}));
}

void TestKeyBinderRebind::restoreDefaults()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addDefaultAlias(action, keys(f2));
    f.binder->addAlias(action, keys(f3));
    KeyBinder::BindingData* primary = f.row(QStringLiteral("Act"));
    // Together with the unbinding below and the user alias above, this gives the restore one
    // change of each kind to undo: other keys and context, an emptied default alias, and an added
    // row.
    QVERIFY(f.binder->rebind(primary, keys(QKeySequence(Qt::Key_F9), ActionBinding::ApplicationShortcut), true));
    f.binder->unbind(f.row(QStringLiteral("Act"), 1), true);
    f.binder->restoreDefaults();
    // Three rows become two: the user alias has no default to return to, so it is removed.
    QCOMPARE(f.rows(QStringLiteral("Act")).size(), 2);
    // Read through the pointer taken before the restore, which changes the primary's row in place.
    QCOMPARE(primary->binding.sequence, ctrlW);
    QCOMPARE(primary->binding.context, ActionBinding::WindowShortcut);
    QCOMPARE(f.row(QStringLiteral("Act"), 1)->binding.sequence, f2);
    QVERIFY(f.storedNames().isEmpty());
}

void TestKeyBinderRebind::restoreInsideReloadWritesNothing()
{
    BinderFixture f;
    f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    // Leaves a binding on the page, F9, that differs from both the default and the value set from
    // outside.
    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F9)), true));

    // A change from elsewhere: the reload must read it, not overwrite it.
    Setting outside(QStringLiteral("ActShortcut"), QVariant(), Setting::UserOption, Setting::NotSensitive,
                    QStringLiteral("Key_Bindings"));
    outside.set(QStringLiteral("F10"));
    // The change schedules the reload at once, but the row is read again only when the event loop
    // runs.
    QVERIFY(f.binder->isReloadScheduled());
    QTRY_VERIFY(!f.binder->isReloadScheduled());
    QCOMPARE(f.row(QStringLiteral("Act"))->binding.sequence, QKeySequence(Qt::Key_F10));
    // A row at its default has no stored entry. If the reload wrote its rows back while resetting
    // them, F10 would be gone from the settings or replaced by F9.
    QCOMPARE(f.stored(QStringLiteral("ActShortcut")).toString(), QStringLiteral("F10"));
}

void TestKeyBinderRebind::migrationCalls()
{
    BinderFixture f;
    Action* action = f.add(QStringLiteral("Act"), ctrlW);
    f.makeBinder();
    f.binder->addDefaultAlias(action, keys(f2));
    // Unbinding by default binding reaches the default alias as well.
    f.binder->unbind(action, keys(f2));
    QVERIFY(f.row(QStringLiteral("Act"), 1)->binding.isEmpty());
    // Called with the action, this changes the primary; the emptied alias is left alone.
    QVERIFY(f.binder->rebind(action, keys(f3)));
    QCOMPARE(action->getBinding(0).sequence, f3);
    f.binder->removeAlias(action, keys(f3));
    // F3 belongs to the primary, whose row cannot be removed like that of an alias. It is unbound
    // instead and shows the dots.
    QVERIFY(f.row(QStringLiteral("Act"))->binding.isEmpty());
    QCOMPARE(f.row(QStringLiteral("Act"))->bindingItem->text(), QStringLiteral("..."));
}

QTEST_MAIN(TestKeyBinderRebind)
#include "tst_keybinderrebind.moc"
