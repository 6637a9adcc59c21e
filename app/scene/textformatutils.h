#pragma once

#include <QTextCharFormat>

// A pixel size replaces every other way of giving the size, so that a note's
// text never depends on the screen's resolution.
inline void setFormatFontSize(QTextCharFormat& format, int pixels)
{
    format.setProperty(QTextFormat::FontPixelSize, pixels);
    format.clearProperty(QTextFormat::FontPointSize);
    format.clearProperty(QTextFormat::HeadingLevel);
    format.clearProperty(QTextFormat::FontSizeAdjustment);
}
