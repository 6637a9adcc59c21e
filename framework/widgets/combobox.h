#pragma once

#include "framework/widgets/iconimage.h"

#include <QComboBox>
#include <QStyleOptionComboBox>

// A combo box that paints its arrow as a recolourable icon, opens a
// frameless translucent popup and leaves the mouse wheel to the page around
// it unless it is editable and the wheel is a plain mouse wheel. Style sheets
// address it through the QComboBox selectors.
class ComboBox : public QComboBox
{
public:
    explicit ComboBox(QWidget* parent = nullptr);

    // Editable boxes take the focus by click too; others by tab only.
    void setEditable(bool editable);

    // The option the label is drawn with: with no current item the
    // placeholder is drawn lighter than real text.
    QStyleOptionComboBox labelOption() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showPopup() override;

private:
    void preparePopupWindow();

    IconImage arrowIcon;
    bool popupWindowPrepared = false;
};
