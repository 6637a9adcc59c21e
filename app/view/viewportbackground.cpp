/*
 * Decides whether a viewport's palette background can be painted by the view instead of Qt, and
 * paints it. Both functions read the same brush, so the one tested is the one drawn.
 */
#include "app/view/viewportbackground.h"

#include <QBrush>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace viewportbackground {

bool canTakeOver(const QWidget* viewport)
{
    if (!viewport || !viewport->autoFillBackground() || viewport->testAttribute(Qt::WA_NoSystemBackground))
        return false;
    // A translucent or missing brush lets what lies beneath show through, so the viewport could
    // not claim to paint all its pixels.
    const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
    return brush.style() != Qt::NoBrush && brush.isOpaque();
}

void paint(QPainter* painter, QWidget* viewport)
{
    painter->save();
    // In the viewport's own pixels, with the hints Qt paints backgrounds with.
    painter->resetTransform();
    // Clears whatever hints the painter has set, leaving the next line's as the only one.
    painter->setRenderHints(painter->renderHints(), false);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setBrushOrigin(QPointF());
    painter->setOpacity(1.0);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect area = viewport->rect();
    const QBrush brush = viewport->palette().brush(viewport->backgroundRole());
    // The tiles start at the area's top-left corner.
    if (brush.style() == Qt::TexturePattern)
        painter->drawTiledPixmap(area, brush.texture(), QPoint());
    else
        painter->fillRect(area, brush);
    if (viewport->testAttribute(Qt::WA_StyledBackground)) {
        QStyleOption option;
        option.initFrom(viewport);
        viewport->style()->drawPrimitive(QStyle::PE_Widget, &option, painter, viewport);
    }
    painter->restore();
}

} // namespace viewportbackground
