/*
 * Paints the source pixmap at an adjustable opacity, over a blurred and tinted copy of its alpha
 * that serves as the shadow. The setters return early on an unchanged value, otherwise store it,
 * ask Qt for a repaint or a new bounding rectangle, and emit their signal last. The rectangle from
 * boundingRectFor sets how much room draw finds around the source, so both must use offset and
 * blur radius in the same way.
 */
#include "framework/core/shadowandopacityeffect.h"

#include <QImage>
#include <QPainter>

#include <algorithm>

// Qt's exported blur, the one its own drop-shadow effect uses.
QT_BEGIN_NAMESPACE
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                          bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

namespace {
// Per coordinate: relative tolerance, or an absolute one next to zero where a
// relative comparison never matches.
bool fuzzyEqual(double a, double b)
{
    if (a == 0 || b == 0)
        return qAbs(a - b) <= 1e-12;
    return qFuzzyCompare(a, b);
}
} // namespace

ShadowAndOpacityEffect::ShadowAndOpacityEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

ShadowAndOpacityEffect::~ShadowAndOpacityEffect() = default;

QRectF ShadowAndOpacityEffect::boundingRectFor(const QRectF& rect) const
{
    // A 100 by 50 rect at (0, 0) with offset (8, 8) and radius 10 has its shadow from (-2, -2) to
    // (118, 68), which here also covers the source.
    const QRectF shadow = rect.translated(m_offset).adjusted(-m_blurRadius, -m_blurRadius, m_blurRadius, m_blurRadius);
    return rect.united(shadow);
}

void ShadowAndOpacityEffect::setOpacity(double opacity)
{
    // Clamping comes before the comparison, so setting 1.5 while at 1.0 changes nothing and emits
    // nothing.
    opacity = std::max(0.0, std::min(1.0, opacity));
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
    emit opacityChanged(m_opacity);
}

void ShadowAndOpacityEffect::setOffset(const QPointF& offset)
{
    if (fuzzyEqual(offset.x(), m_offset.x()) && fuzzyEqual(offset.y(), m_offset.y()))
        return;
    m_offset = offset;
    // The offset moves the painted area, so a plain update() would leave Qt with the old rectangle
    // and cut the shadow off.
    updateBoundingRect();
    emit offsetChanged(m_offset);
}

void ShadowAndOpacityEffect::setBlurRadius(double radius)
{
    if (qFuzzyCompare(radius, m_blurRadius))
        return;
    m_blurRadius = radius;
    updateBoundingRect();
    emit blurRadiusChanged(m_blurRadius);
}

void ShadowAndOpacityEffect::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
    emit colorChanged(m_color);
}

void ShadowAndOpacityEffect::draw(QPainter* painter)
{
    QPoint position;
    // The padding gives the pixmap the size of the whole effect, so the shadow images below can
    // take that size and still hold the shifted, blurred copy.
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &position, PadToEffectiveBoundingRect);
    if (pixmap.isNull())
        return;

    const qreal oldOpacity = painter->opacity();
    const QTransform oldTransform = painter->worldTransform();
    painter->setOpacity(m_opacity);
    // The position is already in device coordinates; the world transform would be applied a second
    // time.
    painter->setWorldTransform(QTransform());

    if (!m_offset.isNull() || m_blurRadius > 0) {
        QImage shadow(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.setDevicePixelRatio(pixmap.devicePixelRatioF());
        shadow.fill(Qt::transparent);
        {
            // The scope ends this painter before the blur works on its image.
            QPainter shadowPainter(&shadow);
            shadowPainter.setCompositionMode(QPainter::CompositionMode_Source);
            shadowPainter.drawPixmap(m_offset, pixmap);
        }
        QImage blurred(shadow.size(), QImage::Format_ARGB32_Premultiplied);
        blurred.setDevicePixelRatio(shadow.devicePixelRatioF());
        blurred.fill(Qt::transparent);
        {
            QPainter blurPainter(&blurred);
            qt_blurImage(&blurPainter, shadow, m_blurRadius, false, true);
            // SourceIn keeps the blurred alpha and multiplies it by that of the colour: 128 under
            // a colour alpha of 180 gives about 90.
            blurPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            blurPainter.fillRect(blurred.rect(), m_color);
        }
        painter->drawImage(position, blurred);
    }
    painter->drawPixmap(position, pixmap);

    painter->setOpacity(oldOpacity);
    painter->setWorldTransform(oldTransform);
}
