/*
 * Keeps a number as text in a line edit and does its arithmetic on scaled 64-bit integers. Typing
 * goes through validateTextChange, while keys, wheel, buttons and middle-button drags arrive
 * through the event filter or stepBy; accepted input ends in setValueInternal, which updates the
 * text and reports the clamped value. lastReported holds that clamped text, and the field falls
 * back to it on bad input and on losing focus. The scale belongs to the precision, so range and
 * step have to be converted whenever it changes.
 */
#include "framework/widgets/spinbox.h"

#include "framework/widgets/iconbutton.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 Lowest = std::numeric_limits<qint64>::lowest();
constexpr qint64 Highest = std::numeric_limits<qint64>::max();

// Open bounds sit at the 64-bit limits, so sums near them saturate there
// instead of overflowing.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 result;
    // Addition overflows only when both operands have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? Highest : Lowest;
    return result;
}

qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 result;
    // The true product is negative exactly when the signs differ; a zero factor cannot overflow,
    // so it needs no case here.
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? Lowest : Highest;
    return result;
}

qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 result;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? Highest : Lowest;
    return result;
}

} // namespace

SpinBox::SpinBox(QWidget* parent)
    : QWidget(parent)
{
    mainLayout = new QHBoxLayout(this);
    // The arrows keep clear of the right border as the text does of the
    // left one; at the edge the border and its rounding cut into them.
    mainLayout->setContentsMargins(3, 2, 3, 2);
    mainLayout->setSpacing(0);

    field = new QLineEdit(this);
    // The filter sees the field's events first, which lets fieldEvent take over the wheel, the
    // arrow keys and middle-button drags.
    field->installEventFilter(this);
    field->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
    field->setTextMargins(0, 0, 0, 0);
    field->setContentsMargins(0, 0, 0, 0);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(field, &QLineEdit::editingFinished, this, &SpinBox::editingFinished);
    mainLayout->addWidget(field);

    suffixLabel = new QLabel(this);
    // A click on the unit types into the field; Tab stops at the field only.
    suffixLabel->setFocusProxy(field);
    suffixLabel->setFocusPolicy(Qt::ClickFocus);
    suffixLabel->installEventFilter(this);
    suffixLabel->setCursor(Qt::IBeamCursor);
    mainLayout->addWidget(suffixLabel);
    suffixLabel->hide();

    stepButtons = new QFrame(this);
    auto* buttonLayout = new QVBoxLayout(stepButtons);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->setSpacing(0);
    auto* up = new IconButton(QStringLiteral(":/ov/icons/arrow_up.svg"), stepButtons);
    auto* down = new IconButton(QStringLiteral(":/ov/icons/arrow_down.svg"), stepButtons);
    for (IconButton* button : {up, down}) {
        button->setAutoRepeat(true);
        button->setForceSquare(false);
        button->setObjectName(QStringLiteral("stepButton"));
        // The arrow keys step the value; Tab passes the arrows by, as they
        // show no focus.
        button->setFocusPolicy(Qt::NoFocus);
        buttonLayout->addWidget(button);
    }
    connect(up, &QAbstractButton::clicked, this, [this] { stepBy(1); });
    connect(down, &QAbstractButton::clicked, this, [this] { stepBy(-1); });
    mainLayout->addWidget(stepButtons);

    // textEdited comes only from the user's edits, not from QLineEdit::setText, so correcting the
    // text inside validateTextChange does not call it again.
    connect(field, &QLineEdit::textEdited, this, &SpinBox::validateTextChange);

    // Needs the field to exist. It also turns the empty field into "0" and sets lastReported
    // before a caller can connect to valueChanged.
    setPrecision(precision);
    setValueInternal(0);

    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setAttribute(Qt::WA_StyledBackground);
}

// Scales and rounds to an integer: at precision 2, 1.5 becomes 150 and 0.125 becomes 13. The
// largest doubles stand for open bounds and map to the 64-bit limits; NaN maps to the lowest.
qint64 SpinBox::toInt64(double value) const
{
    if (std::isnan(value))
        return Lowest;
    if (value == std::numeric_limits<double>::max())
        return Highest;
    if (value == -std::numeric_limits<double>::max())
        return Lowest;
    double product = value * scale;
    // Half away from zero: the largest double below one half keeps
    // 0.49999999999999994 itself from rounding up.
    product += std::copysign(0.49999999999999994, product);
    // The bound is 2 to the power of 63, which a double holds exactly, unlike the highest qint64.
    // Converting a double outside the range to qint64 is undefined, so both sides are caught
    // first.
    if (product >= 9223372036854775808.0)
        return Highest;
    if (product < -9223372036854775808.0)
        return Lowest;
    return qint64(product);
}

double SpinBox::toDouble(qint64 value) const
{
    return double(value) / scale;
}

QString SpinBox::toString(qint64 value) const
{
    return formatValue(toDouble(value), precision);
}

QString SpinBox::formatValue(double value, int precision)
{
    QString text = QString::number(value, 'f', precision);
    // Only zeros behind a decimal point go: "1.50" becomes "1.5" and "2.00" becomes "2", but "100"
    // at precision 0 stays. A tiny negative such as -0.001 at precision 2 goes from "-0.00" to
    // "-0", handled below.
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
            break;
        }
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

double SpinBox::value() const
{
    bool ok = false;
    const double result = field->text().toDouble(&ok);
    return ok ? result : 0.0;
}

qint64 SpinBox::currentScaled() const
{
    return toInt64(value());
}

void SpinBox::setText(const QString& text)
{
    const int cursor = field->cursorPosition();
    const QString old = field->text();
    field->setText(text);
    // QLineEdit::setText moves the cursor to the end. When the new text only cuts the old one
    // short, as "1.50" to "1.5", a cursor inside the remaining part goes back to its place.
    if (old.startsWith(text) && cursor < text.size())
        field->setCursorPosition(cursor);
}

void SpinBox::setValueInternal(qint64 value)
{
    bool ok = false;
    const double shown = field->text().toDouble(&ok);
    // What the user typed ("1.50", "1.") stays while it means the same value.
    if (field->text().isEmpty() || !ok || toInt64(shown) != value)
        setText(toString(value));
    // Clamping comes after the text is handled, so with a range of 10 to 100 a typed "5" stays in
    // the field on the way to "50", while 10 is what gets reported.
    if (value > maximumValue)
        value = maximumValue;
    else if (value < minimumValue)
        value = minimumValue;
    const QString text = toString(value);
    // lastReported is updated before the signal, so a slot that sets the same value again does not
    // emit a second time.
    if (text != lastReported) {
        lastReported = text;
        emit valueChanged(toDouble(value));
    }
}

void SpinBox::setValue(double value)
{
    setValueInternal(toInt64(value));
}

void SpinBox::setRangeInternal(qint64 minimum, qint64 maximum)
{
    minimumValue = minimum;
    maximumValue = maximum;
    const qint64 current = currentScaled();
    if (current > maximumValue)
        setValueInternal(maximumValue);
    else if (current < minimumValue)
        setValueInternal(minimumValue);
}

void SpinBox::setRange(double minimum, double maximum)
{
    setRangeInternal(toInt64(minimum), toInt64(maximum));
}

void SpinBox::setMinimum(double minimum)
{
    minimumValue = toInt64(minimum);
    if (currentScaled() < minimumValue)
        setValueInternal(minimumValue);
}

void SpinBox::setMaximum(double maximum)
{
    maximumValue = toInt64(maximum);
    if (currentScaled() > maximumValue)
        setValueInternal(maximumValue);
}

double SpinBox::minimum() const
{
    return toDouble(minimumValue);
}

double SpinBox::maximum() const
{
    return toDouble(maximumValue);
}

void SpinBox::setStep(double value)
{
    step = toInt64(value);
}

double SpinBox::getStep() const
{
    return toDouble(step);
}

void SpinBox::setPrecision(int newPrecision)
{
    // Read in real units under the old scale and converted back under the new one: a step of
    // 100000 at precision 5 is 1, and becomes 100 at precision 2.
    const double minimumUnits = toDouble(minimumValue);
    const double maximumUnits = toDouble(maximumValue);
    const double stepUnits = toDouble(step);
    const double current = value();
    precision = newPrecision;
    scale = std::pow(10.0, newPrecision);
    step = toInt64(stepUnits);
    setRangeInternal(toInt64(minimumUnits), toInt64(maximumUnits));
    setValueInternal(toInt64(current));
}

void SpinBox::setSuffix(const QString& suffix)
{
    suffixLabel->setText(suffix);
    suffixLabel->setVisible(!suffix.isEmpty());
}

void SpinBox::setToolTip(const QString& text)
{
    field->setToolTip(text);
}

void SpinBox::setReadOnly(bool readOnly)
{
    field->setReadOnly(readOnly);
}

void SpinBox::setStepButtonsVisible(bool visible)
{
    stepButtons->setVisible(visible);
    mainLayout->setContentsMargins(3, 2, visible ? 0 : 3, 2);
}

void SpinBox::stepBy(int steps)
{
    // The product and the sum saturate, so a large count of steps ends at the range's limit rather
    // than wrapping round to the other side.
    qint64 value = saturatingAdd(currentScaled(), saturatingMul(steps, step));
    value = qMax(minimumValue, qMin(value, maximumValue));
    setValueInternal(value);
    emit valueScrolled(this->value());
}

void SpinBox::validateTextChange(const QString& text)
{
    bool ok = false;
    const double typed = text.toDouble(&ok);
    if (ok) {
        setValueInternal(toInt64(typed));
        return;
    }
    // Unfinished input waits for more; anything else is taken back.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("."))
        return;
    setText(lastReported);
}

bool SpinBox::fieldEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::MiddleButton && !field->isReadOnly()) {
            // Taking the focus ends editing in the field.
            setFocus(Qt::MouseFocusReason);
            dragStart = mouse->position().toPoint();
            dragStartValue = currentScaled();
            dragging = true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        dragging = false;
        return false;
    case QEvent::MouseButtonDblClick:
        field->selectAll();
        return true;
    case QEvent::MouseMove: {
        if (!dragging || field->isReadOnly())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        QScreen* screen = this->screen();
        const QPoint global = mouse->globalPosition().toPoint();
        if (screen && screen->availableGeometry().adjusted(5, 5, -5, -5).contains(global)) {
            // Measured from the start of the drag, not from the last move, so rounding does not
            // add up. Up is negative: 30 pixels up give -3, and subtracting that raises the value
            // by 3.
            const int dy = mouse->position().toPoint().y() - dragStart.y();
            const qint64 delta = toInt64(double(dragFactor * float(dy)));
            const qint64 value = qMax(minimumValue, qMin(saturatingSub(dragStartValue, delta), maximumValue));
            setValueInternal(value);
            emit valueScrolled(this->value());
        } else {
            // At the screen's edge the pointer goes back to where the drag
            // began and the drag goes on from the current value.
            dragStartValue = currentScaled();
            QCursor::setPos(field->mapToGlobal(dragStart));
        }
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!field->isReadOnly() && field->hasFocus()) {
            // One wheel notch is 120 units, and finer devices send less. Events of 50, 50 and 50
            // add up to 150, which makes one step and leaves 30 for the next event; a negative
            // remainder keeps its sign.
            const int angle = wheel->angleDelta().y() + wheelRemainder;
            wheelRemainder = angle % 120;
            if (angle >= 120 || angle <= -120)
                stepBy(wheel->modifiers() & Qt::ControlModifier ? 10 * (angle / 120) : angle / 120);
        }
        // Taken even when unused: a wheel over the box never scrolls the page.
        wheel->accept();
        return true;
    }
    case QEvent::KeyPress:
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            stepBy(1);
            return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            stepBy(-1);
            return true;
        default:
            return false;
        }
    case QEvent::FocusOut:
        // An out-of-range or unfinished text snaps back to the reported value.
        if (field->text() != lastReported)
            setText(lastReported);
        // The field then handles the event itself, so an editingFinished it emits finds the text
        // already settled.
        return false;
    default:
        return false;
    }
}

bool SpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field)
        return fieldEvent(event);
    if (watched == suffixLabel) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // Sending the event to the field brings it back through this filter as the field's
            // own, so drags and the wheel work over the suffix too.
            QApplication::sendEvent(field, event);
            return true;
        case QEvent::KeyPress:
        case QEvent::FocusOut:
            return fieldEvent(event);
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}
