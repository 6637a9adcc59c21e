#pragma once

#include <QString>

// Whether the updater may install what its update server offers. A program
// that a package manager installed leaves its files to that manager, which
// owns them: the updater then asks no server and writes nothing, and the
// places that would start an update say where updates come from instead.
// The build decides (MIRABO_INSTALL_UPDATES); the tests try both.
bool updaterInstallsUpdates();
void setUpdaterInstallsUpdates(bool installs);

// What those places say, in the current language.
QString packageManagerUpdatesText();
