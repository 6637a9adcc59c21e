#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRgb>
#include <QStringList>
#include <QString>

#include <cstddef>
#include <functional>

// ImageMagick and the libraries it maps (lcms, fftw, libxml2 and more) cost
// every start their relocations, although most starts decode nothing that
// needs them. So the program calls ImageMagick only through a module of its
// own, libmirabo_magick.so, which is opened the first time a picture needs
// it. This header is the whole interface between the two: no ImageMagick
// type appears in it.

// What the module needs to set ImageMagick up, in the order of
// imagemagicksetup::initialize.
struct MagickModuleSetup
{
    // False where imagemagicksetup::initialize never ran (a test that
    // decodes without it): ImageMagick then keeps its own defaults.
    bool configured = false;
    int threads = 1;
    // ImageMagick's temporary folder; empty leaves its own.
    QByteArray temporaryPath;
    // The limits of the policy, set again through the resource interface.
    qint64 maxPixels = 0;
    quint64 memoryLimit = 0;
    quint64 mapLimit = 0;
    // The allocator of ImageMagick's large aligned buffers (MagickMemoryPool).
    void* (*acquireAligned)(std::size_t size, std::size_t alignment) = nullptr;
    void (*relinquishAligned)(void* memory) = nullptr;
    // Row `y` of `image` as straight (not premultiplied) ARGB32 (RowEncoder).
    void (*straightRow)(QImage const& image, int y, QRgb* out) = nullptr;
    // A picture whose pixels the pool holds (MagickMemoryPool::newPicture).
    QImage (*newPicture)(int width, int height, QImage::Format format) = nullptr;
    // Formats that are never read, whatever the hint says (imageformats.h).
    QStringList excludedFormats;
};

// One ImageMagick exception as the module saw it; the program words it
// (gatherErrorsRecursive).
struct MagickModuleException
{
    QString text; // what() as ImageMagick gave it
    bool warning = false;
    bool policy = false; // the security policy refused the coder
    bool fileLevel = false; // about the blob or file as a whole
};

// How a call into ImageMagick failed. Empty when it did not.
struct MagickModuleFailure
{
    // The exception and the ones nested in it, outermost first; never a
    // warning first.
    QList<MagickModuleException> exceptions;
    // What ImageMagick only warned about: logged, not an error.
    QStringList warnings;
    // A failure that is not ImageMagick's (an std::exception's text).
    QString message;
    // ImageMagick ran out of memory or of its pixel cache.
    bool outOfMemory = false;
    bool cancelled = false;
    // The data is of a format that is never read (excludedFormats).
    QString refusedFormat;

    bool failed() const
    {
        return !exceptions.isEmpty() || !message.isEmpty() || cancelled || !refusedFormat.isEmpty();
    }
};

// The frames ImageMagick read from a picture's bytes, held by the module.
struct MagickModuleFrames;

// What the program asks of a frame it has read.
struct MagickModuleFrameInfo
{
    enum ColorSpace { OtherSpace, SrgbSpace, GraySpace };
    qint64 columns = 0;
    qint64 rows = 0;
    QByteArray magick; // the format its coder names
    bool jpegCoder = false; // read by the coder of JPEG
    qint64 offset = 0; // where pixel data starts (DICOM)
    int orientation = 0; // as EXIF numbers it; 0 when unknown
    ColorSpace colorSpace = OtherSpace;
    bool hasIccProfile = false;
    QByteArray iccProfile;
};

// The functions the module hands out. A module built from other sources
// gives another interfaceVersion and is refused.
struct MagickModuleFunctions
{
    int interfaceVersion;
    // ImageMagick's own version text ("ImageMagick 6.9.11-60 Q16 ...").
    QString (*version)();
    // Sets ImageMagick up; called once, right after the module was opened.
    void (*initialize)(MagickModuleSetup const& setup);
    void (*terminate)();
    // One line per format ImageMagick can read or write.
    QByteArray (*coderList)();
    // Encodes `image` (not null) as `format`, with `quality` when not
    // negative. `progress` gets (done, total) and may return false to
    // cancel. Whatever the coder wrote is returned, also on failure.
    QByteArray (*encode)(QImage const& image, QByteArray const& format, int quality,
                         std::function<bool(int, int)> const& progress, MagickModuleFailure& failure);
    // The number of bits of each sample in ImageMagick's pixel cache.
    int quantumDepth;

    // Reads the frames of `data`, by the hint `format` when there is one,
    // else by the content; `format` becomes the format ImageMagick names.
    // With `ping`, only the headers. Never null, also when it failed: a
    // warning leaves the frames read, and an ICO's every picture is read.
    MagickModuleFrames* (*readFrames)(QByteArray const& data, QString& format, bool ping,
                                      MagickModuleFailure& failure);
    void (*releaseFrames)(MagickModuleFrames* frames);
    QList<MagickModuleFrameInfo> (*frameInfo)(MagickModuleFrames const* frames);
    // The largest frame (the earliest on a tie) as premultiplied ARGB32 in
    // sRGB, converted from its own profile and colour space, turned as it
    // says (`oriented` tells whether it said anything) and levelled where
    // its data starts late. `page` gets its page geometry (a GIF's logical
    // screen). Null without pixels, or with `failure` set.
    QImage (*largestFrame)(MagickModuleFrames* frames, bool& oriented, QRect& page, MagickModuleFailure& failure);
};

constexpr int MagickModuleInterfaceVersion = 1;

// The module's one exported symbol.
#define MIRABO_MAGICK_MODULE_ENTRY "mirabo_magick_module"
using MagickModuleEntry = MagickModuleFunctions const* (*)();

namespace magickmodule {

// The module's functions, opening the module the first time (any thread).
// Null when it could not be opened: `error`, when given, then says why, and
// every later call gives the same answer.
MagickModuleFunctions const* functions(QString* error = nullptr);

// Whether the module has been opened in this process.
bool isOpen();

// The file that is opened: the program's private library folder first,
// then the build tree's module. For tests: a path set here (before the
// first open) is the only one tried.
QString modulePath();
void setModulePath(QString const& path);

} // namespace magickmodule
