/*
 * Parents the delegate to its widget and ignores drop shadows by default.
 */
#include "framework/widgets/widgetfaderdelegate.h"

#include <QWidget>

WidgetFaderDelegate::WidgetFaderDelegate(QWidget* widget)
    : QObject(widget)
{
}

void WidgetFaderDelegate::setDropShadow(double, QPointF, QColor)
{
}
