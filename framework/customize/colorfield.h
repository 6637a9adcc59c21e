#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QPainter;

// The common ground of the hue strip, the saturation/brightness square and
// the alpha strip: a current colour, a cached gradient, a round marker at the
// current colour, and a left-button press, drag and release turned into new
// colours. The mappings from positions to colour components are plain
// functions of the geometry, so they work before the first paint.
class ColorField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int indicatorRadius READ getIndicatorRadius WRITE setIndicatorRadius)

public:
    explicit ColorField(QWidget* parent = nullptr);

    QColor getColor() const { return color; }
    // Stores and reports the colour when it differs under QColor's equality,
    // which also compares the colour model.
    void setColor(const QColor& newColor);

    int getIndicatorRadius() const { return indicatorRadius; }
    void setIndicatorRadius(int radius);

    // Applies a pointer position as a mouse press, drag or release would.
    virtual void updateFromPos(const QPoint& pos) = 0;
    // Where the marker for the colour is centred.
    virtual QPoint pointAtColor(const QColor& color) const = 0;

    // The checkerboard behind translucent colours: light grey and white
    // squares of half the period.
    static QColor checkerColor(int x, int y, int period);

signals:
    void colorChanged(QColor newColor);
    // The user released the left button on the field, changed or not.
    void colorCommitted(QColor newColor);

protected:
    // The gradient depends on the current colour and must be rebuilt.
    virtual bool cacheFollowsColor() const { return true; }
    bool isReadOnlyField() const { return readOnly; }
    void setReadOnlyField(bool value) { readOnly = value; }
    void drawMarker(QPainter& painter, const QBrush& brush) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QColor color;
    QPixmap cache;
    int indicatorRadius = 6;

private:
    bool readOnly = false;
};

// A horizontal strip with rounded ends: the hue and alpha strips. The strip
// proper runs between the marker's overhang at both ends.
class ColorStrip : public ColorField
{
    Q_OBJECT
    Q_PROPERTY(int borderRadius READ getBorderRadius WRITE setBorderRadius)

public:
    explicit ColorStrip(QWidget* parent = nullptr);

    int getBorderRadius() const { return borderRadius; }
    void setBorderRadius(int radius);

    QSize sizeHint() const override;

protected:
    int stripLength() const { return width() - 2 * indicatorRadius; }
    // Clips to the rounded strip over the whole widget.
    void clipToStrip(QPainter& painter) const;

private:
    int borderRadius = 0;
};
