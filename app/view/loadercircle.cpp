#include "app/view/loadercircle.h"

#include <QImage>
#include <QPainter>

LoaderCircle::LoaderCircle(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LoaderCircle::setTimerProgress(double progress)
{
    timerProgress = progress;
    update();
}

void LoaderCircle::paintEvent(QPaintEvent*)
{
    const double h = height();
    const double o = outlineThickness;
    const double t = thickness;

    // The ring is cut out of discs, which needs an image of its own: clearing
    // on the widget would punch through to whatever lies beneath.
    QImage ring(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    ring.setDevicePixelRatio(devicePixelRatioF());
    ring.fill(Qt::transparent);
    {
        QPainter painter(&ring);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const auto disc = [h](double inset) { return QRectF(inset, inset, h - 2 * inset, h - 2 * inset); };

        painter.setBrush(color);
        painter.drawEllipse(disc(o));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawEllipse(disc(o + t));
        // The outline shows only where the ring left the disc empty: around
        // it and inside it.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.setBrush(outlineColor);
        painter.drawEllipse(disc(0));
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.drawEllipse(disc(2 * o + t));
        if (timerProgress != 0) {
            // Angles in sixteenths of a degree, counter-clockwise from three
            // o'clock; the gap of o degrees keeps a sliver of the ring's start.
            const int start = qRound((90 + o) * 16);
            const int span = qRound((360 * timerProgress - o) * 16);
            painter.drawPie(QRectF(-1, -1, h + 2, h + 2), start, span);
        }
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), ring);
}
