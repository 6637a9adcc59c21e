#pragma once

#include <QString>
#include <QWidget>

class Action;
class ActionBinding;

// Will be the settings page that lists every action with its key and mouse
// bindings, lets the user change them and stores them.
//
// For now it is an empty page: aliases are ignored and the binding list is
// not available.
class KeyBinder : public QWidget
{
    Q_OBJECT

public:
    explicit KeyBinder(QWidget* parent = nullptr);

    QString keybindingsToJson() const;
    void addDefaultAlias(Action* action, const ActionBinding& binding);
    void addAlias(Action* action, const ActionBinding& binding);
    void unbind(Action* action, const ActionBinding& binding);
};
