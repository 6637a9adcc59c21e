/*
 * Runs a text field whose optional clear button is a child widget laid over its right end, and
 * whose text can be elided while the field is idle. Text changes and resizes both lead to
 * positionClearButton(), which keeps the button and the right margin in step. paintEvent() leaves
 * the drawing to QLineEdit unless displayedText() differs from the real text; then it draws the
 * panel and the elided text itself.
 */
#include "framework/widgets/lineedit.h"

#include "framework/widgets/pathelision.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

ClearButton::ClearButton(QWidget* parent)
    : IconButton(QStringLiteral(":/ov/icons/close.svg"), parent)
{
}

void ClearButton::paintEvent(QPaintEvent* event)
{
    if (QWidget* edit = parentWidget()) {
        QStyleOptionFrame option;
        option.initFrom(this);
        option.palette = edit->palette();
        QPainter painter(this);
        // Passing the line edit as the widget lets its style sheet rules apply to this panel.
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, edit);
    }
    IconButton::paintEvent(event);
}

LineEdit::LineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

LineEdit::LineEdit(Settings settings, QWidget* parent)
    : QLineEdit(parent)
    , settings(settings)
{
    if (!(settings & ShowClearButton))
        return;
    clearButton = new ClearButton(this);
    connect(clearButton, &QAbstractButton::clicked, this, [this] { clearPressed(); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        clearButton->setVisible(!text.isEmpty());
        positionClearButton();
    });
    clearButton->installEventFilter(this);
    clearButton->hide();
    positionClearButton();
}

void LineEdit::clearPressed()
{
    // Emptying the text emits textChanged, which hides the button and drops the right margin.
    clear();
    setFocus(Qt::OtherFocusReason);
}

void LineEdit::positionClearButton()
{
    if (!clearButton)
        return;
    clearButton->resize(height(), height());
    clearButton->move(width() - clearButton->width(), 0);
    // With a height of 24 and the default overlap of 6, the margin is 18 while there is text and 0
    // without.
    const int right = text().isEmpty() ? 0 : clearButton->width() - clearButtonOverlap;
    setContentsMargins(0, 0, right, 0);
}

void LineEdit::paintEvent(QPaintEvent* event)
{
    // An unset colour keeps the style's placeholder colour.
    if (placeholderColor.isValid()) {
        QPalette colors = palette();
        colors.setBrush(QPalette::All, QPalette::PlaceholderText, QBrush(placeholderColor));
        // A palette change schedules another repaint, so setting it only on a difference keeps
        // painting from triggering itself without end.
        if (colors != palette())
            setPalette(colors);
    }
    if (displayedText() == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The panel as the style draws it, with the elided text on it.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), int(alignment()) | Qt::TextSingleLine, displayedText());
}

// displayedText() elides to this width and paintEvent() draws into this rectangle, so both must
// keep using the same one.
QRect LineEdit::textArea() const
{
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // QLineEdit's own margin between the frame and the text.
    constexpr int HorizontalMargin = 2;
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
        .marginsRemoved(textMargins())
        .marginsRemoved(contentsMargins())
        .adjusted(HorizontalMargin, 0, -HorizontalMargin, 0);
}

QString LineEdit::displayedText() const
{
    // Other echo modes must get text() back: paintEvent() then leaves the field to QLineEdit,
    // which masks or hides it, instead of drawing the characters itself.
    if (!(settings & ElideWhenIdle) || hasFocus() || echoMode() != QLineEdit::Normal)
        return text();
    return elidePath(text(), fontMetrics(), textArea().width());
}

void LineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (settings & ElideWhenIdle)
        update();
}

void LineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (settings & ElideWhenIdle)
        update();
}

void LineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    positionClearButton();
}

bool LineEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == clearButton) {
        // The cursor is set on the field; the button inherits it unless it has its own.
        if (event->type() == QEvent::Enter && cursor().shape() != Qt::ArrowCursor)
            setCursor(Qt::ArrowCursor);
        else if (event->type() == QEvent::Leave && cursor().shape() != Qt::IBeamCursor)
            setCursor(Qt::IBeamCursor);
    }
    return QLineEdit::eventFilter(watched, event);
}
