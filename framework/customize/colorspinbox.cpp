#include "framework/customize/colorspinbox.h"

#include <QFontMetrics>

ColorSpinBox::ColorSpinBox(QWidget* parent)
    : SpinBox(parent)
{
}

QSize ColorSpinBox::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("-000")), SpinBox::sizeHint().height());
}
