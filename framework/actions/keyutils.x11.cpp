// The X11 side of KeyUtils: which symbol the current layout puts on a
// physical key, and whether the server holds a key down.

#include "framework/actions/keyutils.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A private Xlib connection used only to read the keyboard mapping. Xlib
// keeps its own copy of the mapping and refreshes it from the map-change
// notifications that arrive on this connection.
struct LayoutState
{
    Display* display = nullptr;
    bool triedOpening = false;
    int xkbEventBase = 0;
    bool loaded = false;

    ~LayoutState()
    {
        if (display)
            XCloseDisplay(display);
    }

    bool open()
    {
        if (display)
            return true;
        if (triedOpening)
            return false;
        triedOpening = true;
        // Only when the application itself runs on X11: offscreen and Wayland
        // sessions have no mapping of ours to read.
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        int error = 0;
        int reason = 0;
        display = XkbOpenDisplay(nullptr, &xkbEventBase, &error, &major, &minor, &reason);
        if (!display)
            return false;
        XkbSelectEvents(display, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                        XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
        XFlush(display);
        return true;
    }

    void reopen()
    {
        XCloseDisplay(display);
        display = nullptr;
        triedOpening = false;
        open();
    }
};

LayoutState& layoutState()
{
    static LayoutState state;
    return state;
}

bool isKeypadKeysym(quint32 keysym)
{
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

} // namespace

namespace KeyUtils {

bool updateKeyboard()
{
    LayoutState& state = layoutState();
    if (!state.open())
        return false;
    bool changed = !state.loaded;
    bool newKeyboard = false;
    state.loaded = true;
    while (XPending(state.display) > 0) {
        XEvent event;
        XNextEvent(state.display, &event);
        if (event.type != state.xkbEventBase)
            continue;
        auto* xkbEvent = reinterpret_cast<XkbEvent*>(&event);
        if (xkbEvent->any.xkb_type == XkbMapNotify) {
            XkbRefreshKeyboardMapping(&xkbEvent->map);
            changed = true;
        } else if (xkbEvent->any.xkb_type == XkbNewKeyboardNotify) {
            newKeyboard = true;
        }
    }
    if (newKeyboard) {
        // A whole new keyboard description: start from a fresh connection
        // rather than patching Xlib's cached one.
        state.reopen();
        changed = true;
    }
    return changed;
}

int nativeToQtKey(int nativeKey, int nativeScanCode, int nativeModifiers)
{
    auto keysym = quint32(nativeKey);
    // Keypad symbols follow Num Lock, which the event's own symbol reflects;
    // for every other key take the symbol the layout puts on the key without
    // Shift, so that Shift+1 stays Shift+1 rather than becoming "!".
    if (nativeScanCode > 0 && nativeScanCode < 256 && !isKeypadKeysym(keysym)) {
        updateKeyboard();
        LayoutState& state = layoutState();
        if (state.display) {
            const int group = (nativeModifiers >> 13) & 0x3;
            KeySym base = XkbKeycodeToKeysym(state.display, KeyCode(nativeScanCode), group, 0);
            if (base == NoSymbol && group != 0)
                base = XkbKeycodeToKeysym(state.display, KeyCode(nativeScanCode), 0, 0);
            if (base != NoSymbol)
                keysym = quint32(base);
        }
    }
    return keysymToQtKey(keysym);
}

bool isKeyHeldDown(int nativeScanCode)
{
    if (nativeScanCode <= 0 || nativeScanCode > 255)
        return false;
    LayoutState& state = layoutState();
    if (!state.open())
        return false;
    char keys[32] = {};
    XQueryKeymap(state.display, keys);
    return (keys[nativeScanCode / 8] >> (nativeScanCode % 8)) & 1;
}

} // namespace KeyUtils
