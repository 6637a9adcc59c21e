#pragma once

#include "framework/frames/toolwindow.h"

#include <QColor>

class QLabel;

// The floating window that shows the colour under the pointer while the user
// picks one from the canvas. For now it shows the colour as text; the
// saturation-brightness field, hue slider and value fields come with colour
// picking.
class ColorPickerDialog : public ToolWindow
{
    Q_OBJECT

public:
    explicit ColorPickerDialog(QWidget* parent);

    void setColor(const QColor& color);
    QColor getColor() const { return color; }
    // Puts the keyboard focus on the visible value, ready to be copied.
    void selectColor();

private:
    QColor color;
    QLabel* valueLabel = nullptr;
};
