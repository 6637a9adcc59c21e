#pragma once

#include "framework/customize/colorfield.h"

// A horizontal strip of every hue at full saturation and brightness. Both
// ends are red; a red picked at the right end keeps its marker there.
class HueSlider : public ColorStrip
{
    Q_OBJECT

public:
    explicit HueSlider(QWidget* parent = nullptr);

    // While set, the mouse changes nothing; setColor still shows colours.
    void setReadOnly(bool value) { setReadOnlyField(value); }
    bool isReadOnly() const { return isReadOnlyField(); }

    // Hue 0..359 at a widget x; both ends, and beyond, give 0.
    int hueAt(int x) const;
    QPoint pointAtColor(const QColor& color) const override;
    void updateFromPos(const QPoint& pos) override;

protected:
    bool cacheFollowsColor() const override { return false; }
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint lastPos;
};
