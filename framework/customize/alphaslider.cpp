/*
 * Converts between horizontal positions and alpha values and paints the matching fade. Painting
 * and picking both go through alphaAt, so between the two ends a column shows the alpha it gives
 * when picked. The fade is kept in cache and rebuilt only when that is null or the size differs,
 * so a new colour shows only once the cache is cleared.
 */
#include "framework/customize/alphaslider.h"

#include "framework/core/colorutils.h"

#include <QImage>
#include <QPainter>

AlphaSlider::AlphaSlider(QWidget* parent)
    : ColorStrip(parent)
{
}

int AlphaSlider::alphaAt(int x) const
{
    const int length = stripLength();
    // A strip squeezed to nothing has only its start value.
    if (length <= 0)
        return 0;
    // Multiplying first keeps the integer division from losing the fraction: with a length of 100,
    // 50 pixels past the radius give 12750 / 100 = 127. Positions beyond either end are clamped.
    return qBound(0, (x - indicatorRadius) * 255 / length, 255);
}

QPoint AlphaSlider::pointAtColor(const QColor& color) const
{
    // An invalid colour reads as opaque black.
    const int alpha = color.isValid() ? color.alpha() : 255;
    // This rounds down too, so alpha 127 on a length of 100 lands at 49, not 50.
    return QPoint(indicatorRadius + stripLength() * alpha / 255, height() / 2);
}

void AlphaSlider::updateFromPos(const QPoint& pos)
{
    QColor next = color;
    next.setAlpha(alphaAt(pos.x()));
    setColor(next);
}

void AlphaSlider::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    const int r = indicatorRadius;
    if (stripLength() <= 0)
        return;
    if (cache.isNull() || cache.size() != QSize(w, h)) {
        const QColor base = color.isValid() ? color : QColor(Qt::black);
        const QColor opaque(base.red(), base.green(), base.blue());
        QImage image(w, h, QImage::Format_RGB32);
        for (int x = 0; x < w; ++x) {
            const double fraction = alphaAt(x) / 255.0;
            for (int y = 0; y < h; ++y) {
                const QColor check = checkerColor(x, y, r);
                QColor pixel;
                if (x < r)
                    pixel = check;
                else if (x > w - r)
                    pixel = opaque;
                else
                    pixel = blendColors(check, opaque, fraction);
                image.setPixel(x, y, pixel.rgb());
            }
        }
        cache = QPixmap::fromImage(image);
    }

    QPainter painter(this);
    clipToStrip(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, cache);
    // Replaces the strip's clip, so the marker is cut only at the widget's edge.
    painter.setClipRect(rect());
    drawMarker(painter, Qt::NoBrush);
}
