/*
 * Computes a size hint that adds up the frame, the content and the scroll bars, so a parent layout
 * can give the content its full room.
 */
#include "framework/widgets/scrollarea.h"

#include <QScrollBar>

ScrollArea::ScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
    setWidgetResizable(true);
    setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
}

QSize ScrollArea::sizeHint() const
{
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    // Resizable content is asked for its size hint; fixed content counts at the size it has now.
    if (const QWidget* content = widget())
        size += widgetResizable() ? content->sizeHint() : content->size();
    // As needed counts like always: the hint must hold when they show.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        size.rwidth() += verticalScrollBar()->sizeHint().width();
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        size.rheight() += horizontalScrollBar()->sizeHint().height();
    return size;
}
