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
    // Room for "-000" in the text field itself. Around it come the text
    // field's own margins (2 pixels a side), the frame's layout margins and
    // border, and a suffix ("%" of the alpha fields), which sits in a label
    // beside the field. Without them "100%" would scroll to "00%".
    int width = fontMetrics().horizontalAdvance(QStringLiteral("-000")) + 4 + 2;
    if (const QLayout* frame = layout()) {
        const QMargins margins = frame->contentsMargins();
        width += margins.left() + margins.right();
        if (!getSuffixLabel()->isHidden())
            width += getSuffixLabel()->sizeHint().width() + frame->spacing();
    }
    return QSize(width, SpinBox::sizeHint().height());
}

QSize ColorSpinBox::minimumSizeHint() const
{
    // A narrow row squeezes the wider text fields beside it, not the numbers.
    return sizeHint();
}
