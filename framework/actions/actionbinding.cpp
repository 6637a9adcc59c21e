/*
 * Builds, compares and describes the inputs that fire an action, and decides whether one may act
 * right now. The constructors and setTriggersFromOther fill the public fields; emptiness is then
 * read from keys and buttons, apart from the validity flag. toString joins the button text and the
 * key text. enabled asks the bindings condition of the action's groups first and the binding's own
 * condition last.
 */
#include "framework/actions/actionbinding.h"

#include "framework/actions/action.h"
#include "framework/actions/actiongroup.h"

#include <array>

namespace {

// Names of the Qt mouse buttons by bit number. Not translated: they are
// written into binding texts and key-binding dumps as they stand.
const std::array<const char*, 27> mouseButtonTable = {
    "Left",     "Right",    "Middle",   "Back",     "Forward",  "Task",     "Extra 4",
    "Extra 5",  "Extra 6",  "Extra 7",  "Extra 8",  "Extra 9",  "Extra 10", "Extra 11",
    "Extra 12", "Extra 13", "Extra 14", "Extra 15", "Extra 16", "Extra 17", "Extra 18",
    "Extra 19", "Extra 20", "Extra 21", "Extra 22", "Extra 23", "Extra 24",
};

const bool metaTypesRegistered = [] {
    qRegisterMetaType<ActionBinding>();
    qRegisterMetaType<QList<ActionBinding>>();
    return true;
}();

} // namespace

ActionBinding::ActionBinding() = default;

// Valid yet empty: isValid() and isEmpty() are both true here, so neither test can stand in for
// the other.
ActionBinding::ActionBinding(Type type)
    : type(type), valid(true)
{
}

ActionBinding::ActionBinding(QKeySequence sequence, Type type)
    : type(type), sequence(std::move(sequence)), valid(true)
{
}

ActionBinding::ActionBinding(QKeySequence sequence, ShortcutContext context, Type type)
    : type(type), sequence(std::move(sequence)), context(context), valid(true)
{
}

ActionBinding::ActionBinding(QKeySequence sequence, Qt::MouseButtons buttons, ShortcutContext context,
                             Type type)
    : type(type), sequence(std::move(sequence)), buttons(buttons), context(context), valid(true)
{
}

ActionBinding::ActionBinding(QKeySequence sequence, Qt::MouseButtons buttons, ShortcutContext context,
                             Type type, ActionCondition condition)
    : type(type), sequence(std::move(sequence)), buttons(buttons), context(context), valid(true),
      condition(std::move(condition))
{
}

bool ActionBinding::operator==(const ActionBinding& other) const
{
    return sequence == other.sequence && buttons == other.buttons && blocking == other.blocking;
}

bool ActionBinding::exactMatch(const ActionBinding& other) const
{
    // Type and validity stay out even here: a Trigger and a Continuous binding with the same
    // chord, blocking flag, context and condition match exactly.
    return *this == other && context == other.context && condition == other.condition;
}

bool ActionBinding::isEmpty() const
{
    return sequence.isEmpty() && buttons == Qt::NoButton;
}

QString ActionBinding::toString() const
{
    QString text;
    const QString buttonText = buttonsToString(buttons);
    if (!buttonText.isEmpty())
        text += buttonText + QStringLiteral(" MB");
    const QString keyText = sequenceToString(sequence);
    if (!keyText.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("  +  ");
        text += keyText;
    }
    return text;
}

QString ActionBinding::buttonsToString() const
{
    return buttonsToString(buttons);
}

QString ActionBinding::buttonsToString(Qt::MouseButtons buttons)
{
    const auto bits = static_cast<quint32>(buttons.toInt());
    if (bits == 0)
        return {};
    QString text;
    // Goes from the highest bit down and prepends, so the lowest button ends up first: bits 0 and
    // 2 give "Middle+", then "Left+Middle+", and the last plus is cut below.
    for (int bit = int(mouseButtonTable.size()) - 1; bit >= 0; --bit) {
        if (bits & (1u << bit))
            text.prepend(QLatin1String(mouseButtonTable[size_t(bit)]) + QLatin1Char('+'));
    }
    // The text is still empty when the set bits all lie beyond the table.
    if (text.endsWith(QLatin1Char('+')))
        text.chop(1);
    return text;
}

QString ActionBinding::sequenceToString() const
{
    return sequenceToString(sequence);
}

QString ActionBinding::sequenceToString(const QKeySequence& sequence)
{
    // Native text follows the platform's key names, so the same sequence can read differently on
    // another system.
    return sequence.toString(QKeySequence::NativeText);
}

bool ActionBinding::enabled(Action* action) const
{
    // Without an action just the binding's own condition counts. A result of 1 (disables) stops
    // the binding as much as 2 (hides) does.
    if (action) {
        for (ActionGroup* group : action->getGroups()) {
            if (group->getBindingsCondition().eval(action, this, nullptr) != 0)
                return false;
        }
    }
    return condition.eval(action, this, nullptr) == 0;
}

void ActionBinding::setTriggersFromOther(const ActionBinding& other)
{
    buttons = other.buttons;
    sequence = other.sequence;
    context = other.context;
    // Taking from a default-constructed binding therefore clears the keys and buttons and makes
    // this one invalid.
    valid = other.valid;
}
