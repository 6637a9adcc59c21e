#pragma once

#include "framework/actions/actioncondition.h"

#include <QList>
#include <QObject>
#include <QString>

class Action;

// A named set of actions sharing a group condition (part of enabling each
// member) and a bindings condition (every binding of every member must
// satisfy it before it may act). Must be empty when destroyed.
class ActionGroup : public QObject
{
public:
    ActionGroup(QObject* parent, const QString& name);

    QString getName() const { return name; }

    void setCondition(const ActionCondition& newCondition);
    void setBindingsCondition(const ActionCondition& newCondition) { bindingsCondition = newCondition; }
    const ActionCondition& getCondition() const { return condition; }
    const ActionCondition& getBindingsCondition() const { return bindingsCondition; }

    void addAction(Action* action);
    void removeAction(Action* action);
    QList<Action*> getActions() const { return actions; }

private:
    void evaluateMembers();

    const QString name;
    ActionCondition condition;
    ActionCondition bindingsCondition;
    QList<Action*> actions;
};
