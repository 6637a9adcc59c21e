#pragma once

#include <QByteArray>
#include <QString>

struct MagickModuleSetup;

// Process-wide ImageMagick set-up, shared by the application's
// ImageMagickHandler and by programs that decode without the local server
// (tests, benchmarks). ImageMagick may be used between initialize and
// terminate only.
namespace imagemagicksetup {

// The largest picture, in pixels, that ImageMagick may decode or create; a
// larger one is refused before its pixels are allocated. 20000 x 20000 is
// the largest image the program exports itself, and beyond real photographs
// and scans, while a few bytes of header can no longer claim unbounded memory.
constexpr qint64 MaxPixels = qint64(20000) * 20000;

// The program's policy with its placeholders filled in for `threads`.
QByteArray policyText(int threads);

// In order: writes the policy into a configuration folder (inside
// `temporaryPath` when given, else a private temporary folder) and points
// MAGICK_CONFIGURE_PATH at it; limits OpenMP's threads to `threads`; keeps
// the rest for the ImageMagick module (magickmodule.h), which, when it opens
// the first time a picture needs it: routes ImageMagick's large allocations
// through MagickMemoryPool; initialises ImageMagick; installs the security
// policy elements; limits ImageMagick's threads to `threads`; makes
// `temporaryPath`, when not empty, ImageMagick's temporary folder.
// Returns false when the policy could not be written (ImageMagick then runs
// under the system policy); everything else is set up regardless.
bool initialize(int threads, QString const& temporaryPath);

// Shuts ImageMagick down and removes the private configuration folder.
void terminate();

// What initialize was given, as the ImageMagick module takes it when it opens.
MagickModuleSetup moduleSetup();

// The folder that holds the program's policy.xml; empty when none was written.
QString configurationPath();

} // namespace imagemagicksetup
