/*
 * Holds one process-wide flag, set by the build and changeable at run time, that says whether
 * updates are installed, and the text for when they are not.
 */
#include "updatepolicy.h"

#include <QCoreApplication>

#ifndef MIRABO_INSTALL_UPDATES
#define MIRABO_INSTALL_UPDATES 1
#endif

namespace {
bool installsUpdates = MIRABO_INSTALL_UPDATES;
} // namespace

bool updaterInstallsUpdates()
{
    return installsUpdates;
}

void setUpdaterInstallsUpdates(bool installs)
{
    installsUpdates = installs;
}

QString packageManagerUpdatesText()
{
    return QCoreApplication::translate("AutoUpdater", "Updates come from the package manager that installed Mirabo.");
}
