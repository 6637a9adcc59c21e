#include "framework/actions/globalkeyeventhandler.h"

#include "framework/actions/keylistener.h"
#include "framework/core/platformutils.h"

namespace {

const Error::Code globalkeybinderr = Error::_registerErrorMessage(
    "globalkeybinderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Global shortcuts need permissions")));
const Error::Code globalkeyneedsacc = Error::_registerErrorMessage(
    "globalkeyneedsacc",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("The global keyboard shortcuts won't work until you have given Mirabo access to the "
                            "keyboard. To do so, follow the instructions in the pop up prompt.")));
const Error::Code globalkeywayland = Error::_registerErrorMessage(
    "globalkeywayland", TrString(QStringLiteral("ErrorMessage"),
                                 QStringLiteral("System-wide shortcuts are not available in a Wayland session.")));

// The one listener of the process.
KeyListener* currentListener = nullptr;

} // namespace

GlobalKeyEventHandler::GlobalKeyEventHandler(QObject* parent)
    : QObject(parent)
{
    reload();
}

GlobalKeyEventHandler::~GlobalKeyEventHandler()
{
    delete currentListener;
    currentListener = nullptr;
}

void GlobalKeyEventHandler::reload()
{
    delete currentListener;
    currentListener = new KeyListener();
    connect(currentListener, &KeyListener::keysPressed, this, &GlobalKeyEventHandler::keysPressed);
    connect(this, &GlobalKeyEventHandler::startListening, currentListener, &KeyListener::startListening);
    // A Wayland session gives no program other programs' input, and through
    // XWayland only what goes to X11 windows: bindings would fire now and
    // then. Nothing the person can do changes that, so nothing is asked.
    if (PlatformUtils::isWaylandSession()) {
        error = Error(globalkeybinderr, QList<Error>{Error(globalkeywayland, QList<QString>{})});
        return;
    }
    emit startListening();

    // Without an X11 server (offscreen, Wayland) other applications' input
    // cannot be observed; the rest of the program goes on without it.
    if (currentListener->isListening())
        error = Error();
    else
        error = Error(globalkeybinderr, QList<Error>{Error(globalkeyneedsacc, QList<QString>{})});
}
