#include "framework/customize/keyedit.h"

#include "framework/actions/actionbinding.h"
#include "framework/actions/keyutils.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// The key under the current layout; an event without native codes
// (synthetic, or from a platform without them) falls back to its own key.
Qt::Key eventKey(const QKeyEvent& event)
{
    if (event.nativeVirtualKey() != 0 || event.nativeScanCode() != 0) {
        const int key = KeyUtils::nativeToQtKey(int(event.nativeVirtualKey()), int(event.nativeScanCode()),
                                                int(event.nativeModifiers()));
        return key != 0 ? Qt::Key(key) : Qt::Key_unknown;
    }
    return Qt::Key(event.key());
}

} // namespace

KeyEdit::KeyEdit(const QKeySequence& initial, QWidget* parent, bool modifierOnlyAllowed)
    : LineEdit(LineEdit::ShowClearButton, parent)
    , modifierOnlyAllowed(modifierOnlyAllowed)
{
    setSequence(initial, false);
}

void KeyEdit::setSequence(const QKeySequence& newSequence, bool notify)
{
    if (newSequence == sequence)
        return;
    QLineEdit::setText(ActionBinding::sequenceToString(newSequence));
    sequence = newSequence;
    if (notify)
        emit keySequenceChanged(sequence);
    setCursorPosition(0);
}

void KeyEdit::clearPressed()
{
    setSequence(QKeySequence(), true);
}

void KeyEdit::mousePressEvent(QMouseEvent*)
{
    // Clicks neither move a cursor nor select; the focus still comes.
}

void KeyEdit::mouseMoveEvent(QMouseEvent*)
{
}

void KeyEdit::keyPressEvent(QKeyEvent* event)
{
    const Qt::Key key = eventKey(*event);
    if (key == Qt::Key_unknown || key == 0)
        return;
    Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    if (KeyUtils::isModifier(key)) {
        // X reports the modifiers held before the press, without the key
        // just pressed.
        modifiers |= KeyUtils::modifierOfKey(key);
        // The held modifiers show while more may come; the release ends it.
        if (modifierOnlyAllowed)
            setSequence(QKeySequence(QKeyCombination(modifiers, Qt::Key(0))), false);
        return;
    }
    setSequence(QKeySequence(QKeyCombination(modifiers, key)), true);
    captureDone();
}

void KeyEdit::keyReleaseEvent(QKeyEvent* event)
{
    // The release of the Tab that brought the focus here ends nothing.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return;
    if (!modifierOnlyAllowed && KeyUtils::isModifier(eventKey(*event)))
        return;
    captureDone();
    emit keySequenceChanged(sequence);
}

void KeyEdit::captureDone()
{
    // Left on the field's own clear button or on the row, Return would
    // empty the field or do nothing: it belongs to the dialog's default.
    for (QPushButton* button : window()->findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible() && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

void KeyEdit::focusInEvent(QFocusEvent* event)
{
    enteredByTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    LineEdit::focusInEvent(event);
}

bool KeyEdit::focusNextPrevChild(bool next)
{
    if (enteredByTab)
        return LineEdit::focusNextPrevChild(next);
    return false;
}
