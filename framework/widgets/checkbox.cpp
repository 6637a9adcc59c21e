/*
 * Paints a check box by hand and lets a separate label act as part of it. Registering a label
 * installs this object as its event filter: pointer events over the label repaint the box, and a
 * left press toggles it unless a link is hovered. The label's link signal keeps hoveredLink
 * current, and isHovered combines the state of box and label for painting.
 */
#include "framework/widgets/checkbox.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStyleOptionButton>
#include <QTextBrowser>

CheckBox::CheckBox(QWidget* parent)
    : QCheckBox(parent)
    , checkIcon(QStringLiteral(":/ov/icons/check.svg"))
{
}

void CheckBox::registerLabel(QLabel* newLabel)
{
    label = newLabel;
    label->installEventFilter(this);
    // Without tracking, move events come only while a button is held.
    label->setMouseTracking(true);
    // Leaving a link sends an empty string, which lets presses toggle the box again.
    connect(newLabel, &QLabel::linkHovered, this, [this](const QString& link) { hoveredLink = link; });
}

void CheckBox::registerLabel(QTextBrowser* newLabel)
{
    label = newLabel;
    // A text view gets its mouse through its viewport.
    newLabel->viewport()->installEventFilter(this);
    newLabel->viewport()->setMouseTracking(true);
    connect(newLabel, &QTextBrowser::highlighted, this, [this](const QUrl& link) { hoveredLink = link.toString(); });
}

bool CheckBox::isHovered() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // Keyboard focus counts as hovering, so a focused box gets the hover colours too.
    return (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) || (label && label->underMouse());
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    // The whole widget takes clicks, not just the part the style would accept.
    return rect().contains(pos);
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QStyleOptionButton option;
    initStyleOption(&option);

    const bool hovered = isHovered();
    const QColor markColor = hovered ? hoverColor : palette().color(QPalette::Text);

    painter.setPen(borderColor);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);

    // One pixel in from each side, so the fill leaves the outline visible: a 20 x 20 box gives an
    // 18 x 18 area at (1, 1).
    const QRectF inner(option.rect.left() + 1, option.rect.top() + 1, option.rect.width() - 2,
                       option.rect.height() - 2);
    if (hovered && isEnabled()) {
        QPainterPath path;
        path.addRoundedRect(inner, borderRadius, borderRadius, Qt::AbsoluteSize);
        painter.fillPath(path, backgroundHoverColor);
    }
    if (isMarkShown())
        checkIcon.draw(&painter, markColor, inner, padding, true);
    if (hasFocus()) {
        // Two pixels inside the edge, over the outline, so that the box keeps
        // its size and a row's layout does not move.
        constexpr qreal Ring = 2;
        QPainterPath ring;
        // A stroke is centred on its path. Moving the path in by half the pen, 1 pixel, makes the
        // ring cover the outermost 2 pixels without being clipped.
        ring.addRoundedRect(QRectF(option.rect).adjusted(Ring / 2, Ring / 2, -Ring / 2, -Ring / 2), borderRadius,
                            borderRadius, Qt::AbsoluteSize);
        painter.strokePath(ring, QPen(focusColor, Ring));
    }
}

bool CheckBox::eventFilter(QObject* watched, QEvent* event)
{
    // Only the event matters, not which label sent it: a replaced label keeps
    // toggling the box.
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::MouseMove:
        // The box itself gets no event when the pointer is over the label, so its hover look must
        // be refreshed from here.
        update();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Acts on the press, not the release. toggle() emits toggled but not clicked, so code that
        // listens for clicked misses changes made through the label.
        if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier && hoveredLink.isEmpty())
            toggle();
        break;
    }
    default:
        break;
    }
    return QCheckBox::eventFilter(watched, event);
}
