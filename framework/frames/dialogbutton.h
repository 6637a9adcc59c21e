#pragma once

#include "framework/widgets/iconimage.h"

#include <QColor>
#include <QPushButton>
#include <QString>

class QTextDocument;

// The push button of the framework's button rows. Its label may be rich
// text, whose bold parts take the hover colour, and it may carry a
// recolourable icon in front of the label. Padding, icon gap and hover
// colour come from the style sheet.
class DialogButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(int iconPadding MEMBER iconPadding)
    Q_PROPERTY(QColor iconHoverColor MEMBER iconHoverColor)
    Q_PROPERTY(int padding MEMBER padding)

public:
    // The constructors take the label as plain text, markup included.
    explicit DialogButton(const QString& text, QWidget* parent = nullptr);
    DialogButton(const QString& text, const QString& iconPath, QWidget* parent = nullptr);

    // Decides between plain and rich rendering.
    void setText(const QString& text);
    QString text() const { return label; }

    // The rich-text renderer while the label is rich text, else null.
    QTextDocument* richTextDocument() const { return document; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int iconPadding = 5;
    QColor iconHoverColor;
    int padding = 20;
    QString label;
    IconImage icon;
    QTextDocument* document = nullptr;
};
