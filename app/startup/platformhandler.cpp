#include "platformhandler.h"

#include <QWidget>

PlatformHandler::PlatformHandler(QWidget* window)
    : QObject(window)
    , window(window)
{
}
