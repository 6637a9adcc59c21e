/*
 * Paints a colour swatch clipped to rounded corners, then the push button's own drawing on top.
 * The swatch is computed pixel by pixel and cached until the size or colour changes; the radius
 * affects only the clip, so changing it needs just a repaint.
 */
#include "framework/customize/colorbutton.h"

#include "framework/core/colorutils.h"
#include "framework/customize/colorfield.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

ColorButton::ColorButton(const QColor& color, QWidget* parent)
    : QPushButton(parent)
    , color(color)
{
}

void ColorButton::setColor(const QColor& newColor)
{
    color = newColor;
    // paintEvent compares only sizes, so a new colour has to drop the old pixmap here.
    cache = QPixmap();
    update();
}

void ColorButton::setRadius(int value)
{
    radius = value;
    update();
}

QImage ColorButton::swatchImage(const QColor& color, const QSize& size)
{
    // An invalid colour reads as opaque black.
    const QColor base = color.isValid() ? color : QColor(Qt::black);
    const QColor opaque(base.red(), base.green(), base.blue());
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The opaque part shrinks by one pixel per row: at width 40, row 10 is opaque up to x
            // = 30.
            const QColor pixel = x <= size.width() - y
                ? opaque
                : blendColors(ColorField::checkerColor(x, y, 6), opaque, base.alphaF());
            image.setPixel(x, y, pixel.rgb());
        }
    }
    return image;
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (width() > 0 && (cache.isNull() || cache.size() != size()))
        cache = QPixmap::fromImage(swatchImage(color, size()));

    QPainterPath clip;
    clip.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), radius, radius);
    painter.setClipPath(clip);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, cache);
    // Lifts the rounded clip, so the style can draw right up to the corners.
    painter.setClipRect(rect());
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}
