#include "app/startup/applicationwindow.h"

namespace {

ApplicationWindow::Starter& registeredStarter()
{
    // Reached from other libraries' static initialisers: made on first use.
    static ApplicationWindow::Starter starter;
    return starter;
}

} // namespace

void ApplicationWindow::setStarter(Starter starter)
{
    registeredStarter() = std::move(starter);
}

const ApplicationWindow::Starter& ApplicationWindow::starter()
{
    return registeredStarter();
}
