/*
 * Translates X keysyms and modifier bits into Qt's codes, decides which key presses belong to text
 * editing, and tracks the keys held down. trackKeyEvent() maintains the static set that
 * isKeyPressed() reads, after isRepeatRelease() has filtered out auto-repeat. A doubtful release
 * waits in a second static until takeHeldRelease() sees the next press of its key. Neither static
 * is locked, so the calls belong on one thread; forceResetInputState() empties both.
 */
#include "framework/actions/keyutils.h"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QSet>

#include <xkbcommon/xkbcommon.h>

namespace {

// Native scan codes of the keys held down in this application.
QSet<int>& pressedKeys()
{
    static QSet<int> keys;
    return keys;
}

// A release seen while its key was already down again, held back until the
// next press of the key shows whether it was real.
struct HeldRelease
{
    // 0 marks an empty slot, which works because trackKeyEvent() never tracks scan code 0.
    int scanCode = 0;
    quint64 timestamp = 0;
};

HeldRelease& heldRelease()
{
    static HeldRelease held;
    return held;
}

// Keysyms without a printable character.
const QHash<quint32, int>& keyTable()
{
    // Keypad navigation keys share the codes of the main ones, while the keypad's Enter keeps its
    // own. Left and right modifier keys become one Qt key.
    static const QHash<quint32, int> table = {
        {XKB_KEY_Escape, Qt::Key_Escape},
        {XKB_KEY_Tab, Qt::Key_Tab},
        {XKB_KEY_ISO_Left_Tab, Qt::Key_Backtab},
        {XKB_KEY_BackSpace, Qt::Key_Backspace},
        {XKB_KEY_Return, Qt::Key_Return},
        {XKB_KEY_KP_Enter, Qt::Key_Enter},
        {XKB_KEY_Insert, Qt::Key_Insert},
        {XKB_KEY_KP_Insert, Qt::Key_Insert},
        {XKB_KEY_Delete, Qt::Key_Delete},
        {XKB_KEY_KP_Delete, Qt::Key_Delete},
        {XKB_KEY_Pause, Qt::Key_Pause},
        {XKB_KEY_Print, Qt::Key_Print},
        {XKB_KEY_Sys_Req, Qt::Key_SysReq},
        {XKB_KEY_Clear, Qt::Key_Clear},
        {XKB_KEY_KP_Begin, Qt::Key_Clear},
        {XKB_KEY_Home, Qt::Key_Home},
        {XKB_KEY_KP_Home, Qt::Key_Home},
        {XKB_KEY_End, Qt::Key_End},
        {XKB_KEY_KP_End, Qt::Key_End},
        {XKB_KEY_Left, Qt::Key_Left},
        {XKB_KEY_KP_Left, Qt::Key_Left},
        {XKB_KEY_Up, Qt::Key_Up},
        {XKB_KEY_KP_Up, Qt::Key_Up},
        {XKB_KEY_Right, Qt::Key_Right},
        {XKB_KEY_KP_Right, Qt::Key_Right},
        {XKB_KEY_Down, Qt::Key_Down},
        {XKB_KEY_KP_Down, Qt::Key_Down},
        {XKB_KEY_Prior, Qt::Key_PageUp},
        {XKB_KEY_KP_Prior, Qt::Key_PageUp},
        {XKB_KEY_Next, Qt::Key_PageDown},
        {XKB_KEY_KP_Next, Qt::Key_PageDown},
        {XKB_KEY_Shift_L, Qt::Key_Shift},
        {XKB_KEY_Shift_R, Qt::Key_Shift},
        {XKB_KEY_Control_L, Qt::Key_Control},
        {XKB_KEY_Control_R, Qt::Key_Control},
        // The Super keys carry the Meta modifier.
        {XKB_KEY_Meta_L, Qt::Key_Meta},
        {XKB_KEY_Meta_R, Qt::Key_Meta},
        {XKB_KEY_Super_L, Qt::Key_Meta},
        {XKB_KEY_Super_R, Qt::Key_Meta},
        {XKB_KEY_Alt_L, Qt::Key_Alt},
        {XKB_KEY_Alt_R, Qt::Key_Alt},
        {XKB_KEY_ISO_Level3_Shift, Qt::Key_AltGr},
        {XKB_KEY_Mode_switch, Qt::Key_Mode_switch},
        {XKB_KEY_Caps_Lock, Qt::Key_CapsLock},
        {XKB_KEY_Num_Lock, Qt::Key_NumLock},
        {XKB_KEY_Scroll_Lock, Qt::Key_ScrollLock},
        {XKB_KEY_Menu, Qt::Key_Menu},
        {XKB_KEY_Help, Qt::Key_Help},
        {XKB_KEY_Select, Qt::Key_Select},
        {XKB_KEY_XF86AudioRaiseVolume, Qt::Key_VolumeUp},
        {XKB_KEY_XF86AudioLowerVolume, Qt::Key_VolumeDown},
        {XKB_KEY_XF86AudioMute, Qt::Key_VolumeMute},
        {XKB_KEY_XF86AudioPlay, Qt::Key_MediaPlay},
        {XKB_KEY_XF86AudioStop, Qt::Key_MediaStop},
        {XKB_KEY_XF86AudioPrev, Qt::Key_MediaPrevious},
        {XKB_KEY_XF86AudioNext, Qt::Key_MediaNext},
        {XKB_KEY_Eisu_Shift, Qt::Key_Eisu_Shift},
        {XKB_KEY_Kana_Shift, Qt::Key_Kana_Shift},
    };
    return table;
}

bool isPrintable(quint32 ucs)
{
    // Leaves out the control characters below 0x20 and from 0x7F to 0x9F. The 0 that
    // xkb_keysym_to_utf32() returns for a keysym without a character fails the first test.
    return ucs >= 0x20 && !(ucs >= 0x7F && ucs <= 0x9F) && ucs <= 0x10FFFF;
}

} // namespace

namespace KeyUtils {

// Tries the function keys, then the table, then the character; 0 means that no Qt key was found.
int keysymToQtKey(quint32 keysym)
{
    if (keysym == 0)
        return 0;
    // Both enumerations number F1 to F35 consecutively, so the offset carries over: F5 is 4 past
    // F1 in each.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return Qt::Key_F1 + int(keysym - XKB_KEY_F1);
    const auto found = keyTable().constFind(keysym);
    if (found != keyTable().constEnd())
        return found.value();
    const quint32 ucs = xkb_keysym_to_utf32(keysym);
    // Qt names letter keys by their upper-case character: keysym "a" gives 0x61, which becomes
    // 0x41, Qt::Key_A.
    if (isPrintable(ucs))
        return int(QChar::toUpper(char32_t(ucs)));
    return 0;
}

// AltGr and the lock keys do not count, so KeyListener::updateKey() handles them as ordinary keys.
bool isModifier(Qt::Key key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_Alt;
}

// Covers the same four keys as isModifier(); the two must change together.
Qt::KeyboardModifier modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

bool matches(const QKeyCombination& combination, QKeySequence::StandardKey key)
{
    // Clears bits 0x20000000 (keypad) and 0x40000000 (group switch), which the standard bindings
    // do not carry; a shortcut pressed on the keypad would otherwise fail to match.
    const int value = combination.toCombined() & 0x9FFFFFFF;
    const QKeySequence sequence(value);
    return QKeySequence::keyBindings(key).contains(sequence);
}

bool isTextEditShortcut(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    // Control with Alt is treated as AltGr, which types characters on many layouts.
    const Qt::KeyboardModifiers altGr = Qt::ControlModifier | Qt::AltModifier;
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier || modifiers == Qt::KeypadModifier
        || modifiers == altGr) {
        // Character keys use their Unicode value, at most 0x10FFFF, and so lie below Key_Tab at
        // 0x01000001.
        if (key < Qt::Key_Tab)
            return true;
        switch (key) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Insert:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        case Qt::Key_Direction_L:
        case Qt::Key_Direction_R:
        case Qt::Key_Select:
            return true;
        default:
            return false;
        }
    }

    // Reached only with other modifiers held, such as Control alone. matches() asks Qt for the
    // platform's bindings of each command, so no key combination is fixed here.
    static const QKeySequence::StandardKey editKeys[] = {
        QKeySequence::Copy,
        QKeySequence::Paste,
        QKeySequence::Cut,
        QKeySequence::Redo,
        QKeySequence::Undo,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
        QKeySequence::SelectAll,
    };
    const QKeyCombination combination(modifiers, key);
    for (QKeySequence::StandardKey standardKey : editKeys) {
        if (matches(combination, standardKey))
            return true;
    }
    return false;
}

QString keyboardModifierToString(Qt::Modifier modifier)
{
    // A modifier without a key reads like "Ctrl+", so the text before the first plus is its name.
    const QString text = QKeySequence(int(modifier)).toString(QKeySequence::NativeText);
    return text.section(QLatin1Char('+'), 0, 0);
}

// Not a pure query: it may store the release in heldRelease(). True means the release must not
// count, or not yet, and trackKeyEvent() then leaves the key in the pressed set.
bool isRepeatRelease(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyRelease)
        return false;
    if (event.isAutoRepeat())
        return true;
    const int scanCode = int(event.nativeScanCode());
    HeldRelease& held = heldRelease();
    // The same release again, on its way through the widgets.
    if (held.scanCode == scanCode && held.timestamp == event.timestamp())
        return true;
    if (!isKeyHeldDown(scanCode))
        return false;
    // Down again by now: X repeats a held key as a release and a press of the
    // same time, but the key may as well have been let go and pressed anew.
    // The next press of the key tells which; until then the key stays held.
    held = {scanCode, event.timestamp()};
    return true;
}

// Settles a held release at the next press of its key; true means the key was really let go in
// between. With a release held at time 5000, a press at 5000 is a repeat and gives false, while
// one at 5030 gives true. Presses of other keys leave the slot alone.
bool takeHeldRelease(const QKeyEvent& press)
{
    HeldRelease& held = heldRelease();
    if (press.type() != QEvent::KeyPress || held.scanCode == 0 || held.scanCode != int(press.nativeScanCode()))
        return false;
    const bool released = held.timestamp != press.timestamp();
    // Emptied in both cases, so a second call for the same press returns false.
    held = {};
    return released;
}

// Passing the same event twice does no harm: the set ignores a repeated insert or remove, and a
// held release is recognised by its scan code and timestamp.
void trackKeyEvent(const QKeyEvent& event)
{
    const int scanCode = int(event.nativeScanCode());
    // A repeated key stays held.
    if (scanCode == 0 || isRepeatRelease(event))
        return;
    if (event.type() == QEvent::KeyPress)
        pressedKeys().insert(scanCode);
    else if (event.type() == QEvent::KeyRelease)
        pressedKeys().remove(scanCode);
}

// Expects a native scan code, not a Qt key, and knows only the events given to trackKeyEvent().
bool isKeyPressed(int nativeKey)
{
    return pressedKeys().contains(nativeKey);
}

// A release delivered to another application never reaches trackKeyEvent(), and its key would
// linger in the set. The held release goes too, so that a later press is not judged against it.
void forceResetInputState()
{
    pressedKeys().clear();
    heldRelease() = {};
}

Qt::MouseButtons mouseButtons()
{
    return QGuiApplication::mouseButtons();
}

// Bits other than the four below, such as Caps Lock at 1 << 1, are dropped. For example, 0x41
// gives Shift with Meta.
Qt::KeyboardModifiers nativeToQtModifiers(int nativeFlags)
{
    // The X core modifier bits in their usual assignment.
    constexpr int shiftMask = 1 << 0;
    constexpr int controlMask = 1 << 2;
    constexpr int mod1Mask = 1 << 3; // Alt
    constexpr int mod4Mask = 1 << 6; // Super, Qt's Meta
    Qt::KeyboardModifiers modifiers;
    if (nativeFlags & shiftMask)
        modifiers |= Qt::ShiftModifier;
    if (nativeFlags & controlMask)
        modifiers |= Qt::ControlModifier;
    if (nativeFlags & mod1Mask)
        modifiers |= Qt::AltModifier;
    if (nativeFlags & mod4Mask)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

} // namespace KeyUtils
