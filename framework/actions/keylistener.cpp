/*
 * Turns button, key and modifier updates into keysPressed signals. Each update method changes its
 * part of the held input first, then emitBindingPress() reports all parts together; releases
 * change the state without a signal.
 */
#include "framework/actions/keylistener.h"

#include "framework/actions/keyutils.h"

void KeyListener::updateMouse(int buttonNumber, bool pressed)
{
    static const int qtButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton, Qt::ForwardButton,
                                    Qt::BackButton};
    if (buttonNumber < 0 || buttonNumber > 4)
        return;
    if (pressed) {
        buttons |= qtButtons[buttonNumber];
        emitBindingPress();
    } else {
        buttons &= ~qtButtons[buttonNumber];
    }
}

void KeyListener::updateKey(int newNativeKey, int newKey, bool pressed)
{
    // Modifiers arrive through updateModifiers(), so they must not take the place of the held key.
    if (newKey == 0 || newKey == Qt::Key_unknown || KeyUtils::isModifier(Qt::Key(newKey)))
        return;
    if (!pressed) {
        nativeKey = -1;
        key = 0;
        return;
    }
    // A held key repeats; only its first press counts.
    if (newNativeKey == nativeKey)
        return;
    nativeKey = newNativeKey;
    key = newKey;
    emitBindingPress();
}

void KeyListener::updateModifiers(int nativeFlags)
{
    // Adding Control to Shift raises the value from 0x02000000 to 0x06000000; releasing either
    // lowers it.
    const int previous = modifiers;
    modifiers = KeyUtils::nativeToQtModifiers(nativeFlags).toInt();
    // Only an added modifier is a press.
    if (uint(modifiers) > uint(previous))
        emitBindingPress();
}

void KeyListener::emitBindingPress()
{
    emit keysPressed(nativeKey, Qt::Key(key), Qt::KeyboardModifiers::fromInt(modifiers),
                     Qt::MouseButtons::fromInt(buttons));
}
