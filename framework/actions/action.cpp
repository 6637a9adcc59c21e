/*
 * Extends QAction with a list of bindings, translatable texts and a condition that decides whether
 * the action is enabled and visible. Changes that QAction doesn't know about are announced through
 * one shared change event, and binding edits also emit a signal carrying the previous list. The
 * enabled and visible state is worked out from the conditions of the action's groups plus its own,
 * again each time a state in its own condition changes, unless the action is forced off.
 */
#include "framework/actions/action.h"

#include "framework/actions/actiongroup.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/core/ovassert.h"
#include "framework/core/translator.h"

#include <QActionEvent>
#include <QCoreApplication>
#include <QWidget>

namespace {

// The variable exists only so that its initializer runs during static initialization, which
// registers the type by name before queued connections need it.
const bool metaTypesRegistered = [] {
    qRegisterMetaType<Action::ContinuousUpdateData>("Action::ContinuousUpdateData");
    return true;
}();

} // namespace

// The list starts with one entry even when the binding is empty, so index 0 is valid from the
// start and a non-empty list doesn't mean there is a shortcut.
Action::Action(const QString& name, const ActionBinding& binding, const TrString& category, QObject* parent)
    : QAction(parent),
      bindings({binding}),
      category(category.isEmpty() ? TrString(QStringLiteral("Action"), QStringLiteral("Actions")) : category),
      name(name)
{
    // Re-applies the text when the language changes.
    new Translator(this, [this] { setDisplayName(displayName); });
}

Action::~Action()
{
    if (ActionHandler::instance)
        ActionHandler::instance->removeAction(this);
}

// The source is set only around activate(), so directly connected slots can read it while they
// run; a queued slot would already see Other.
void Action::trigger(TriggerSource source)
{
    triggerSource = source;
    activate(QAction::Trigger);
    triggerSource = Other;
}

// Needs no sendChangeEvent(), because setText() notifies the widgets itself when the text differs.
void Action::setDisplayName(const TrString& text)
{
    displayName = text;
    setText(text.tr());
    emit metadataChanged();
}

void Action::setLongDisplayName(const TrString& text)
{
    longDisplayName = text;
    sendChangeEvent();
    emit metadataChanged();
}

TrString Action::getLongDisplayName() const
{
    return longDisplayName.isEmpty() ? displayName : longDisplayName;
}

void Action::setDescription(const TrString& text)
{
    description = text;
    sendChangeEvent();
    emit metadataChanged();
}

void Action::setIconPath(const QString& path)
{
    iconPath = path;
    sendChangeEvent();
}

// Does by hand what QAction does for its own properties: the widgets showing the action hear
// first, then the action itself, then listeners of changed().
void Action::sendChangeEvent()
{
    QActionEvent event(QEvent::ActionChanged, this);
    for (QObject* object : associatedObjects()) {
        if (object->isWidgetType())
            QCoreApplication::sendEvent(object, &event);
    }
    QCoreApplication::sendEvent(this, &event);
    emit changed();
}

bool Action::checkIndex(int index) const
{
    const bool inRange = index >= 0 && index < bindings.size();
    OV_ASSERT(inRange, QStringLiteral("Binding index %0 out of range for action '%1'").arg(index).arg(name));
    return inRange;
}

ActionBinding Action::getBinding(int index) const
{
    if (!checkIndex(index))
        return ActionBinding();
    return bindings.at(index);
}

// Returns -1 when no entry compares equal.
int Action::getBindingIndex(const ActionBinding& binding) const
{
    return int(bindings.indexOf(binding));
}

bool Action::emptyBindings() const
{
    return !hasShortcut();
}

bool Action::hasShortcut() const
{
    return std::any_of(bindings.cbegin(), bindings.cend(),
                       [](const ActionBinding& binding) { return !binding.isEmpty(); });
}

QString Action::getShortcutString() const
{
    for (const ActionBinding& binding : bindings) {
        if (!binding.isEmpty())
            return binding.toString();
    }
    return {};
}

void Action::setBinding(const ActionBinding& binding, int index)
{
    if (!checkIndex(index))
        return;
    if (bindings.at(index).exactMatch(binding))
        return;
    // Copied before the write, since listeners get the list as it was.
    const QList<ActionBinding> oldBindings = bindings;
    bindings[index] = binding;
    sendChangeEvent();
    emit bindingsChanged(this, oldBindings);
}

void Action::setBindings(const QList<ActionBinding>& newBindings)
{
    const QList<ActionBinding> oldBindings = bindings;
    bindings = newBindings;
    sendChangeEvent();
    emit bindingsChanged(this, oldBindings);
}

void Action::addBinding(const ActionBinding& binding)
{
    const QList<ActionBinding> oldBindings = bindings;
    bindings.append(binding);
    sendChangeEvent();
    emit bindingsChanged(this, oldBindings);
}

// Later bindings move down by one: after removing index 0 of two, the former index 1 is found at
// 0.
void Action::removeBinding(int index)
{
    if (!checkIndex(index))
        return;
    const QList<ActionBinding> oldBindings = bindings;
    bindings.removeAt(index);
    sendChangeEvent();
    emit bindingsChanged(this, oldBindings);
}

void Action::setCondition(const ActionCondition& newCondition)
{
    // Without this, states of the old condition would go on triggering evaluations. It drops all
    // connections from their stateChanged to this action.
    for (ActionState* state : condition.getStates())
        disconnect(state, &ActionState::stateChanged, this, nullptr);
    condition = newCondition;
    // A state that occurs twice in the condition is connected once.
    for (ActionState* state : condition.getStates())
        connect(state, &ActionState::stateChanged, this, &Action::evaluateConditions, Qt::UniqueConnection);
    evaluateConditions();
}

// Lifting the force evaluates again instead of enabling outright, so an unmet condition keeps the
// action disabled.
void Action::setForceDisabled(bool disabled)
{
    forceDisabled = disabled;
    if (disabled)
        setEnabled(false);
    else
        evaluateConditions();
}

// A result of 0 means enabled, 1 disabled but still shown, 2 hidden. The highest result wins: a
// group giving 1 and an own condition giving 0 leave the action visible and disabled, with the
// group's failing states as reasons.
void Action::evaluateConditions()
{
    if (forceDisabled)
        return;
    disabledReasons.clear();

    int worst = 0;
    for (ActionGroup* group : std::as_const(groups)) {
        QList<ActionState*> failing;
        const int result = group->getCondition().eval(this, nullptr, &failing);
        if (result != 0) {
            disabledReasons += failing;
            worst = std::max(worst, result);
        }
        // Nothing can outrank 2, so the remaining groups and the own condition are skipped and add
        // no reasons.
        if (result == 2)
            break;
    }
    if (worst != 2) {
        QList<ActionState*> failing;
        const int result = condition.eval(this, nullptr, &failing);
        if (result != 0)
            disabledReasons += failing;
        worst = std::max(worst, result);
    }

    setEnabled(worst == 0);
    const bool visible = worst != 2;
    if (isVisible() != visible)
        setVisible(visible);
}

ActionTypes Action::bindingTypeToActionType(ActionBinding::Type type)
{
    switch (type) {
    case ActionBinding::Trigger:
        return ActionType::Trigger;
    case ActionBinding::Continuous:
        return ActionType::Continuous;
    default:
        return {};
    }
}
