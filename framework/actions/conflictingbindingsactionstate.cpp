/*
 * Limits a state to actions whose bindings overlap those of a registered set. enabled() defers to
 * ActionState for the registered actions and for an action that shares a non-empty binding with
 * one of them; otherwise it returns false. Registering an action, or a later change of its
 * bindings, emits stateChanged.
 */
#include "framework/actions/conflictingbindingsactionstate.h"

#include "framework/actions/action.h"

ConflictingBindingsActionState::ConflictingBindingsActionState(QObject* parent, const QString& name,
                                                               const QVariant& state)
    : ActionState(parent, name, state)
{
}

// The connections made in addPossibleConflictAction have this object as
// receiver and end with it.
ConflictingBindingsActionState::~ConflictingBindingsActionState() = default;

bool ConflictingBindingsActionState::enabled(Action* action, const ActionBinding* binding) const
{
    if (possibleConflictActions.contains(action))
        return ActionState::enabled(action, binding);

    // A given binding is tested alone; without one, the action's own bindings are. With neither,
    // the list stays empty and the result is false.
    QList<ActionBinding> candidates;
    if (binding)
        candidates.append(*binding);
    else if (action)
        candidates = action->getBindings();
    // Two actions without a shortcut could otherwise collide on their empty bindings.
    candidates.removeIf([](const ActionBinding& b) { return b.isEmpty(); });

    for (Action* conflictAction : possibleConflictActions) {
        const QList<ActionBinding> conflictBindings = conflictAction->getBindings();
        for (const ActionBinding& candidate : std::as_const(candidates)) {
            if (conflictBindings.contains(candidate))
                return ActionState::enabled(action, binding);
        }
    }
    return false;
}

void ConflictingBindingsActionState::addPossibleConflictAction(Action* action)
{
    possibleConflictActions.insert(action);
    connect(action, &Action::bindingsChanged, this, &ActionState::stateChanged);
    // Once gone, the action can collide with nothing; nobody needs telling.
    connect(action, &QObject::destroyed, this,
            [this, action] { possibleConflictActions.remove(action); });
    emit stateChanged();
}
