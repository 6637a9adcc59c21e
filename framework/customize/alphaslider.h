#pragma once

#include "framework/customize/colorfield.h"

// A strip that fades the current colour from transparent on the left to
// opaque on the right, over a checkerboard. It has no read-only mode.
class AlphaSlider : public ColorField
{
    Q_OBJECT
    Q_PROPERTY(int borderRadius READ getBorderRadius WRITE setBorderRadius)

public:
    explicit AlphaSlider(QWidget* parent = nullptr);

    int getBorderRadius() const { return borderRadius; }
    void setBorderRadius(int radius);

    int alphaAt(int x) const;
    QPoint pointAtColor(const QColor& color) const override;
    void updateFromPos(const QPoint& pos) override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int stripLength() const { return width() - 2 * indicatorRadius; }

    int borderRadius = 0;
};
