#pragma once

#include <QColor>
#include <QWidget>

// The ring around the slideshow's play button: a coloured band between two
// thin outlines that empties from twelve o'clock as the time of
// the current image runs out. It takes no mouse input, so the button under
// it stays clickable.
class LoaderCircle : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double timerProgress READ getTimerProgress WRITE setTimerProgress)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(QColor outlineColor MEMBER outlineColor)
    Q_PROPERTY(double thickness MEMBER thickness)
    Q_PROPERTY(double outlineThickness MEMBER outlineThickness)

public:
    explicit LoaderCircle(QWidget* parent);

    double getTimerProgress() const { return timerProgress; }
    // 0 shows the full ring, 1 none of it.
    void setTimerProgress(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double timerProgress = 0.0;
    QColor color;
    QColor outlineColor;
    double thickness = 4.0;
    double outlineThickness = 0.8;
};
