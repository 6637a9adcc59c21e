#include "framework/widgets/graphicseffectfaderdelegate.h"

#include "framework/core/shadowandopacityeffect.h"

GraphicsEffectFaderDelegate::GraphicsEffectFaderDelegate(QWidget* widget, ShadowAndOpacityEffect* effect)
    : WidgetFaderDelegate(widget)
    , m_effect(effect)
{
}

void GraphicsEffectFaderDelegate::setOpacity(double opacity)
{
    if (m_effect)
        m_effect->setOpacity(opacity);
}

double GraphicsEffectFaderDelegate::opacity() const
{
    return m_effect ? m_effect->opacity() : 1.0;
}

void GraphicsEffectFaderDelegate::setEnabled(bool enabled)
{
    if (m_effect && m_effect->blurRadius() == 0)
        m_effect->setEnabled(enabled);
}

void GraphicsEffectFaderDelegate::setDropShadow(double blurRadius, QPointF offset, QColor color)
{
    if (!m_effect)
        return;
    m_effect->setBlurRadius(blurRadius);
    m_effect->setOffset(offset);
    m_effect->setColor(color);
    // The effect draws the shadow: with one it must be on even when a fade
    // had switched it off before the shadow was set.
    if (blurRadius > 0)
        m_effect->setEnabled(true);
}
