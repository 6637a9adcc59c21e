#include "framework/widgets/progressbar.h"

#include <QPainter>
#include <QPropertyAnimation>

ProgressBar::ProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    indeterminate = new QPropertyAnimation(this, "progressAnimationPos", this);
    indeterminate->setStartValue(0.0f);
    indeterminate->setEndValue(1.0f);
    indeterminate->setDuration(1500);
    indeterminate->setEasingCurve(QEasingCurve::InOutCubic);
    // Swing back and forth for as long as the task gives no range.
    connect(indeterminate, &QAbstractAnimation::finished, this, [this] {
        indeterminate->setDirection(indeterminate->direction() == QAbstractAnimation::Forward
                                        ? QAbstractAnimation::Backward
                                        : QAbstractAnimation::Forward);
        indeterminate->start();
    });

    creeping = new QPropertyAnimation(this, "progressAnimationPos", this);
    creeping->setStartValue(0.0f);
    creeping->setEndValue(0.95f);
    creeping->setDuration(60000);
    creeping->setEasingCurve(QEasingCurve::OutCubic);
    // The last frame of the creep was painted while it still ran; show the
    // plain value again.
    connect(creeping, &QAbstractAnimation::finished, this, qOverload<>(&QWidget::update));
}

void ProgressBar::setForegroundColor(const QColor& color)
{
    foregroundColor = color;
    update();
}

void ProgressBar::setBackgroundColor(const QColor& color)
{
    backgroundColor = color;
    update();
}

void ProgressBar::setProgressAnimationPos(float pos)
{
    progressAnimationPos = pos;
    // The creep runs at the animation's frame rate for as long as a task
    // does, and each repaint of the bar repaints the panel's shadow and the
    // canvas under it. Over a task of thousands of items it moves the bar by
    // a fraction of a pixel: a frame is worth painting only while the bar's
    // ends are a quarter pixel or more from where they are heading.
    float start = 0;
    float end = 0;
    barTargets(start, end);
    if (indeterminate->state() == QAbstractAnimation::Running || qAbs(start - displayedStart) >= 0.25f
        || qAbs(end - displayedEnd) >= 0.25f)
        update();
}

float ProgressBar::barTargets(float& start, float& end) const
{
    const float w = width();
    if (indeterminate->state() == QAbstractAnimation::Running) {
        const float m = 0.1f * w;
        const float p = (w + 2 * m) * progressAnimationPos - m;
        start = qBound(0.0f, p - m, w);
        end = qBound(0.0f, p + m, w);
        return 0.2f;
    }
    const float span = maximumValue - minimumValue;
    const bool creepingNow = creeping->state() == QAbstractAnimation::Running;
    const float position = currentValue + (creepingNow ? progressAnimationPos : 0.0f);
    const float fraction = span == 0 ? 0.0f : (position - minimumValue) / span;
    // A value left outside a new range paints an empty or a full bar, never
    // one that leaves the track.
    start = 0;
    end = qBound(0.0f, w * fraction, w);
    return creepingNow ? 0.2f : 1.0f;
}

void ProgressBar::setRange(int min, int max)
{
    minimumValue = min;
    maximumValue = qMax(min, max);
    updateAnimationState();
    update();
}

void ProgressBar::setValue(int value)
{
    value = qBound(minimumValue, value, maximumValue);
    if (value == currentValue)
        return;
    const int shownBefore = shownSteps(currentValue);
    currentValue = value;
    if (currentValue == maximumValue)
        updateAnimationState();
    // Tasks report every item, and each repaint of the bar repaints the
    // blurred shadow of the panel around it: only a change the bar can show
    // is worth one, which bounds the repaints by the bar's width instead of
    // the number of items.
    if (shownSteps(currentValue) != shownBefore || currentValue == maximumValue)
        update();
}

int ProgressBar::shownSteps(int value) const
{
    // Quarter pixels, so that the antialiased end moves as it did.
    const qint64 span = qint64(maximumValue) - minimumValue;
    return span <= 0 ? 0 : int(qint64(width()) * 4 * (qint64(value) - minimumValue) / span);
}

void ProgressBar::updateAnimationState()
{
    if (!isVisible()) {
        indeterminate->stop();
        creeping->stop();
        return;
    }
    if (minimumValue == 0 && maximumValue == 0) {
        if (indeterminate->state() != QAbstractAnimation::Running) {
            // The first sweep runs from the right end back to the left.
            indeterminate->setDirection(QAbstractAnimation::Backward);
            indeterminate->start();
        }
        creeping->stop();
        return;
    }
    if (currentValue == maximumValue)
        creeping->stop();
    else if (creeping->state() != QAbstractAnimation::Running)
        creeping->start();
    indeterminate->stop();
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    const float w = width();
    const float h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor);
    painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);

    const float factor = barTargets(targetStart, targetEnd);
    displayedStart += (targetStart - displayedStart) * factor;
    displayedEnd += (targetEnd - displayedEnd) * factor;

    painter.setBrush(foregroundColor);
    painter.drawRoundedRect(QRectF(displayedStart, 1, displayedEnd - displayedStart, h - 2), h / 2, h / 2);
}

void ProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A bar shown again grows from the left.
    displayedStart = 0;
    displayedEnd = 0;
    updateAnimationState();
}

void ProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateAnimationState();
}
