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

void SlideshowControls::setProgress(int index, int total)
{
    progress = index;
    count = total;
}
