#include "spacemousehandler.h"

#include "app/view/graphicsview.h"

#include <QDebug>

SpaceMouseHandler::SpaceMouseHandler(GraphicsView& view, ActionState* navigating)
    : QObject(&view)
    , view(view)
    , navigating(navigating)
{
}

SpaceMouseHandler* setupSpaceMouseHandler(GraphicsView& view, ActionState* navigating)
{
    // No navigation library is linked on this platform.
    const bool libraryPresent = false;
    qDebug().noquote() << "3DConnexion NavLib exists:" << (libraryPresent ? "true" : "false");
    if (!libraryPresent)
        return nullptr;
    return new SpaceMouseHandler(view, navigating);
}
