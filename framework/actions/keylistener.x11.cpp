// Observation of other applications' input on X11: XInput2 raw events,
// which the server sends to the root window whichever window has the focus.

#include "framework/actions/keylistener.h"

#include "framework/actions/keyutils.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

struct KeyListener::Native
{
    Display* display = nullptr;
    int xiOpcode = 0;
    QSocketNotifier* notifier = nullptr;
    // Held modifier keys by keycode, with the X modifier bit each gives.
    QHash<int, int> heldModifierKeys;

    ~Native()
    {
        delete notifier;
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

// X button numbers to the listener's: 1 left, 2 middle, 3 right, 8 back,
// 9 forward; the wheel (4 to 7) and the rest are not buttons one holds.
int buttonNumberOf(int xButton)
{
    switch (xButton) {
    case 1:
        return 0;
    case 2:
        return 2;
    case 3:
        return 1;
    case 8:
        return 4;
    case 9:
        return 3;
    default:
        return -1;
    }
}

int modifierBitOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
        return ShiftMask;
    case Qt::Key_Control:
        return ControlMask;
    case Qt::Key_Alt:
        return Mod1Mask;
    case Qt::Key_Meta:
        return Mod4Mask;
    default:
        return 0;
    }
}

} // namespace

KeyListener::KeyListener() = default;

KeyListener::~KeyListener() = default;

void KeyListener::startListening()
{
    if (listening)
        return;
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;

    auto state = std::make_unique<Native>();
    state->display = XOpenDisplay(nullptr);
    if (!state->display)
        return;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(state->display, "XInputExtension", &state->xiOpcode, &event, &error))
        return;
    // Raw events reach the root window regardless of focus from 2.1 on.
    int major = 2;
    int minor = 1;
    if (XIQueryVersion(state->display, &major, &minor) != Success || major * 100 + minor < 201)
        return;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    if (XISelectEvents(state->display, DefaultRootWindow(state->display), &mask, 1) != Success)
        return;
    XFlush(state->display);

    state->notifier = new QSocketNotifier(ConnectionNumber(state->display), QSocketNotifier::Read);
    connect(state->notifier, &QSocketNotifier::activated, this, &KeyListener::processNativeEvents);
    native = std::move(state);
    listening = true;
    // Xlib may already hold events it read while setting up; the socket
    // would not announce those.
    QMetaObject::invokeMethod(this, &KeyListener::processNativeEvents, Qt::QueuedConnection);
}

void KeyListener::processNativeEvents()
{
    if (!native)
        return;
    // A press may fire an action that ends system-wide observation and
    // deletes this listener before the call returns.
    const QPointer<KeyListener> alive(this);
    Display* display = native->display;
    while (alive && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != native->xiOpcode
            || !XGetEventData(display, cookie))
            continue;
        const int type = cookie->evtype;
        const int detail = static_cast<const XIRawEvent*>(cookie->data)->detail;
        XFreeEventData(display, cookie);

        switch (type) {
        case XI_RawKeyPress:
        case XI_RawKeyRelease: {
            const bool pressed = type == XI_RawKeyPress;
            XkbStateRec xkbState {};
            XkbGetState(display, XkbUseCoreKbd, &xkbState);
            const int qtKey = KeyUtils::nativeToQtKey(0, detail, int(xkbState.group) << 13);
            if (const int bit = modifierBitOf(qtKey)) {
                if (pressed)
                    native->heldModifierKeys.insert(detail, bit);
                else
                    native->heldModifierKeys.remove(detail);
                int flags = 0;
                for (int held : std::as_const(native->heldModifierKeys))
                    flags |= held;
                updateModifiers(flags);
            } else {
                updateKey(detail, qtKey, pressed);
            }
            break;
        }
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            updateMouse(buttonNumberOf(detail), type == XI_RawButtonPress);
            break;
        default:
            break;
        }
    }
}
