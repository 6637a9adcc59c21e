/*
 * Keeps the toolbar tied to one item id and the rectangle it is placed against; an id of -1 means
 * no item.
 */
#include "unlocktoolbar.h"

UnlockToolbar::UnlockToolbar(QWidget* parent, CommandHandler& commandHandler, OverlayLayoutProvider* layoutProvider,
                             GraphicsScene* scene)
    : Toolbar(parent)
    , commandHandler(commandHandler)
    , layoutProvider(layoutProvider)
    , scene(scene)
{
    QWidget::hide();
}

void UnlockToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

// Hides QWidget::show(), so the id is set before the toolbar appears; the position is then worked
// out from the last rectangle given.
void UnlockToolbar::show(qint64 id)
{
    itemId = id;
    QWidget::show();
    updatePosition();
}

void UnlockToolbar::hide()
{
    itemId = -1;
    QWidget::hide();
}

QRect UnlockToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}
