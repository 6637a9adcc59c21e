#include "borderpainter.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace borderpainter {

void drawOutline(QPainter* painter, const QRectF& rect, const QColor& color, double width)
{
    const QTransform transform = painter->transform();
    if (transform.type() > QTransform::TxScale) {
        // A cosmetic pen is as wide in device pixels; logical ones are
        // asked for.
        const QPaintDevice* device = painter->device();
        const double ratio = device ? device->devicePixelRatioF() : 1.0;
        QPen pen(color, width * ratio, Qt::SolidLine);
        pen.setCosmetic(true);
        const QPen savedPen = painter->pen();
        const QBrush savedBrush = painter->brush();
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect);
        painter->setPen(savedPen);
        painter->setBrush(savedBrush);
        return;
    }

    // The line is centred on the rectangle's edge, as a stroke would be.
    const double half = width / 2.0;
    const QRectF mapped = transform.mapRect(rect);
    const int thickness = std::max(1, int(std::lround(width)));
    const int left = int(std::lround(mapped.left() - half));
    const int top = int(std::lround(mapped.top() - half));
    const int right = std::max(left + thickness, int(std::lround(mapped.right() + half)));
    const int bottom = std::max(top + thickness, int(std::lround(mapped.bottom() + half)));
    const int innerHeight = bottom - top - 2 * thickness;

    // Whole pixels are covered whole either way, but an antialiased painter
    // sends even a pixel-aligned rectangle through its rasterizer, span by
    // span, where an aliased one fills it in one go.
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setTransform(QTransform());
    painter->fillRect(QRect(left, top, right - left, thickness), color);
    painter->fillRect(QRect(left, bottom - thickness, right - left, thickness), color);
    if (innerHeight > 0) {
        painter->fillRect(QRect(left, top + thickness, thickness, innerHeight), color);
        painter->fillRect(QRect(right - thickness, top + thickness, thickness, innerHeight), color);
    }
    painter->setTransform(transform);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
}

} // namespace borderpainter
