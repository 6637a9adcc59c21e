#include "framework/customize/colorcustomizer.h"

#include "framework/core/colorutils.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/presetframe.h"
#include "framework/widgets/flowlayout.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TrString settingText(const char* text)
{
    return TrString(QStringLiteral("Setting"), QString::fromUtf8(text));
}

TrString customizerText(const char* text)
{
    return TrString(QStringLiteral("ColorCustomizer"), QString::fromUtf8(text));
}

QString argbText(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

QColor applyModifier(const QColor& color, StyleBase::Modifier modifier)
{
    switch (modifier) {
    case StyleBase::Lighter:
        return color.lighter(150);
    case StyleBase::Darker:
        return color.darker(200);
    case StyleBase::Inverted:
        return invertColor(color);
    case StyleBase::Highlight:
        return highlightColor(color);
    case StyleBase::Lowlight:
        return lowlightColor(color);
    case StyleBase::None:
        break;
    }
    return color;
}

void appendColor(QString& out, const QColor& color)
{
    // Translucent colours need rgba(); opaque ones read best as #rrggbb.
    if (color.alpha() < 255) {
        out += QStringLiteral("rgba(%1,%2,%3,%4)")
                   .arg(color.red())
                   .arg(color.green())
                   .arg(color.blue())
                   .arg(color.alpha());
    } else {
        out += color.name();
    }
}

// Copies one set into another through the settings of the target, so that
// whatever follows those settings (the swatches, the style sheet, the
// window's font and opacity) follows the copy, and only what differs from
// the target's defaults is stored.
void applyPreset(ColorPreset* from, ColorPreset* to)
{
    if (!from || !to || from == to)
        return;
    to->getValues() = from->getValues();
    const QHash<int, ColorValue> values = to->getValues();
    for (const ColorValue& value : values) {
        if (Setting* setting = to->getColorSetting(value.name.sourceText()))
            setting->set(argbText(value.color));
    }
    if (to->getFont() && from->getFont())
        to->getFont()->set(from->getFont()->get());
    if (to->getMasterOpacity() && from->getMasterOpacity())
        to->getMasterOpacity()->set(from->getMasterOpacity()->get<float>());
}

} // namespace

ColorCustomizer::ColorCustomizer(bool, QWidget* parent)
    : CustomizeSettings(parent, StretchAtEnd | Scrollable)
    , activeSet(*this)
{
    // The active set's settings are named after it, so it is named first.
    activeSet.name = customizerText("Active");

    activeSet.masterOpacity = std::make_unique<Setting>();
    connect(activeSet.masterOpacity.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { emit masterOpacityUpdated(value.toFloat()); });
    activeSet.masterOpacity->init(QStringLiteral("MasterOpacity"), 1.0f, Setting::UserOption, Setting::NotSensitive,
                                  activeSet.group(),
                                  {{QStringLiteral("label"), settingText("Application opacity")},
                                   {QStringLiteral("description"), settingText("Globally adjust opacity of the window.")},
                                   {QStringLiteral("min"), 0.05f},
                                   {QStringLiteral("max"), 1},
                                   {QStringLiteral("multiplier"), 100}});

    roundedCornersSetting = std::make_unique<Setting>();
    connect(roundedCornersSetting.get(), &Setting::changed, this, &ColorCustomizer::emitStyleUpdate);
    roundedCornersSetting->init(
        QStringLiteral("RoundedCorners"), true, Setting::UserOption, Setting::NotSensitive,
        QStringLiteral("Appearance"),
        {{QStringLiteral("label"), settingText("Rounded window corners")},
         {QStringLiteral("description"), settingText("Set window style on all windows except the main window.")}});

    activeSet.font = std::make_unique<Setting>();
    connect(activeSet.font.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { emit fontUpdated(value.value<QFont>()); });
    activeSet.font->init(QStringLiteral("Font"), QApplication::font(), Setting::UserOption, Setting::NotSensitive,
                         activeSet.group(), {{QStringLiteral("label"), settingText("Application font")}});

    // The presets section: its buttons come with addPreset.
    auto* presetsSection = new QFrame(this);
    auto* presetsLayout = new QVBoxLayout(presetsSection);
    presetsLayout->setContentsMargins(0, 0, 0, 0);
    auto* presetsLabel = new RichTextLabel(customizerText("Theme presets").tr(), presetsSection);
    presetsLabel->setObjectName(QStringLiteral("settingLabel"));
    auto* presetFrame = new PresetFrame(*this, presetsSection);
    presetFrame->setObjectName(QStringLiteral("presetFrame"));
    presetFrame->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    presetLayout = new FlowLayout(presetFrame);
    presetLayout->setContentsMargins(0, 0, 0, 0);
    presetLayout->setSpacing(0);
    presetsLayout->addWidget(presetsLabel);
    presetsLayout->addWidget(presetFrame);
    addCustomWidget(presetsSection, TrString(), TrString(), QString());

    // The colours section: one row per colour comes with addColor.
    auto* colorsSection = new QFrame(this);
    colorLayout = new QVBoxLayout(colorsSection);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->setSpacing(5);
    colorsTitle = customizerText("Colors");
    auto* colorsLabel = new RichTextLabel(colorsTitle.tr(), colorsSection);
    colorsLabel->setObjectName(QStringLiteral("settingLabel"));
    colorLayout->addWidget(colorsLabel);
    addCustomWidget(colorsSection, TrString(), TrString(), QString());
}

ColorCustomizer::~ColorCustomizer()
{
    roundedCornersSetting.reset();
}

int ColorCustomizer::addStyleBase(const QString& text)
{
    int index;
    if (!freeStyleBaseSlots.isEmpty()) {
        index = freeStyleBaseSlots.takeFirst();
        styleBases[index] = StyleBase(text);
    } else {
        index = styleBases.size();
        styleBases.append(StyleBase(text));
    }
    styleBases[index].processBase();
    emitStyleUpdate();
    return index;
}

int ColorCustomizer::addStyleBaseFile(const QString& path)
{
    // Text mode: the built-in templates may have CR LF line ends.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    return addStyleBase(QString::fromUtf8(file.readAll()));
}

void ColorCustomizer::removeStyleBase(int index)
{
    // Handing one slot out twice would let two owners share it.
    if (index < 0 || index >= styleBases.size() || freeStyleBaseSlots.contains(index))
        return;
    freeStyleBaseSlots.append(index);
    styleBases[index] = StyleBase();
    emitStyleUpdate();
}

QString ColorCustomizer::getStyleBase(int index) const
{
    if (index < 0 || index >= styleBases.size())
        return QString();
    return styleBases.at(index).base;
}

QString ColorCustomizer::buildStyle(const QHash<int, ColorValue>& colors, bool roundedCorners) const
{
    QString style;
    for (const StyleBase& styleBase : styleBases) {
        for (const StyleBase::Fragment& fragment : styleBase.fragments) {
            style += fragment.text;
            if (fragment.colorId < 0)
                continue;
            if (fragment.colorId == StyleBase::CornerRadiusId) {
                style += roundedCorners ? QLatin1Char('8') : QLatin1Char('0');
                continue;
            }
            const auto it = colors.constFind(fragment.colorId);
            const QColor color = it == colors.constEnd() ? QColor() : it->color;
            appendColor(style, applyModifier(color, fragment.modifier));
        }
    }
    return style;
}

QString ColorCustomizer::currentStyle() const
{
    return buildStyle(activeSet.values, roundedCorners());
}

QString ColorCustomizer::presetStyle(const QString& presetName) const
{
    return buildStyle(getPreset(presetName)->values, roundedCorners());
}

bool ColorCustomizer::roundedCorners() const
{
    return roundedCornersSetting ? roundedCornersSetting->get<bool>() : true;
}

void ColorCustomizer::addColor(const TrString& name, QColor color, int id)
{
    const ColorValue value(name, color);
    registeredColors.insert(id, value);
    activeSet.values.insert(id, value);
    addColorButton(activeSet.values[id], id);

    const QString colorName = name.sourceText();
    auto setting = std::make_unique<Setting>();
    // Connected before registering, so that a stored colour arrives the same
    // way as every later change.
    connect(setting.get(), &Setting::changed, this, [this, id, colorName](const QVariant&, const QVariant& newValue) {
        activeSet.values[id].color = QColor(newValue.toString());
        updateColorButton(colorName);
        emitStyleUpdate();
    });
    setting->init(colorName, argbText(color), Setting::UserOption, Setting::NotSensitive, activeSet.colorGroup());
    activeSet.putColorSetting(colorName, std::move(setting));

    for (ColorPreset* preset : std::as_const(presets))
        preset->addValue(value, id);
}

void ColorCustomizer::addPreset(const TrString& name, bool custom)
{
    auto* preset = new ColorPreset(*this, name, custom, registeredColors);
    connect(preset, &ColorPreset::updated, this, &ColorCustomizer::emitStyleUpdate);

    QPushButton* button = preset->createPresetButton();
    button->setProperty("presetName", name.sourceText());
    connect(button, &QPushButton::clicked, this, [this, preset] { applyPreset(preset); });
    new Translator(button, [button, name] { button->setText(name.tr()); });
    presetLayout->addWidget(button);

    if (custom) {
        // An empty custom preset has nothing to offer; its button shows once
        // something was saved into it.
        button->setVisible(!preset->isDefault());
        connect(preset, &ColorPreset::updated, button, [preset, button] { button->setVisible(!preset->isDefault()); });
    }
    presets.append(preset);
}

void ColorCustomizer::setDefaultColor(const QString& colorName, QColor color, const QString& presetName)
{
    if (Setting* setting = getPreset(presetName)->getColorSetting(colorName))
        setting->setDefault(argbText(color));
}

void ColorCustomizer::setColor(const QString& colorName, QColor color, const QString& presetName)
{
    if (Setting* setting = getPreset(presetName)->getColorSetting(colorName))
        setting->set(argbText(color));
}

ColorValue* ColorCustomizer::getColor(const QString& colorName, const QString& presetName)
{
    QHash<int, ColorValue>& values = getPreset(presetName)->values;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->name.sourceText() == colorName)
            return &it.value();
    }
    return nullptr;
}

ColorPreset* ColorCustomizer::getPreset(const QString& name)
{
    for (ColorPreset* preset : std::as_const(presets)) {
        if (preset->name.sourceText() == name)
            return preset;
    }
    return &activeSet;
}

const ColorPreset* ColorCustomizer::getPreset(const QString& name) const
{
    return const_cast<ColorCustomizer*>(this)->getPreset(name);
}

ColorPreset* ColorCustomizer::getPreset(int index)
{
    return presets.value(index);
}

int ColorCustomizer::presetCount() const
{
    return presets.size();
}

void ColorCustomizer::applyPreset(ColorPreset* preset)
{
    ::applyPreset(preset, &activeSet);
}

void ColorCustomizer::applyPreset(const QString& name)
{
    applyPreset(getPreset(name));
}

void ColorCustomizer::applyPreset(int index)
{
    applyPreset(getPreset(index));
}

void ColorCustomizer::resetPreset(const QString& name)
{
    for (auto it = presets.crbegin(); it != presets.crend(); ++it) {
        ColorPreset* preset = *it;
        if (!preset->custom || preset->name.sourceText() != name)
            continue;
        for (const auto& [colorName, setting] : preset->colorSettings)
            setting->remove();
        preset->font->remove();
        preset->masterOpacity->remove();
        return;
    }
}

void ColorCustomizer::changeColorDisplayName(const QString& colorName, const TrString& newName)
{
    for (auto it = activeSet.values.cbegin(); it != activeSet.values.cend(); ++it) {
        if (it->name.sourceText() != colorName)
            continue;
        if (RichTextLabel* label = colorLabels.value(it.key()))
            label->setText(newName.tr());
    }
}

void ColorCustomizer::addColorButton(ColorValue& value, int id)
{
    // The swatch that opens the colour selector joins the label later; the
    // row is made here either way, so this stays the one place rows come from.
    auto* row = new QFrame();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new RichTextLabel(value.name.tr(), row);
    label->setObjectName(QStringLiteral("colorValueLabel"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    colorLabels.insert(id, label);
    layout->addWidget(label);
    colorLayout->addWidget(row);
    updateColorButton(value.name.sourceText());
}

void ColorCustomizer::updateColorButton(const QString& colorName)
{
    // Nothing shows the colour on the row until it has its swatch.
}

QFont ColorCustomizer::currentFont() const
{
    return activeSet.font->get<QFont>();
}

double ColorCustomizer::currentMasterOpacity() const
{
    return activeSet.masterOpacity->get<float>();
}

void ColorCustomizer::setFont(const QFont& font)
{
    activeSet.font->set(font);
}

void ColorCustomizer::setMasterOpacity(int percent)
{
    // Below 5 % the window could hardly be found again.
    percent = qMin(percent, 100);
    if (percent < 6)
        percent = 5;
    activeSet.masterOpacity->set(float(percent) / 100.0f);
}

void ColorCustomizer::setRoundedCorners(bool rounded)
{
    roundedCornersSetting->set(rounded);
}

void ColorCustomizer::emitStyleUpdate()
{
    if (styleUpdatePending)
        return;
    styleUpdatePending = true;
    QMetaObject::invokeMethod(this, &ColorCustomizer::flushPendingUpdate, Qt::QueuedConnection);
}

void ColorCustomizer::flushPendingUpdate()
{
    if (!styleUpdatePending)
        return;
    styleUpdatePending = false;
    emit styleUpdated(buildStyle(activeSet.values, roundedCorners()));
}
