/*
 * Shows the current colour as hex text that can be selected and copied from the label.
 */
#include "colorpickerdialog.h"

#include <QBoxLayout>
#include <QLabel>

ColorPickerDialog::ColorPickerDialog(QWidget* parent)
    : ToolWindow(parent)
{
    valueLabel = new QLabel(this);
    valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    getFrame().contentLayout->addWidget(valueLabel);
    hide();
}

void ColorPickerDialog::setColor(const QColor& newColor)
{
    color = newColor;
    // Alpha is dropped, so half-transparent red reads #ff0000; an invalid colour empties the
    // label.
    valueLabel->setText(color.isValid() ? color.name(QColor::HexRgb) : QString());
}

void ColorPickerDialog::selectColor()
{
    valueLabel->setFocus(Qt::OtherFocusReason);
    // Selecting from code relies on the interaction flags set in the constructor.
    valueLabel->setSelection(0, int(valueLabel->text().size()));
}
