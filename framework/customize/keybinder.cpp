#include "framework/customize/keybinder.h"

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
    // Bindings are not stored yet; the actions keep their own defaults.
}

void KeyBinder::addAlias(Action* action, const ActionBinding& binding)
{
}

void KeyBinder::unbind(Action* action, const ActionBinding& binding)
{
}
