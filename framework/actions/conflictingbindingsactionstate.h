#pragma once

#include "framework/actions/actionstate.h"

// A state that only counts for actions whose bindings may collide with those
// of its conflict actions (the actions active while text is edited or a
// drawing tool runs). For every other action, conditions on it hold.
class ConflictingBindingsActionState : public ActionState
{
public:
    ConflictingBindingsActionState(QObject* parent, const QString& name, const QVariant& state);
    ~ConflictingBindingsActionState() override;

    bool enabled(Action* action, const ActionBinding* binding) const override;

    // Every later change of the action's bindings counts as a state change.
    void addPossibleConflictAction(Action* action);

private:
    QSet<Action*> possibleConflictActions;
};
