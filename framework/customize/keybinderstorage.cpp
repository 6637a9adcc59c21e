// How the key binder keeps its rows under "Key_Bindings": per row a Context,
// a Shortcut and a Buttons value, each only while it differs from the
// row's default. The values can be edited by hand or imported, so reading
// them trusts nothing: a value that does not read cleanly is logged, left in
// the file, and the row keeps its default for that field.

#include "framework/customize/keybinder.h"

#include "framework/actions/action.h"
#include "framework/actions/keyutils.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

namespace {

const QString bindingsGroup = QStringLiteral("Key_Bindings");
const QString contextWord = QStringLiteral("Context");
const QString shortcutWord = QStringLiteral("Shortcut");
const QString buttonsWord = QStringLiteral("Buttons");

// Sets the flag for the lifetime of the guard.
class ScopedFlag
{
public:
    explicit ScopedFlag(bool& flag)
        : flag(flag)
        , previous(flag)
    {
        flag = true;
    }
    ~ScopedFlag() { flag = previous; }

private:
    bool& flag;
    bool previous;
};

bool isStored(const QString& name)
{
    const Setting probe(name, QVariant(), Setting::Internal, Setting::NotSensitive, bindingsGroup);
    return !probe.isDefault();
}

// Modifier names alone, exactly as they are written ("Ctrl", "Alt+Meta"),
// as one chord of those modifiers; false for anything else.
bool parseModifierNames(const QString& text, QKeySequence& sequence)
{
    static const QMap<QString, Qt::KeyboardModifier> names{
        {QStringLiteral("Alt"), Qt::AltModifier},
        {QStringLiteral("Shift"), Qt::ShiftModifier},
        {QStringLiteral("Ctrl"), Qt::ControlModifier},
        {QStringLiteral("Meta"), Qt::MetaModifier},
    };
    Qt::KeyboardModifiers modifiers;
    for (const QString& part : text.split(QLatin1Char('+'))) {
        const auto found = names.constFind(part);
        if (found == names.constEnd())
            return false;
        modifiers |= *found;
    }
    sequence = QKeySequence(QKeyCombination(modifiers, Qt::Key(0)));
    return true;
}

// Empty, modifier names alone, or one chord with a known key.
bool parseStoredSequence(const QString& text, QKeySequence& sequence)
{
    if (text.isEmpty()) {
        sequence = QKeySequence();
        return true;
    }
    // Qt would read "Alt+Meta" as Alt with the Meta key, which is not what
    // was stored.
    if (parseModifierNames(text, sequence))
        return true;
    const QKeySequence parsed = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (parsed.count() != 1)
        return false;
    const Qt::Key key = parsed[0].key();
    if (key == Qt::Key_unknown || key == 0 || KeyUtils::isModifier(key))
        return false;
    sequence = parsed;
    return true;
}

// The settings file reads an unquoted text with commas as a list.
QString storedText(const Setting& setting)
{
    const QVariant value = setting.get();
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void warnUnread(const Setting& setting)
{
    qWarning().noquote() << "KeyBinder: The stored value '" + storedText(setting) + "' of '" + setting.getKey()
                                + "' is not a valid binding; the default is kept.";
}

} // namespace

QString KeyBinder::sequenceToStoredText(const QKeySequence& sequence)
{
    QString text = sequence.toString(QKeySequence::PortableText);
    // A chord of modifiers alone ends in "+"; the plus key itself keeps its.
    if (text.size() >= 2 && text.endsWith(QLatin1Char('+')) && text.at(text.size() - 2) != QLatin1Char('+'))
        text.chop(1);
    return text;
}

void KeyBinder::createBindingSettings(BindingData* row)
{
    SettingsHandler* handler = SettingsHandler::instance;
    if (handler)
        handler->allowNewSettings(this, true);
    const auto withdraw = qScopeGuard([handler, this] {
        if (handler)
            handler->allowNewSettings(this, false);
    });

    QString number;
    if (row->primary)
        number = QString::number(row->primary->aliases.indexOf(row) + 1);
    const QString base = row->name + number;
    // Changes made elsewhere (an import, a restore) rebuild the page once.
    const auto changed = [this] {
        if (writingSettings || reloadScheduled)
            return;
        scheduleReload();
    };
    const auto create = [&](const QString& word) {
        return Setting::createAndConnect(base + word, QVariant(), Setting::UserOption, Setting::NotSensitive, changed,
                                         this, bindingsGroup, {}, Setting::ConnectAfterInit);
    };
    row->contextSetting = create(contextWord);
    row->shortcutSetting = create(shortcutWord);
    row->buttonsSetting = create(buttonsWord);
}

void KeyBinder::removeBindingSettings(BindingData* row)
{
    const ScopedFlag writing(writingSettings);
    if (row->shortcutSetting)
        row->shortcutSetting->remove();
    if (row->buttonsSetting)
        row->buttonsSetting->remove();
    if (row->contextSetting)
        row->contextSetting->remove();
}

void KeyBinder::saveBinding(BindingData* row)
{
    const ScopedFlag writing(writingSettings);
    if (row->binding != row->defaultBinding) {
        row->shortcutSetting->set(sequenceToStoredText(row->binding.sequence));
        row->buttonsSetting->set(uint(row->binding.buttons.toInt()));
    } else {
        row->shortcutSetting->remove();
        row->buttonsSetting->remove();
    }
}

void KeyBinder::saveBindingContext(BindingData* row)
{
    const ScopedFlag writing(writingSettings);
    if (row->binding.context == row->defaultBinding.context)
        row->contextSetting->remove();
    else
        row->contextSetting->set(int(row->binding.context));
}

void KeyBinder::loadBinding(BindingData* row)
{
    const auto group = actions.constFind(row->name);
    const bool globalAllowed = group != actions.constEnd() && !group->actions.isEmpty()
                               && group->actions.first()->getActionFlags().testFlag(Action::AllowSystemGlobal);

    if (!row->contextSetting->isDefault()) {
        bool ok = false;
        const int context = row->contextSetting->get().toInt(&ok);
        // A desktop-wide grab only where the editor would offer one.
        if (ok && context >= ActionBinding::WidgetShortcut && context <= ActionBinding::SystemGlobalShortcut
            && (context != ActionBinding::SystemGlobalShortcut || globalAllowed))
            row->binding.context = ActionBinding::ShortcutContext(context);
        else
            warnUnread(*row->contextSetting);
    }

    ActionBinding stored = row->binding;
    bool buttonsRead = true;
    if (!row->buttonsSetting->isDefault()) {
        bool ok = false;
        const uint buttons = row->buttonsSetting->get().toUInt(&ok);
        buttonsRead = ok && (buttons & ~uint(Qt::AllButtons)) == 0;
        if (buttonsRead)
            stored.buttons = Qt::MouseButtons::fromInt(int(buttons));
        else
            warnUnread(*row->buttonsSetting);
    }
    if (!row->shortcutSetting->isDefault() && buttonsRead) {
        QKeySequence sequence;
        if (parseStoredSequence(storedText(*row->shortcutSetting), sequence))
            stored.sequence = sequence;
        else
            warnUnread(*row->shortcutSetting);
    }
    // The editor never lets a blocking binding take the left button alone,
    // because clicks would no longer reach the interface.
    if (buttonsRead) {
        if (stored.sequence.isEmpty() && stored.buttons == Qt::LeftButton && stored.isBlocking()
            && stored != row->defaultBinding)
            warnUnread(*row->buttonsSetting);
        else
            row->binding = stored;
    }
    updateBindingButtonText(row);
}

void KeyBinder::loadBindings(ActionsWithSameBindings& group)
{
    int number = int(group.bindingData.size());
    const ActionBinding first = group.defaultBindings.value(0);
    if (number == 0) {
        createBindingData(group, first, true);
        number = 1;
    }
    // Aliases run from 1 up to the first number with nothing stored.
    for (; number <= MaxStoredAliases; ++number) {
        const QString base = group.name + QString::number(number);
        if (!isStored(base + contextWord) && !isStored(base + shortcutWord) && !isStored(base + buttonsWord))
            break;
        createBindingData(group, first, false);
    }
}

void KeyBinder::reportUnreadSettings()
{
    SettingsHandler* handler = SettingsHandler::instance;
    if (!handler)
        return;
    QSet<QString> read;
    for (const ActionsWithSameBindings& group : std::as_const(actions)) {
        for (const BindingData* row : group.bindingData) {
            for (const Setting* setting : {row->contextSetting.get(), row->shortcutSetting.get(),
                                           row->buttonsSetting.get()})
                if (setting)
                    read.insert(QString(setting->getName()).replace(QLatin1Char(' '), QLatin1Char('_')));
        }
    }

    static const QRegularExpression field(QStringLiteral("^(.*?)(\\d*)(Context|Shortcut|Buttons)$"));
    static const QRegularExpression marker(QStringLiteral("^(.*)_Default\\d+_Deleted$"));
    QMap<QString, QStringList> unread;
    for (const QString& key : handler->storedKeys(bindingsGroup)) {
        if (read.contains(key))
            continue;
        QString name = key;
        if (const QRegularExpressionMatch match = marker.match(key); match.hasMatch())
            name = match.captured(1);
        else if (const QRegularExpressionMatch match = field.match(key); match.hasMatch())
            name = match.captured(1);
        unread[name].append(key);
    }
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        qWarning().noquote() << "KeyBinder: Stored bindings of '" + it.key()
                                    + "' are not used (no such action, or an alias number after a gap or past "
                                    + QString::number(MaxStoredAliases) + "): " + it.value().join(QStringLiteral(", "));
}

void KeyBinder::renumberAliases(ActionsWithSameBindings& group, int from)
{
    const ScopedFlag writing(writingSettings);
    for (int index = std::max(from, 1); index < group.bindingData.size(); ++index) {
        BindingData* row = group.bindingData.at(index);
        removeBindingSettings(row);
        createBindingSettings(row);
        saveBinding(row);
        saveBindingContext(row);
    }
}
