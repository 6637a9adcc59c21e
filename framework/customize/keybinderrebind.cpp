// Every change of a key binder row: rebinding, unbinding, aliases, default
// aliases and restoring the defaults. A row given to rebind or unbind may be
// deleted by the call (a user alias), so loops walk copies and check that a
// row still belongs to its group before touching it.

#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"
#include "framework/core/setting.h"
#include "framework/customize/keybinderfiltermodel.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"

#include <QDebug>
#include <QStandardItem>

namespace {

// Wraps dialog titles and button labels as TrString; the message bodies go through tr() and reach
// confirm already translated.
TrString text(const char* source)
{
    return TrString(QStringLiteral("KeyBinder"), QString::fromUtf8(source));
}

} // namespace

// True only if the user accepts. In silent mode no dialog opens: the question is logged and
// answered with no, so a rebind that needs consent leaves its row as it was.
bool KeyBinder::confirm(const TrString& title, const QString& message, const QList<ConfirmButton>& buttons)
{
    if (silent) {
        qWarning().noquote() << title.tr() + ": " + message;
        return false;
    }
    ConfirmDialog dialog(this, title, buttons);
    return dialog.exec(message, nullptr, QDialog::Accepted) == QDialog::Accepted;
}

// Runs in two halves: first the checks, which may ask and return false with the row unchanged,
// then the change itself. True means something changed. The row is passed by reference because it
// can be set to null when it was deleted or gave up its binding, so callers must test it before
// using it again.
bool KeyBinder::rebind(BindingData*& row, const ActionBinding& newBinding, bool save)
{
    if (!row)
        return false;
    // A copy: the binding may belong to a row that the steps below change.
    const ActionBinding binding = newBinding;
    const bool bindingChanged = row->binding != binding;
    // Compared on its own, so that a change of the context alone gets past the early return and is
    // stored.
    const bool contextChanged = row->binding.context != binding.context;
    if (!bindingChanged && !contextChanged)
        return false;

    // The left button alone would take every click in the interface; a row
    // whose own default is that button may always go back to it.
    const bool leftButtonOnly = binding.sequence.isEmpty() && binding.buttons == Qt::LeftButton
                                && (binding.isBlocking() || binding.type == ActionBinding::Trigger);
    const bool defaultIsLeftButton = row->defaultBinding.buttons == binding.buttons
                                     && row->defaultBinding.sequence.isEmpty();
    // A blocking binding is refused outright, with a dialog that only has a rejecting button; a
    // trigger that doesn't block goes ahead if the user agrees.
    if (leftButtonOnly && !defaultIsLeftButton) {
        const QString name = getDisplayName(row->name);
        if (binding.isBlocking()) {
            confirm(text("Bind error"),
                    tr("%0 can't be bound to left mouse button only. Doing this would impair your ability to "
                       "click on things in the interface like buttons or input fields.")
                        .arg(name),
                    {ConfirmButton(text("OK"), QDialog::Rejected, ConfirmButton::Normal)});
            return false;
        }
        if (!confirm(text("Bind warning"),
                     tr("Are you sure you want to bind %0 to the left mouse button only? Doing this might impair "
                        "your ability to click on things in the interface like buttons or input fields.")
                         .arg(name),
                     {ConfirmButton(text("Bind"), QDialog::Accepted, ConfirmButton::Primary),
                      ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)}))
            return false;
    }

    // Skipped for an empty binding, which can't clash, for a change of context alone, and while
    // defaults are restored, when rows may share a binding for a moment.
    if (!restoring && !binding.isEmpty() && bindingChanged) {
        QStringList names = checkBinding(BindingKey{row->conditions, binding}, binding);
        if (names.contains(row->name)) {
            // Another row of the same actions holds it already: no doubles.
            if (row->primary) {
                // The primary pointer is set on aliases and null on the primary row itself, so
                // this row is an alias. It gives up its binding, and is deleted if the user added
                // it; the pointer is cleared in both cases.
                unbind(row, save);
                row = nullptr;
                return true;
            }
            // The primary wins over its own alias: the alias loses the binding and the primary
            // goes on to take it. The list is copied because unbind can delete the alias.
            const QList<BindingData*> aliases = row->aliases;
            for (BindingData* alias : aliases) {
                if (alias->binding == binding) {
                    unbind(alias, save);
                    break;
                }
            }
        } else if (!names.isEmpty()) {
            // Must come before the count below: a group listed twice is still one name and gets
            // the single question.
            names.removeDuplicates();
            bool accepted = false;
            if (names.size() == 1) {
                accepted = confirm(text("Unbind warning"), tr("Are you sure you want to unbind %0?").arg(names.first()),
                                   {ConfirmButton(text("Unbind"), QDialog::Accepted, ConfirmButton::Primary),
                                    ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
            } else {
                // The message is built with markup for its line breaks, so each display name is
                // escaped first.
                QString lines;
                for (const QString& name : std::as_const(names))
                    lines += getDisplayName(name).toHtmlEscaped() + QStringLiteral("<br>");
                accepted = confirm(text("Unbind warning"),
                                   tr("Binding is already in use by:") + QStringLiteral("<br><br>") + lines
                                       + QStringLiteral("<br>") + tr("Are you sure you want to unbind them?"),
                                   {ConfirmButton(text("Unbind"), QDialog::Accepted, ConfirmButton::Dangerous),
                                    ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
            }
            if (!accepted)
                return false;
            for (const QString& name : std::as_const(names)) {
                const QList<BindingData*> rows = rowsOf(name);
                // Walks from the last row to the primary, so that an alias with this binding is
                // emptied before the primary could take it over. Rows are looked up afresh each
                // time, because an earlier unbind may have deleted them.
                for (auto it = rows.crbegin(); it != rows.crend(); ++it)
                    if (rowsOf(name).contains(*it) && (*it)->binding == binding)
                        unbind(*it, save);
            }
        }
    }

    // Every refusal has returned by now. The old binding must leave the registry while the row
    // still holds it, before the new one is entered.
    unregisterRow(row);
    // Example of the takeover below: the primary holds F and a user alias holds G. Emptying the
    // primary calls rebind again with G; if the conflict check reports the row's own group, the
    // alias is unbound and deleted, and the primary ends up with G.
    if (binding.isEmpty()) {
        if (!row->defaultBinding.isValid()) {
            // An alias the user added goes away with its binding.
            unbind(row, save);
            row = nullptr;
            return true;
        }
        // An unbound primary takes over the first alias that has a binding.
        for (BindingData* alias : std::as_const(row->aliases))
            if (!alias->binding.isEmpty())
                return rebind(row, ActionBinding(alias->binding), save);
    } else {
        registerBinding(BindingKey{row->conditions, binding}, row);
    }

    // Compares the old binding with the new one, so it has to run before the row is overwritten.
    // An alias going from F to G stays as it is; one going from F to empty is hidden.
    if (row->primary && row->binding.isEmpty() != binding.isEmpty())
        setAliasHidden(row, binding.isEmpty());
    if (bindingChanged) {
        row->binding = binding;
        if (save)
            saveBinding(row);
    }
    // Binding and context are saved separately, so a change of context alone leaves the stored
    // binding untouched.
    if (contextChanged) {
        row->binding.context = binding.context;
        if (save)
            saveBindingContext(row);
    }
    updateBindingButtonText(row);
    // Comes last, because the group must be applied with the row's final binding.
    auto group = actions.find(row->name);
    if (group != actions.end())
        applyBindings(*group);
    return true;
}

// Changes the action's first row, its primary, and saves at once. Aliases are touched only where
// the conflict rules reach them.
bool KeyBinder::rebind(Action* action, const ActionBinding& binding)
{
    if (!action)
        return false;
    const QList<BindingData*> rows = rowsOf(action->getName());
    if (rows.isEmpty())
        return false;
    BindingData* row = rows.first();
    return rebind(row, binding, true);
}

// A row with a valid default survives with an empty binding; any other is a user alias and is
// deleted here, leaving the caller's pointer dangling. This branch also ends the recursion when
// rebind passes on an emptied user alias.
void KeyBinder::unbind(BindingData* row, bool save)
{
    if (!row->defaultBinding.isValid()) {
        removeBindingData(row, save);
        return;
    }
    // Keeps the row's blocking flag, so that an unbound row that gets its
    // default back compares equal to it and stores nothing.
    ActionBinding empty(QKeySequence(), row->binding.context, row->binding.type);
    empty.blocking = row->binding.isBlocking();
    // A local pointer, since rebind may null the one it is given.
    BindingData* target = row;
    rebind(target, empty, save);
}

// Matches the default, not the current binding: a row with default F that now holds G is found by
// F and loses G.
void KeyBinder::unbind(Action* action, const ActionBinding& binding)
{
    if (!action)
        return;
    const QString name = action->getName();
    const QList<BindingData*> rows = rowsOf(name);
    for (BindingData* row : rows)
        if (rowsOf(name).contains(row) && row->defaultBinding == binding)
            unbind(row, true);
}

// Only marks the row. The filter reads the mark in a queued pass, so many changes in a row cost
// one re-sort.
void KeyBinder::setAliasHidden(BindingData* row, bool hidden)
{
    row->nameItem->setData(hidden, EmptyAliasRole);
    scheduleInvalidateModel();
}

// Adds a user alias and stores it. A binding that is already taken is logged and refused, without
// the question that rebind would ask.
void KeyBinder::addAlias(Action* action, const ActionBinding& binding)
{
    if (!action || !binding.isValid() || binding.isEmpty())
        return;
    auto group = actions.find(action->getName());
    if (group == actions.end() || group->bindingData.isEmpty()) {
        qWarning().noquote() << "KeyBinder: Tried to add alias for '" + action->getName() + "' which was not found.";
        return;
    }
    // Starts from the primary's default and replaces just the triggers, so the rest of the alias
    // agrees with the primary.
    ActionBinding alias = group->bindingData.first()->defaultBinding;
    alias.setTriggersFromOther(binding);
    if (BindingData* other = findRegistered(BindingKey{groupConditions(group->name, alias), alias})) {
        qWarning().noquote() << "KeyBinder: Tried to add alias for '" + action->getName() + "' but '" + alias.toString()
                                    + "' was already bound to '" + other->name + "'.";
        return;
    }
    BindingData* row = createBindingData(*group, alias, false);
    saveBinding(row);
    saveBindingContext(row);
    applyBindings(*group);
    registerBindingsAndCheckConflicts(*group);
}

// After consent, a user alias is deleted, while a default alias stays as an empty, hidden row.
void KeyBinder::removeAlias(BindingData* row)
{
    if (!row)
        return;
    // Asked even when silent: only the user removes an alias this way.
    ConfirmDialog dialog(this, text("Remove alias"),
                         {ConfirmButton(text("Remove"), QDialog::Accepted, ConfirmButton::Dangerous),
                          ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    const QString message = tr("Are you sure you want to remove the alias %0 from %1?")
                                .arg(row->binding.toString().toHtmlEscaped(), getDisplayName(row->name).toHtmlEscaped());
    if (dialog.exec(message, nullptr, QDialog::Accepted) == QDialog::Accepted)
        unbind(row, true);
}

// Doesn't ask. It matches the current binding, unlike unbind for an action, and stops at the first
// hit.
void KeyBinder::removeAlias(Action* action, const ActionBinding& binding)
{
    if (!action)
        return;
    const QList<BindingData*> rows = rowsOf(action->getName());
    if (!actions.contains(action->getName())) {
        qWarning().noquote() << "KeyBinder: Tried to remove alias for '" + action->getName() + "' which was not found.";
        return;
    }
    for (BindingData* row : rows) {
        if (row->binding == binding) {
            unbind(row, true);
            return;
        }
    }
}

void KeyBinder::addDefaultAlias(Action* action, const ActionBinding& binding)
{
    if (!action || !binding.isValid() || binding.isEmpty())
        return;
    auto group = actions.find(action->getName());
    if (group == actions.end() || group->bindingData.isEmpty()) {
        qWarning().noquote() << "KeyBinder: Tried to default add alias for '" + action->getName()
                                    + "' which was not found.";
        return;
    }
    ActionBinding alias = group->bindingData.first()->defaultBinding;
    alias.setTriggersFromOther(binding);

    // Default aliases hold the first numbers: the user aliases step aside
    // (their stored values stay) and are read again after the new one.
    const QList<BindingData*> rows = group->bindingData;
    // Index 0 is the primary. With rows primary, D1, U1, U2, where only the U rows lack a default,
    // firstUser becomes 2; U2 and U1 are removed and the new alias takes number 2.
    int firstUser = 1;
    while (firstUser < rows.size() && rows.at(firstUser)->defaultBinding.isValid())
        ++firstUser;
    // The indices stay valid while the group shrinks because rows is a copy.
    for (int index = int(rows.size()) - 1; index >= firstUser; --index)
        removeBindingData(rows.at(index), false);

    BindingData* row = createBindingData(*group, alias, true);

    // Earlier versions marked a deleted default alias apart; now the row's
    // own values say it is unbound.
    const QString marker = group->name + QStringLiteral("_Default%0").arg(group->bindingData.size() - 1)
                           + QStringLiteral("_Deleted");
    bool marked = false;
    {
        // Three rows in the group give a marker ending in _Default2_Deleted. It is removed once
        // found, so the conversion below happens a single time.
        Setting probe(marker, QVariant(), Setting::Internal, Setting::NotSensitive, QStringLiteral("Key_Bindings"));
        marked = !probe.isDefault();
        if (marked)
            probe.remove();
    }
    if (marked) {
        // Reading the row afterwards relies on unbind keeping it, which holds only for a row with
        // a valid default.
        unbind(row, true);
        loadBinding(row);
    }

    // Brings back the user aliases removed above, so it must precede applying and registering,
    // which then cover them too.
    loadBindings(*group);
    applyBindings(*group);
    registerBindingsAndCheckConflicts(*group);
}

void KeyBinder::restoreDefaults()
{
    // Turns off the conflict check in rebind. If A holds G with default F, and B holds F with
    // default G, putting A back would otherwise ask to unbind B.
    restoring = true;
    // Inside the deferred reload the stored values are the truth: write nothing.
    const bool save = !reloadScheduled;
    const QStringList names = actions.keys();
    for (const QString& name : names) {
        const QList<BindingData*> rows = rowsOf(name);
        // User aliases go first: a primary whose default is empty would otherwise take over one of
        // their bindings.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            if (!(*it)->defaultBinding.isValid())
                unbind(*it, save);
        // Read again, since the pass above deleted rows.
        const QList<BindingData*> remaining = rowsOf(name);
        for (BindingData* row : remaining) {
            if (!rowsOf(name).contains(row))
                continue;
            BindingData* target = row;
            rebind(target, ActionBinding(row->defaultBinding), save);
        }
    }
    invalidateModel();
    restoring = false;
}
