#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTransform>

class QWidget;

// Colour arithmetic and SVG recolouring shared by the skins, the icons, the
// cursors and the colour pickers. GUI thread only.

struct XYZColor
{
    double x = 0;
    double y = 0; // white has y = 100
    double z = 0;
};

struct LABColor
{
    double l = 0;
    double a = 0;
    double b = 0;
};

// Where replaceSvgColor takes the opacity it writes next to a new colour.
// Unscoped so that callers may write either NoAlpha or SVGAlphaSource::NoAlpha.
enum SVGAlphaSource {
    NoAlpha = 0,        // no opacity attribute is written
    AlphaFromGray = 1,  // the grey level of the colour that was replaced
    AlphaFromColor = 2, // the alpha of the new colour
};

// The per-channel mix a·(1 − t) + b·t, opaque; invalid when t leaves 0..1
// far enough to push a channel out of range.
QColor blendColors(const QColor& a, const QColor& b, double t);
// Relative luminance 0..1 of the linearised sRGB components.
double getLuminance(const QColor& color);
// Black or white, whichever reads better on the colour; its alpha is kept.
QColor invertColor(const QColor& color);
// The contrast ratio of two colours as accessibility guidelines measure it,
// from 1 (the same luminance) to 21 (black on white); alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b);
// The colour, or the nearest mix of it with black or white (whichever reads
// better on the background) that reaches the ratio against the background.
QColor withContrast(const QColor& color, const QColor& background, double ratio);
// A step darker for light colours and lighter for dark ones...
QColor highlightColor(const QColor& color);
// ...and a step the other way.
QColor lowlightColor(const QColor& color);

XYZColor RGBtoXYZ(const QColor& color);
LABColor XYZtoLAB(const XYZColor& xyz);
XYZColor LABtoXYZ(const LABColor& lab);
// Not clamped: out-of-gamut values give an extended-range colour.
QColor XYZtoRGB(const XYZColor& xyz);
LABColor qcolorToLAB(const QColor& color);
QColor LABToQColor(const LABColor& lab);

// The colour of the screen pixel at a global position; invalid off screen.
QColor colorAtScreenPos(const QPoint& globalPos);

// A 32 x 32 cursor image (in device-independent pixels) at the widget's pixel
// density, the SVG turned about its centre by the transform. Renderers are
// cached per path for the life of the process, so each file is read once.
QPixmap renderCursor(QWidget* widget, const QString& svgPath, const QTransform& transform);

// Gives every `attribute="…"` of the SVG text the colour (or, for the n-th
// occurrence, colors[n] when present) as #rrggbb and, unless alphaSource is
// NoAlpha, adds an `attribute-opacity` right after it.
QString replaceSvgColor(const QString& svg, const QString& attribute, const QColor& color,
                        SVGAlphaSource alphaSource, const QHash<int, QColor>& colors = {});

// The whole SVG stretched over a pixmap of size × scale.
QIcon createSvgIcon(const QString& svgPath, const QSize& size, double scale);
