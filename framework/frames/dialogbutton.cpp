/*
 * Draws the button itself from a label, an optional icon and, for rich text, a QTextDocument; the
 * base class is not handed the label. setText decides which renderer applies, and the document
 * pointer records that choice: sizeHint and paintEvent both branch on it, so measuring and drawing
 * agree. The constructors fill the label without creating a document and therefore give a plain
 * button until setText is called.
 */
#include "framework/frames/dialogbutton.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QTextDocument>

DialogButton::DialogButton(const QString& text, QWidget* parent)
    : QPushButton(parent)
    , label(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

DialogButton::DialogButton(const QString& text, const QString& iconPath, QWidget* parent)
    : DialogButton(text, parent)
{
    icon = IconImage(iconPath);
}

void DialogButton::setText(const QString& text)
{
    label = text;
    if (Qt::mightBeRichText(text)) {
        if (!document) {
            // Set up once: a later change of the hover colour does not reach
            // an existing renderer.
            document = new QTextDocument(this);
            document->setUndoRedoEnabled(false);
            document->setDefaultFont(font());
            const QColor bold = iconHoverColor.isValid() ? iconHoverColor : QColor(Qt::black);
            document->setDefaultStyleSheet(QStringLiteral("b { color: ") + bold.name() + QStringLiteral("; }"));
        }
        document->setHtml(text);
    } else {
        // A null document is what marks the label as plain, so the pointer is cleared along with
        // the object; deleting null does nothing.
        delete document;
        document = nullptr;
    }
    updateGeometry();
    update();
}

QSize DialogButton::sizeHint() const
{
    // Only the height is taken from here, since the base class has no text to measure. A label 60
    // pixels wide with a 16 pixel icon, a gap of 5 and padding of 20 gives 60 + 21 + 40 = 121.
    const QSize base = QPushButton::sizeHint();
    const int labelWidth = document ? int(document->size().width()) : fontMetrics().horizontalAdvance(label);
    const int iconPart = icon.isValid() ? icon.getSize(iconHoverColor).width() + iconPadding : 0;
    return QSize(labelWidth + iconPart + 2 * padding, base.height());
}

void DialogButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);

    option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (!icon.getIconPath().isEmpty()) {
        const QColor color = (option.state & (QStyle::State_HasFocus | QStyle::State_MouseOver))
            ? iconHoverColor
            : palette().color(QPalette::Text);
        const int side = qMin(option.rect.width(), option.rect.height());
        icon.draw(&painter, color, QRectF(option.rect.topLeft(), QSizeF(side, side)), 0);
        option.rect.setLeft(option.rect.left() + icon.getSize(color).width() + iconPadding);
    }
    // Set only after CE_PushButton has been drawn, which would otherwise paint the label too.
    option.text = label;

    if (document) {
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = option.palette;
        // The document keeps its default margin of 4 pixels; moving back by
        // it puts the text at the contents' corner.
        painter.translate(option.rect.topLeft() - QPoint(4, 4));
        document->documentLayout()->draw(&painter, context);
    } else {
        style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
    }
}

void DialogButton::showEvent(QShowEvent* event)
{
    // A dialog shown again would keep the hover look of its last click.
    setAttribute(Qt::WA_UnderMouse, false);
    QPushButton::showEvent(event);
}
