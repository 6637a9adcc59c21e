/*
 * Drives the ActionHandler registry: creating, filing and looking up actions, conditions on
 * groups, shortcut filters, and system-wide key bindings. init() gives every test function a fresh
 * handler, installed as ActionHandler::instance, and a widget that parents most of the actions;
 * cleanup() takes them down again. Actions leave the registry when their parent widget is
 * destroyed, so widgets have to go before the handler does. States made with createActionState()
 * belong to the handler and outlive the actions that read them.
 */
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"

#include <QtTest>
#include <QWidget>

#include <memory>

namespace {

// Builds the same string as name() below; the two names only tell, at a call, which argument is
// meant.
TrString category(const QString& text)
{
    return TrString(QStringLiteral("Action"), text);
}

TrString name(const QString& text)
{
    return TrString(QStringLiteral("Action"), text);
}

ActionBinding keyBinding(QKeySequence keys, ActionBinding::ShortcutContext context = ActionBinding::WindowShortcut)
{
    return ActionBinding(keys, context, ActionBinding::Trigger);
}

} // namespace

class TestActionHandler : public QObject
{
    Q_OBJECT

private:
    ActionHandler* handler = nullptr;
    std::unique_ptr<QWidget> widget;

private slots:
    void init()
    {
        // Deleted in cleanup() in spite of its parent, so that actions, states and filters of one
        // test cannot reach the next. QObject takes a deleted child off its parent's list.
        handler = new ActionHandler(qApp);
        ActionHandler::instance = handler;
        widget = std::make_unique<QWidget>();
    }

    void cleanup()
    {
        // Destroys the actions parented to the widget, and they unregister themselves, so the
        // handler must still be there.
        widget.reset();
        delete handler;
        ActionHandler::instance = nullptr;
    }

    void filingByTypeAndEnabledState()
    {
        // States outlive the conditions that read them: the registry owns them.
        ActionState& state = *handler->createActionState<ActionState>(QStringLiteral("s"), 1);
        QSignalSpy created(handler, &ActionHandler::actionCreated);
        Action* trigger = handler->createAction(QStringLiteral("t"), name("T"), widget.get(),
                                                keyBinding(Qt::Key_T), ActionCondition(&state, 1));
        QCOMPARE(created.count(), 1);
        QCOMPARE(handler->getEnabledTriggerActions(), QList<Action*>{trigger});
        // The list of enabled actions follows the conditions: 2 fails the wanted 1 and takes the
        // action out, and going back to 1 files it again.
        state.setState(2);
        QVERIFY(handler->getEnabledTriggerActions().isEmpty());
        state.setState(1);
        QCOMPARE(handler->getEnabledTriggerActions(), QList<Action*>{trigger});

        Action* none = handler->createAction(QStringLiteral("n"), name("N"), widget.get(),
                                             ActionBinding(ActionBinding::NoType), {}, {}, category("Tools"));
        // An action without a binding type is never listed as an enabled trigger, but it is still
        // found under All and its category.
        QVERIFY(!none->isEnabled());
        QCOMPARE(handler->getEnabledTriggerActions(), QList<Action*>{trigger});
        QVERIFY(handler->getActionsByGroup(QStringLiteral("All")).contains(none));
        QCOMPARE(handler->getActionsByGroup(QStringLiteral("Tools")), QList<Action*>{none});
        QVERIFY(handler->getActionsByGroup(QStringLiteral("nonexistent")).isEmpty());

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Assert \\(binding.isValid\\(\\)\\)"));
        Action* invalid = handler->createAction(QStringLiteral("i"), name("I"), widget.get(), ActionBinding());
        // The invalid binding is reported, yet the action is created and filed as a trigger, the
        // type a default binding has.
        QVERIFY(handler->getEnabledTriggerActions().contains(invalid));

        // Three actions, two categories: the first and the last were given none and share the
        // default, the other has Tools.
        QCOMPARE(handler->getCategories().size(), 2);
    }

    void createActionConnectsTheSlot()
    {
        // A widget that was never shown counts as hidden already, so without this the last check
        // would pass even if the slot never ran.
        widget->show();
        Action* action = handler->createAction(QStringLiteral("hide"), name("Hide"), widget.get(), &QWidget::hide,
                                               keyBinding(Qt::Key_H));
        QCOMPARE(action->parent(), widget.get());
        QCOMPARE(action->getLongDisplayName(), name("Hide"));
        // The slot gets no receiver of its own: it runs on the widget passed as the parent.
        action->trigger();
        QVERIFY(widget->isHidden());
    }

    void removingAnUnknownActionAsserts()
    {
        Action stray(QStringLiteral("stray"), keyBinding(Qt::Key_S), TrString(), nullptr);
        QSignalSpy removed(handler, &ActionHandler::actionRemoved);
        // The parentheses are escaped because the pattern has to match the text of the asserted
        // expression.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("Assert \\(actions.contains\\(actionToRemove->name\\)\\).*"
                                                "Trying to remove unregistered action 'stray'"));
        handler->removeAction(&stray);
        // A refused removal must not be announced.
        QCOMPARE(removed.count(), 0);
        // Its destructor asks once more.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Trying to remove unregistered action"));
    }

    void blockingActionsStayBlocking()
    {
        Action* action = handler->createAction(
            QStringLiteral("drag"), name("Drag"), widget.get(),
            ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WindowShortcut, ActionBinding::Continuous),
            {}, Action::Blocking);
        // The binding was passed without blocking; the action's flag turns it on.
        QVERIFY(action->getBinding(0).isBlocking());
        // The replacement does not ask for blocking either, so the flag has to be applied again
        // whenever bindings are set.
        action->setBindings({ActionBinding(QKeySequence(), Qt::RightButton, ActionBinding::WindowShortcut,
                                           ActionBinding::Continuous)});
        QVERIFY(action->getBinding(0).isBlocking());
    }

    void lookupsByNameAndParent()
    {
        Action* b = handler->createAction(QStringLiteral("x"), name("X"), widget.get(), keyBinding(Qt::Key_1), {},
                                          {}, category("B"));
        auto* child = new QWidget(widget.get());
        Action* a = handler->createAction(QStringLiteral("x"), name("X"), child, keyBinding(Qt::Key_2), {}, {},
                                          category("A"));
        // Sorted by category, not by age: a was created second but its category A comes before B.
        QCOMPARE(handler->getActions(QStringLiteral("x")), (QList<QAction*>{a, b}));

        QAction plain;
        QTest::ignoreMessage(QtCriticalMsg, "Registering an Action that already exists: \"x\"");
        handler->registerUnhandledAction(QStringLiteral("x"), &plain);
        // The clash is reported, but the plain action is added all the same, at the end for now.
        QCOMPARE(handler->getActions(QStringLiteral("x")), (QList<QAction*>{a, b, &plain}));

        // A plain action sorts as if its category were "Actions".
        Action* c = handler->createAction(QStringLiteral("x"), name("X"), widget.get(), keyBinding(Qt::Key_3), {},
                                          {}, category("C"));
        // Creating c sorts the list again by A, Actions, B, C, which moves the plain action from
        // last to second.
        QCOMPARE(handler->getActions(QStringLiteral("x")), (QList<QAction*>{a, &plain, b, c}));

        QWidget outside;
        Action* far = handler->createAction(QStringLiteral("x"), name("X"), &outside, keyBinding(Qt::Key_4));
        const QList<QAction*> forParent = handler->getActionsForParent(QStringLiteral("x"), widget.get());
        // These are b and c, which belong to the widget itself, and a, which belongs to its child.
        // Neither far, under another window, nor the parentless plain action counts.
        QCOMPARE(forParent.size(), 3);
        QVERIFY(!forParent.contains(far));
        // The child's action comes after the widget's own, although it sorts first by category.
        QCOMPARE(forParent.last(), a);

        QSignalSpy removed(handler, &ActionHandler::actionRemoved);
        // Takes its action a along, which unregisters itself and is announced once.
        delete child;
        QCOMPARE(removed.count(), 1);
        QVERIFY(!handler->getActions(QStringLiteral("x")).contains(a));
        // The name itself is still known, as other actions share it.
        QVERIFY(handler->getActions().contains(QStringLiteral("x")));
        delete far;
        QVERIFY(handler->getActions(QStringLiteral("y")).isEmpty());

        // A destroyed plain action leaves the list: the next registration
        // under its name re-sorts the list and must not read it.
        auto* transient = new QAction;
        handler->registerUnhandledAction(QStringLiteral("z"), transient);
        delete transient;
        QVERIFY(handler->getActions(QStringLiteral("z")).isEmpty());
        Action* z = handler->createAction(QStringLiteral("z"), name("Z"), widget.get(), keyBinding(Qt::Key_5));
        QCOMPARE(handler->getActions(QStringLiteral("z")), (QList<QAction*>{z}));
    }

    void removedNameKeepsItsKey()
    {
        {
            // The owner and its action are destroyed at the end of this block, before the checks.
            QWidget owner;
            handler->createAction(QStringLiteral("gone"), name("Gone"), &owner, keyBinding(Qt::Key_G));
        }
        // The name stays as a key with an empty list, so finding a name here does not mean that
        // there is an action to use.
        QVERIFY(handler->getActions().contains(QStringLiteral("gone")));
        QVERIFY(handler->getActions(QStringLiteral("gone")).isEmpty());
    }

    void groupConditionsAreConjoined()
    {
        ActionState& s = *handler->createActionState<ActionState>(QStringLiteral("s"), 1);
        ActionState& t = *handler->createActionState<ActionState>(QStringLiteral("t"), 1);
        Action* action = handler->createAction(QStringLiteral("g"), name("G"), widget.get(), keyBinding(Qt::Key_G));
        // The action joins first, so conditions added later have to reach the members a group
        // already has.
        handler->addActionToGroup(QStringLiteral("grp"), action);
        handler->addConditionToGroup(QStringLiteral("grp"), ActionCondition(&s, 1));
        handler->addConditionToGroup(QStringLiteral("grp"), ActionCondition(&t, 1));
        QVERIFY(action->isEnabled());
        // The state s still has its wanted 1, so joining the two conditions with an or would leave
        // the action enabled.
        t.setState(2);
        QVERIFY(!action->isEnabled());
        // Put back so that the checks below depend on s alone.
        t.setState(1);

        // This condition is kept apart from the ones above and is asked through the binding's
        // enabled().
        handler->addBindingConditionToGroup(QStringLiteral("grp"), ActionCondition(&s, 1));
        QVERIFY(action->getBinding(0).enabled(action));
        s.setState(2);
        QVERIFY(!action->getBinding(0).enabled(action));
    }

    void shortcutFilterOncePerOwner()
    {
        QObject owner;
        QWidget target;
        int calls = 0;
        ActionHandler::ShortcutFilter first;
        first.keyFilter = [&](Qt::KeyboardModifiers, Qt::Key) {
            ++calls;
            return ActionHandler::BlockInput;
        };
        ActionHandler::ShortcutFilter second;
        second.keyFilter = [](Qt::KeyboardModifiers, Qt::Key) { return ActionHandler::BlockActions; };

        handler->setShortcutFilter(&owner, &target, first);
        // The owner already has a filter, so this one is not taken: the evaluation below gives the
        // first filter's BlockInput, not BlockActions.
        handler->setShortcutFilter(&owner, &target, second);
        QCOMPARE(handler->evaluateShortcutFilters(&target, ActionHandler::EvaluateKeyFilter, {}, Qt::Key_A, {}, {},
                                                  false),
                 ActionHandler::BlockInput);
        // One evaluation calls the filter once, even though it was registered for twice.
        QCOMPARE(calls, 1);
        // No mouse callback: the mouse side is undecided.
        QCOMPARE(handler->evaluateShortcutFilters(&target, ActionHandler::EvaluateMouseFilter, {}, Qt::Key(0),
                                                  Qt::LeftButton, {}, true),
                 ActionHandler::Continue);

        // Only after removal can the same owner set another filter, which now decides.
        handler->removeShortcutFilter(&owner);
        handler->setShortcutFilter(&owner, &target, second);
        QCOMPARE(handler->evaluateShortcutFilters(&target, ActionHandler::EvaluateKeyFilter, {}, Qt::Key_A, {}, {},
                                                  false),
                 ActionHandler::BlockActions);
    }

    void destroyedFilterOwnersAndTargetsLeaveNothingBehind()
    {
        auto owner = std::make_unique<QObject>();
        auto target = std::make_unique<QWidget>();
        ActionHandler::ShortcutFilter filter;
        filter.keyFilter = [](Qt::KeyboardModifiers, Qt::Key) { return ActionHandler::BlockActions; };
        handler->setShortcutFilter(owner.get(), target.get(), filter);
        QWidget* rawTarget = target.get();
        // The target is still alive, so the owner's end alone has to take the filter away.
        owner.reset();
        QCOMPARE(handler->evaluateShortcutFilters(rawTarget, ActionHandler::EvaluateKeyFilter, {}, Qt::Key_A, {},
                                                  {}, false),
                 ActionHandler::Continue);

        QObject secondOwner;
        handler->setShortcutFilter(&secondOwner, target.get(), filter);
        // Now the other way round: the owner lives on and the target goes. Evaluating for another
        // widget must neither find the filter nor touch the dead target.
        target.reset();
        QWidget other;
        QCOMPARE(handler->evaluateShortcutFilters(&other, ActionHandler::EvaluateKeyFilter, {}, Qt::Key_A, {}, {},
                                                  false),
                 ActionHandler::Continue);
    }

    // Offscreen there is no X server to observe other applications with.
    void systemGlobalBindingsWithoutX11()
    {
        // With no system-wide binding registered there is nothing to set up, so reloading succeeds
        // even here.
        QCOMPARE(handler->reloadGlobalKeyHandler().type(), Error::NoError);
        QSignalSpy errors(handler, &ActionHandler::globalHandlerErrorEncountered);
        const ActionBinding global = keyBinding(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_G),
                                                ActionBinding::SystemGlobalShortcut);
        // The system-wide binding makes the handler try to set up key observation at once, which
        // fails and is reported by one signal.
        Action* action = handler->createAction(QStringLiteral("glob"), name("Glob"), widget.get(), global, {},
                                               Action::AllowSystemGlobal);
        QCOMPARE(errors.count(), 1);
        const Error error = errors.first().first().value<Error>();
        QCOMPARE(error.code().toString(), QStringLiteral("globalkeybinderr"));
        // The outer error says that binding the keys failed; its single sub-error gives the cause.
        QCOMPARE(error.subErrors().size(), 1);
        QCOMPARE(error.subErrors().first().code().toString(), QStringLiteral("globalkeyneedsacc"));
        // The binding is still there, so a reload fails again, but it returns the error and sends
        // no signal: the count is still 1 at the end.
        QCOMPARE(handler->reloadGlobalKeyHandler().code().toString(), QStringLiteral("globalkeybinderr"));

        // Removing the last system-wide binding deletes the handler.
        action->setBinding(keyBinding(Qt::Key_G), 0);
        QCOMPARE(handler->reloadGlobalKeyHandler().type(), Error::NoError);

        // Once system-wide actions are disallowed, the same binding is no longer tried, so setting
        // it gives neither a signal nor an error.
        handler->setSystemGlobalActionsAllowed(false);
        action->setBinding(global, 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(handler->reloadGlobalKeyHandler().type(), Error::NoError);
    }

    void globalPressesFireMatchingActions()
    {
        ActionState& state = *handler->createActionState<ActionState>(QStringLiteral("s"), 1);
        const ActionBinding global = keyBinding(QKeySequence(Qt::CTRL | Qt::Key_G),
                                                ActionBinding::SystemGlobalShortcut);
        Action* action = handler->createAction(QStringLiteral("glob"), name("Glob"), widget.get(), global,
                                               ActionCondition(&state, 1));
        QList<Action::TriggerSource> sources;
        connect(action, &QAction::triggered, this, [&] { sources << action->getTriggerSource(); });

        // Called directly with the key data, so the test needs no real key press and no X server.
        handler->handleGlobalKeys(42, Qt::Key_G, Qt::ControlModifier, {});
        // Listeners can tell a system-wide press from an ordinary shortcut by the source.
        QCOMPARE(sources, QList<Action::TriggerSource>{Action::SystemGlobal});
        // The press must not stay behind as a held key, so the input state is back to its empty
        // values afterwards.
        QCOMPARE(handler->getInputState().nativeKey, -1);
        QCOMPARE(handler->getInputState().key, 0);

        // Shift+G is not Ctrl+G, so the count stays at 1.
        handler->handleGlobalKeys(42, Qt::Key_G, Qt::ShiftModifier, {});
        QCOMPARE(sources.size(), 1);

        state.setState(2);
        QSignalSpy blocked(&state, &ActionState::blockedAction);
        // The keys match but the condition fails, 2 against the wanted 1: the action does not
        // fire, and the state that stopped it says so through blockedAction().
        handler->handleGlobalKeys(42, Qt::Key_G, Qt::ControlModifier, {});
        QCOMPARE(sources.size(), 1);
        QCOMPARE(blocked.count(), 1);
    }
};

QTEST_MAIN(TestActionHandler)
#include "tst_actionhandler.moc"
