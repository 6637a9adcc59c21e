#pragma once

#include <QString>

// What a platform needs done to an application bundle once the updater has
// put its new files in place. True when the bundle is ready to start.
//
// Only the macOS bundles carry extended attributes that must be merged after
// their files were replaced; everywhere else there is nothing to do.
bool adjustInstalledBundle(const QString& bundleContentsFolder);
