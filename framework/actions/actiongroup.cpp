#include "framework/actions/actiongroup.h"

#include "framework/actions/action.h"
#include "framework/actions/actionstate.h"

ActionGroup::ActionGroup(QObject* parent, const QString& name)
    : QObject(parent), name(name)
{
}

void ActionGroup::setCondition(const ActionCondition& newCondition)
{
    for (ActionState* state : condition.getStates())
        disconnect(state, &ActionState::stateChanged, this, nullptr);
    condition = newCondition;
    for (ActionState* state : condition.getStates())
        connect(state, &ActionState::stateChanged, this, &ActionGroup::evaluateMembers, Qt::UniqueConnection);
    evaluateMembers();
}

void ActionGroup::addAction(Action* action)
{
    if (!action || actions.contains(action))
        return;
    actions.append(action);
    action->groups.append(this);
    action->evaluateConditions();
}

void ActionGroup::removeAction(Action* action)
{
    if (!actions.removeOne(action))
        return;
    action->groups.removeOne(this);
    action->evaluateConditions();
}

void ActionGroup::evaluateMembers()
{
    // A member's evaluation may not change the list, but work on a copy so
    // that a slot reacting to a change cannot pull the list from under us.
    const QList<Action*> members = actions;
    for (Action* action : members)
        action->evaluateConditions();
}
