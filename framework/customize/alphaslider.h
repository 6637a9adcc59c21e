#pragma once

#include "framework/customize/colorfield.h"

// A strip that fades the current colour from transparent on the left to
// opaque on the right, over a checkerboard. It has no read-only mode.
class AlphaSlider : public ColorStrip
{
    Q_OBJECT

public:
    explicit AlphaSlider(QWidget* parent = nullptr);

    int alphaAt(int x) const;
    QPoint pointAtColor(const QColor& color) const override;
    void updateFromPos(const QPoint& pos) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
