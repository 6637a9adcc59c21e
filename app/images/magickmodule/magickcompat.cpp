/*
 * Moves rows of pixels between ImageMagick's cache and Qt's 32-bit pixels, with one body per major
 * version chosen at compile time. Decoding reads a row, scales 16-bit samples to 8 bits and
 * premultiplies them; encoding writes straight colour the other way, and the row reaches the image
 * once syncView runs. The remaining functions switch alpha, relabel a colour space and turn a
 * filled exception record into a C++ throw. No state is kept here, so the row functions can run in
 * the callers' parallel loops.
 */
#include "app/images/magickmodule/magickcompat.h"

namespace magickcompat {

namespace {

// The sample scaling of both versions: quanta are 16 bit (0..65535), as
// integers in 6 and as floats in 7's HDRI builds.
template<typename Sample>
inline int to8Bit(Sample sample)
{
    // HDRI floats may lie below 0 or above 65535, so both ends are clamped before the conversion
    // to int.
    if (sample <= 0)
        return 0;
    double const scaled = double(sample) / 257.0;
    if (scaled >= 255.0)
        return 255;
    return int(scaled + 0.5);
}

// Integer quanta (version 6, Q16): the same rounding without floating point,
// since this runs for every sample of every decoded picture.
inline int to8Bit(unsigned short sample)
{
    // Equals sample / 257 rounded to nearest: 128 gives 513 / 514 = 0, 129 gives 515 / 514 = 1,
    // and 65535 gives 255, so no clamp is needed.
    return (2 * int(sample) + 257) / 514;
}

inline int premultiply(int colour, int alpha)
{
    // Qt's rounding for ARGB32 to premultiplied.
    int const t = colour * alpha + 128;
    // Divides by 255 with shifts: colour 200 at alpha 128 gives t = 25728, then (25728 + 100) >> 8
    // = 100. Alpha 255 returns the colour unchanged.
    return (t + (t >> 8)) >> 8;
}

} // namespace

#if MagickLibVersion >= 0x700

bool hasAlpha(Magick::Image const& image)
{
    return image.alpha();
}

void setAlpha(Magick::Image& image, bool alpha)
{
    image.alpha(alpha);
}

bool readRowPremultiplied(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb* out,
                          MagickCore::ExceptionInfo* exception)
{
    MagickCore::Quantum const* p = MagickCore::GetCacheViewVirtualPixels(view, 0, y, width, 1, exception);
    if (!p)
        return false;
    MagickCore::Image const* image = MagickCore::GetCacheViewImage(view);
    size_t const channels = MagickCore::GetPixelChannels(image);
    // Channel order and count belong to the image, so samples are found by offset and the pointer
    // advances by the channel count, which skips extra channels.
    ssize_t const r = image->channel_map[MagickCore::RedPixelChannel].offset;
    ssize_t const g = image->channel_map[MagickCore::GreenPixelChannel].offset;
    ssize_t const b = image->channel_map[MagickCore::BluePixelChannel].offset;
    ssize_t const a = image->channel_map[MagickCore::AlphaPixelChannel].offset;
    for (size_t x = 0; x < width; ++x, p += channels) {
        // Without alpha, p[a] is not read and the pixel is opaque.
        int const alphaValue = alpha ? to8Bit(p[a]) : 255;
        out[x] = qRgba(premultiply(to8Bit(p[r]), alphaValue), premultiply(to8Bit(p[g]), alphaValue),
                       premultiply(to8Bit(p[b]), alphaValue), alphaValue);
    }
    return true;
}

bool writeRowStraight(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb const* in,
                      MagickCore::ExceptionInfo* exception)
{
    MagickCore::Quantum* q = MagickCore::GetCacheViewAuthenticPixels(view, 0, y, width, 1, exception);
    if (!q)
        return false;
    MagickCore::Image const* image = MagickCore::GetCacheViewImage(view);
    size_t const channels = MagickCore::GetPixelChannels(image);
    ssize_t const r = image->channel_map[MagickCore::RedPixelChannel].offset;
    ssize_t const g = image->channel_map[MagickCore::GreenPixelChannel].offset;
    ssize_t const b = image->channel_map[MagickCore::BluePixelChannel].offset;
    ssize_t const a = image->channel_map[MagickCore::AlphaPixelChannel].offset;
    for (size_t x = 0; x < width; ++x, q += channels) {
        QRgb const c = in[x];
        // Multiplying by 257 maps 255 to exactly 65535, and to8Bit turns the result back into the
        // same 8-bit value.
        q[r] = MagickCore::Quantum(qRed(c) * 257);
        q[g] = MagickCore::Quantum(qGreen(c) * 257);
        q[b] = MagickCore::Quantum(qBlue(c) * 257);
        if (alpha)
            q[a] = MagickCore::Quantum(qAlpha(c) * 257);
    }
    return true;
}

#else

// The code below relies on this: 65535 is written out as full scale, and samples must pick the
// unsigned short overload of to8Bit.
static_assert(MAGICKCORE_QUANTUM_DEPTH == 16 && !MAGICKCORE_HDRI_ENABLE,
              "the pixel copy expects 16-bit integer quanta");

bool hasAlpha(Magick::Image const& image)
{
    return image.matte();
}

void setAlpha(Magick::Image& image, bool alpha)
{
    image.matte(alpha);
}

bool readRowPremultiplied(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb* out,
                          MagickCore::ExceptionInfo* exception)
{
    MagickCore::PixelPacket const* p = MagickCore::GetCacheViewVirtualPixels(view, 0, y, width, 1, exception);
    if (!p)
        return false;
    for (size_t x = 0; x < width; ++x, ++p) {
        // Version 6 stores opacity, the inverse of alpha.
        int const alphaValue = alpha ? to8Bit(static_cast<unsigned short>(65535 - int(p->opacity))) : 255;
        out[x] = qRgba(premultiply(to8Bit(p->red), alphaValue), premultiply(to8Bit(p->green), alphaValue),
                       premultiply(to8Bit(p->blue), alphaValue), alphaValue);
    }
    return true;
}

bool writeRowStraight(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb const* in,
                      MagickCore::ExceptionInfo* exception)
{
    MagickCore::PixelPacket* q = MagickCore::GetCacheViewAuthenticPixels(view, 0, y, width, 1, exception);
    if (!q)
        return false;
    for (size_t x = 0; x < width; ++x, ++q) {
        QRgb const c = in[x];
        q->red = MagickCore::Quantum(qRed(c) * 257);
        q->green = MagickCore::Quantum(qGreen(c) * 257);
        q->blue = MagickCore::Quantum(qBlue(c) * 257);
        // Opacity 0 is opaque: alpha 255 gives 65535 - 65535 = 0, the same value as a picture
        // without alpha gets.
        q->opacity = alpha ? MagickCore::Quantum(65535 - qAlpha(c) * 257) : MagickCore::Quantum(0);
    }
    return true;
}

#endif

void throwException(MagickCore::ExceptionInfo const* exception)
{
    // An untouched record has this severity, so callers may call this unconditionally after a
    // read.
    if (exception->severity == MagickCore::UndefinedException)
        return;
    MagickCore::ExceptionInfo* copy = MagickCore::AcquireExceptionInfo();
    MagickCore::InheritException(copy, exception);
#if MagickLibVersion >= 0x700
    // Version 7 leaves the record alone when it throws, so the copy is freed here before the
    // exception travels on.
    try {
        Magick::throwException(copy, false);
    } catch (...) {
        MagickCore::DestroyExceptionInfo(copy);
        throw;
    }
#else
    Magick::throwException(copy, false); // destroys the copy when it throws
#endif
    // Reached only when nothing was thrown; otherwise the copy is already gone.
    MagickCore::DestroyExceptionInfo(copy);
}

void labelColorSpace(Magick::Image& image, MagickCore::ColorspaceType space)
{
    // Magick++ images share their data by reference count; this detaches `image` first, so other
    // holders keep their label.
    image.modifyImage();
#if MagickLibVersion >= 0x700
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    MagickCore::SetImageColorspace(image.image(), space, exception);
    MagickCore::DestroyExceptionInfo(exception);
#else
    MagickCore::SetImageColorspace(image.image(), space);
#endif
}

bool syncView(MagickCore::CacheView* view, MagickCore::ExceptionInfo* exception)
{
    // Must follow each writeRowStraight on the same thread, before that thread fetches another row
    // through the view.
    return MagickCore::SyncCacheViewAuthenticPixels(view, exception) != MagickCore::MagickFalse;
}

} // namespace magickcompat
