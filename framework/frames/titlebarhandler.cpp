#include "framework/frames/titlebarhandler.h"

#include "framework/frames/frame.h"

TitleBarHandler::TitleBarHandler(Frame* frame)
    : QObject(frame)
    , frame(frame)
{
}

void TitleBarHandler::setEnabled(bool enable)
{
    // Nothing fades yet, so there is nothing to start or stop.
    enabled = enable;
}

void TitleBarHandler::registerIgnoreWidget(QWidget* widget)
{
    ignoreWidget = widget;
}
