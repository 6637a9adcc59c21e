#pragma once

#include "framework/frames/toolwindow.h"

#include <QColor>

class ColorValuesWidget;
class HueSlider;
class SaturationBrightnessPicker;

// The floating window of the colour-pick tool: the colour under the pointer
// in the saturation/brightness square, the hue strip and the value fields,
// all read-only. It shows colours and never changes the scene.
class ColorPickerDialog : public ToolWindow
{
    Q_OBJECT

public:
    explicit ColorPickerDialog(QWidget* parent);
    ~ColorPickerDialog() override;

    void setupUi();
    void setColor(QColor color);
    QColor getColor() const { return color; }
    // Focuses the colour's text with all of it selected, ready to copy.
    void selectColor();

    ColorValuesWidget* getValuesWidget() const { return valuesWidget; }
    HueSlider* getHueSlider() const { return hueSlider; }
    SaturationBrightnessPicker* getPicker() const { return picker; }

private:
    ColorValuesWidget* valuesWidget = nullptr;
    HueSlider* hueSlider = nullptr;
    SaturationBrightnessPicker* picker = nullptr;
    QColor color;
};
