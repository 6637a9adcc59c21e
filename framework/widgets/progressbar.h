#pragma once

#include <QColor>
#include <QWidget>

class QPropertyAnimation;

// A rounded progress bar. An empty range (0 to 0) sweeps a block back and
// forth; otherwise the bar creeps slowly towards the next step while the task
// gives no news, so that a slow task still looks alive. The colours come from
// the skin.
class ProgressBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor foregroundColor READ getForegroundColor WRITE setForegroundColor)
    Q_PROPERTY(QColor backgroundColor READ getBackgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(float progressAnimationPos READ getProgressAnimationPos WRITE setProgressAnimationPos)

public:
    explicit ProgressBar(QWidget* parent = nullptr);

    void setRange(int min, int max);
    void setValue(int value);
    bool isIndeterminate() const { return minimumValue == maximumValue; }

    int minimum() const { return minimumValue; }
    int maximum() const { return maximumValue; }
    int value() const { return currentValue; }

    QColor getForegroundColor() const { return foregroundColor; }
    void setForegroundColor(const QColor& color);
    QColor getBackgroundColor() const { return backgroundColor; }
    void setBackgroundColor(const QColor& color);
    float getProgressAnimationPos() const { return progressAnimationPos; }
    void setProgressAnimationPos(float pos);

    QPropertyAnimation* indeterminateAnimation() const { return indeterminate; }
    QPropertyAnimation* creepingAnimation() const { return creeping; }

    QSize sizeHint() const override { return QSize(100, 10); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateAnimationState();
    // The bar's filled length for a value, in the steps a repaint can show.
    int shownSteps(int value) const;
    // Where the bar's ends are heading; returns how far a paint moves them there.
    float barTargets(float& start, float& end) const;

    QColor foregroundColor;
    QColor backgroundColor;
    float progressAnimationPos = 0;
    int minimumValue = 0;
    int maximumValue = 0;
    int currentValue = 0;
    float targetStart = 0;
    float targetEnd = 0;
    float displayedStart = 0;
    float displayedEnd = 0;
    QPropertyAnimation* indeterminate = nullptr;
    QPropertyAnimation* creeping = nullptr;
};
