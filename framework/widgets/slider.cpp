#include "framework/widgets/slider.h"

void Slider::wheelEvent(QWheelEvent* event)
{
    // Left unaccepted, the event travels on to the page.
    QWidget::wheelEvent(event);
}
