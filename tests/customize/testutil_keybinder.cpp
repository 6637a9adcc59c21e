/*
 * Sets up key binder tests: a settings file with stored bindings, a published action registry, a
 * widget for the actions and, on request, the binder. Actions added before or after makeBinder()
 * go through the same registry. The dialog answerer runs on a timer beside the test and closes the
 * questions that the binder's calls open.
 */
#include "testutil_keybinder.h"

#include "framework/actions/actionhandler.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QLabel>

// The settings member reads its file while it is constructed, so the stored values get their
// "Key_Bindings/" prefix here, in its initialiser.
BinderFixture::BinderFixture(const QHash<QString, QVariant>& stored)
    : settings([&stored] {
        QHash<QString, QVariant> values;
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            values.insert(QStringLiteral("Key_Bindings/") + it.key(), it.value());
        return values;
    }())
{
    handler = new ActionHandler(qApp);
    ActionHandler::instance = handler;
    widget = std::make_unique<QWidget>();
}

BinderFixture::~BinderFixture()
{
    // Takes things down in reverse order of use: binder, widget, then registry. The settings go
    // last, as a member, after this body.
    binder.reset();
    widget.reset();
    delete handler;
    ActionHandler::instance = nullptr;
}

Action* BinderFixture::add(const QString& name, const ActionBinding& binding, Action::ActionFlags flags,
                           const QString& category)
{
    return handler->createAction(name, TrString(QString(), name), TrString(QString(), name + QStringLiteral(" long")),
                                 widget.get(), binding, {}, flags, TrString(QString(), category));
}

Action* BinderFixture::add(const QString& name, const QKeySequence& sequence, Action::ActionFlags flags)
{
    // The parameter is not called keys here, as that would hide the function keys().
    return add(name, keys(sequence), flags);
}

KeyBinder* BinderFixture::makeBinder()
{
    // The new binder is made before the old one is destroyed. Call destroyBinder() first where the
    // two must not overlap. The fixture keeps ownership.
    binder = std::make_unique<KeyBinder>();
    binder->setSilent(true);
    return binder.get();
}

QStringList BinderFixture::storedNames() const
{
    QStringList names = settings.storedKeys(QStringLiteral("Key_Bindings/"));
    for (QString& name : names)
        name.remove(0, int(QStringLiteral("Key_Bindings/").size()));
    return names;
}

QVariant BinderFixture::stored(const QString& name) const
{
    return settings.storedValue(QStringLiteral("Key_Bindings/") + name);
}

DialogAnswerer::DialogAnswerer(const QString& button, std::function<void(ConfirmDialog*)> inspect)
{
    // A modal dialog runs its own event loop, in which this timer still fires, so the dialog can
    // be answered while the test waits in the call that opened it.
    QObject::connect(&timer, &QTimer::timeout, [this, button, inspect] {
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        QLabel* title = dialog->getFrame().titleLabel();
        titles.append(title ? title->text() : QString());
        auto* label = qobject_cast<RichTextLabel*>(dialog->getContent());
        texts.append(label ? label->text() : QString());
        QStringList shown;
        // The buttons are listed in this fixed order, not as laid out, for example "OK:primary"
        // and then "Cancel".
        for (const char* key : {"Apply", "Default", "Remove", "Bind", "Unbind", "OK", "Cancel"})
            if (DialogButton* candidate = dialog->getButton(QString::fromLatin1(key)))
                shown.append(QString::fromLatin1(key) + (candidate->objectName().isEmpty()
                                                             ? QString()
                                                             : QLatin1Char(':') + candidate->objectName()));
        buttons.append(shown);
        if (inspect)
            inspect(dialog);
        // Rejecting a dialog that lacks the button ends its loop, so the test fails on its
        // comparisons instead of hanging.
        if (DialogButton* target = dialog->getButton(button))
            target->click();
        else
            dialog->reject();
    });
    timer.start(20);
}

ActionBinding keys(const QKeySequence& sequence, ActionBinding::ShortcutContext context)
{
    return ActionBinding(sequence, context, ActionBinding::Trigger);
}

ActionBinding mouse(Qt::MouseButtons buttons, ActionBinding::Type type)
{
    return ActionBinding(QKeySequence(), buttons, ActionBinding::WindowShortcut, type);
}
