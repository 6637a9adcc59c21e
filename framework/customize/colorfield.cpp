/*
 * Turns left-button presses, drags and releases on a gradient widget into colours and paints the
 * marker over the current one. Pointer positions go to updateFromPos of the concrete field, while
 * setColor stores a colour, announces it and drops the cached pixmap if that depends on it.
 */
#include "framework/customize/colorfield.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ColorField::ColorField(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void ColorField::setColor(const QColor& newColor)
{
    // An equal colour emits nothing, so a slot that sets the same colour back ends the exchange
    // here.
    if (newColor == color)
        return;
    color = newColor;
    emit colorChanged(color);
    if (cacheFollowsColor())
        cache = QPixmap();
    update();
}

void ColorField::setIndicatorRadius(int radius)
{
    indicatorRadius = radius;
    update();
}

QColor ColorField::checkerColor(int x, int y, int period)
{
    if (period <= 0)
        return Qt::white;
    const int half = period / 2;
    // With period 10 the squares are 5 wide: (0, 0) and (5, 5) are grey, (5, 0) is white.
    return ((y % period >= half) == (x % period >= half)) ? QColor(220, 220, 220) : QColor(Qt::white);
}

void ColorField::drawMarker(QPainter& painter, const QBrush& brush) const
{
    const QPoint centre = pointAtColor(color);
    const int r = indicatorRadius;
    QPen pen = painter.pen();
    pen.setWidth(2);
    pen.setColor(QColor(0, 0, 0, 50));
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawEllipse(QRect(centre.x() - r, centre.y() - r, 2 * r, 2 * r));
    pen.setColor(Qt::white);
    painter.setPen(pen);
    // One pixel inside the dark ring: radius 6 gives ellipses 12 and 10 wide. The brush is still
    // set, so it fills twice.
    painter.drawEllipse(QRect(centre.x() - r + 1, centre.y() - r + 1, 2 * r - 2, 2 * r - 2));
}

// QPointF::toPoint rounds halves away from zero on each axis.
void ColorField::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || readOnly)
        return;
    updateFromPos(event->position().toPoint());
}

void ColorField::mouseMoveEvent(QMouseEvent* event)
{
    // Exactly the left button: a drag with a second button held is ignored.
    if (event->buttons() != Qt::LeftButton || readOnly)
        return;
    updateFromPos(event->position().toPoint());
}

void ColorField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || readOnly)
        return;
    updateFromPos(event->position().toPoint());
    emit colorCommitted(color);
}

ColorStrip::ColorStrip(QWidget* parent)
    : ColorField(parent)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
}

void ColorStrip::setBorderRadius(int radius)
{
    borderRadius = radius;
    update();
}

QSize ColorStrip::sizeHint() const
{
    return QSize(200, 2 * indicatorRadius);
}

void ColorStrip::clipToStrip(QPainter& painter) const
{
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), borderRadius, borderRadius);
    painter.setClipPath(clip);
}
