// Following another application's window on X11, through the X connection
// Qt already holds: the window manager publishes the active window on the
// root window (_NET_ACTIVE_WINDOW); the target window and the frame the
// window manager put around it report moves, resizes, state changes and
// destruction to every client that selects them. Qt passes each event of its
// connection to native event filters before it handles it itself.

#include "framework/frames/windowlistener.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

const Error::Code overlayerr = Error::_registerErrorMessage(
    "overlayerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed enabling Always on top of")));
// Where following needs the user's permission; X11 asks for none.
[[maybe_unused]] const Error::Code overlayneedsaccess = Error::_registerErrorMessage(
    "overlayneedsaccess",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("Mirabo needs access to accessibility functions for the 'Always on top of...' function to "
                            "work. Please follow the instructions of the access dialog to allow it and try again.")));
const Error::Code overlayunsupported = Error::_registerErrorMessage(
    "overlayunsupported",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("Following another window needs an X11 session whose window manager reports the active "
                            "window.")));

const Error::Code overlaynothing = Error::_registerErrorMessage(
    "overlaynothing",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("The click landed on no window that can be followed: an X11 window of another "
                            "program.")));

constexpr uint32_t iconicState = 3;
// How long no window at all may be active while one is being chosen before
// the choice counts as landing on nothing: some managers pass through none
// on the way from one window to the next.
constexpr int nothingActiveDelay = 300;

// The free() that xcb replies need.
template<typename T>
struct Reply
{
    explicit Reply(T* reply)
        : data(reply)
    {
    }
    ~Reply() { std::free(data); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return data; }
    explicit operator bool() const { return data != nullptr; }

    T* data;
};

// Which application a window belongs to: its process when it names one,
// else the window itself.
struct Program
{
    uint32_t pid = 0;
    xcb_window_t window = XCB_NONE;

    bool operator==(const Program& other) const { return pid ? pid == other.pid : window == other.window; }
    bool operator!=(const Program& other) const { return !(*this == other); }
};

} // namespace

struct WindowListener::Native : QAbstractNativeEventFilter
{
    explicit Native(WindowListener* owner, xcb_connection_t* connection)
        : owner(owner)
        , connection(connection)
    {
    }

    ~Native() override
    {
        qApp->removeNativeEventFilter(this);
        release();
    }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Up to length 32-bit items of a property; empty when it is missing.
    QList<uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t length)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, length), nullptr));
        if (!reply || reply->format != 32)
            return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.data));
        return QList<uint32_t>(data, data + xcb_get_property_value_length(reply.data) / 4);
    }

    uint32_t value(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        const QList<uint32_t> found = values(window, property, type, 1);
        return found.isEmpty() ? 0 : found.front();
    }

    QByteArray bytes(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
    {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
        if (!reply || reply->format != 8)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.data)),
                          xcb_get_property_value_length(reply.data));
    }

    // Requests without a reply report their errors as events, which Qt
    // would log; a window that just closed is no error here.
    void quietly(xcb_void_cookie_t cookie) { std::free(xcb_request_check(connection, cookie)); }

    void selectEvents(xcb_window_t window, uint32_t mask)
    {
        if (window != XCB_NONE)
            quietly(xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask));
    }

    bool start(xcb_window_t mainWindow)
    {
        root = XCB_NONE;
        if (mainWindow != XCB_NONE) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, mainWindow), nullptr));
            if (tree)
                root = tree->root;
        }
        if (root == XCB_NONE)
            root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

        activeWindowAtom = atom("_NET_ACTIVE_WINDOW");
        pidAtom = atom("_NET_WM_PID");
        nameAtom = atom("_NET_WM_NAME");
        utf8Atom = atom("UTF8_STRING");
        extentsAtom = atom("_NET_FRAME_EXTENTS");
        stateAtom = atom("_NET_WM_STATE");
        hiddenAtom = atom("_NET_WM_STATE_HIDDEN");
        icccmStateAtom = atom("WM_STATE");

        // A manager that follows the standard names a check window of its
        // own on the root and on that window itself; a stale entry left by
        // a manager that is gone does not count.
        const xcb_atom_t checkAtom = atom("_NET_SUPPORTING_WM_CHECK");
        const uint32_t check = value(root, checkAtom, XCB_ATOM_WINDOW);
        if (check == XCB_NONE || value(check, checkAtom, XCB_ATOM_WINDOW) != check)
            return false;
        const QList<uint32_t> supported = values(root, atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
        if (!supported.contains(activeWindowAtom))
            return false;

        // Qt selected events on the root for itself; they stay.
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, root), nullptr));
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
        selectEvents(root, mask);
        qApp->installNativeEventFilter(this);
        return true;
    }

    Program programOf(xcb_window_t window)
    {
        return Program{value(window, pidAtom, XCB_ATOM_CARDINAL), window};
    }

    bool isOwn(xcb_window_t window)
    {
        if (programOf(window).pid == uint32_t(getpid()))
            return true;
        const QList<QWindow*> windows = QGuiApplication::allWindows();
        for (const QWindow* own : windows) {
            if (own->handle() && own->winId() == window)
                return true;
        }
        return false;
    }

    // The child of the root that holds the window: the window manager's
    // frame, or the window itself where there is none.
    xcb_window_t frameOf(xcb_window_t window)
    {
        xcb_window_t current = window;
        for (int depth = 0; depth < 16; ++depth) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
            if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
                return current;
            current = tree->parent;
        }
        return window;
    }

    // The class part of WM_CLASS ("instance\0class\0"), else the title.
    QString nameOf(xcb_window_t window)
    {
        const QList<QByteArray> parts = bytes(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        if (parts.size() > 1 && !parts.at(1).isEmpty())
            return QString::fromLocal8Bit(parts.at(1));
        return QString::fromUtf8(bytes(window, nameAtom, utf8Atom));
    }

    // In root coordinates, widened by the decoration the manager draws.
    bool bounds(QRect& result)
    {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, target), nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, target, root, 0, 0), nullptr));
        if (!geometry || !origin)
            return false;
        QList<uint32_t> extents = values(target, extentsAtom, XCB_ATOM_CARDINAL, 4);
        extents.resize(4);
        const int left = int(extents[0]);
        const int right = int(extents[1]);
        const int top = int(extents[2]);
        const int bottom = int(extents[3]);
        QRect native(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right,
                     geometry->height + top + bottom);
        // Qt places windows in device-independent pixels.
        const QWidget* window = owner->getMainWindow();
        const qreal ratio = window ? window->devicePixelRatioF() : 1.0;
        if (ratio != 1.0)
            native = QRect((QPointF(native.topLeft()) / ratio).toPoint(), (QSizeF(native.size()) / ratio).toSize());
        result = native;
        return true;
    }

    bool isHidden()
    {
        const QList<uint32_t> states = values(target, stateAtom, XCB_ATOM_ATOM, 64);
        return states.contains(hiddenAtom)
            || value(target, icccmStateAtom, icccmStateAtom) == iconicState;
    }

    void take(xcb_window_t window)
    {
        target = window;
        program = programOf(window);
        frame = frameOf(window);
        minimized = false;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        selectEvents(target, mask);
        if (frame != target)
            selectEvents(frame, mask);
        QRect found;
        if (!bounds(found)) {
            // Gone already; the next activation tries again.
            release();
            return;
        }
        focused = true;
        emit owner->foundOverlayWindow(nameOf(window), found);
        emit owner->windowGeometryChanged(found);
    }

    void release()
    {
        if (target == XCB_NONE)
            return;
        if (!destroyed) {
            selectEvents(target, 0);
            if (frame != target)
                selectEvents(frame, 0);
        }
        target = XCB_NONE;
        frame = XCB_NONE;
    }

    void activeWindowChanged()
    {
        const xcb_window_t active = value(root, activeWindowAtom, XCB_ATOM_WINDOW);
        const bool own = active != XCB_NONE && isOwn(active);
        if (target == XCB_NONE) {
            if (active != XCB_NONE && !own && !destroyed)
                take(active);
            else if (active == XCB_NONE && !destroyed)
                QTimer::singleShot(nothingActiveDelay, owner, [this] { checkNothingChosen(); });
            return;
        }
        const bool targetsProgram = active != XCB_NONE && !own && programOf(active) == program;
        if (targetsProgram != focused) {
            focused = targetsProgram;
            emit owner->windowFocusChanged(focused);
        }
    }

    // A click on the desktop, or through XWayland on a Wayland window, makes
    // no X11 window active; the wait would otherwise never end.
    void checkNothingChosen()
    {
        if (target != XCB_NONE || destroyed || reportedNothing
            || value(root, activeWindowAtom, XCB_ATOM_WINDOW) != XCB_NONE)
            return;
        reportedNothing = true;
        emit owner->errorEncountered(Error(overlayerr, QList<Error>{Error(overlaynothing)}));
    }

    void geometryChanged()
    {
        QRect found;
        if (!minimized && bounds(found))
            emit owner->windowGeometryChanged(found);
    }

    void stateChanged()
    {
        const bool hidden = isHidden();
        if (hidden == minimized)
            return;
        minimized = hidden;
        if (hidden) {
            emit owner->windowMinimized();
            return;
        }
        focused = true;
        emit owner->windowFocusChanged(true);
        geometryChanged();
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (change->window == root && change->atom == activeWindowAtom) {
                activeWindowChanged();
            } else if (target != XCB_NONE && change->window == target) {
                if (change->atom == stateAtom || change->atom == icccmStateAtom)
                    stateChanged();
                else if (change->atom == extentsAtom)
                    geometryChanged();
            }
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
            if (target != XCB_NONE && (configure->window == target || configure->window == frame))
                geometryChanged();
            break;
        }
        case XCB_UNMAP_NOTIFY:
        case XCB_MAP_NOTIFY: {
            // An unmap while WM_STATE is iconic is a minimise; the map that
            // ends it, a restore.
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (target != XCB_NONE && map->window == target)
                stateChanged();
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroy = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            if (target != XCB_NONE && destroy->window == target) {
                destroyed = true;
                release();
                emit owner->windowDestroyed();
            }
            break;
        }
        default:
            break;
        }
        // Qt still handles every event itself.
        return false;
    }

    WindowListener* owner;
    xcb_connection_t* connection;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t pidAtom = XCB_ATOM_NONE;
    xcb_atom_t nameAtom = XCB_ATOM_NONE;
    xcb_atom_t utf8Atom = XCB_ATOM_NONE;
    xcb_atom_t extentsAtom = XCB_ATOM_NONE;
    xcb_atom_t stateAtom = XCB_ATOM_NONE;
    xcb_atom_t hiddenAtom = XCB_ATOM_NONE;
    xcb_atom_t icccmStateAtom = XCB_ATOM_NONE;

    xcb_window_t target = XCB_NONE;
    xcb_window_t frame = XCB_NONE;
    Program program;
    bool focused = false;
    bool destroyed = false;
    bool minimized = false;
    bool reportedNothing = false;
};

WindowListener::WindowListener(QWidget* window)
    : mainWindow(window)
{
}

WindowListener::~WindowListener() = default;

void WindowListener::startListening()
{
    if (native)
        return;
    auto* x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
        ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
        : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection) {
        auto state = std::make_unique<Native>(this, connection);
        const xcb_window_t own = mainWindow ? xcb_window_t(mainWindow->winId()) : XCB_NONE;
        if (state->start(own)) {
            native = std::move(state);
            return;
        }
    }
    emit errorEncountered(Error(overlayerr, QList<Error>{Error(overlayunsupported)}));
}
