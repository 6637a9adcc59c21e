#pragma once

#include <QSlider>

// A slider that never moves by the mouse wheel, so that a page with sliders
// on it scrolls wherever the pointer is.
class Slider : public QSlider
{
public:
    using QSlider::QSlider;

protected:
    void wheelEvent(QWheelEvent* event) override;
};
