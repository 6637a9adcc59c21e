/*
 * Captures the set of mouse buttons held at each press and shows it as text. A press only updates
 * the field; buttonsChanged follows on a release or a clear.
 */
#include "framework/customize/mousebuttonedit.h"

#include "framework/actions/actionbinding.h"

#include <QMouseEvent>

MouseButtonEdit::MouseButtonEdit(Qt::MouseButtons initial, QWidget* parent)
    : LineEdit(LineEdit::ShowClearButton, parent)
{
    setButtons(initial);
    setFocusPolicy(Qt::NoFocus);
}

void MouseButtonEdit::setButtons(Qt::MouseButtons newButtons)
{
    if (newButtons == buttons)
        return;
    QLineEdit::setText(ActionBinding::buttonsToString(newButtons));
    buttons = newButtons;
    setCursorPosition(0);
}

void MouseButtonEdit::clearPressed()
{
    setButtons(Qt::NoButton);
    emit buttonsChanged(buttons);
}

void MouseButtonEdit::mousePressEvent(QMouseEvent* event)
{
    // A second button pressed while the first is held joins it.
    setButtons(event->buttons());
}

// The captured set stays as the last press left it: with Left and Right held together, both
// releases emit Left|Right, the first while one button is still down.
void MouseButtonEdit::mouseReleaseEvent(QMouseEvent*)
{
    if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
    emit buttonsChanged(buttons);
}

void MouseButtonEdit::mouseMoveEvent(QMouseEvent*)
{
}

void MouseButtonEdit::keyPressEvent(QKeyEvent*)
{
}

void MouseButtonEdit::keyReleaseEvent(QKeyEvent*)
{
}
