#pragma once

#include <QColor>
#include <QVariant>
#include <QWidget>

#include <memory>

class ColorSpinBox;
class ComboBox;
class IconButton;
class LineEdit;
class QFrame;
class QHBoxLayout;
class Setting;

// One colour as text and numbers in a notation chosen from a combo box: HEX,
// RGB, HSB, LAB or CSS. Each edit is reported as a whole new colour. The
// chosen notation is shared by every instance through "ColorPicker/
// LastColorType", so switching it in one widget switches the others too.
class ColorValuesWidget : public QWidget
{
    Q_OBJECT

public:
    enum class ColorType { HEX = 0, RGB = 1, HSB = 2, LAB = 3, CSS = 4 };
    Q_ENUM(ColorType)

    explicit ColorValuesWidget(QWidget* parent = nullptr);
    ~ColorValuesWidget() override;

    QColor getColor() const { return currentColor; }
    // Shows the colour in the chosen notation and reports it when it differs
    // from the current one (QColor's equality, which compares the model too).
    void setColor(const QColor& color);
    // Focuses the visible text field with its text selected, ready to copy.
    void selectColor();
    void setAlphaVisible(bool visible);
    // The notation and the copy buttons stay usable.
    void setReadOnly(bool readOnly);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    ComboBox* getTypeBox() const { return typeBox; }
    LineEdit* getHexEdit() const { return hexEdit; }
    LineEdit* getCssEdit() const { return cssEdit; }
    IconButton* getHexCopyButton() const { return hexCopy; }
    IconButton* getCssCopyButton() const { return cssCopy; }
    // The numeric fields of a notation, left to right, alpha last where shown.
    QList<ColorSpinBox*> fieldsOf(ColorType type) const;

signals:
    void colorChanged(QColor newColor);

private:
    QFrame* addRow(QHBoxLayout*& layout);
    ColorSpinBox* addField(QHBoxLayout* layout, double minimum, double maximum,
                           void (ColorValuesWidget::*handler)(double));
    IconButton* addCopyButton(QHBoxLayout* layout, LineEdit* edit);
    QFrame* rowOf(ColorType type) const;
    ColorType selectedType() const;
    void retranslate();

    void alphaEdited(double value);
    void redEdited(double value);
    void greenEdited(double value);
    void blueEdited(double value);
    void hueEdited(double value);
    void saturationEdited(double value);
    void brightnessEdited(double value);
    void lEdited(double value);
    void aEdited(double value);
    void bEdited(double value);
    void labEdited(int component, double value);
    void commitHex();
    void commitCss();
    void typeSwitched();
    void typeSettingChanged(const QVariant& newValue);

    ColorType lastType = ColorType::HEX;
    QColor currentColor;
    ComboBox* typeBox = nullptr;
    QFrame* hexFrame = nullptr;
    LineEdit* hexEdit = nullptr;
    IconButton* hexCopy = nullptr;
    ColorSpinBox* hexAlpha = nullptr;
    QFrame* rgbFrame = nullptr;
    ColorSpinBox* red = nullptr;
    ColorSpinBox* green = nullptr;
    ColorSpinBox* blue = nullptr;
    ColorSpinBox* rgbAlpha = nullptr;
    QFrame* hsbFrame = nullptr;
    ColorSpinBox* hue = nullptr;
    ColorSpinBox* saturation = nullptr;
    ColorSpinBox* brightness = nullptr;
    ColorSpinBox* hsbAlpha = nullptr;
    QFrame* labFrame = nullptr;
    ColorSpinBox* labL = nullptr;
    ColorSpinBox* labA = nullptr;
    ColorSpinBox* labB = nullptr;
    ColorSpinBox* labAlpha = nullptr;
    QFrame* cssFrame = nullptr;
    LineEdit* cssEdit = nullptr;
    IconButton* cssCopy = nullptr;
    bool updating = false;
    bool alphaVisible = true;
    std::unique_ptr<Setting> typeSetting;
};
