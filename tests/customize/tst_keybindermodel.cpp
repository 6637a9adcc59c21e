// The key binder's rows, its conflict registry and what it keeps under
// "Key_Bindings".

#include "testutil_keybinder.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/customize/keybinderfiltermodel.h"

#include <QStandardItemModel>
#include <QtTest>

namespace {

// A shared default: a row that shows Ctrl+W after loading has kept its default or got it back.
const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);

using StoredValues = QHash<QString, QVariant>;

// The key part is 0, so the sequence holds modifier bits alone. With at least one modifier its
// value is not zero, and QKeySequence does not count it as empty.
QKeySequence modifiersOnly(Qt::KeyboardModifiers modifiers)
{
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(0)));
}

} // namespace

// Most tests add actions to a fixture that may already hold stored values, then make the binder
// and compare its rows, the actions and the settings. QTest::ignoreMessage() hides an expected
// warning and fails the test if it never comes, so it has to be called before the step that warns.
class TestKeyBinderModel : public QObject
{
    Q_OBJECT

private slots:
    void actionsOfOneNameShareRows();
    void storedConflicts_data();
    void storedConflicts();
    void storedClashOrderDoesNotMatter();
    void emptyAliasIsHidden();
    void checkBinding();
    void keyWithoutConditions();

    void storesOnlyDifferences();
    void storedText_data();
    void storedText();
    void aliasesUpToGapAndUnreadKeys();
    void removingAliasRenumbers();
    void outsideRestoreReloadsOnce();
    void unsoundValues_data();
    void unsoundValues();
    void aliasLimit();
};

// Rows belong to an action name and not to one action. The test follows the name through two
// actions present at the start, one that joins later, the deletion of all three and a new action
// afterwards.
void TestKeyBinderModel::actionsOfOneNameShareRows()
{
    BinderFixture f;
    Action* first = f.add(QStringLiteral("Zoom"), keys(QKeySequence(Qt::CTRL | Qt::Key_1)));
    Action* second = f.add(QStringLiteral("Zoom"), keys(QKeySequence(Qt::CTRL | Qt::Key_2),
                                                       ActionBinding::ApplicationShortcut));
    // The defaults differ, Ctrl+1 and Ctrl+2. The action added first sets the row's default, and
    // the mismatch is only warned about.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Binding 'Zoom' was already added to the keybinder but "
                                                          "with another default binding"));
    f.makeBinder();
    QCOMPARE(f.rows(QStringLiteral("Zoom")).size(), 1);
    QCOMPARE(f.row(QStringLiteral("Zoom"))->defaultBinding.sequence, QKeySequence(Qt::CTRL | Qt::Key_1));
    // Both receive the row, each in its own context.
    QCOMPARE(second->getBinding(0).sequence, QKeySequence(Qt::CTRL | Qt::Key_1));
    QCOMPARE(second->getBinding(0).context, ActionBinding::ApplicationShortcut);

    // A late joiner gets the user's change; a system-wide context travels.
    KeyBinder::BindingData* row = f.row(QStringLiteral("Zoom"));
    // The change is made on the shared row, which is where the third action gets its F6 from.
    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F6)), true));
    Action* third = f.add(QStringLiteral("Zoom"), keys(QKeySequence(Qt::CTRL | Qt::Key_1), ActionBinding::WidgetShortcut));
    // Its own default, Ctrl+1, gives way to the row's key, while its own widget context stays.
    QCOMPARE(third->getBinding(0).sequence, QKeySequence(Qt::Key_F6));
    QCOMPARE(third->getBinding(0).context, ActionBinding::WidgetShortcut);
    // Only the context changes here. Unlike the window, widget and application contexts, which
    // each action keeps for itself, the system-wide one replaces all of them.
    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F6), ActionBinding::SystemGlobalShortcut), true));
    for (Action* action : {first, second, third})
        QCOMPARE(action->getBinding(0).context, ActionBinding::SystemGlobalShortcut);

    // The rows stay while an action of the name is left, and come back with
    // their stored values.
    delete first;
    // Two of the three actions are gone, and the third still holds the row.
    delete second;
    QCOMPARE(f.rows(QStringLiteral("Zoom")).size(), 1);
    delete third;
    QVERIFY(f.rows(QStringLiteral("Zoom")).isEmpty());
    // The category item itself stays in the model, with no rows below it.
    QCOMPARE(f.binder->getModel()->item(0)->rowCount(), 0);
    Action* again = f.add(QStringLiteral("Zoom"), keys(QKeySequence(Qt::CTRL | Qt::Key_1)));
    // F6 and the system-wide context come from the settings, since no row was left to copy them
    // from.
    QCOMPARE(again->getBinding(0).sequence, QKeySequence(Qt::Key_F6));
    QCOMPARE(again->getBinding(0).context, ActionBinding::SystemGlobalShortcut);
}

// A null text means that nothing is stored for that action. The warning is a regular expression,
// so a plus sign or a bracket in it has to be escaped.
void TestKeyBinderModel::storedConflicts_data()
{
    QTest::addColumn<QString>("storedA");
    QTest::addColumn<QString>("storedB");
    QTest::addColumn<QKeySequence>("expectedA");
    QTest::addColumn<QKeySequence>("expectedB");
    QTest::addColumn<QString>("warning");

    // A clash in the file is written by hand (the editor unbinds the other
    // action first): the stored value is not used, the default is kept and
    // the file is left alone.
    QTest::newRow("both chosen by the user: the later one keeps its default")
        << "F3" << "F3" << QKeySequence(Qt::Key_F3) << QKeySequence(Qt::CTRL | Qt::Key_2)
        << "stored binding 'F3' of 'B' is already the binding of 'A'; the default is kept";
    // A has nothing stored and holds its default Ctrl+1, so B may not take that key and stays on
    // Ctrl+2.
    QTest::newRow("a stored value takes another's default: that default stays")
        << QString() << "Ctrl+1" << QKeySequence(Qt::CTRL | Qt::Key_1) << QKeySequence(Qt::CTRL | Qt::Key_2)
        << "stored binding 'Ctrl\\+1' of 'B' is already the binding of 'A'; the default is kept";
    // With storedB null, storedA is not stored but becomes A's default. Both actions then have
    // Ctrl+2 by default, and both keep it.
    QTest::newRow("two defaults: both stay, nothing is stored")
        << "Ctrl+2" << QString() << QKeySequence(Qt::CTRL | Qt::Key_2) << QKeySequence(Qt::CTRL | Qt::Key_2)
        << "'B' \\(Ctrl\\+2\\) conflicts with 'A'. Make sure no default bindings";
}

// Besides the rows, this checks what the action received and that the settings are the same as
// before loading.
void TestKeyBinderModel::storedConflicts()
{
    QFETCH(QString, storedA);
    QFETCH(QString, storedB);
    QFETCH(QKeySequence, expectedA);
    QFETCH(QKeySequence, expectedB);
    QFETCH(QString, warning);

    QHash<QString, QVariant> stored;
    // A stored value equal to B's default makes A's default clash with it.
    const bool defaultsClash = storedB.isNull();
    // In the row with two clashing defaults, storedA is used as a default further down and must
    // not be stored too.
    if (!storedA.isNull() && !defaultsClash)
        stored.insert(QStringLiteral("AShortcut"), storedA);
    if (!defaultsClash)
        stored.insert(QStringLiteral("BShortcut"), storedB);
    BinderFixture f(stored);
    // "Ctrl+2" is parsed into the same sequence as B's default, which creates the clash.
    f.add(QStringLiteral("A"), defaultsClash ? QKeySequence(storedA) : QKeySequence(Qt::CTRL | Qt::Key_1));
    Action* b = f.add(QStringLiteral("B"), QKeySequence(Qt::CTRL | Qt::Key_2));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    f.makeBinder();
    QCOMPARE(f.row(QStringLiteral("A"))->binding.sequence, expectedA);
    QCOMPARE(f.row(QStringLiteral("B"))->binding.sequence, expectedB);
    // The action must agree with its row, or the page would show one key while another one works.
    QCOMPARE(b->getBinding(0).sequence, expectedB);
    if (defaultsClash) {
        QVERIFY(f.storedNames().isEmpty());
        return;
    }
    // Nothing is written back: no empty value, the hand-made one untouched.
    QCOMPARE(f.stored(QStringLiteral("BShortcut")).toString(), storedB);
    // A missing value also reads as an empty text here, so this line cannot tell "absent" from
    // "stored empty".
    QCOMPARE(f.stored(QStringLiteral("AShortcut")).toString(), storedA.isNull() ? QString() : storedA);
    // This settles it: the name is present exactly when the test stored a value for it.
    QCOMPARE(f.storedNames().contains(QStringLiteral("AShortcut")), !storedA.isNull());
}

// In storedConflicts() the action whose stored value is refused comes second. Here it comes first,
// so a simple rule of first come, first served would give Ctrl+R to A and fail.
void TestKeyBinderModel::storedClashOrderDoesNotMatter()
{
    // The hand-made value comes first this time: the default that arrives
    // later still wins.
    BinderFixture f({{QStringLiteral("AShortcut"), QStringLiteral("Ctrl+R")}});
    Action* a = f.add(QStringLiteral("A"), QKeySequence(Qt::CTRL | Qt::Key_1));
    f.add(QStringLiteral("Lock"), QKeySequence(Qt::CTRL | Qt::Key_R));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("stored binding 'Ctrl\\+R' of 'A' is already the binding of 'Lock'"));
    f.makeBinder();
    QCOMPARE(f.row(QStringLiteral("Lock"))->binding.sequence, QKeySequence(Qt::CTRL | Qt::Key_R));
    // A falls back to its own default, Ctrl+1, rather than ending up unbound.
    QCOMPARE(f.row(QStringLiteral("A"))->binding.sequence, QKeySequence(Qt::CTRL | Qt::Key_1));
    QCOMPARE(a->getBinding(0).sequence, QKeySequence(Qt::CTRL | Qt::Key_1));
    // The refused value stays in the settings, and nothing is stored for Lock.
    QCOMPARE(f.storedNames(), QStringList{QStringLiteral("AShortcut")});
}

// An alias stored as empty still counts as an alias and gets a row, but the view leaves it out.
void TestKeyBinderModel::emptyAliasIsHidden()
{
    BinderFixture f({{QStringLiteral("Zoom1Shortcut"), QString()}, {QStringLiteral("Zoom1Buttons"), 0}});
    f.add(QStringLiteral("Zoom"), ctrlW);
    f.makeBinder();
    // The primary and the empty alias: the alias is hidden by the filter, not skipped when
    // loading.
    QCOMPARE(f.rows(QStringLiteral("Zoom")).size(), 2);
    KeyBinder::BindingData* alias = f.row(QStringLiteral("Zoom"), 1);
    QVERIFY(alias->binding.isEmpty());
    QVERIFY(alias->nameItem->data(KeyBinder::EmptyAliasRole).toBool());
    QAbstractItemModel* shown = f.binder->getFilterModel();
    // The inner index is the first category and the next one the first action in it, whose
    // children are the alias rows. The comparison is repeated for a while, so the filter may take
    // effect with a delay.
    QTRY_COMPARE(shown->rowCount(shown->index(0, 0, shown->index(0, 0))), 0);
    // An unbound primary shows "...", as storesOnlyDifferences() checks, while an empty alias has
    // no text at all.
    QCOMPARE(alias->bindingItem->text(), QString());
}

// checkBinding() returns the names of the rows that a binding would clash with, taking the
// actions' conditions into account.
void TestKeyBinderModel::checkBinding()
{
    BinderFixture f;
    auto* state = f.handler->createActionState<ActionState>(QStringLiteral("Mode"), 1);
    // Two actions whose conditions exclude each other may share a binding.
    f.handler->createAction(QStringLiteral("Q"), TrString(QString(), QStringLiteral("Q")), f.widget.get(),
                            keys(QKeySequence(Qt::Key_F5)), ActionCondition(state, 1), BinderFixture::Everything);
    f.handler->createAction(QStringLiteral("P"), TrString(QString(), QStringLiteral("P")), f.widget.get(),
                            keys(QKeySequence(Qt::Key_F5)), ActionCondition(state, 2), BinderFixture::Everything);
    // R has no condition, so it can be active together with Q as well as with P, and F5 clashes
    // with both.
    Action* free = f.add(QStringLiteral("R"), QKeySequence(Qt::Key_F7));
    f.makeBinder();

    // Q was created before P, yet the names come back sorted.
    QCOMPARE(f.binder->checkBinding(free, keys(QKeySequence(Qt::Key_F5))), (QStringList{"P", "Q"}));
    // A binding without keys clashes with nothing; otherwise any two unbound actions would be in
    // conflict.
    QVERIFY(f.binder->checkBinding(free, ActionBinding(QKeySequence(), ActionBinding::WindowShortcut,
                                                       ActionBinding::Trigger))
                .isEmpty());

    // Two rows of one name that cannot fire together are both found.
    ActionBinding other = keys(QKeySequence(Qt::Key_F8));
    // Q's own row has the condition 1, so with 2 this alias can hold F5 next to it.
    other.setCondition(ActionCondition(state, 2));
    // The alias starts on F8 and is moved to F5 afterwards, so the registry has to follow a rebind
    // as well as a new row.
    KeyBinder::BindingData* alias =
        f.binder->createBindingData(*f.binder->findGroup(QStringLiteral("Q")), other, false);
    QVERIFY(f.binder->rebind(alias, keys(QKeySequence(Qt::Key_F5)), true));
    // The result has one name for each clashing row, not for each action, so Q appears twice.
    QCOMPARE(f.binder->checkBinding(free, keys(QKeySequence(Qt::Key_F5))), (QStringList{"P", "Q", "Q"}));
}

// A key with an empty list of conditions matches nothing, not even itself. Looking it up must find
// no row although A holds the same F5.
void TestKeyBinderModel::keyWithoutConditions()
{
    BinderFixture f;
    f.add(QStringLiteral("A"), QKeySequence(Qt::Key_F5));
    f.makeBinder();
    const KeyBinder::BindingKey key{{}, keys(QKeySequence(Qt::Key_F5))};
    // Both operators are checked because each could be wrong on its own.
    QVERIFY(!(key == key));
    QVERIFY(key != key);
    QVERIFY(f.binder->findRegistered(key) == nullptr);
    QVERIFY(f.binder->checkBinding(key, key.binding).isEmpty());
}

// A binding is stored in up to three values, named after the action with spaces turned into
// underscores plus "Shortcut", "Buttons" or "Context". Values equal to the default are removed
// from the settings.
void TestKeyBinderModel::storesOnlyDifferences()
{
    BinderFixture f;
    f.add(QStringLiteral("Lock Window"), ctrlW);
    f.makeBinder();
    QVERIFY(f.storedNames().isEmpty());

    KeyBinder::BindingData* row = f.row(QStringLiteral("Lock Window"));
    f.binder->unbind(row, true);
    // Unbinding has to store an empty shortcut and 0 buttons, since missing values would mean the
    // default at the next start. The two are written together, although the buttons were 0 before.
    // The context did not change and is not stored.
    QCOMPARE(f.storedNames(), (QStringList{"Lock_WindowButtons", "Lock_WindowShortcut"}));
    QCOMPARE(f.stored(QStringLiteral("Lock_WindowShortcut")).toString(), QString());
    QCOMPARE(f.stored(QStringLiteral("Lock_WindowButtons")).toInt(), 0);
    QCOMPARE(row->bindingItem->text(), QStringLiteral("..."));

    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F9)), true));
    QCOMPARE(f.stored(QStringLiteral("Lock_WindowShortcut")).toString(), QStringLiteral("F9"));
    // Going back to the default removes both values rather than storing "Ctrl+W".
    QVERIFY(f.binder->rebind(row, keys(ctrlW), true));
    QVERIFY(f.storedNames().isEmpty());

    // The context alone.
    QVERIFY(f.binder->rebind(row, keys(ctrlW, ActionBinding::ApplicationShortcut), true));
    QCOMPARE(f.storedNames(), QStringList{"Lock_WindowContext"});
    // The context is stored as a number; 2 is the application context set above.
    QCOMPARE(f.stored(QStringLiteral("Lock_WindowContext")).toInt(), 2);
    // The row already has this binding, so rebind() reports that nothing changed.
    QVERIFY(!f.binder->rebind(row, keys(ctrlW, ActionBinding::ApplicationShortcut), true));
    QVERIFY(f.binder->rebind(row, keys(ctrlW), true));
    QVERIFY(f.storedNames().isEmpty());

    // The next start reads what was stored.
    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F9)), true));
    // The action outlives the binder. The old row pointer is not used again, and the row is looked
    // up in the new binder.
    f.destroyBinder();
    f.makeBinder();
    QCOMPARE(f.row(QStringLiteral("Lock Window"))->binding.sequence, QKeySequence(Qt::Key_F9));
}

// The texts expected in the settings for sequences that are easy to write or read wrongly.
void TestKeyBinderModel::storedText_data()
{
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<QString>("text");

    // No plus sign may trail behind a modifier that has no key after it.
    QTest::newRow("Ctrl alone") << modifiersOnly(Qt::ControlModifier) << "Ctrl";
    // The order in the text is fixed and does not follow the order in which the flags are combined
    // here.
    QTest::newRow("Alt and Meta alone") << modifiersOnly(Qt::AltModifier | Qt::MetaModifier) << "Meta+Alt";
    // The second plus is the key itself, so the text cannot simply be split at each plus when it
    // is read.
    QTest::newRow("Ctrl and the plus key") << QKeySequence(Qt::CTRL | Qt::Key_Plus) << "Ctrl++";
    QTest::newRow("a plain chord") << QKeySequence(Qt::SHIFT | Qt::Key_Tab) << "Shift+Tab";
}

// A round trip: the rebind writes the text, and a second binder has to read the same sequence back
// from it.
void TestKeyBinderModel::storedText()
{
    QFETCH(QKeySequence, sequence);
    QFETCH(QString, text);

    BinderFixture f;
    f.add(QStringLiteral("Zoom"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Zoom"));
    QVERIFY(f.binder->rebind(row, keys(sequence), true));
    QCOMPARE(f.stored(QStringLiteral("ZoomShortcut")).toString(), text);
    f.destroyBinder();
    f.makeBinder();
    QCOMPARE(f.row(QStringLiteral("Zoom"))->binding.sequence, sequence);
}

// Aliases are read from number 1 up to the first missing number. With 1, 2 and 4 stored, reading
// stops at 3, so 4 stays unread. No action is called Gone_Action, so its values are unread as
// well.
void TestKeyBinderModel::aliasesUpToGapAndUnreadKeys()
{
    BinderFixture f({{QStringLiteral("Zoom1Shortcut"), QStringLiteral("F1")},
                     {QStringLiteral("Zoom2Shortcut"), QStringLiteral("F2")},
                     {QStringLiteral("Zoom4Shortcut"), QStringLiteral("F4")},
                     {QStringLiteral("Zoom4Buttons"), 0},
                     {QStringLiteral("Gone_ActionShortcut"), QStringLiteral("F5")},
                     {QStringLiteral("Gone_ActionContext"), 2}});
    Action* zoom = f.add(QStringLiteral("Zoom"), ctrlW);
    // One warning per name, naming every key left unread.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("Stored bindings of 'Gone_Action' are not used.*: "
                                            "Gone_ActionContext, Gone_ActionShortcut$"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Stored bindings of 'Zoom' are not used.*: "
                                                          "Zoom4Buttons, Zoom4Shortcut$"));
    f.makeBinder();
    // Runs whatever was queued while the binder was made, so that a warning given from there still
    // counts for this test.
    QCoreApplication::processEvents();
    const QList<KeyBinder::BindingData*> rows = f.rows(QStringLiteral("Zoom"));
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(1)->binding.sequence, QKeySequence(Qt::Key_F1));
    QCOMPARE(rows.at(2)->binding.sequence, QKeySequence(Qt::Key_F2));
    // An alias exists only because the user added it, so it has no default to return to.
    QVERIFY(!rows.at(1)->defaultBinding.isValid());
    // Index 0 is the primary, so the two aliases are 1 and 2.
    QCOMPARE(zoom->bindingCount(), 3);
    QCOMPARE(zoom->getBinding(2).sequence, QKeySequence(Qt::Key_F2));
    QCOMPARE(f.stored(QStringLiteral("Zoom4Shortcut")).toString(), QStringLiteral("F4"));
}

// Alias numbers must stay without gaps, because reading stops at the first one. Removing alias 1
// moves F2, with its context, from 2 to 1 and F3 from 3 to 2.
void TestKeyBinderModel::removingAliasRenumbers()
{
    BinderFixture f({{QStringLiteral("Zoom1Shortcut"), QStringLiteral("F1")},
                     {QStringLiteral("Zoom2Shortcut"), QStringLiteral("F2")},
                     {QStringLiteral("Zoom2Context"), 2},
                     {QStringLiteral("Zoom3Shortcut"), QStringLiteral("F3")}});
    Action* zoom = f.add(QStringLiteral("Zoom"), ctrlW);
    f.makeBinder();
    QCOMPARE(f.rows(QStringLiteral("Zoom")).size(), 4);
    // Clears what the start has queued, so that the counter below sees only what the removal
    // causes.
    QCoreApplication::processEvents();
    QueuedCallCounter calls(f.binder.get());

    f.binder->unbind(f.row(QStringLiteral("Zoom"), 1), true);
    // The binder changes several stored values itself here and must not mistake them for a change
    // from outside.
    QVERIFY(!f.binder->isReloadScheduled());
    // The values numbered 3 are gone. Zoom2Context is gone too, because F3, now number 2, has no
    // context of its own. Each shortcut is written with its buttons, which were not stored before.
    QCOMPARE(f.storedNames(), (QStringList{"Zoom1Buttons", "Zoom1Context", "Zoom1Shortcut", "Zoom2Buttons",
                                           "Zoom2Shortcut"}));
    QCOMPARE(f.stored(QStringLiteral("Zoom1Shortcut")).toString(), QStringLiteral("F2"));
    QCOMPARE(f.stored(QStringLiteral("Zoom1Context")).toInt(), 2);
    QCOMPARE(f.stored(QStringLiteral("Zoom2Shortcut")).toString(), QStringLiteral("F3"));
    QCOMPARE(zoom->bindingCount(), 3);
    QCOMPARE(zoom->getBinding(1).sequence, QKeySequence(Qt::Key_F2));
    // A reload that was only queued would show after this, so the state and the counter are
    // checked once more.
    QCoreApplication::processEvents();
    QVERIFY(!f.binder->isReloadScheduled());
    QCOMPARE(calls.count, 0);
}

// Restoring the whole group changes many values at once, and the binder has to answer with a
// single delayed reload.
void TestKeyBinderModel::outsideRestoreReloadsOnce()
{
    BinderFixture f;
    Action* lock = f.add(QStringLiteral("Lock Window"), ctrlW);
    f.makeBinder();
    KeyBinder::BindingData* row = f.row(QStringLiteral("Lock Window"));
    QVERIFY(f.binder->rebind(row, keys(QKeySequence(Qt::Key_F9), ActionBinding::ApplicationShortcut), true));
    f.binder->addAlias(lock, keys(QKeySequence(Qt::Key_F10)));
    // Three for the primary, whose keys and context both differ from the default, and two for the
    // alias, which has only a shortcut and its buttons.
    QCOMPARE(f.storedNames().size(), 5);
    QCoreApplication::processEvents();

    QueuedCallCounter calls(f.binder.get());
    // This goes through the settings and past the binder, unlike the binder's own writes in
    // removingAliasRenumbers().
    SettingsHandler::instance->restoreDefaults({{QStringLiteral("Key_Bindings"), Setting::UserOption}});
    QVERIFY(f.binder->isReloadScheduled());
    QTRY_VERIFY(!f.binder->isReloadScheduled());
    // Gives a second queued call the chance to run before the calls are counted.
    QCoreApplication::processEvents();
    QCOMPARE(calls.count, 1);
    QCOMPARE(f.rows(QStringLiteral("Lock Window")).size(), 1);
    // The row is looked up again instead of using the pointer from before the reload.
    QCOMPARE(f.row(QStringLiteral("Lock Window"))->binding.sequence, ctrlW);
    QCOMPARE(lock->getBinding(0).sequence, ctrlW);
    QVERIFY(f.storedNames().isEmpty());
}

// Each row stores values for one action whose default is Ctrl+W and gives the binding expected
// after loading. A null warnedKey means that the values are accepted and no warning is expected.
void TestKeyBinderModel::unsoundValues_data()
{
    QTest::addColumn<StoredValues>("stored");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QKeySequence>("sequence");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("warnedKey");

    using Values = StoredValues;
    const int all = int(BinderFixture::Everything);
    // These flags do not allow a system-wide shortcut, which is all that the two "system global"
    // rows differ in.
    const int noGlobal = int(Action::UserAction);
    const auto shortcut = [](const char* text) {
        return Values{{QStringLiteral("ActShortcut"), QString::fromLatin1(text)}, {QStringLiteral("ActButtons"), 0}};
    };
    // The column holds int, and QtTest compares types when data is streamed in, so the enum value
    // is converted first.
    const int window = ActionBinding::WindowShortcut;
    // The valid modifier must not survive alone: the result is the default Ctrl+W, not plain Ctrl.
    QTest::newRow("unknown key after a modifier") << shortcut("Ctrl+Bogus") << all << ctrlW << 0 << window
                                                  << "ActShortcut";
    QTest::newRow("unknown key") << shortcut("Bogus") << all << ctrlW << 0 << window << "ActShortcut";
    QTest::newRow("two keys in one chord") << shortcut("Ctrl+J+K") << all << ctrlW << 0 << window << "ActShortcut";
    // QKeySequence itself can hold several chords, but a binding takes only one.
    QTest::newRow("two chords") << shortcut("Ctrl+A, Ctrl+B") << all << ctrlW << 0 << window << "ActShortcut";
    QTest::newRow("lower-case modifier") << shortcut("ctrl") << all << ctrlW << 0 << window << "ActShortcut";
    // Accepted although the binder itself writes the two the other way round, as "Meta+Alt".
    QTest::newRow("Alt and Meta") << shortcut("Alt+Meta") << all
                                  << modifiersOnly(Qt::AltModifier | Qt::MetaModifier) << 0 << window << QString();
    QTest::newRow("Meta and Shift") << shortcut("Meta+Shift") << all
                                    << modifiersOnly(Qt::MetaModifier | Qt::ShiftModifier) << 0 << window
                                    << QString();
    QTest::newRow("context out of range") << Values{{QStringLiteral("ActContext"), 7}} << all << ctrlW << 0
                                          << window << "ActContext";
    QTest::newRow("context as text") << Values{{QStringLiteral("ActContext"), QStringLiteral("x")}} << all << ctrlW
                                     << 0 << window << "ActContext";
    QTest::newRow("system global where not allowed")
        << Values{{QStringLiteral("ActContext"), 4}} << noGlobal << ctrlW << 0 << window << "ActContext";
    QTest::newRow("system global where allowed")
        << Values{{QStringLiteral("ActContext"), 4}} << all << ctrlW << 0 << int(ActionBinding::SystemGlobalShortcut)
        << QString();
    // F9 is valid by itself but is dropped with the bad buttons. Shortcut and buttons form one
    // binding, and taking half of it would give a combination nobody chose.
    QTest::newRow("buttons as text: neither field")
        << Values{{QStringLiteral("ActShortcut"), QStringLiteral("F9")}, {QStringLiteral("ActButtons"), "x"}} << all
        << ctrlW << 0 << window << "ActButtons";
    // As flags, -1 has every bit set, including bits that belong to no mouse button.
    QTest::newRow("buttons beyond the mouse")
        << Values{{QStringLiteral("ActShortcut"), QStringLiteral("F9")}, {QStringLiteral("ActButtons"), -1}} << all
        << ctrlW << 0 << window << "ActButtons";
    // The value 1 is the left button. It is refused here only because the action is blocking, as
    // the next row shows.
    QTest::newRow("blocking on the left button alone")
        << Values{{QStringLiteral("ActShortcut"), QString()}, {QStringLiteral("ActButtons"), 1}}
        << int(Action::UserAction | Action::Blocking) << ctrlW << 0 << window << "ActButtons";
    // The stored empty shortcut is a real value: it replaces Ctrl+W and leaves the button alone.
    QTest::newRow("the left button alone, not blocking")
        << Values{{QStringLiteral("ActShortcut"), QString()}, {QStringLiteral("ActButtons"), 1}} << all
        << QKeySequence() << 1 << window << QString();
}

void TestKeyBinderModel::unsoundValues()
{
    // The alias is needed because the comma in QHash<QString, QVariant> would split the macro's
    // arguments.
    QFETCH(StoredValues, stored);
    QFETCH(int, flags);
    QFETCH(QKeySequence, sequence);
    QFETCH(int, buttons);
    QFETCH(int, context);
    QFETCH(QString, warnedKey);

    BinderFixture f(stored);
    // The data column carries the flags as int, so they are turned back into flags here.
    f.add(QStringLiteral("Act"), keys(ctrlW), Action::ActionFlags::fromInt(flags));
    if (!warnedKey.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("The stored value '.*' of 'Key_Bindings/" + warnedKey
                                                              + "' is not a valid binding; the default is kept"));
    f.makeBinder();
    const KeyBinder::BindingData* row = f.row(QStringLiteral("Act"));
    QCOMPARE(row->binding.sequence, sequence);
    QCOMPARE(int(row->binding.buttons), buttons);
    QCOMPARE(int(row->binding.context), context);
    // Nothing is lost: the file keeps what it held.
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        QCOMPARE(f.stored(it.key()).toString(), it.value().toString());
}

// Stores 40 aliases without a gap, so that only the limit can stop the reading.
void TestKeyBinderModel::aliasLimit()
{
    QHash<QString, QVariant> stored;
    // The chords must all differ, or a clash would drop some of them. The letter is the number
    // modulo 26, so 1 and 27 both give B; Alt, added above 26, tells them apart. Number 26 gives
    // A.
    for (int number = 1; number <= 40; ++number)
        stored.insert(QStringLiteral("Zoom%0Shortcut").arg(number),
                      QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier
                                                       | (number > 26 ? Qt::AltModifier : Qt::NoModifier),
                                                   Qt::Key(Qt::Key_A + number % 26)))
                          .toString(QKeySequence::PortableText));
    BinderFixture f(stored);
    f.add(QStringLiteral("Zoom"), ctrlW);
    // Alias 33 has to be among the values named as unread.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Stored bindings of 'Zoom' are not used.*Zoom33Shortcut"));
    f.makeBinder();
    QCoreApplication::processEvents();
    // The primary row does not count towards the limit.
    QCOMPARE(f.rows(QStringLiteral("Zoom")).size(), 1 + KeyBinder::MaxStoredAliases);
}

QTEST_MAIN(TestKeyBinderModel)
#include "tst_keybindermodel.moc"
