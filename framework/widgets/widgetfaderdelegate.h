#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>

class QWidget;

// Applies the opacity that a WidgetFader animates. The fader animates the
// "opacity" property by name, so any way of drawing a widget translucent can
// stand behind it.
class WidgetFaderDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)

public:
    explicit WidgetFaderDelegate(QWidget* widget);

    virtual void setOpacity(double opacity) = 0;
    virtual double opacity() const = 0;
    // On while a fade runs, off at rest, so an idle widget pays for no effect.
    virtual void setEnabled(bool enabled) = 0;
    virtual void setDropShadow(double blurRadius, QPointF offset, QColor color);
};
