#include "framework/actions/globalkeyeventhandler.h"

#include "framework/actions/keylistener.h"

namespace {

const Error::Code globalkeybinderr = Error::_registerErrorMessage(
    "globalkeybinderr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Global shortcuts need permissions")));
const Error::Code globalkeyneedsacc = Error::_registerErrorMessage(
    "globalkeyneedsacc",
    TrString(QStringLiteral("ErrorMessage"),
             QStringLiteral("The global keyboard shortcuts won't work until you have given Mirabo access to the "
                            "keyboard. To do so, follow the instructions in the pop up prompt.")));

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
    emit startListening();

    // Without an X11 server (offscreen, Wayland) other applications' input
    // cannot be observed; the rest of the program goes on without it.
    if (currentListener->isListening())
        error = Error();
    else
        error = Error(globalkeybinderr, QList<Error>{Error(globalkeyneedsacc, QList<QString>{})});
}
