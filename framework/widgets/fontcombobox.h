#pragma once

#include "framework/widgets/combobox.h"

#include <QFont>
#include <QStyledItemDelegate>

// Draws a font list: each family's name in its own typeface when that covers
// Latin text, and at the right a sample of the family's main other writing
// system, chosen with regard to the language of the user interface.
class FontFamilyDelegate : public QStyledItemDelegate
{
public:
    struct FontInfo
    {
        QFont nameFont;   // the row's name is drawn in this
        QFont sampleFont; // the family itself
        QString sampleText; // empty when no writing system is chosen
    };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    FontInfo getFontInfo(const QString& family, const QStyleOptionViewItem& option) const;
};

// An editable combo box over the system's font families that keeps a current
// font and reports every change of its family, typed or picked.
class FontComboBox : public ComboBox
{
    Q_OBJECT

public:
    explicit FontComboBox(QWidget* parent = nullptr);

    QFont getCurrentFont() const { return currentFont; }
    void setCurrentFont(const QFont& font);
    void updateModel();
    // The row to select for a font that resolves to the family: its last
    // entry, alone or listed with its foundry ("Family [Foundry]"), else 0.
    static int indexForFamily(const QStringList& families, const QString& resolved);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentFontChanged(const QFont& font);

private:
    void handleTextChanged(const QString& text);

    QFont currentFont;
};
