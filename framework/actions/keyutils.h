#pragma once

#include <QKeySequence>
#include <QString>
#include <Qt>

class QKeyEvent;

// Key helpers for the input dispatch, the key-binding editor and toolbars.
//
// On Linux a key event's native virtual key is the X keysym and its native
// scan code the X keycode. The keycode names the physical key (the keysym
// changes with Shift), so held keys are tracked, and the dispatch identifies
// keys, by keycode; the keysym, or the current layout's symbol for the
// keycode, gives the Qt key.
namespace KeyUtils {

// The Qt key of a key event's native codes, or 0 when there is none. Letter
// keys give the upper-case letter that the current layout puts on them,
// whatever Shift does to them.
int nativeToQtKey(int nativeKey, int nativeScanCode, int nativeModifiers);
// The Qt key of a keysym alone: printable symbols give their upper-case
// character, the others come from a table. 0 when unknown.
int keysymToQtKey(quint32 keysym);
// Reloads the keyboard layout when it changed; true when it was (re)loaded.
bool updateKeyboard();

// Shift, Control, Meta and Alt only.
bool isModifier(Qt::Key key);
// The modifier a modifier key sets; none for any other key.
Qt::KeyboardModifier modifierOfKey(int key);
bool matches(const QKeyCombination& combination, QKeySequence::StandardKey key);
// Whether a text field would consume these keys.
bool isTextEditShortcut(Qt::KeyboardModifiers modifiers, Qt::Key key);
QString keyboardModifierToString(Qt::Modifier modifier);

// Whether the window system holds the key of this native scan code down
// right now; false where it cannot tell.
bool isKeyHeldDown(int nativeScanCode);
// A release to pass over for now: a repeat, or a release whose key is down
// again by the time it is handled. Of the second kind, the next press of the
// key decides: a press of the same time makes it the server's repeat, a
// later press makes it real (takeHeldRelease).
bool isRepeatRelease(const QKeyEvent& event);
// For a press: whether a release of its key was held back and was real, the
// key let go before this press. Answers once per held release.
bool takeHeldRelease(const QKeyEvent& press);

// Held keys, by native scan code, as this application saw their presses and
// releases. The input dispatch reports every key event it sees.
void trackKeyEvent(const QKeyEvent& event);
bool isKeyPressed(int nativeKey);
void forceResetInputState();

Qt::MouseButtons mouseButtons();
// X modifier state bits to Qt modifiers.
Qt::KeyboardModifiers nativeToQtModifiers(int nativeFlags);

} // namespace KeyUtils
