#pragma once

#include "testutil_customize.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/customize/keybinder.h"

#include <QHash>
#include <QKeySequence>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class ActionHandler;
class ConfirmDialog;

// A settings file, an action registry and the actions' widget for one key
// binder test; the binder is made on request, so that actions can exist
// before it or come after it.
class BinderFixture
{
public:
    static constexpr Action::ActionFlags Everything = Action::UserAction | Action::AllowSystemGlobal;

    // stored: the "Key_Bindings" values in the file, by setting name.
    explicit BinderFixture(const QHash<QString, QVariant>& stored = {});
    ~BinderFixture();

    Action* add(const QString& name, const ActionBinding& binding, Action::ActionFlags flags = Everything,
                const QString& category = QStringLiteral("Tools"));
    Action* add(const QString& name, const QKeySequence& keys, Action::ActionFlags flags = Everything);
    KeyBinder* makeBinder();
    void destroyBinder() { binder.reset(); }

    // The stored "Key_Bindings" names, sorted, and one stored value.
    QStringList storedNames() const;
    QVariant stored(const QString& name) const;

    QList<KeyBinder::BindingData*> rows(const QString& name) const { return binder->rowsOf(name); }
    KeyBinder::BindingData* row(const QString& name, int index = 0) const { return rows(name).value(index); }

    SettingsFixture settings;
    ActionHandler* handler = nullptr;
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<KeyBinder> binder;
};

// Answers each question dialog that opens with the button of the given key
// and keeps what it asked.
class DialogAnswerer
{
public:
    explicit DialogAnswerer(const QString& button, std::function<void(ConfirmDialog*)> inspect = {});

    QStringList titles;
    QStringList texts;
    // The keys shown, per dialog, with ":primary" or ":dangerous" for their role.
    QList<QStringList> buttons;

private:
    QTimer timer;
};

ActionBinding keys(const QKeySequence& sequence, ActionBinding::ShortcutContext context = ActionBinding::WindowShortcut);
ActionBinding mouse(Qt::MouseButtons buttons, ActionBinding::Type type = ActionBinding::Trigger);
