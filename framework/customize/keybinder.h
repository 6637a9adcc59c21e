#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "framework/actions/actionbinding.h"

class Action;

// Will be the settings page that lists every action with its key and mouse
// bindings, lets the user change them and stores them.
//
// For now it lists nothing and stores nothing. It keeps the further default
// bindings the application gives some actions (default aliases) and puts
// them on the actions, so that they work from the start.
class KeyBinder : public QWidget
{
    Q_OBJECT

public:
    // A further default binding of an action, under its alias name
    // ("_Default1", "_Default2", … per action, in the order added).
    struct DefaultAlias
    {
        QPointer<Action> action;
        QString name;
        ActionBinding binding;
    };

    explicit KeyBinder(QWidget* parent = nullptr);

    QString keybindingsToJson() const;
    // Adds a valid binding with keys or mouse buttons to the action, as a
    // copy of its first binding with the alias's triggers; anything else is
    // ignored.
    void addDefaultAlias(Action* action, const ActionBinding& binding);
    void addAlias(Action* action, const ActionBinding& binding);
    void unbind(Action* action, const ActionBinding& binding);

    QList<DefaultAlias> getDefaultAliases() const { return defaultAliases; }

private:
    QList<DefaultAlias> defaultAliases;
};
