#pragma once

#include <QLabel>
#include <QString>

// A label for HTML text with a CSS block from the style sheet in front of it,
// so that links, paragraphs and bold text follow the skin. External links
// open in the desktop's browser; the text can be selected with the mouse.
class RichTextLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString style READ getStyle WRITE setStyle)

public:
    explicit RichTextLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setText(const QString& text);
    // The text as given, without the style block.
    QString text() const { return richText; }

    QString getStyle() const { return style; }
    void setStyle(const QString& newStyle);

private:
    QString richText;
    QString style;
};
