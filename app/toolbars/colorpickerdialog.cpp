/*
 * Shows one colour in three read-only widgets, which setColor updates together so that they agree.
 * The constructor builds them through setupUi, and setColor and selectColor use them without a
 * null check.
 */
#include "colorpickerdialog.h"

#include "framework/customize/colorvalueswidget.h"
#include "framework/customize/hueslider.h"
#include "framework/customize/saturationbrightnesspicker.h"

#include <QBoxLayout>
#include <QFrame>

ColorPickerDialog::ColorPickerDialog(QWidget* parent)
    : ToolWindow(parent)
{
    setupUi();
    // The user picks from other windows too; the window must stay.
    setCloseOnApplicationDeactivate(false);
    hide();
}

ColorPickerDialog::~ColorPickerDialog() = default;

// Runs once, from the constructor; a second call would add another set of widgets to the layout.
void ColorPickerDialog::setupUi()
{
    QBoxLayout* content = getFrame().contentLayout;
    picker = new SaturationBrightnessPicker(this);
    picker->setFixedSize(150, 150);
    picker->setReadOnly(true);
    content->addWidget(picker);
    content->setSpacing(0);

    // The strip and fields line up with the square's colour field, inside
    // the square's marker margin.
    const int m = picker->getIndicatorRadius();
    auto* frame = new QFrame(this);
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, frame);
    layout->setContentsMargins(m, 2, m, m);
    layout->setSpacing(8);
    hueSlider = new HueSlider(frame);
    // Together with the frame's side margins the strip is as wide as the square: a radius of 6
    // gives 6 + 138 + 6 = 150.
    hueSlider->setFixedWidth(150 - 2 * m);
    hueSlider->setReadOnly(true);
    layout->addWidget(hueSlider);
    valuesWidget = new ColorValuesWidget(frame);
    valuesWidget->setAlphaVisible(false);
    valuesWidget->setReadOnly(true);
    layout->addWidget(valuesWidget);
    content->addWidget(frame);
}

void ColorPickerDialog::setColor(QColor newColor)
{
    // getColor answers from this copy, not from a widget.
    color = newColor;
    picker->setColor(color);
    hueSlider->setColor(color);
    valuesWidget->setColor(color);
}

void ColorPickerDialog::selectColor()
{
    valuesWidget->selectColor();
}
