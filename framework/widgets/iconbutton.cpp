#include "framework/widgets/iconbutton.h"

#include <QPainter>

IconButton::IconButton(const QString& iconPath, QWidget* parent)
    : QPushButton(parent)
{
    setIconPath(iconPath);
}

void IconButton::setIconPath(const QString& path)
{
    // The same path keeps the part colours that were given to the icon.
    if (path == icon.getIconPath())
        return;
    icon = IconImage(path);
    iconSize = icon.getSize(palette().color(QPalette::Text));
    updateGeometry();
    update();
}

void IconButton::setIconPartColor(int part, const QColor& color)
{
    // The note toolbar sets its colours after every key; the same colour
    // again must not make the button parse and draw its picture anew.
    if (icon.setIconPartColor(part, color))
        update();
}

void IconButton::setForceSquare(bool force)
{
    forceSquare = force;
    updateGeometry();
}

QColor IconButton::currentIconColor() const
{
    const bool hovered = (isEnabled() && underMouse()) || isChecked() || hasFocus();
    return hovered ? hoverColor : palette().color(QPalette::Text);
}

QSize IconButton::sizeHint() const
{
    QSize size;
    if (!iconSize.isValid()) {
        size = minimumSize();
    } else {
        size.setWidth(qMax(qMin(iconSize.width(), maximumWidth()), minimumWidth()));
        size.setHeight(qMax(qMin(iconSize.height(), maximumHeight()), minimumHeight()));
    }
    if (forceSquare) {
        const int side = qMin(size.width(), size.height());
        size = QSize(side, side);
    }
    return size;
}

void IconButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    icon.draw(&painter, currentIconColor(), QRectF(0, 0, width(), height()), padding, forceSquare);
}

void IconButton::showEvent(QShowEvent* event)
{
    // A button shown under a resting pointer would keep its hover colour
    // until the pointer moved.
    setAttribute(Qt::WA_UnderMouse, false);
    QPushButton::showEvent(event);
}
