/*
 * Declares a graphics effect whose opacity and shadow settings are Qt properties, so that they can
 * be animated by name. The x and y offsets have no state of their own: they go through the one
 * stored point and share its change signal. Offset and blur radius affect both the bounding
 * rectangle and the painting, opacity and colour only the painting.
 */
#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>

// Draws its widget at an opacity over an optional blurred drop shadow. The
// faders of the overlay panels animate the opacity and set the shadow.
class ShadowAndOpacityEffect : public QGraphicsEffect
{
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(QPointF offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(double xOffset READ xOffset WRITE setXOffset NOTIFY offsetChanged)
    Q_PROPERTY(double yOffset READ yOffset WRITE setYOffset NOTIFY offsetChanged)
    Q_PROPERTY(double blurRadius READ blurRadius WRITE setBlurRadius NOTIFY blurRadiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ShadowAndOpacityEffect(QObject* parent = nullptr);
    ~ShadowAndOpacityEffect() override;

    double opacity() const { return m_opacity; }
    QPointF offset() const { return m_offset; }
    double xOffset() const { return m_offset.x(); }
    double yOffset() const { return m_offset.y(); }
    double blurRadius() const { return m_blurRadius; }
    QColor color() const { return m_color; }

    QRectF boundingRectFor(const QRectF& rect) const override;

public slots:
    void setOpacity(double opacity);
    void setOffset(const QPointF& offset);
    // Keeps the stored y, so animating one axis leaves the other alone.
    void setXOffset(double x) { setOffset(QPointF(x, m_offset.y())); }
    void setYOffset(double y) { setOffset(QPointF(m_offset.x(), y)); }
    void setBlurRadius(double radius);
    void setColor(const QColor& color);

signals:
    void opacityChanged(double opacity);
    void offsetChanged(const QPointF& offset);
    void blurRadiusChanged(double radius);
    void colorChanged(const QColor& color);

protected:
    void draw(QPainter* painter) override;

private:
    double m_opacity = 1.0;
    // A nonzero offset is enough for draw to paint a shadow, so a new effect has one even with
    // blur radius 0.
    QPointF m_offset = QPointF(8, 8);
    double m_blurRadius = 0.0;
    QColor m_color = QColor(63, 63, 63, 180);
};
