#pragma once

#include "framework/core/trstring.h"
#include "framework/customize/colorpreset.h"
#include "framework/customize/colorvalue.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/language.h"
#include "framework/customize/stylebase.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

#include <memory>

class ColorButton;
class ColorSelector;
class FlowLayout;
class IconButton;
class QBoxLayout;
class QFileSystemWatcher;
class QTranslator;
class RichTextLabel;
class Setting;

// The program's appearance: the theme colours in the active set and the
// presets, the style-sheet templates that refer to those colours by id, the
// style sheet built from both, the master opacity, the font and the rounded
// window corners, and the interface language. It is also the Appearance
// page of the settings window, where each colour is edited with the colour
// selector.
//
// Changes never rebuild the style sheet at once: they mark a rebuild, which
// runs once in the next turn of the event loop (or at flushPendingUpdate)
// and arrives through styleUpdated.
//
// The page's widgets (its rows, the presets' buttons, the colours' swatches)
// wait until the page is first shown, searched or asked for: every start
// needs the colours and the style sheet, few open the page, and its widgets
// would cost more to make and to style than the rest of the window's
// settings.
class ColorCustomizer : public CustomizeSettings
{
    Q_OBJECT

public:
    // The flag has no effect.
    explicit ColorCustomizer(bool unused = false, QWidget* parent = nullptr);
    ~ColorCustomizer() override;

    // Templates. An index is the template's slot; an emptied slot is reused
    // by a later addition, the one emptied first first.
    int addStyleBase(const QString& text);
    // -1 when the file cannot be opened.
    int addStyleBaseFile(const QString& path);
    void removeStyleBase(int index);
    QString getStyleBase(int index) const;

    // The style sheet of all templates for the colour table; the table is
    // only read.
    QString buildStyle(const QHash<int, ColorValue>& colors, bool roundedCorners) const;
    QString currentStyle() const;
    // The style sheet in a preset's colours (the active ones for an unknown
    // name).
    QString presetStyle(const QString& presetName) const;

    // Colours and presets.
    void addColor(const TrString& name, QColor color, int id);
    void addPreset(const TrString& name, bool custom);
    void setDefaultColor(const QString& colorName, QColor color, const QString& presetName);
    void setColor(const QString& colorName, QColor color, const QString& presetName);
    // The set's entry, which the caller may change in place; null when the
    // set has no colour of that name.
    ColorValue* getColor(const QString& colorName, const QString& presetName);
    // The first preset of that name, else the active set.
    ColorPreset* getPreset(const QString& name);
    const ColorPreset* getPreset(const QString& name) const;
    ColorPreset* getPreset(int index);
    int presetCount() const;
    ColorPreset* getActiveSet() { return &activeSet; }
    void applyPreset(ColorPreset* preset);
    void applyPreset(const QString& name);
    void applyPreset(int index);
    // Returns a custom preset to its defaults; built-in presets stay.
    void resetPreset(const QString& name);
    // Shows a colour under another name; its settings keep the source name.
    void changeColorDisplayName(const QString& colorName, const TrString& newName);
    void updateColorButton(const QString& colorName);
    // The swatch of the colour with that source name, or null; builds the
    // page.
    ColorButton* getColorButton(const QString& colorName);

    // Builds the page's widgets unless they exist. The settings window calls
    // it before it adds rows of its own, so that they land among these.
    void ensurePage();
    bool isPageBuilt() const { return pageBuilt; }

    // Following the colour selector: the active colour shows each change at
    // once and is stored only when the choice is finished.
    void updateColor(const QColor& color);
    void saveColorSelection();
    void revertColorSelection();

    QFont currentFont() const;
    double currentMasterOpacity() const;
    void setFont(const QFont& font);
    // Percent, kept between 5 and 100.
    void setMasterOpacity(int percent);
    void setRoundedCorners(bool rounded);

    // Marks a rebuild and queues its delivery, once per turn of the event loop.
    void emitStyleUpdate();
    // Delivers a marked rebuild now.
    void flushPendingUpdate();

    bool filter(const QString& text, CustomizeWindowTab::FilterOptions options) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void styleUpdated(const QString& updatedStyle);
    void fontUpdated(QFont updatedFont);
    void masterOpacityUpdated(double updatedMasterOpacity);

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildPage();
    // The row of a colour on the page: its name and a swatch that opens the
    // colour selector.
    void addColorButton(ColorValue& value, int id);
    void addPresetButton(ColorPreset* preset);
    // Marks the button of the preset whose colours are those in use, and
    // only that one.
    void markPresetInUse();
    bool roundedCorners() const;
    void setupLanguage();
    void applyLanguage(const QString& value, const LanguageTable& languages);
    void reloadTranslation(const QString& path);
    void watchTranslation(const QString& path);
    void editColor(const QString& colorName);
    void deleteHoveredPreset();
    void saveToPreset();

    QVector<StyleBase> styleBases;
    QList<int> freeStyleBaseSlots;
    ColorPreset activeSet;
    QList<ColorPreset*> presets;
    QHash<int, ColorValue> registeredColors;
    // The colours' ids in the order they were added: the order of their rows.
    QList<int> colorOrder;
    bool pageBuilt = false;
    QHash<QString, ColorButton*> colorButtons;
    QHash<int, RichTextLabel*> colorLabels;
    // The name each row shows, by colour id; its source text is the row's
    // search key.
    QHash<int, TrString> colorDisplayNames;
    FlowLayout* presetLayout = nullptr;
    IconButton* deletePresetButton = nullptr;
    QBoxLayout* colorLayout = nullptr;
    ColorSelector* colorSelector = nullptr;
    TrString colorsTitle;
    QString editedColorName;
    QColor colorBeforeEdit;
    bool styleUpdatePending = false;
    WidgetFilterer filterer;
    std::unique_ptr<Setting> roundedCornersSetting;
    QTranslator* translator = nullptr;
    std::unique_ptr<Setting> languageSetting;
    QFileSystemWatcher* translationWatcher = nullptr;
    // Made once at construction.
    LanguageTable languages;
    LanguageOptions languageOptions;
};
