// The registry of actions, their groups and shortcut filters, and the
// system-wide keys. The input dispatch is in actionhandlerinput.cpp.

#include "framework/actions/actionhandler.h"

#include "framework/actions/actiongroup.h"
#include "framework/actions/globalkeyeventhandler.h"
#include "framework/core/ovassert.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

// The constructor does not set this pointer, so whoever creates the handler has to. The destructor
// resets it if it still points at the handler being destroyed.
ActionHandler* ActionHandler::instance = nullptr;

// ---------------------------------------------------------------- InputState

void ActionHandler::InputState::setKeys(int newNativeKey, int newKey, Qt::KeyboardModifiers newModifiers)
{
    nativeKey = newNativeKey;
    key = newKey;
    modifiers = newModifiers;
}

// Dropping the connections matters as much as emptying the list. A leftover one would still act
// when its old object dies, and could take out an entry that a later append made for the same
// object.
void ActionHandler::InputState::clearContexts()
{
    contexts.clear();
    for (const QMetaObject::Connection& connection : std::as_const(contextConnections))
        QObject::disconnect(connection);
    contextConnections.clear();
}

// Watching is for a list that outlives the current event, as the deferred state's does: a
// destroyed object then leaves the list by itself. An object appended twice has two entries and
// two connections, so its destruction removes both.
void ActionHandler::InputState::appendContext(QObject* object, bool watch)
{
    contexts.append(object);
    if (watch) {
        contextConnections.append(QObject::connect(
            object, &QObject::destroyed, object, [this, object] { contexts.removeOne(object); },
            Qt::DirectConnection));
    }
}

// ------------------------------------------------------------------ registry

ActionHandler::ActionHandler(QObject* parent)
    : QObject(parent)
{
    // Installed on the application object, the filter sees events before the objects they are sent
    // to, which is what lets eventFilter() withhold them from a widget.
    QCoreApplication::instance()->installEventFilter(this);
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &ActionHandler::applicationStateChange);
    }
    qRegisterMetaType<Qt::Key>("Qt::Key");
    qRegisterMetaType<Qt::KeyboardModifiers>("Qt::KeyboardModifiers");
    qRegisterMetaType<Qt::MouseButtons>("Qt::MouseButtons");
}

ActionHandler::~ActionHandler()
{
    // The watch connections capture a pointer to their InputState, so they must be cut before
    // these members go away; the watched widgets may live longer than the handler.
    inputState.clearContexts();
    deferredInputState.clearContexts();
    if (instance == this)
        instance = nullptr;
}

Action* ActionHandler::createAction(const QString& name, const TrString& displayName,
                                    const TrString& longDisplayName, QWidget* parent, ActionBinding binding,
                                    ActionCondition condition, Action::ActionFlags flags,
                                    const TrString& category)
{
    // The type of the default binding decides below which set the action is filed in. The blocking
    // flag is copied into the binding before the action takes it over.
    OV_ASSERT(binding.isValid(), "The default binding of an action must at least specify the action type.");
    if (flags & Action::Blocking)
        binding.blocking = true;

    auto* action = new Action(name, binding, category, parent);
    action->setDisplayName(displayName);
    action->setLongDisplayName(longDisplayName);
    action->setActionFlags(flags);
    // An action without a type gets no filing below either, so the input dispatch does not find
    // it.
    if (binding.type == ActionBinding::NoType)
        action->setForceDisabled(true);

    QList<QAction*>& list = actionsByName[name];
    list.append(action);
    // Actions sharing a name are ordered by the source text of their category, and a plain QAction
    // counts as "Actions". With categories "Layers" and "Actions" the latter comes first,
    // whichever was registered first; equal categories keep their order of registration.
    std::stable_sort(list.begin(), list.end(), [](QAction* a, QAction* b) {
        auto categoryText = [](QAction* entry) {
            if (auto* named = qobject_cast<Action*>(entry))
                return named->getCategory().sourceText();
            return QStringLiteral("Actions");
        };
        return QString::compare(categoryText(a), categoryText(b), Qt::CaseSensitive) < 0;
    });

    // The user may rebind a blocking action; it stays blocking. Connected
    // first, so that the system-wide bindings are taken from the list as it
    // ends up.
    connect(action, &Action::bindingsChanged, this, [action, flags] {
        if (!(flags & Action::Blocking))
            return;
        for (ActionBinding& b : action->bindings)
            b.blocking = true;
    });

    // Chosen once, from the default binding and the flags: later binding changes do not move the
    // action to another pair of sets. AllowEmptyBinding is tested before Blocking, so an action
    // with both flags is filed with the empty-binding ones.
    ActionsEnabledState* filing = nullptr;
    if (binding.type == ActionBinding::Trigger) {
        filing = &triggerActions;
        connect(action, &Action::bindingsChanged, this, &ActionHandler::handleGlobalBindingsChange);
    } else if (binding.type == ActionBinding::Continuous) {
        if (flags & Action::AllowEmptyBinding)
            filing = &emptyBindingContinuousActions;
        else if (flags & Action::Blocking)
            filing = &blockingContinuousActions;
        else
            filing = &continuousActions;
    }
    if (filing) {
        // Connected before the condition and the groups are set, because each of those can switch
        // the action on or off and must refile it. The direct call after it covers an action that
        // sees no change at all.
        connect(action, &QAction::changed, this, [this, action, filing] { fileByEnabledState(action, *filing); });
        fileByEnabledState(action, *filing);
    }

    action->setCondition(condition);
    addActionToGroup(QStringLiteral("All"), action);
    addActionToGroup(action->getCategory().sourceText(), action);
    categoriesBySource.insert(action->getCategory().sourceText(), action->getCategory());

    // By now the action is filed and in its groups, so a slot can look it up and rebind it.
    emit actionCreated(action);

    // A slot of actionCreated may have replaced the bindings, so the current first binding is
    // checked as well as the default. Later changes to a trigger action arrive through
    // bindingsChanged.
    if (binding.context == ActionBinding::SystemGlobalShortcut
        && action->getBinding(0).context == ActionBinding::SystemGlobalShortcut)
        handleGlobalBindingsChange(action, {});
    return action;
}

Action* ActionHandler::createAction(const QString& name, const TrString& displayName, QWidget* parent,
                                    ActionBinding binding, ActionCondition condition,
                                    Action::ActionFlags flags, const TrString& category)
{
    return createAction(name, displayName, TrString(), parent, std::move(binding), std::move(condition), flags,
                        category);
}

// Keeps the action in exactly one of the two sets. Calling it again without a change does no harm,
// which matters as QAction::changed also reports changes of text or icon.
void ActionHandler::fileByEnabledState(Action* action, ActionsEnabledState& state)
{
    if (action->isEnabled()) {
        state.disabledActions.remove(action);
        state.enabledActions.insert(action);
    } else {
        state.enabledActions.remove(action);
        state.disabledActions.insert(action);
    }
}

void ActionHandler::removeAction(Action* action)
{
    // Checked before the subscript below, which would otherwise create an empty list for an
    // unknown name.
    if (!actionsByName.contains(action->getName())) {
        ovassert::fail(__func__, "actions.contains(actionToRemove->name)",
                       QStringLiteral("Trying to remove unregistered action '%0'").arg(action->getName()));
        return;
    }
    QList<QAction*>& list = actionsByName[action->getName()];
    if (!list.removeOne(action))
        return;

    // The order counts. Leaving a group evaluates the action's conditions again, and a resulting
    // changed signal would file it back into the sets. So the connections go first, then the
    // groups, then the sets.
    QObject::disconnect(action, nullptr, this, nullptr);
    for (ActionGroup* actionGroup : action->getGroups())
        actionGroup->removeAction(action);

    for (ActionsEnabledState* state :
         {&triggerActions, &continuousActions, &blockingContinuousActions, &emptyBindingContinuousActions}) {
        state->enabledActions.remove(action);
        state->disabledActions.remove(action);
    }
    globalBindings.remove(action);
    runningEmptyBindingActions.remove(action);
    // The pointer is dropped without a continuousEnd, so that no later move is sent to the removed
    // action.
    if (activeContinuousAction == action)
        activeContinuousAction = nullptr;

    emit actionRemoved(action);
}

// A plain QAction is listed by name and nothing more: it joins no group and no enabled set, so
// input is not matched against it. A name already in use is logged, but the action is still added.
void ActionHandler::registerUnhandledAction(const QString& name, QAction* action)
{
    if (actionsByName.contains(name))
        qCritical() << "Registering an Action that already exists:" << name;
    actionsByName[name].append(action);
    // A plain action has no owner that unregisters it; a destroyed one must
    // not stay listed, or later lookups hand out a dangling pointer.
    QObject::connect(action, &QObject::destroyed, this, [this, name, action] {
        auto it = actionsByName.find(name);
        if (it == actionsByName.end())
            return;
        it->removeOne(action);
        if (it->isEmpty())
            actionsByName.erase(it);
    });
}

// Creates the group on first request, with the handler as its parent. A condition can therefore be
// added to a group before it has any action.
ActionGroup* ActionHandler::group(const QString& groupName)
{
    ActionGroup*& entry = groupsByName[groupName];
    if (!entry)
        entry = new ActionGroup(this, groupName);
    return entry;
}

void ActionHandler::addActionToGroup(const QString& groupName, Action* action)
{
    group(groupName)->addAction(action);
}

// Conditions add up: the new one is joined to those already there by "and", and setCondition()
// evaluates the members again.
void ActionHandler::addConditionToGroup(const QString& groupName, const ActionCondition& condition)
{
    ActionGroup* target = group(groupName);
    target->setCondition(target->getCondition() && condition);
}

void ActionHandler::addBindingConditionToGroup(const QString& groupName, const ActionCondition& condition)
{
    // The bindings condition is just stored; no member is evaluated here.
    ActionGroup* target = group(groupName);
    target->setBindingsCondition(target->getBindingsCondition() && condition);
}

QList<Action*> ActionHandler::getActionsByGroup(const QString& groupName) const
{
    // Looked up with value(), so asking for an unknown group gives an empty list and does not
    // create the group.
    const ActionGroup* found = groupsByName.value(groupName);
    return found ? found->getActions() : QList<Action*>();
}

QList<QAction*> ActionHandler::getActionsForParent(const QString& name, QObject* parent) const
{
    // Pairs each action with its distance below the given parent. An action owned directly by it
    // has 0 steps, one owned by a child widget 1, and the nearest come first. Actions outside that
    // subtree are left out, and a null parent finds nothing.
    QList<QPair<int, QAction*>> found;
    for (QAction* action : actionsByName.value(name)) {
        int steps = 0;
        QObject* current = action->parent();
        while (current && current != parent) {
            current = current->parent();
            ++steps;
        }
        if (current)
            found.append({steps, action});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QAction*> result;
    for (const auto& entry : std::as_const(found))
        result.append(entry.second);
    return result;
}

QList<Action*> ActionHandler::getEnabledTriggerActions() const
{
    return triggerActions.enabledActions.values();
}

void ActionHandler::setShortcutFilter(QObject* owner, QObject* target, ShortcutFilter filter)
{
    // One filter per owner: a second call for the same owner changes nothing until
    // removeShortcutFilter() has run. New filters go to the end, where evaluateShortcutFilters()
    // starts looking.
    for (const ShortcutFilterData& data : std::as_const(shortcutFilters)) {
        if (data.filterOwner == owner)
            return;
    }
    shortcutFilters.append({std::move(filter), owner, target, QPointF()});
}

void ActionHandler::removeShortcutFilter(QObject* owner)
{
    shortcutFilters.removeIf([owner](const ShortcutFilterData& data) { return data.filterOwner == owner; });
}

// --------------------------------------------------------- system-wide keys

void ActionHandler::handleGlobalBindingsChange(Action* action, const QList<ActionBinding>& oldBindings)
{
    Q_UNUSED(oldBindings);
    QList<ActionBinding> global;
    for (const ActionBinding& binding : action->getBindings()) {
        if (binding.context == ActionBinding::SystemGlobalShortcut)
            global.append(binding);
    }
    // Without permission neither the table nor the key handler is touched.
    if (!systemGlobalActionsAllowed)
        return;

    if (!global.isEmpty()) {
        globalBindings.insert(action, global);
        // One key handler serves all system-wide bindings. It is created with the first of them
        // and kept even if it reports an error, so that reloadGlobalKeyHandler() has something to
        // reload.
        if (!globalKeyEventHandler) {
            globalKeyEventHandler = new GlobalKeyEventHandler(this);
            if (globalKeyEventHandler->getError().isError())
                emit globalHandlerErrorEncountered(globalKeyEventHandler->getError());
            connect(globalKeyEventHandler, &GlobalKeyEventHandler::keysPressed, this,
                    &ActionHandler::handleGlobalKeys);
        }
    } else {
        // The action has no system-wide binding left. When it was the last entry in the table, the
        // key handler goes too.
        globalBindings.remove(action);
        if (globalKeyEventHandler && globalBindings.isEmpty()) {
            delete globalKeyEventHandler;
            globalKeyEventHandler = nullptr;
        }
    }
}

// Without a key handler there is nothing to reload, and a default Error is returned.
Error ActionHandler::reloadGlobalKeyHandler()
{
    if (!globalKeyEventHandler)
        return Error();
    globalKeyEventHandler->reload();
    return globalKeyEventHandler->getError();
}
