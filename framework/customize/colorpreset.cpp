#include "framework/customize/colorpreset.h"

#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"

#include <QApplication>
#include <QPushButton>

namespace {

const QString appearanceGroup = QStringLiteral("Appearance/");

constexpr int BackgroundId = 5;
constexpr int MenuBackgroundId = 12;

// A see-through background would show the page under the button instead of
// the preset, and its text could vanish on it (a glass preset's light text
// on a light page). The button shows such a background over the preset's
// menu background, which its panels stand on too.
QHash<int, ColorValue> opaqueButtonColors(QHash<int, ColorValue> colors)
{
    const auto background = colors.find(BackgroundId);
    if (background == colors.end() || background->color.alpha() == 255)
        return colors;
    QColor under = colors.value(MenuBackgroundId).color;
    if (!under.isValid() || under.alpha() != 255)
        under = Qt::black;
    const QColor over = background->color;
    const double a = over.alphaF();
    background->color = QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                                         float(over.greenF() * a + under.greenF() * (1 - a)),
                                         float(over.blueF() * a + under.blueF() * (1 - a)));
    return colors;
}

} // namespace

ColorPreset::ColorPreset(ColorCustomizer& customizer)
    : customizer(customizer)
{
}

ColorPreset::ColorPreset(ColorCustomizer& customizer, const TrString& name, bool custom,
                         const QHash<int, ColorValue>& colors)
    : QObject(&customizer)
    , name(name)
    , custom(custom)
    , customizer(customizer)
{
    // Opacity is part of what a preset shows and stores: a preset that
    // differs only in it is still one the user saved.
    masterOpacity = std::make_unique<Setting>();
    connect(masterOpacity.get(), &Setting::changed, this, &ColorPreset::scheduleButtonUpdate);
    masterOpacityDeclaration().init(*masterOpacity);
    if (custom) {
        // Saving the defaults (the dark colours) stores no colour at all;
        // this keeps such a preset from vanishing.
        saved = std::make_unique<Setting>();
        connect(saved.get(), &Setting::changed, this, &ColorPreset::scheduleButtonUpdate);
        saved->init(QStringLiteral("Saved"), false, Setting::UserOption, Setting::NotSensitive, group());
    }
    font = std::make_unique<Setting>();
    connect(font.get(), &Setting::changed, this, &ColorPreset::scheduleButtonUpdate);
    fontDeclaration().init(*font);

    for (auto it = colors.constBegin(); it != colors.constEnd(); ++it)
        addValue(it.value(), it.key());
}

ColorPreset::~ColorPreset() = default;

QString ColorPreset::group() const
{
    return appearanceGroup + name.sourceText();
}

SettingDeclaration ColorPreset::masterOpacityDeclaration() const
{
    return {QStringLiteral("MasterOpacity"), 1.0f, Setting::UserOption, Setting::NotSensitive, group()};
}

SettingDeclaration ColorPreset::fontDeclaration() const
{
    return {QStringLiteral("Font"), QApplication::font(), Setting::UserOption, Setting::NotSensitive, group()};
}

QString ColorPreset::colorGroup() const
{
    return group() + QStringLiteral("/Colors");
}

void ColorPreset::addValue(const ColorValue& value, int id)
{
    values.insert(id, value);

    auto setting = std::make_unique<Setting>();
    connect(setting.get(), &Setting::changed, this, [this, id](const QVariant&, const QVariant& newValue) {
        values[id].color = QColor(newValue.toString());
        scheduleButtonUpdate();
    });
    setting->init(value.name.sourceText(), value.color.name(QColor::HexArgb), Setting::UserOption,
                  Setting::NotSensitive, colorGroup());
    putColorSetting(value.name.sourceText(), std::move(setting));
    scheduleButtonUpdate();
}

void ColorPreset::putColorSetting(const QString& colorName, std::unique_ptr<Setting> setting)
{
    // The earlier object goes only once the new one is registered, so the
    // key never loses its last object in between.
    colorSettings[colorName] = std::move(setting);
}

Setting* ColorPreset::getColorSetting(const QString& colorName) const
{
    const auto it = colorSettings.find(colorName);
    return it == colorSettings.end() ? nullptr : it->second.get();
}

bool ColorPreset::isDefault() const
{
    if ((masterOpacity && !masterOpacity->isDefault()) || (font && !font->isDefault()))
        return false;
    for (const auto& [colorName, setting] : colorSettings) {
        if (!setting->isDefault())
            return false;
    }
    return true;
}

bool ColorPreset::isEmpty() const
{
    return custom && !(saved && saved->get<bool>()) && isDefault();
}

void ColorPreset::markSaved()
{
    if (saved)
        saved->set(true);
}

QPushButton* ColorPreset::createPresetButton()
{
    auto* newButton = new QPushButton(name.tr());
    newButton->setObjectName(QStringLiteral("presetButton"));
    if (font)
        newButton->setFont(font->get<QFont>());
    if (!button) {
        button = newButton;
        scheduleButtonUpdate();
    } else {
        // A copy shown elsewhere (the save dialog) does not follow later
        // changes, so it gets its look at once.
        newButton->setStyleSheet(customizer.buildStyle(values, true));
    }
    return newButton;
}

void ColorPreset::scheduleButtonUpdate()
{
    if (!button || buttonUpdatePending)
        return;
    // Each refresh builds a whole style sheet: once per turn is enough,
    // however many settings of the set changed.
    buttonUpdatePending = true;
    QMetaObject::invokeMethod(this, &ColorPreset::refreshButton, Qt::QueuedConnection);
}

void ColorPreset::refreshButton()
{
    buttonUpdatePending = false;
    if (!button)
        return;
    if (font)
        button->setFont(font->get<QFont>());
    button->setStyleSheet(customizer.buildStyle(opaqueButtonColors(values), true));
    emit updated();
}
