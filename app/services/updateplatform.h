#pragma once

#include <QString>

// What a platform needs done to an application bundle once the updater has
// put its new files in place. True when the bundle is ready to start.
//
// Only the macOS bundles carry extended attributes that must be merged after
// their files were replaced; everywhere else there is nothing to do.
bool adjustInstalledBundle(const QString& bundleContentsFolder);

class QProcess;

// An installer may start programs of its own. Started in a process group
// of its own, the whole group can be ended when the run is cancelled or
// fails, not only the installer itself.
void useOwnProcessGroup(QProcess& process);
// Ends every process still in the group that the process of this id led.
void endProcessGroup(qint64 leader);
