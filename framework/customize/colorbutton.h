#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>

// A push button that shows a colour swatch: the colour opaque in the upper
// left half, and with its transparency over a checkerboard in the lower
// right. The style sheet draws the border over it.
class ColorButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int radius READ getRadius WRITE setRadius)

public:
    explicit ColorButton(const QColor& color, QWidget* parent = nullptr);

    QColor getColor() const { return color; }
    void setColor(const QColor& newColor);
    int getRadius() const { return radius; }
    void setRadius(int value);

    // The swatch as painted at the size, for the button and its tests.
    static QImage swatchImage(const QColor& color, const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color;
    QPixmap cache;
    int radius = 4;
};
