/*
 * Draws a 16 by 16 mark from an SVG resource, recoloured for the current status. setStatus() and
 * the colour setters store their value and then run updateRenderer(), which loads the matching
 * resource, replaces its fill colour and schedules a repaint; paintEvent() draws what the renderer
 * holds. When the pointer enters, the widget's tooltip text goes to the tooltip handler given at
 * construction.
 */
#include "app/services/updateicon.h"

#include "framework/core/colorutils.h"
#include "framework/frames/tooltiphandler.h"

#include <QCursor>
#include <QEnterEvent>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

UpdateIcon::UpdateIcon(QWidget* parent, ToolTipHandler& toolTipHandler)
    : QFrame(parent)
    , toolTipHandler(toolTipHandler)
{
    setFixedSize(16, 16);
}

void UpdateIcon::setStatus(Status newStatus)
{
    status = newStatus;
    // updateRenderer() reads the status, so it must be stored first. It returns early for
    // NoStatus, so the update() after it is what clears the old mark.
    updateRenderer();
    update();
}

void UpdateIcon::setFailColor(const QColor& color)
{
    failColor = color;
    updateRenderer();
}

void UpdateIcon::setUnknownColor(const QColor& color)
{
    unknownColor = color;
    updateRenderer();
}

void UpdateIcon::setSuccessColor(const QColor& color)
{
    successColor = color;
    updateRenderer();
}

QString UpdateIcon::iconPathFromStatus() const
{
    switch (status) {
    case Failed:
        return QStringLiteral(":/icons/failed.svg");
    case Unknown:
        return QStringLiteral(":/icons/notfound.svg");
    case Success:
        return QStringLiteral(":/icons/success.svg");
    case NoStatus:
        break;
    }
    return QString();
}

QColor UpdateIcon::colorFromStatus() const
{
    switch (status) {
    case Failed:
        return failColor;
    case Unknown:
        return unknownColor;
    case Success:
        return successColor;
    case NoStatus:
        break;
    }
    return QColor();
}

void UpdateIcon::updateRenderer()
{
    // Colours set while there is no status are only stored; the next setStatus() with another
    // value picks them up.
    if (status == NoStatus)
        return;
    QString svg;
    QFile file(iconPathFromStatus());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        svg = QString::fromUtf8(file.readAll());
    svg = replaceSvgColor(svg, QStringLiteral("fill"), colorFromStatus(), AlphaFromColor);
    // One renderer for the icon's life: theme changes only reload it.
    if (!renderer)
        renderer = new QSvgRenderer(this);
    renderer->load(svg.toUtf8());
    update();
}

void UpdateIcon::enterEvent(QEnterEvent* event)
{
    toolTipHandler.showTip(this, toolTip(), mapFromGlobal(QCursor::pos()), ToolTipHandler::WrapText);
    QFrame::enterEvent(event);
}

void UpdateIcon::paintEvent(QPaintEvent*)
{
    // The renderer outlives a return to NoStatus and still holds the last mark, so the status has
    // to be tested as well as the pointer.
    if (status == NoStatus || !renderer)
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer->render(&painter, QRectF(0, 0, width(), height()));
}
