/*
 * Stacks two pages for one text: a label with the shortened form and a read-only line edit with
 * the full one. The label shows until a press switches to the line edit; losing the focus switches
 * back. This widget keeps the mouse events and the focus for itself, so it passes left-button
 * events on to the line edit and handles the copy key on its behalf.
 */
#include "framework/widgets/truncatedlabel.h"

#include "framework/widgets/pathelision.h"
#include "framework/widgets/tooltip.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStackedLayout>

TruncatedLabel::TruncatedLabel()
    : TruncatedLabel(QString(), nullptr)
{
}

TruncatedLabel::TruncatedLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    layout = new QStackedLayout(this);
    label = new QLabel(this);
    // What it shows comes from files: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The field sees only the mouse events this widget forwards, so that a
    // click first switches pages and the same press then starts a selection.
    field = new QLineEdit(text, this);
    field->setReadOnly(true);
    field->setMouseTracking(true);
    field->setAttribute(Qt::WA_TransparentForMouseEvents);
    field->setFocusProxy(this);
    field->setTextMargins(-2, 0, -4, 0);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->setCurrentIndex(0);
}

// Shortens with the width, elide mode and path setting of this moment. The setters only store
// their values, so they have to be called before the text is set.
void TruncatedLabel::setText(const QString& text)
{
    const QString shortened =
        pathElision ? elidePath(text, fontMetrics(), maxWidth) : fontMetrics().elidedText(text, elideMode, maxWidth);
    label->setText(shortened);
    if (shortened != text)
        setToolTip(ToolTip::plainText(text));
    field->setText(text);
}

QSize TruncatedLabel::sizeHint() const
{
    // Follows the short text even while the field is showing, so a click does not change the
    // widget's size.
    return label->sizeHint();
}

bool TruncatedLabel::isSelecting() const
{
    return layout->currentIndex() == 1;
}

// The event is rebuilt with the position in the field's own coordinates. sendEvent delivers it
// directly and returns when it is handled, so the copy can live on the stack.
void TruncatedLabel::forward(QMouseEvent* event)
{
    const QPointF local = field->mapFromGlobal(event->globalPosition());
    QMouseEvent copy(event->type(), local, local, event->globalPosition(), event->button(), event->buttons(),
                     event->modifiers(), QPointingDevice::primaryPointingDevice());
    copy.setTimestamp(event->timestamp());
    QCoreApplication::sendEvent(field, &copy);
}

void TruncatedLabel::mousePressEvent(QMouseEvent* event)
{
    // Any button switches the page, but only the left one reaches the field. With the cursor at 0
    // the field shows the start of the text, and the immediate repaint settles its scrolling
    // before the press is turned into a character position.
    if (layout->currentIndex() == 0) {
        layout->setCurrentIndex(1);
        field->setCursorPosition(0);
        field->repaint();
    }
    if (event->button() == Qt::LeftButton)
        forward(event);
}

void TruncatedLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        forward(event);
}

void TruncatedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        forward(event);
}

void TruncatedLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        forward(event);
}

void TruncatedLabel::focusOutEvent(QFocusEvent* event)
{
    // The selection page lasts only as long as the focus that the click brought.
    layout->setCurrentIndex(0);
    QWidget::focusOutEvent(event);
}

bool TruncatedLabel::event(QEvent* event)
{
    // This event arrives before shortcuts are matched, so accepting it here keeps a copy shortcut
    // elsewhere in the window from taking the key. The focus is on this widget, so the selected
    // text is fetched from the field.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(field->selectedText());
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}
