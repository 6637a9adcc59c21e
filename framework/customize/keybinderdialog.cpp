// The editor of one binding row: System global, the mouse buttons, the keys
// and a message naming the actions that already use them. A name in the
// message opens the editor of that action's row on top, so the user can
// move it out of the way; the chain stops at six open editors.

#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/keyedit.h"
#include "framework/customize/mousebuttonedit.h"
#include "framework/frames/confirmbutton.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/richtextlabel.h"

#include <QEvent>
#include <QPointer>
#include <QScopeGuard>

namespace {

TrString text(const char* source)
{
    return TrString(QStringLiteral("KeyBinder"), QString::fromUtf8(source));
}

constexpr int MaxNestedDialogs = 6;

// An editor opened from another one's message is placed a step down and to
// the right of where it was centred, so the editor under it still shows.
class NestedOffset : public QObject
{
public:
    explicit NestedOffset(QWidget* dialog)
        : QObject(dialog)
    {
        // The filter is a child of the dialog, so it needs no other owner and goes away with it.
        dialog->installEventFilter(this);
    }

    static constexpr int Step = 32;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The frame has centred the dialog on its parent by now; the window
        // is not on the screen yet.
        if (event->type() == QEvent::Show) {
            auto* dialog = static_cast<QWidget*>(watched);
            dialog->move(dialog->pos() + QPoint(Step, Step));
            // The step is taken once. If the dialog were hidden and shown again, it would
            // otherwise move another 32 pixels each time.
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

// Builds the fields, runs the dialog and applies the result after it was accepted. Nothing is
// written while the user edits; the exceptions are the Remove button and editors opened on top.
// Those can delete the row during exec(), so code that runs later asks alive() before it follows
// the pointer.
void KeyBinder::showSetDialog(BindingData* row, QWidget* parent, bool addAlias)
{
    if (!row)
        return;
    const auto groupIt = actions.constFind(row->name);
    if (groupIt == actions.constEnd() || groupIt->actions.isEmpty())
        return;
    // The name and the default are copied because they are needed even after the row may have been
    // deleted.
    const QString name = row->name;
    // The first action stands for the whole group: its flags decide which fields the editor
    // offers.
    Action* action = groupIt->actions.first();
    const bool rebindable = action->getActionFlags().testFlag(Action::UserAction);
    const ActionBinding defaultBinding = row->defaultBinding;
    // A row can go away while the dialog is open (a nested dialog takes its
    // binding); the guard tells.
    const auto alive = [this, name, row] { return rowsOf(name).contains(row); };

    auto* content = new CustomizeSettings(nullptr);
    // The dialog adopts the content; until then it is ours.
    const QPointer<CustomizeSettings> ownedContent(content);
    // Covers the time before the dialog takes the content over. Once the dialog has deleted it,
    // the QPointer is null and the guard deletes nothing.
    const auto deleteContent = qScopeGuard([ownedContent] { delete ownedContent.data(); });

    QAbstractButton* globalBox = nullptr;
    // Continuous bindings get no such box. With no box, the context of the binding is left
    // unchanged at the end.
    if (action->getActionFlags().testFlag(Action::AllowSystemGlobal) && row->binding.type != ActionBinding::Continuous) {
        globalBox = content->addCheckBox(
            text("System global"),
            text("Makes the shortcut work no matter which application is currently in focus on your desktop."),
            defaultBinding.context == ActionBinding::SystemGlobalShortcut);
        // A new alias starts from the default context and from empty fields, not from what the
        // primary row currently uses.
        const ActionBinding& shown = addAlias ? defaultBinding : row->binding;
        globalBox->setChecked(shown.context == ActionBinding::SystemGlobalShortcut);
    }

    MouseButtonEdit* buttonsEdit = nullptr;
    KeyEdit* keyEdit = nullptr;
    RichTextLabel* conflictLabel = nullptr;
    if (rebindable) {
        buttonsEdit = new MouseButtonEdit(addAlias ? Qt::NoButton : row->binding.buttons, content);
        buttonsEdit->installEventFilter(this);
        buttonsEdit->setFixedWidth(140);
        const QString defaultButtons = defaultBinding.buttonsToString();
        content->addCustomRowWidget(buttonsEdit, text("Mouse buttons"),
                                    text("Mouse buttons can be used for both continuous and trigger actions. Extra "
                                         "mouse buttons can also be bound."),
                                    defaultButtons.isEmpty() ? tr("Empty") : defaultButtons);
        keyEdit = new KeyEdit(addAlias ? QKeySequence() : row->binding.sequence, content, true);
        keyEdit->installEventFilter(this);
        keyEdit->setFixedWidth(140);
        const QString defaultKeys = defaultBinding.sequenceToString();
        content->addCustomRowWidget(
            keyEdit, text("Keyboard keys"),
            text("Specifies which keyboard keys that needs to be pressed to trigger the action.<br><br>For "
                 "non-English letter keys Mirabo will try to figure out if it is a standard shortcut key or, if "
                 "not, allow you to use that letter key when binding your shortcuts."),
            defaultKeys.isEmpty() ? tr("Empty") : defaultKeys);
        conflictLabel = new RichTextLabel(QString(), content);
        conflictLabel->setObjectName(QStringLiteral("conflictLabel"));
        conflictLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        conflictLabel->setOpenExternalLinks(false);
        content->addCustomWidget(conflictLabel, TrString(), TrString(), QString());
    }

    // Declared before the lambdas, so that checkConflicts can hold a reference to it, and set once
    // the dialog exists. It is null during the first check, which therefore leaves the Apply
    // button alone.
    QPointer<ConfirmDialog> dialog;
    // The keys and buttons in the fields on the row's current binding.
    const auto candidate = [=] {
        // Starts from the row's binding, so its type and context take part in the comparison. This
        // follows the row pointer, so callers must have checked alive() first.
        ActionBinding binding = row->binding;
        if (rebindable) {
            binding.sequence = keyEdit->getSequence();
            binding.buttons = buttonsEdit->getButtons();
        }
        return binding;
    };
    const auto checkConflicts = [=, &dialog] {
        if (!rebindable || !alive())
            return;
        const ActionBinding binding = candidate();
        QStringList names = checkBinding(BindingKey{groupConditions(name, binding), binding}, binding);
        // The group's own name is no conflict to report.
        names.removeOne(name);
        bool blockedByOpenDialog = false;
        // The message stays hidden while the fields match the row's current binding, as they do
        // when an existing row is opened.
        if (!names.isEmpty() && binding != row->binding) {
            QString message = tr("Binding is already in use by:") + QStringLiteral("<br>");
            for (const QString& other : std::as_const(names)) {
                const QString display = getDisplayName(other).toHtmlEscaped();
                const qsizetype editing = editingNames.indexOf(other);
                // The last name in the list is that of the editor on top. An earlier one belongs
                // to an editor that is still open below, so its name gets no link and Apply is
                // disabled until the user picks something else or finishes there.
                if (editing >= 0 && editing < editingNames.size() - 1) {
                    message += display;
                    blockedByOpenDialog = true;
                } else if (editingNames.size() >= MaxNestedDialogs) {
                    // At the limit the name is plain text. With six editors open, the sixth still
                    // names the conflict but cannot open a seventh.
                    message += display;
                } else {
                    // The link carries the internal name, which the handler below looks up in the
                    // actions, while the user sees the display name. Both are escaped, as they are
                    // placed in HTML.
                    message += QStringLiteral("<a href=\"%0\">%1</a>").arg(other.toHtmlEscaped(), display);
                }
                message += QStringLiteral("<br>");
            }
            // Removes the last "<br>", which is four characters long.
            message.chop(4);
            conflictLabel->setText(message);
            // The label sits in a container made for its row, so the container is shown or hidden,
            // not just the label.
            conflictLabel->parentWidget()->show();
        } else {
            conflictLabel->setText(QString());
            conflictLabel->parentWidget()->hide();
        }
        if (dialog) {
            if (DialogButton* apply = dialog->getButton(QStringLiteral("Apply"))) {
                apply->setEnabled(!blockedByOpenDialog);
                apply->setToolTip(blockedByOpenDialog
                                      ? tr("Selected shortcut conflicts with a shortcut that you're currently "
                                           "editing. Assign a different shortcut or finish editing the previous "
                                           "shortcut first.")
                                      : QString());
            }
        }
    };

    if (rebindable) {
        // Run once before the dialog opens, so that the empty message row starts hidden.
        checkConflicts();
        // The content is the context object, so these connections end with the fields that the
        // lambda reads.
        connect(buttonsEdit, &MouseButtonEdit::buttonsChanged, content, [checkConflicts] { checkConflicts(); });
        connect(keyEdit, &KeyEdit::keySequenceChanged, content, [checkConflicts] { checkConflicts(); });
        connect(conflictLabel, &QLabel::linkActivated, content, [=](const QString& link) {
            // The linked group, or the row being edited, may have gone since the message was
            // written.
            if (!actions.contains(link) || !alive())
                return;
            const ActionBinding binding = candidate();
            BindingData* other = findRegistered(BindingKey{groupConditions(link, binding), binding});
            if (!other)
                return;
            showSetDialog(other, dialog ? static_cast<QWidget*>(dialog.data()) : parent ? parent : this, false);
            // The editor on top may have freed the binding, so the message and the Apply button
            // are brought up to date after it closes.
            checkConflicts();
        });
    }

    QList<ConfirmButton> buttons{ConfirmButton(text("Apply"), QDialog::Accepted, ConfirmButton::Primary)};
    // A row with a valid default offers to return to it. An alias the user added has none and can
    // be removed instead, and an alias still being added gets neither button.
    if (!addAlias && defaultBinding.isValid()) {
        ConfirmButton restore(text("Default"), QDialog::Accepted, ConfirmButton::Normal);
        restore.setFinish(false);
        // Fills the fields only; the default takes effect on the row when the user applies it.
        restore.setSlot([=] {
            if (rebindable) {
                buttonsEdit->setButtons(defaultBinding.buttons);
                keyEdit->setSequence(defaultBinding.sequence, true);
            }
            if (globalBox)
                globalBox->setChecked(defaultBinding.context == ActionBinding::SystemGlobalShortcut);
        });
        buttons.append(restore);
    } else if (!addAlias) {
        // Reports a rejection on purpose: the row is deleted by then, and the code after exec()
        // must not go on to rebind it.
        ConfirmButton remove(text("Remove"), QDialog::Rejected, ConfirmButton::Normal);
        remove.setSlot([=] {
            if (alive())
                removeAlias(row);
        });
        buttons.append(remove);
    }
    buttons.append(ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal));

    // Added before exec() so that editors opened from this one can see it. The guard takes it off
    // again on every way out, which keeps the last entry that of the editor on top.
    editingNames.append(name);
    const auto popName = qScopeGuard([this] {
        if (!editingNames.isEmpty())
            editingNames.removeLast();
    });

    const TrString title = (addAlias ? text("Add alias for %0") : text("Rebind %0")).arg(getDisplayName(name));
    ConfirmDialog confirmDialog(parent ? parent : this, title, buttons);
    dialog = &confirmDialog;
    // This editor's own name is already in the list, so more than one entry means that it was
    // opened over another.
    if (editingNames.size() > 1)
        new NestedOffset(&confirmDialog);
    // The dialog makes the content its child; it is deleted with the dialog.
    const int result = confirmDialog.exec(content, keyEdit, nullptr, QDialog::Accepted);
    if (result != QDialog::Accepted || !alive())
        return;

    // Begins with the row's present binding, so whatever the editor has no field for is kept.
    ActionBinding binding = row->binding;
    if (rebindable) {
        // The fields can still be read here: they belong to the dialog, which lives until the
        // function returns.
        binding.buttons = buttonsEdit->getButtons();
        binding.sequence = keyEdit->getSequence();
    }
    if (globalBox) {
        if (globalBox->isChecked()) {
            binding.context = ActionBinding::SystemGlobalShortcut;
        } else {
            // An alias the user added has no default, so the primary's is used for it. For
            // example, if that default has the window as its context, unchecking the box gives the
            // alias the window too.
            ActionBinding fallback = defaultBinding.isValid() ? defaultBinding
                                     : row->primary         ? row->primary->defaultBinding
                                                            : defaultBinding;
            // Unchecking must take the binding off the desktop even where the
            // default itself is system global: the window is then its scope.
            binding.context = fallback.context == ActionBinding::SystemGlobalShortcut ? ActionBinding::WindowShortcut
                                                                                       : fallback.context;
        }
    }

    if (!addAlias) {
        rebind(row, binding, true);
        return;
    }
    BindingData* primary = rowsOf(name).value(0);
    // An alias that is empty or repeats the primary's binding would add nothing, so no row is made
    // for it.
    if (binding.isEmpty() || !primary || binding == primary->binding)
        return;
    // Looked up again, since the map may have changed while the dialog was open. The primary found
    // just above shows that the group is still there.
    auto group = actions.find(name);
    // The row is made without keys or buttons and gets them through rebind(), so a new alias
    // passes the same handling of conflicts as an edited row.
    BindingData* alias =
        createBindingData(*group, ActionBinding(QKeySequence(), binding.context, binding.type), false);
    const bool added = rebind(alias, binding, true);
    // rebind() takes the pointer by reference and may leave the alias gone, so it is looked up in
    // the group before it is used again.
    if (!alias || !rowsOf(name).contains(alias))
        return;
    if (added) {
        saveBinding(alias);
        saveBindingContext(alias);
        // Found anew because rebind() may have changed the groups in the meantime.
        group = actions.find(name);
        applyBindings(*group);
        registerBindingsAndCheckConflicts(*group);
    } else {
        // The binding was not accepted. The empty row is taken out again together with its
        // settings, so that no unused alias stays behind.
        removeBindingData(alias, true);
    }
}
