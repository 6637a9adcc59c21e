#pragma once

#include "framework/widgets/widgetfaderdelegate.h"

class ShadowAndOpacityEffect;

// Fades through a ShadowAndOpacityEffect on the widget. The effect stays on
// while it draws a shadow; without one it is only on while a fade runs.
class GraphicsEffectFaderDelegate : public WidgetFaderDelegate
{
    Q_OBJECT

public:
    GraphicsEffectFaderDelegate(QWidget* widget, ShadowAndOpacityEffect* effect);

    void setOpacity(double opacity) override;
    double opacity() const override;
    void setEnabled(bool enabled) override;
    void setDropShadow(double blurRadius, QPointF offset, QColor color) override;

    ShadowAndOpacityEffect* effect() const { return m_effect; }
    void setEffect(ShadowAndOpacityEffect* effect) { m_effect = effect; }

private:
    ShadowAndOpacityEffect* m_effect;
};
