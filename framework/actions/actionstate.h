#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

class Action;
class ActionBinding;

// One named fact about the application (text is being edited, something is
// selected, …) that conditions of actions read. Its owner sets the value.
class ActionState : public QObject
{
    Q_OBJECT

public:
    ActionState(QObject* parent, const QString& name, const QVariant& state);

    // Whether this state takes part in evaluating conditions for the action
    // (and binding, which may be null).
    virtual bool enabled(Action* action, const ActionBinding* binding) const;

    void setState(const QVariant& newState);
    QVariant getState() const { return state; }
    QString getName() const { return name; }
    bool compare(const QVariant& value) const { return state == value; }

    // The state no longer counts for this action.
    void addAllowedAction(Action* action) { allowedActions.insert(action); }

signals:
    void stateChanged();
    // Input bound to a disabled action matched; this state is one of the
    // action's disabled reasons, which the argument lists in full.
    void blockedAction(const QList<ActionState*>& disabledReasons);

private:
    const QString name;
    QVariant state;
    QSet<Action*> allowedActions;
};
