/*
 * Holds the selected images and their rectangle for a floating toolbar: show and setTrackRect
 * store what they are given and reposition, while hide drops the images but keeps the rectangle.
 */
#include "playbacktoolbar.h"

PlaybackToolbar::PlaybackToolbar(QWidget* parent, OverlayLayoutProvider* layoutProvider,
                                 ActionCondition selectionCondition, ActionCondition singleCondition)
    : Toolbar(parent)
    , layoutProvider(layoutProvider)
    , selectionCondition(std::move(selectionCondition))
    , singleCondition(std::move(singleCondition))
{
    QWidget::hide();
}

void PlaybackToolbar::show(const QList<GraphicsImageItem*>& playable)
{
    images = playable;
    QWidget::show();
    updatePosition();
}

void PlaybackToolbar::hide()
{
    images.clear();
    QWidget::hide();
}

void PlaybackToolbar::setTrackRect(const QRectF& rect)
{
    trackRect = rect;
    updatePosition();
}

// Rounds outwards: a rectangle from x 10.4 to 40.6 becomes 10 to 41.
QRect PlaybackToolbar::trackBounds() const
{
    // The view fills its container, so view coordinates are the parent's.
    return trackRect.toAlignedRect();
}
