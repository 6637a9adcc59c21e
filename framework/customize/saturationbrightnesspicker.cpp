/*
 * Paints a square of saturation (rising rightwards) and brightness (falling downwards) for the
 * current hue, and turns positions in it into colours. Painting and picking share the same
 * mappings, so a pixel shows the colour it yields.
 */
#include "framework/customize/saturationbrightnesspicker.h"

#include <QImage>
#include <QPainter>

SaturationBrightnessPicker::SaturationBrightnessPicker(QWidget* parent)
    : ColorField(parent)
{
}

int SaturationBrightnessPicker::saturationAt(const QPoint& pos) const
{
    const int s = side();
    // A square squeezed to nothing has only its start value.
    if (s <= 0)
        return 0;
    return qBound(0, (pos.x() - indicatorRadius) * 255 / s, 255);
}

int SaturationBrightnessPicker::brightnessAt(const QPoint& pos) const
{
    const int s = side();
    if (s <= 0)
        return 255;
    // With side 200 and radius 5, y = 105 gives t = 127 and brightness 128.
    const int t = (pos.y() - indicatorRadius) * 255 / s;
    return t <= 0 ? 255 : qMax(255 - t, 0);
}

QPoint SaturationBrightnessPicker::pointAtColor(const QColor& color) const
{
    const int r = indicatorRadius;
    const int s = side();
    // Integer division truncates, so a round trip can shift: brightness 128 comes back as y = 104,
    // not 105.
    return QPoint(r + s * color.hsvSaturation() / 255, r + s * (255 - color.value()) / 255);
}

void SaturationBrightnessPicker::updateFromPos(const QPoint& pos)
{
    setColor(QColor::fromHsv(currentHue(), saturationAt(pos), brightnessAt(pos), color.alpha()));
}

QSize SaturationBrightnessPicker::sizeHint() const
{
    return QSize(200, 200);
}

void SaturationBrightnessPicker::paintEvent(QPaintEvent*)
{
    const int s = side();
    if (s <= 0)
        return;
    const int r = indicatorRadius;
    // Only the size is compared here, so a change of hue must empty the cache before the next
    // paint.
    if (cache.isNull() || cache.size() != QSize(s, s)) {
        QImage image(s, s, QImage::Format_RGB32);
        const int hue = currentHue();
        for (int j = 0; j < s; ++j) {
            const int value = brightnessAt(QPoint(r, r + j));
            for (int i = 0; i < s; ++i)
                image.setPixel(i, j, QColor::fromHsv(hue, saturationAt(QPoint(r + i, r + j)), value).rgb());
        }
        cache = QPixmap::fromImage(image);
    }

    QPainter painter(this);
    painter.drawPixmap(r, r, cache);
    painter.setRenderHint(QPainter::Antialiasing);
    // The marker gets an opaque copy; the alpha in color stays untouched.
    QColor opaque = color;
    opaque.setAlpha(255);
    drawMarker(painter, opaque);
}
