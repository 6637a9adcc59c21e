#pragma once

#include "framework/customize/colorfield.h"

// A square for the hue of the current colour: saturation rises to the right
// and brightness falls downwards. Extra width or height stays unpainted.
class SaturationBrightnessPicker : public ColorField
{
    Q_OBJECT

public:
    explicit SaturationBrightnessPicker(QWidget* parent = nullptr);

    void setReadOnly(bool value) { setReadOnlyField(value); }
    bool isReadOnly() const { return isReadOnlyField(); }

    int saturationAt(const QPoint& pos) const;
    int brightnessAt(const QPoint& pos) const;
    QPoint pointAtColor(const QColor& color) const override;
    void updateFromPos(const QPoint& pos) override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side() const { return qMin(width(), height()) - 2 * indicatorRadius; }
    // An achromatic colour has no hue; the square shows it for red.
    int currentHue() const { return qMax(color.hsvHue(), 0); }
};
