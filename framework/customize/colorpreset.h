#pragma once

#include "framework/core/settingdeclaration.h"
#include "framework/core/trstring.h"
#include "framework/customize/colorvalue.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <memory>
#include <unordered_map>

class ColorCustomizer;

class Setting;

// One colour set: the active set "Active" that the program shows, or a
// preset the user can copy into it. Every colour, the font and the master
// opacity of a set are settings of their own under "Appearance/<name>", so
// an untouched set stores nothing.
class ColorPreset : public QObject
{
    Q_OBJECT

public:
    // The empty set that becomes the active one; the customizer names it and
    // gives it its settings.
    explicit ColorPreset(ColorCustomizer& customizer);
    // A preset with its own settings and one colour per entry of colors.
    ColorPreset(ColorCustomizer& customizer, const TrString& name, bool custom,
                const QHash<int, ColorValue>& colors);
    ~ColorPreset() override;

    // Adds or replaces one colour of the set, with its setting.
    void addValue(const ColorValue& value, int id);

    // A button showing the preset in its own colours and font; the first one
    // made is the preset's button and follows its changes, later ones are
    // copies that do not. The caller places it.
    QPushButton* createPresetButton();
    QPushButton* getButton() const { return button; }

    // True while the master opacity, the font and every colour hold their
    // defaults.
    bool isDefault() const;
    // A custom preset nothing was saved into: it holds only its defaults and
    // was never chosen in the save dialog. Applying it would only replace
    // the active colours with the defaults.
    bool isEmpty() const;
    // Remembers that the user saved into this custom preset, so that it
    // stays offered even when what was saved equals its defaults.
    void markSaved();

    // Queues one refresh of the button for the next turn of the event loop.
    void scheduleButtonUpdate();

    const TrString& getName() const { return name; }
    bool isCustom() const { return custom; }
    QHash<int, ColorValue>& getValues() { return values; }
    const QHash<int, ColorValue>& getValues() const { return values; }
    // The setting of the colour with that source name, or null.
    Setting* getColorSetting(const QString& colorName) const;
    Setting* getFont() const { return font.get(); }
    Setting* getMasterOpacity() const { return masterOpacity.get(); }

    // The group of the set's colour settings.
    QString colorGroup() const;
    // The group of the set's font and master opacity.
    QString group() const;
    // The set's master opacity and font, declared in its group: the active
    // set and the presets name the same two keys each in their own group.
    SettingDeclaration masterOpacityDeclaration() const;
    SettingDeclaration fontDeclaration() const;

signals:
    void updated();

private:
    friend class ColorCustomizer;

    void refreshButton();
    // Replaces (and destroys) an earlier setting of the same colour.
    void putColorSetting(const QString& colorName, std::unique_ptr<Setting> setting);

    TrString name;
    QHash<int, ColorValue> values;
    std::unordered_map<QString, std::unique_ptr<Setting>> colorSettings;
    std::unique_ptr<Setting> font;
    std::unique_ptr<Setting> masterOpacity;
    // Custom presets only: true once something was saved into it.
    std::unique_ptr<Setting> saved;
    bool custom = true;
    ColorCustomizer& customizer;
    QPointer<QPushButton> button;
    bool buttonUpdatePending = false;
};
