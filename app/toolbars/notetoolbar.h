#pragma once

#include "framework/widgets/toolbar.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>

#include <memory>

class Action;
class ColorSelectorCommandManager;
class ComboBox;
class CommandHandler;
class FontComboBox;
class OverlayLayoutProvider;
class QFont;
class QTextCharFormat;
class Setting;
class ToolbarButton;

// What the two note toolbars share: the three colour channels of a note with
// the colour dialog's live preview and commit, the font size, family and note
// style boxes, the checked state of the font style actions, the last-used
// "Note" settings that new notes start from, and the place above (or below)
// the notes.
//
// A derived toolbar makes the actions and the button row, stores the colour
// buttons and the four style actions in the members below, makes
// (createComboBoxes, with its other widgets at the first show), adds and
// connects the three boxes, and applies colours to its notes through updateColor
// (a live colour) and commitColor (the finished choice). The base holds no
// note and executes no command itself.
class NoteToolbar : public Toolbar
{
    Q_OBJECT
    Q_PROPERTY(QColor linkColor MEMBER linkColor)
    Q_PROPERTY(QColor noteTextColor MEMBER noteTextColor)
    Q_PROPERTY(QColor noteBackgroundColor MEMBER noteBackgroundColor)

public:
    enum ColorType
    {
        TextColor = 0,       // the characters' foreground brush
        HighlightColor = 1,  // the characters' background brush
        BackgroundColor = 2, // the whole note's background
    };
    Q_ENUM(ColorType)

    ~NoteToolbar() override;

    // The notes' rectangle in the canvas view's coordinates (the parent's).
    void setTrackRect(const QRectF& rect);
    QRectF getTrackRect() const { return trackRect; }

    // Above the tracked rectangle; below it when the place above, kept inside
    // the available area, would cover it; above again when both would.
    QRect reposition(const QRect& current) override;
    // The area the window leaves free for overlays.
    QRect parentBounds() const override;
    // Popups of the buttons cover neither the bar nor the notes.
    QRect keepClearArea() const override;

    // The slot of the three colour actions. A second call with the same type
    // while the dialog is open closes it.
    void showColorSelector(ColorType type);

    // The controls follow the served text. With record set, the colours also
    // become the committed ones and the last-used settings.
    void updateColorButtons(const QTextCharFormat& format, const QColor& noteBackground, bool record);
    void updateFontButtons(const QFont& font);
    void updateNoteStyle(int style);

    // Colour text (#AARRGGBB), or empty text for no colour.
    static void setColorSetting(Setting* setting, const QColor& color);

    QColor getLinkColor() const { return linkColor; }
    QColor getNoteTextColor() const { return noteTextColor; }
    QColor getNoteBackgroundColor() const { return noteBackgroundColor; }
    const QList<QColor>& getCommittedColors() const { return committedColors; }
    const QList<QColor>& getEffectiveColors() const { return effectiveColors; }
    ColorType getCurrentColorType() const { return currentColorType; }
    ColorSelectorCommandManager* getColorSelectorManager() const { return colorSelectorManager; }
    // The three boxes: null until the toolbar's widgets are made.
    ComboBox* getFontSizeComboBox() const { return fontSizeComboBox; }
    FontComboBox* getFontComboBox() const { return fontComboBox; }
    ComboBox* getNoteStyleComboBox() const { return noteStyleComboBox; }

protected:
    NoteToolbar(QWidget* parent, OverlayLayoutProvider* provider, CommandHandler& handler);

    // A live colour of the open dialog (invalid: no colour); no command yet.
    virtual void updateColor(const QColor& color, ColorType type) = 0;
    // The finished choice. committedColors still holds the colour from before
    // it; effectiveColor is the colour with the theme's fallback applied.
    virtual void commitColor(const QColor& color, const QColor& effectiveColor, ColorType type) = 0;

    // The font size, family and note style boxes, made with the button row.
    void createComboBoxes();

    void updateColorInternal(const QColor& color);
    void commitColorInternal(const QColor& color);

    // What a button shows for a colour of the type: the colour, or, for no
    // colour, the theme's text or note colour, or nothing for a highlight.
    QColor shownColor(const QColor& color, ColorType type) const;
    ToolbarButton* colorButton(ColorType type) const;

    QColor linkColor;
    QColor noteTextColor = QColor(0, 0, 0);
    QColor noteBackgroundColor = QColor(0, 0, 0);
    // Indexed by ColorType: the colours as the text has them (invalid: none).
    QList<QColor> committedColors;
    // Indexed by ColorType: the colours as the buttons show them.
    QList<QColor> effectiveColors;
    ColorSelectorCommandManager* colorSelectorManager = nullptr;
    ToolbarButton* textColorButton = nullptr;
    ToolbarButton* highlightColorButton = nullptr;
    ToolbarButton* backgroundColorButton = nullptr;
    Action* boldAction = nullptr;
    Action* italicAction = nullptr;
    Action* underlineAction = nullptr;
    Action* strikethroughAction = nullptr;
    ComboBox* fontSizeComboBox = nullptr;
    bool resortingSizes = false;
    FontComboBox* fontComboBox = nullptr;
    ComboBox* noteStyleComboBox = nullptr;
    QFont startFont;
    std::unique_ptr<Setting> lastTextColor;
    std::unique_ptr<Setting> lastBackgroundColor;
    std::unique_ptr<Setting> lastFontFamily;
    std::unique_ptr<Setting> lastStyle;
    QRectF trackRect;
    ColorType currentColorType = TextColor;
    OverlayLayoutProvider* layoutProvider = nullptr;

private:
    void sortInsertedSize(int row);
    void translateNoteStyles();
};
