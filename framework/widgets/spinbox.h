#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <limits>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;

// The framework's numeric input: a text field with an optional suffix and
// two small step buttons. Range and step are fixed-point 64-bit integers (a
// value times 10 to the power of the precision), the 64-bit limits standing
// for an open bound, so no value loses precision to floating point. The text
// in the field is the value: every operation that needs it parses the text.
// Besides the buttons it steps by the arrow keys, the wheel over the focused
// field and a vertical drag with the middle button, which wraps the pointer
// back when it reaches the screen's edge.
class SpinBox : public QWidget
{
    Q_OBJECT

public:
    explicit SpinBox(QWidget* parent = nullptr);

    double value() const;
    void setValue(double value);
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum);
    void setMaximum(double maximum);
    double minimum() const;
    double maximum() const;
    void setStep(double step);
    double getStep() const;
    void setPrecision(int precision);
    int getPrecision() const { return precision; }
    void setSuffix(const QString& suffix);
    void setToolTip(const QString& text);
    // The field takes no typing; buttons and arrow keys still step.
    void setReadOnly(bool readOnly);
    void setStepButtonsVisible(bool visible);
    void stepBy(int steps);

    // A value as spin boxes show it: at most precision decimals, without
    // trailing zeros or a negative zero.
    static QString formatValue(double value, int precision);

    QLineEdit* getField() const { return field; }
    QLabel* getSuffixLabel() const { return suffixLabel; }
    QFrame* getStepButtonFrame() const { return stepButtons; }

signals:
    // The value, clamped into the range, now reads differently from what was
    // last reported.
    void valueChanged(double newValue);
    // A step or a drag set the value (also when a limit kept it unchanged).
    void valueScrolled(double newValue);
    void editingFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setValueInternal(qint64 value);
    void setRangeInternal(qint64 minimum, qint64 maximum);
    qint64 toInt64(double value) const;
    double toDouble(qint64 value) const;
    QString toString(qint64 value) const;
    qint64 currentScaled() const;
    void setText(const QString& text);
    void validateTextChange(const QString& text);
    bool fieldEvent(QEvent* event);

    QLineEdit* field = nullptr;
    QLabel* suffixLabel = nullptr;
    QFrame* stepButtons = nullptr;
    QHBoxLayout* mainLayout = nullptr;
    QString lastReported;
    qint64 step = 100000;
    qint64 minimumValue = std::numeric_limits<qint64>::min();
    qint64 maximumValue = std::numeric_limits<qint64>::max();
    int wheelRemainder = 0;
    int precision = 5;
    double scale = 100000.0;
    QPoint dragStart;
    qint64 dragStartValue = 0;
    bool dragging = false;
    float dragFactor = 0.1f;
};
