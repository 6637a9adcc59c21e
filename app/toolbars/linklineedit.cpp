/*
 * Asks layouts for 300 pixels of width, keeping QLineEdit's own height.
 */
#include "linklineedit.h"

LinkLineEdit::LinkLineEdit(QWidget* parent)
    : LineEdit(parent)
{
}

QSize LinkLineEdit::sizeHint() const
{
    return QSize(300, QLineEdit::sizeHint().height());
}
