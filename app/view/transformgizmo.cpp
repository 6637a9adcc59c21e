#include "transformgizmo.h"

TransformGizmo::TransformGizmo(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}
