/*
 * Measures and adjusts colours, converts them between RGB, XYZ and Lab, and recolours and renders
 * SVG pictures. Luminance, taken from linear light, decides which way a colour is shifted and
 * whether black or white is set against it; withContrast builds on this and on blendColors.
 * Conversions between RGB and Lab pass through XYZ. The only state kept between calls is the
 * renderer cache in renderCursor, which has no lock and so ties that function to one thread.
 */
#include "framework/core/colorutils.h"

#include "framework/core/platformutils.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

constexpr double WhiteX = 95.047;
constexpr double WhiteY = 100.0;
constexpr double WhiteZ = 108.883;
constexpr double LabKnee = 0.008856;
constexpr double LabSlope = 7.787;
constexpr double LabOffset = 16.0 / 116.0;

double linearise(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The reverse of linearise. Negative input, which out-of-gamut colours produce, takes the linear
// branch, as pow of a negative number with this exponent would be NaN.
double compand(double v)
{
    return v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
}

// The straight line replaces the cube root near black, and the two meet at the knee at about
// 0.2069. Zero gives 16/116, so that l comes out as 116 · 16/116 − 16 = 0.
double labF(double t)
{
    return t > LabKnee ? std::cbrt(t) : LabSlope * t + LabOffset;
}

// Tests the cube rather than f: above the knee labF took a cube root, so the cube is the original
// value and can be compared with the same constant.
double labInverse(double f)
{
    const double cube = f * f * f;
    return cube > LabKnee ? cube : (f - LabOffset) / LabSlope;
}

// A percentage for QColor::darker and lighter: 150 at luminance 0, 125 at 0.5, and 100, which
// means no change, at 1.
int highlightFactor(double luminance)
{
    return int((1.0 - luminance) * 50.0 + 100.0);
}

} // namespace

// Channels are cut to whole numbers, not rounded, and alpha is not read. With t = 1.5, reds of 200
// and 250 give −100 + 375 = 275, so the result is invalid.
QColor blendColors(const QColor& a, const QColor& b, double t)
{
    const int red = int(a.red() * (1.0 - t) + b.red() * t);
    const int green = int(a.green() * (1.0 - t) + b.green() * t);
    const int blue = int(a.blue() * (1.0 - t) + b.blue() * t);
    auto inRange = [](int v) { return v >= 0 && v <= 255; };
    if (!inRange(red) || !inRange(green) || !inRange(blue))
        return QColor();
    return QColor(red, green, blue);
}

double getLuminance(const QColor& color)
{
    return 0.2126 * linearise(color.redF()) + 0.7152 * linearise(color.greenF())
        + 0.0722 * linearise(color.blueF());
}

QColor invertColor(const QColor& color)
{
    QColor result = getLuminance(color) > 0.25 ? QColor(Qt::black) : QColor(Qt::white);
    result.setAlpha(color.alpha());
    return result;
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = getLuminance(a);
    const double lb = getLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor withContrast(const QColor& color, const QColor& background, double ratio)
{
    const QColor opaque = color.toRgb();
    if (contrastRatio(opaque, background) >= ratio)
        return color;
    const QColor target = invertColor(background.toRgb());
    QColor mixed = opaque;
    // Each mix starts again from the original colour, in steps of 5 %, so truncation does not pile
    // up. The twentieth step is the target itself, which comes back when no earlier mix reaches
    // the ratio.
    for (int step = 1; step <= 20 && contrastRatio(mixed, background) < ratio; ++step)
        mixed = blendColors(opaque, target, step / 20.0);
    mixed.setAlpha(color.alpha());
    return mixed;
}

QColor highlightColor(const QColor& color)
{
    const double luminance = getLuminance(color);
    const int factor = highlightFactor(luminance);
    return luminance > 0.15 ? color.darker(factor) : color.lighter(factor);
}

QColor lowlightColor(const QColor& color)
{
    const double luminance = getLuminance(color);
    const int factor = highlightFactor(luminance);
    return luminance <= 0.15 ? color.darker(factor) : color.lighter(factor);
}

XYZColor RGBtoXYZ(const QColor& color)
{
    const double r = linearise(color.redF()) * 100.0;
    const double g = linearise(color.greenF()) * 100.0;
    const double b = linearise(color.blueF()) * 100.0;
    return {0.4124 * r + 0.3576 * g + 0.1805 * b, 0.2126 * r + 0.7152 * g + 0.0722 * b,
            0.0193 * r + 0.1192 * g + 0.9505 * b};
}

LABColor XYZtoLAB(const XYZColor& xyz)
{
    const double fx = labF(xyz.x / WhiteX);
    const double fy = labF(xyz.y / WhiteY);
    const double fz = labF(xyz.z / WhiteZ);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// XYZtoLAB solved backwards: fy follows from l alone and must be known before fx and fz, which are
// offsets from it.
XYZColor LABtoXYZ(const LABColor& lab)
{
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = fy - lab.b / 200.0;
    return {labInverse(fx) * WhiteX, labInverse(fy) * WhiteY, labInverse(fz) * WhiteZ};
}

QColor XYZtoRGB(const XYZColor& xyz)
{
    const double x = xyz.x / 100.0;
    const double y = xyz.y / 100.0;
    const double z = xyz.z / 100.0;
    const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;
    QColor color(0, 0, 0);
    color.setRedF(float(compand(r)));
    color.setGreenF(float(compand(g)));
    color.setBlueF(float(compand(b)));
    return color;
}

LABColor qcolorToLAB(const QColor& color)
{
    return XYZtoLAB(RGBtoXYZ(color));
}

QColor LABToQColor(const LABColor& lab)
{
    return XYZtoRGB(LABtoXYZ(lab));
}

QColor colorAtScreenPos(const QPoint& globalPos)
{
    // An invalid colour makes ColorPicking::colorAt fall back to the program's own window.
    if (PlatformUtils::isWaylandSession())
        return QColor();
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        return QColor();
    const QPoint local = globalPos - screen->geometry().topLeft();
    const QImage grab = screen->grabWindow(0, local.x(), local.y(), 1, 1).toImage();
    if (grab.isNull())
        return QColor();
    QColor color = grab.pixelColor(0, 0);
    color.setAlpha(255);
    return color;
}

QPixmap renderCursor(QWidget* widget, const QString& svgPath, const QTransform& transform)
{
    // Cursors are asked for on every hover change; the recoloured document is
    // parsed once per path and kept, owned here rather than by any widget.
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cursors;
    auto it = cursors.find(svgPath);
    if (it == cursors.end()) {
        QString text;
        QFile file(svgPath);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            text = QString::fromUtf8(file.readAll());
        text = replaceSvgColor(text, QStringLiteral("fill"), QColor(0, 0, 0), NoAlpha);
        text = replaceSvgColor(text, QStringLiteral("stroke"), QColor(255, 255, 255), NoAlpha);
        it = cursors.emplace(svgPath, std::make_unique<QSvgRenderer>(text.toUtf8())).first;
    }

    const double ratio = widget ? widget->devicePixelRatioF() : 1.0;
    const int side = int(32 * ratio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The SVG is drawn around the origin, so the caller's transform turns it about its centre. The
    // shift to the middle of the pixmap must come after that, hence its place on the right of the
    // product.
    painter.setTransform(transform * QTransform::fromTranslate(16, 16));
    it->second->render(&painter, QRectF(-16, -16, 32, 32));
    return pixmap;
}

QString replaceSvgColor(const QString& svg, const QString& attribute, const QColor& color,
                        SVGAlphaSource alphaSource, const QHash<int, QColor>& colors)
{
    const QString needle = attribute + QStringLiteral("=\"");
    QString text = svg;
    int index = 0;
    qsizetype pos = text.indexOf(needle, 0, Qt::CaseSensitive);
    while (pos >= 0) {
        const qsizetype valueStart = pos + needle.size();
        qsizetype valueEnd = text.indexOf(QLatin1Char('"'), valueStart);
        if (valueEnd < 0)
            valueEnd = text.size(); // an unterminated value runs to the end

        QColor newColor = colors.contains(index) ? colors.value(index) : color;
        QColor oldColor;
        oldColor.setNamedColor(text.mid(valueStart, valueEnd - valueStart));

        const QString name = newColor.name(QColor::HexRgb);
        text.replace(valueStart, valueEnd - valueStart, name);
        qsizetype afterValue = valueStart + name.size();

        // The old colour becomes the opacity: white gives 255, pure red 11 · 255 / 32 = 87. The
        // alpha is set on this match's own copy, so it does not carry over to the next one.
        if (alphaSource == AlphaFromGray) {
            // None and unknown names count as black, so the shape vanishes.
            const int gray = oldColor.isValid()
                ? (11 * oldColor.red() + 16 * oldColor.green() + 5 * oldColor.blue()) / 32
                : 0;
            newColor.setAlpha(gray);
        }
        // afterValue stands on the closing quote, so the attribute goes in just behind it. An
        // unterminated value has no such quote and gets no opacity.
        if (alphaSource != NoAlpha && afterValue < text.size()) {
            const QString opacity = QStringLiteral(" %0-opacity=\"%1\"")
                                        .arg(attribute, QString::number(newColor.alphaF(), 'g', 6));
            text.insert(afterValue + 1, opacity);
        }
        ++index;
        // The edits above leave valueStart in place, so the search can go on from there; an
        // inserted fill-opacity=" does not match fill=" and is not counted.
        pos = text.indexOf(needle, valueStart, Qt::CaseSensitive);
    }
    return text;
}

QIcon createSvgIcon(const QString& svgPath, const QSize& size, double scale)
{
    QSvgRenderer renderer(svgPath);
    // Rounded to whole pixels: a side of 21 at scale 1.5 gets 32.
    QPixmap pixmap(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale)));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    return QIcon(pixmap);
}
