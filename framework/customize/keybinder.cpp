#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"

#include <QDebug>

KeyBinder::KeyBinder(QWidget* parent)
    : QWidget(parent)
{
}

QString KeyBinder::keybindingsToJson() const
{
    qInfo().noquote() << "The key binding list is not available in this version.";
    return QStringLiteral("{}");
}

void KeyBinder::addDefaultAlias(Action* action, const ActionBinding& binding)
{
    if (!action || !binding.isValid() || (binding.sequence.isEmpty() && binding.buttons == Qt::NoButton))
        return;
    // The alias acts as the action's main binding does (type, condition,
    // blocking); only what fires it differs.
    ActionBinding alias = action->getBinding(0);
    alias.setTriggersFromOther(binding);

    // Default aliases take the first alias numbers of their action; the
    // main binding is number 0.
    int number = 1;
    for (const DefaultAlias& known : std::as_const(defaultAliases))
        if (known.action == action)
            ++number;
    defaultAliases.append({action, QStringLiteral("_Default%0").arg(number), alias});
    action->addBinding(alias);
}

void KeyBinder::addAlias(Action*, const ActionBinding&)
{
    // User aliases come with the binding list.
}

void KeyBinder::unbind(Action*, const ActionBinding&)
{
    // Unbinding comes with the binding list.
}
