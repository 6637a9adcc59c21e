#include "framework/customize/hueslider.h"

#include <QImage>
#include <QPainter>

HueSlider::HueSlider(QWidget* parent)
    : ColorStrip(parent)
{
}

int HueSlider::hueAt(int x) const
{
    const int length = stripLength();
    // A strip squeezed to nothing has only its start value.
    if (length <= 0)
        return 0;
    const int hue = (x - indicatorRadius) * 360 / length;
    return (hue <= 0 || hue >= 360) ? 0 : hue;
}

QPoint HueSlider::pointAtColor(const QColor& color) const
{
    const int r = indicatorRadius;
    const int length = stripLength();
    const int hue = qMax(color.hsvHue(), 0);
    int x = r + hue * length / 360;
    if (hue == 0 && lastPos.x() > width() / 2)
        x = r + length;
    return QPoint(x, height() / 2);
}

void HueSlider::updateFromPos(const QPoint& pos)
{
    // Saturation and value come from the current colour, so a grey stays
    // grey while it carries the hue the user points at.
    setColor(QColor::fromHsv(hueAt(pos.x()), color.hsvSaturation(), color.value(), color.alpha()));
    lastPos = pos;
}

void HueSlider::paintEvent(QPaintEvent*)
{
    const int length = stripLength();
    if (length <= 0)
        return;
    const int h = height();
    if (cache.isNull() || cache.size() != QSize(length, h)) {
        QImage image(length, h, QImage::Format_RGB32);
        for (int i = 0; i < length; ++i) {
            const QRgb pixel = QColor::fromHsv(hueAt(indicatorRadius + i), 255, 255).rgb();
            for (int j = 0; j < h; ++j)
                image.setPixel(i, j, pixel);
        }
        cache = QPixmap::fromImage(image);
    }

    QPainter painter(this);
    clipToStrip(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margins under the marker's overhang continue the red of both ends.
    painter.fillRect(rect(), Qt::red);
    painter.drawPixmap(indicatorRadius, 0, cache);
    painter.setClipRect(rect());
    drawMarker(painter, QColor::fromHsv(qMax(color.hsvHue(), 0), 255, 255));
}
