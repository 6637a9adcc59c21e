#include "framework/customize/colorspinbox.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>

ColorSpinBox::ColorSpinBox(QWidget* parent)
    : SpinBox(parent)
{
}

QSize ColorSpinBox::sizeHint() const
{
    // Room for "-000" in the field; a suffix ("%" of the alpha fields) sits
    // in a label of its own beside it and needs its own room, or "100%"
    // would scroll to "00%".
    int width = fontMetrics().horizontalAdvance(QStringLiteral("-000"));
    if (!getSuffixLabel()->isHidden())
        width += getSuffixLabel()->sizeHint().width() + (layout() ? layout()->spacing() : 0);
    return QSize(width, SpinBox::sizeHint().height());
}
