/*
 * Holds a value and signals when it changes; an action in the allowed set gets false from
 * enabled().
 */
#include "framework/actions/actionstate.h"

ActionState::ActionState(QObject* parent, const QString& name, const QVariant& state)
    : QObject(parent), name(name), state(state)
{
}

bool ActionState::enabled(Action* action, const ActionBinding* binding) const
{
    Q_UNUSED(binding);
    return !allowedActions.contains(action);
}

void ActionState::setState(const QVariant& newState)
{
    if (state == newState)
        return;
    state = newState;
    // Emitted after the assignment, so directly connected slots read the new value.
    emit stateChanged();
}
