#include "notetoolbar.h"

NoteToolbar::NoteToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider)
    : Toolbar(parent)
    , layoutProvider(layoutProvider)
{
    QWidget::hide();
}

void NoteToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

QRect NoteToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}
