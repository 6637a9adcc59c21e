#pragma once

#include "app/images/directjpeg.h"
#include "app/images/imagedata.h"
#include "app/images/imageencoding.h"
#include "app/images/imageformats.h"
#include "framework/core/result.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class ImageRowStore;

// Decoding and encoding of pictures. Every decoded picture is premultiplied
// ARGB32 in sRGB. Qt reads SVG, SVGZ and PNG; the program's GIF reader
// recognises GIFs; ImageMagick does everything else, except that JPEGs it
// would only decode go to libjpeg-turbo directly (TurboJpegDecoder), still
// WebPs to libwebp (WebpDecoder) and still GIFs that ImageMagick would read
// the same to the GIF reader, with the same sizes and format names.
// ImageMagick must have been set up (imagemagicksetup::initialize) before
// any of this runs.
//
// The format lists (imageformats.h), the JPEG short way (directjpeg.h) and
// the encoding (imageencoding.h) have files of their own, included here for
// the users of the whole. ImageMagick itself is called through its module
// (magickmodule.h), opened the first time a picture needs it; the frames it
// reads are held by MagickFrames (magickutils.h).

// Whether the file at `path`, said to be of `format` (its suffix), can be
// imported. Reads the header only where it can.
Result<EmptyResultType> canLoadImage(QString const& path, QString const& format);
// The same for the file's bytes, read already; any thread.
Result<EmptyResultType> canLoadImageData(QByteArray const& bytes, QString const& path, QString const& format);
// Whether a successful decode of `bytes` (loadImageFromData) answers the
// import check as well, so that the check is needed only when that decode
// fails: a still WebP, which ImageMagick decodes whole even when only asked
// for its header, in its 16-bit pixel cache, just before the short way
// decodes it again.
bool decodeAnswersLoadCheck(QByteArray const& bytes);
// How many times ImageMagick was asked to read headers (a ping) so far in
// this process; tests count what a check costs with it.
quint64 imageMagickPingCount();

// Makes sure the payload's bytes are loaded, looking for a moved linked file
// relative to the folders the scene store remembers (the scene file last
// loaded and the one last saved).
Result<EmptyResultType> loadImageDataFromFolders(ImageData& data, QString const& lastLoadPath,
                                                 QString const& lastSavePath);
Result<EmptyResultType> loadImageData(ImageRowStore& store, ImageData& data);

// Decodes a payload whose bytes are loaded; updates its format and sizes.
Result<QImage> loadImageFromLoadedImageData(ImageData& data);

Result<QImage> loadImageFromImageData(ImageRowStore& store, ImageData& data);

// What loadImageFromLoadedImageData tells of a picture too large to be held
// whole, found without ever holding it: the size of the picture it decodes,
// with the payload's format and sizes updated as it updates them. Nothing
// where the picture has to be decoded whole: anything but a JPEG or a PNG of
// the short ways or a still GIF of the GIF reader (one run of the screen's
// pixels), a picture the downscale bound scales, bytes that fail.
std::optional<QSize> checkLoadedImageDataInBands(ImageData& data);

// The size a decode keeps of a picture of `own` size for the downscale bound
// `size` (none when `size` is not positive).
QSize boundedSize(QSize own, QSize size);

// The decoder. `format` is a hint on the way in and the format ImageMagick
// resolved on the way out (unchanged when Qt decoded); `size` is the bound
// for downscaling on the way in (none when not valid or empty) and the size
// of the result on the way out; `originalSize` receives the decoded size.
Result<QImage> loadImageFromData(QByteArray const& data, QString& format, QSize& size, QSize& originalSize);

// Writes grey pixels of `rect` of `source` (the whole target when null)
// into `target`. Both hold 32-bit ARGB pixels.
void grayscale(QImage const& source, QImage& target, QRect const& rect = QRect());

// The name for an item made from a path or web address.
QString getImageName(QString path);
