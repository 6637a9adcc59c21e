/*
 * Presents a group of actions as one, mirroring the state of the first enabled target and passing
 * its own trigger on to it. A target's change or destruction leads back to updateFromTargets,
 * which picks the current target again.
 */
#include "framework/actions/proxyaction.h"

#include "framework/actions/action.h"
#include "framework/core/trstring.h"

ProxyAction::ProxyAction(QObject* parent, const QList<QAction*>& targets)
    : QAction(parent)
    , actions(targets)
{
    for (QAction* target : targets) {
        connect(target, &QAction::changed, this, &ProxyAction::updateFromTargets);
        connect(target, &QObject::destroyed, this, [this, target] {
            // The destroyed signal comes from the QObject destructor, when the QAction part is
            // already gone, so the target must leave the list before updateFromTargets calls
            // isEnabled on what remains.
            actions.removeOne(target);
            if (currentAction == target)
                currentAction = nullptr;
            updateFromTargets();
        });
    }
    connect(this, &QAction::triggered, this, [this] {
        if (currentAction)
            currentAction->activate(QAction::Trigger);
    });
    updateFromTargets();
}

QString ProxyAction::getDisplayName() const
{
    if (auto* action = qobject_cast<Action*>(currentAction))
        return action->getDisplayName().tr();
    return currentAction ? currentAction->text() : QString();
}

ActionBinding ProxyAction::getBinding() const
{
    if (auto* action = qobject_cast<Action*>(currentAction))
        return action->getBinding(0);
    return ActionBinding();
}

void ProxyAction::updateFromTargets()
{
    QAction* enabledTarget = nullptr;
    bool anyVisible = false;
    for (QAction* target : std::as_const(actions)) {
        if (!enabledTarget && target->isEnabled())
            enabledTarget = target;
        anyVisible = anyVisible || target->isVisible();
    }
    if (enabledTarget) {
        currentAction = enabledTarget;
        setEnabled(true);
        setVisible(true);
    } else {
        // With no targets left, value(0) gives null, and the text set below is then empty too.
        currentAction = actions.value(0);
        setEnabled(false);
        setVisible(anyVisible);
    }
    setText(getDisplayName());
}
