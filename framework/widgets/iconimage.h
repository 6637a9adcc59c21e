#pragma once

#include "framework/core/colorutils.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QSvgRenderer;

// QColor has no qHash of its own; the 64-bit value tells colours apart.
inline size_t qHash(const QColor& color, size_t seed = 0) noexcept
{
    return qHash(quint64(color.rgba64()), seed);
}

// An icon painted in any colour: an SVG file is recoloured per drawing
// colour, a raster file drawn as it is (indexed images take the colour as
// their second palette entry). Copyable; each copy keeps its own small cache
// of ready renderers, one per colour, built on first use. GUI thread only.
class IconImage
{
public:
    IconImage();
    explicit IconImage(QString path);
    IconImage(const IconImage& other);
    IconImage& operator=(const IconImage& other);
    ~IconImage();

    bool isValid() const;
    QString getIconPath() const;

    // Applies to renderers built from now on.
    void setSvgAlphaSource(SVGAlphaSource alphaSource);
    // Gives the n-th fill and the n-th stroke of the SVG their own colour; an
    // invalid colour gives the part back the drawing colour. False when the
    // part had that colour already: nothing is drawn anew then.
    bool setIconPartColor(int part, const QColor& color);

    // The document's own size (or the raster image's), -1 x -1 when nothing
    // could be read.
    QSize getSize(const QColor& color) const;
    // Paints the icon into the rectangle, inset by padding; with keepSquare
    // into the centred square of the inset rectangle.
    void draw(QPainter* painter, const QColor& color, const QRectF& rect, int padding = 0,
              bool keepSquare = true) const;

    static QPixmap drawToPixmap(const QString& path, const QColor& color);

    // How many colours currently have a renderer (for diagnostics and tests).
    int cachedRendererCount() const;
    bool hasCachedRenderer(const QColor& color) const;

private:
    struct IconRenderer;

    IconRenderer* renderer(const QColor& color) const;
    void releaseRenderers() const;

    QString iconPath;
    mutable QHash<QColor, IconRenderer*> renderers;
    mutable QList<QColor> cacheOrder;
    SVGAlphaSource svgAlphaSource = AlphaFromColor;
    QHash<int, QColor> partColors;
};
