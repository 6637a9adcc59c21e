#pragma once

// The few places where ImageMagick 6 and 7 differ for this program: pixel
// access through cache views (6 has PixelPacket with an inverted opacity, 7
// has interleaved Quantum channels at channel offsets) and the alpha switch.
// Everything else talks to Magick++ the same way on both.

#include <Magick++.h>

#include <QRgb>

namespace magickcompat {

bool hasAlpha(Magick::Image const& image);
void setAlpha(Magick::Image& image, bool alpha);

// Reads one row of `width` pixels into premultiplied ARGB32. A sample maps to
// 8 bits as 0 when at most 0, 255 when sample / 257 is at least 255, else
// sample / 257 + 0.5 truncated. Returns false when the row cannot be fetched.
bool readRowPremultiplied(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb* out,
                          MagickCore::ExceptionInfo* exception);

// Writes one row of straight (not premultiplied) ARGB32 pixels, each 8-bit
// value times 257. Returns false when the row cannot be fetched; the caller
// syncs the view.
bool writeRowStraight(MagickCore::CacheView* view, long y, size_t width, bool alpha, QRgb const* in,
                      MagickCore::ExceptionInfo* exception);

// Throws what `exception` collected (warnings included) as a Magick++
// exception. The record stays the caller's: Magick++ 6 destroys the record it
// throws from, so a copy is thrown.
void throwException(MagickCore::ExceptionInfo const* exception);

// Says the pixels are in `space` without converting them.
void labelColorSpace(Magick::Image& image, MagickCore::ColorspaceType space);

bool syncView(MagickCore::CacheView* view, MagickCore::ExceptionInfo* exception);

} // namespace magickcompat
