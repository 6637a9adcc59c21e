#pragma once

#include "framework/actions/actioncondition.h"

#include <QKeySequence>
#include <QList>
#include <QMetaType>
#include <QString>

class Action;

// One way of firing an action: a key chord, mouse buttons or both, the scope
// in which that input counts, the kind of action it fires and a condition of
// its own. A plain value; an action keeps a list of them, the first being its
// main binding.
class ActionBinding
{
public:
    enum Type : int {
        NoType = 0,     // fires nothing
        Trigger = 1,    // fires the action once
        Continuous = 2, // runs the action while the input is held
    };

    // 0 to 3 are those of Qt::ShortcutContext.
    enum ShortcutContext : int {
        WidgetShortcut = 0,
        WindowShortcut = 1,
        ApplicationShortcut = 2,
        WidgetWithChildrenShortcut = 3,
        SystemGlobalShortcut = 4, // whichever application has the focus
    };

    // The binding that stands for no binding at all: invalid and empty.
    ActionBinding();
    explicit ActionBinding(Type type);
    ActionBinding(QKeySequence sequence, Type type);
    ActionBinding(QKeySequence sequence, ShortcutContext context, Type type);
    ActionBinding(QKeySequence sequence, Qt::MouseButtons buttons, ShortcutContext context, Type type);
    ActionBinding(QKeySequence sequence, Qt::MouseButtons buttons, ShortcutContext context, Type type,
                  ActionCondition condition);

    // Copies are deep (the condition tree is copied); a move copies as well,
    // so a moved-from binding is still whole.
    ActionBinding(const ActionBinding& other) = default;
    ActionBinding& operator=(const ActionBinding& other) = default;

    // Same keys, buttons and blocking flag; type, context, validity and
    // condition are not compared.
    bool operator==(const ActionBinding& other) const;
    bool operator!=(const ActionBinding& other) const { return !(*this == other); }
    // Equal, and also the same context and condition.
    bool exactMatch(const ActionBinding& other) const;

    bool isEmpty() const;
    bool isBlocking() const { return blocking; }
    bool isValid() const { return valid; }

    QString toString() const;
    QString buttonsToString() const;
    static QString buttonsToString(Qt::MouseButtons buttons);
    QString sequenceToString() const;
    static QString sequenceToString(const QKeySequence& sequence);

    // Whether this binding may act for the action now: every group's bindings
    // condition and the binding's own condition must hold.
    bool enabled(Action* action) const;

    void setCondition(const ActionCondition& newCondition) { condition = newCondition; }
    ActionCondition getCondition() const { return condition; }

    // Takes the triggers (buttons, keys, context, validity) of another
    // binding; type, blocking flag and condition stay.
    void setTriggersFromOther(const ActionBinding& other);

    // Open to the action framework: the registry, the input dispatch and the
    // key-binding editor read and set these directly.
    Type type = Trigger;
    QKeySequence sequence;
    Qt::MouseButtons buttons;
    ShortcutContext context = WindowShortcut;
    bool blocking = false;
    bool valid = false;
    ActionCondition condition;
};

Q_DECLARE_METATYPE(ActionBinding)
