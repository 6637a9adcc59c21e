#pragma once

#include <QColor>
#include <QSize>

// How an ItemViewDelegate draws its rows: its buttons, the label colours of
// a hovered or selected row, and the room around cells and icons.
struct ItemViewStyle
{
    QColor buttonColor;
    QColor buttonHoverColor;
    QColor buttonHoverBackgroundColor;
    QColor hoverColor;
    QColor textHoverColor;
    QColor textSelectedColor;
    int buttonBorderRadius = 0;
    QSize buttonPadding = QSize(8, 4);
    int rowPadding = 20;
    int rowMinHeight = 30;
    int columnSpacing = 0;
    int iconPadding = 6;
};

// The values of an ItemViewStyle as properties of a class that also derives
// from ItemViewStyleProperties; write it right after Q_OBJECT. A delegate is
// no widget, so the style sheet cannot reach it: the widget that shows one
// declares these too ("qproperty-rowPadding: 5;") and hands them on in
// itemViewStyleChanged().
// moc expands the macro, as it does every macro of the headers it can read.
#define ITEM_VIEW_STYLE_PROPERTIES                                                                   \
    Q_PROPERTY(QColor buttonColor READ getButtonColor WRITE setButtonColor)                          \
    Q_PROPERTY(QColor buttonHoverColor READ getButtonHoverColor WRITE setButtonHoverColor)           \
    Q_PROPERTY(QColor buttonHoverBackgroundColor READ getButtonHoverBackgroundColor WRITE            \
                   setButtonHoverBackgroundColor)                                                    \
    Q_PROPERTY(QColor hoverColor READ getHoverColor WRITE setHoverColor)                             \
    Q_PROPERTY(QColor textHoverColor READ getTextHoverColor WRITE setTextHoverColor)                 \
    Q_PROPERTY(QColor textSelectedColor READ getTextSelectedColor WRITE setTextSelectedColor)        \
    Q_PROPERTY(int buttonBorderRadius READ getButtonBorderRadius WRITE setButtonBorderRadius)        \
    Q_PROPERTY(QSize buttonPadding READ getButtonPadding WRITE setButtonPadding)                     \
    Q_PROPERTY(int rowPadding READ getRowPadding WRITE setRowPadding)                                \
    Q_PROPERTY(int rowMinHeight READ getRowMinHeight WRITE setRowMinHeight)                          \
    Q_PROPERTY(int columnSpacing READ getColumnSpacing WRITE setColumnSpacing)                       \
    Q_PROPERTY(int iconPadding READ getIconPadding WRITE setIconPadding)

// Holds an ItemViewStyle behind the getters and setters that
// ITEM_VIEW_STYLE_PROPERTIES names, for a QObject class to derive from
// beside its QObject base.
class ItemViewStyleProperties
{
public:
    virtual ~ItemViewStyleProperties() = default;

    const ItemViewStyle& itemViewStyle() const { return values; }
    // All values at once, with one call of itemViewStyleChanged().
    void setItemViewStyle(const ItemViewStyle& style)
    {
        values = style;
        itemViewStyleChanged();
    }

    QColor getButtonColor() const { return values.buttonColor; }
    void setButtonColor(const QColor& value) { assign(values.buttonColor, value); }
    QColor getButtonHoverColor() const { return values.buttonHoverColor; }
    void setButtonHoverColor(const QColor& value) { assign(values.buttonHoverColor, value); }
    QColor getButtonHoverBackgroundColor() const { return values.buttonHoverBackgroundColor; }
    void setButtonHoverBackgroundColor(const QColor& value) { assign(values.buttonHoverBackgroundColor, value); }
    QColor getHoverColor() const { return values.hoverColor; }
    void setHoverColor(const QColor& value) { assign(values.hoverColor, value); }
    QColor getTextHoverColor() const { return values.textHoverColor; }
    void setTextHoverColor(const QColor& value) { assign(values.textHoverColor, value); }
    QColor getTextSelectedColor() const { return values.textSelectedColor; }
    void setTextSelectedColor(const QColor& value) { assign(values.textSelectedColor, value); }
    int getButtonBorderRadius() const { return values.buttonBorderRadius; }
    void setButtonBorderRadius(int value) { assign(values.buttonBorderRadius, value); }
    QSize getButtonPadding() const { return values.buttonPadding; }
    void setButtonPadding(const QSize& value) { assign(values.buttonPadding, value); }
    int getRowPadding() const { return values.rowPadding; }
    void setRowPadding(int value) { assign(values.rowPadding, value); }
    int getRowMinHeight() const { return values.rowMinHeight; }
    void setRowMinHeight(int value) { assign(values.rowMinHeight, value); }
    int getColumnSpacing() const { return values.columnSpacing; }
    void setColumnSpacing(int value) { assign(values.columnSpacing, value); }
    int getIconPadding() const { return values.iconPadding; }
    void setIconPadding(int value) { assign(values.iconPadding, value); }

protected:
    // A widget's columns start 5 pixels apart; a bare delegate's touch
    // until its widget hands it the widget's values.
    ItemViewStyleProperties() { values.columnSpacing = 5; }
    explicit ItemViewStyleProperties(const ItemViewStyle& initial)
        : values(initial)
    {
    }

    // After every write, of an unchanged value too. The style sheet writes
    // while the widget is polished, which may be before it made its delegate.
    virtual void itemViewStyleChanged() {}

private:
    template<typename T>
    void assign(T& member, const T& value)
    {
        member = value;
        itemViewStyleChanged();
    }

    ItemViewStyle values;
};
