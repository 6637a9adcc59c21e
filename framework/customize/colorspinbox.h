#pragma once

#include "framework/widgets/spinbox.h"

// The narrow numeric field of the colour editors: wide enough for "-000"
// and its suffix.
class ColorSpinBox : public SpinBox
{
    Q_OBJECT

public:
    explicit ColorSpinBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
