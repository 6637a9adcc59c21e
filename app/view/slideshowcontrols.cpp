#include "slideshowcontrols.h"

SlideshowControls::SlideshowControls(QWidget* parent, OverlayLayoutProvider* layoutProvider)
    : QWidget(parent)
    , layoutProvider(layoutProvider)
{
    hide();
}

void SlideshowControls::pause()
{
    playing = false;
}

void SlideshowControls::next()
{
    // An index past the end makes the canvas step on from its current image.
    emit imageRequested(progress + 1);
}

void SlideshowControls::prev()
{
    emit imageRequested(progress > 0 ? progress - 1 : count - 1);
}

void SlideshowControls::reset()
{
}

void SlideshowControls::setProgress(int index, int total)
{
    progress = index;
    count = total;
}
