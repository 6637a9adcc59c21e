#include "framework/widgets/richtextlabel.h"

RichTextLabel::RichTextLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setText(text);
    setOpenExternalLinks(true);
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse);
}

void RichTextLabel::setText(const QString& text)
{
    richText = text;
    // Starting with a tag makes Qt's detection take the whole text as rich
    // text, whatever the caller's text looks like.
    QLabel::setText(QStringLiteral("<style>") + style + QStringLiteral("</style>") + text);
}

void RichTextLabel::setStyle(const QString& newStyle)
{
    style = newStyle;
    setText(richText);
}
