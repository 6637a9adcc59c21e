#pragma once

#include "framework/actions/actionbinding.h"

#include <QAction>
#include <QList>

// A menu entry for a name that several owners registered: it stands for the
// first of its targets that is enabled, and is enabled only when one is.
class ProxyAction : public QAction
{
    Q_OBJECT

public:
    ProxyAction(QObject* parent, const QList<QAction*>& actions);

    QString getDisplayName() const;
    ActionBinding getBinding() const;
    QAction* getCurrentAction() const { return currentAction; }
    QList<QAction*> getActions() const { return actions; }

private:
    void updateFromTargets();

    QAction* currentAction = nullptr;
    QList<QAction*> actions;
};
