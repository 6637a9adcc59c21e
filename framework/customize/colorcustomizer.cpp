#include "framework/customize/colorcustomizer.h"

#include "framework/core/colorutils.h"
#include "framework/core/platformutils.h"
#include "framework/core/restartargs.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/colorbutton.h"
#include "framework/customize/colorselector.h"
#include "framework/customize/presetframe.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/flowlayout.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/richtextlabel.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>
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

ColorValue* findColor(QHash<int, ColorValue>& values, const QString& colorName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it->name.sourceText() == colorName)
            return &it.value();
    }
    return nullptr;
}

} // namespace

ColorCustomizer::ColorCustomizer(bool, QWidget* parent)
    : CustomizeSettings(parent, StretchAtEnd | Scrollable)
    , activeSet(*this)
    , filterer(this)
{
    // First of all, so that everything built after it (here and in the rest
    // of the window) is built in the chosen language.
    setupLanguage();

    // The active set's settings are named after it, so it is named first.
    activeSet.name = customizerText("Active");

    activeSet.masterOpacity = std::make_unique<Setting>();
    connect(activeSet.masterOpacity.get(), &Setting::changed, this,
            [this](const QVariant&, const QVariant& value) { emit masterOpacityUpdated(value.toFloat()); });
    activeSet.masterOpacityDeclaration().init(
        *activeSet.masterOpacity,
        {{QStringLiteral("label"), settingText("Application opacity")},
         {QStringLiteral("description"), settingText("Globally adjust opacity of the window.")},
         {QStringLiteral("min"), 0.05f},
         {QStringLiteral("max"), 1},
         {QStringLiteral("multiplier"), 100},
         {QStringLiteral("suffix"), QVariant(settingText("%"))}});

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
    activeSet.fontDeclaration().init(*activeSet.font, {{QStringLiteral("label"), settingText("Application font")}});

    colorsTitle = customizerText("Colors");
}

ColorCustomizer::~ColorCustomizer()
{
    languageSetting.reset();
    roundedCornersSetting.reset();
}

void ColorCustomizer::ensurePage()
{
    if (!pageBuilt)
        buildPage();
}

void ColorCustomizer::buildPage()
{
    // Set first: the rows below reach back into the page.
    pageBuilt = true;
    if (languages.size() >= 2)
        addComboBox(languageSetting.get());
    addCheckBox(roundedCornersSetting.get());
    // 5 to 100: the lowest opacity keeps the window findable. Not offered
    // where the compositor owns the window's opacity.
    if (PlatformUtils::hasWindowFeature(PlatformUtils::WindowFeature::WindowOpacity))
        addSlider(activeSet.masterOpacity.get());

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
    filterer.addWidget(customizerText("Theme presets"), presetsLabel, presetsSection);

    // Shown over the custom preset under the pointer, outside any layout.
    deletePresetButton = new IconButton(QStringLiteral(":/ov/icons/close.svg"), presetFrame);
    deletePresetButton->setObjectName(QStringLiteral("closeButton"));
    connect(deletePresetButton, &QPushButton::clicked, this, &ColorCustomizer::deleteHoveredPreset);
    deletePresetButton->hide();
    deletePresetButton->installEventFilter(this);

    // The colours section: one row per colour comes with addColor.
    auto* colorsSection = new QFrame(this);
    colorLayout = new QVBoxLayout(colorsSection);
    colorLayout->setContentsMargins(0, 0, 0, 0);
    colorLayout->setSpacing(5);
    auto* colorsLabel = new RichTextLabel(colorsTitle.tr(), colorsSection);
    colorsLabel->setObjectName(QStringLiteral("settingLabel"));
    colorLayout->addWidget(colorsLabel);
    addCustomWidget(colorsSection, TrString(), TrString(), QString());
    filterer.addWidget(colorsTitle, colorsLabel, colorsSection);

    // Found through the whole page (an empty search or the tab's own name),
    // never by a word of its own: a search for "preset" should lead to the
    // presets, not to a button that overwrites one.
    auto* saveButton = new DialogButton(customizerText("Save current to preset").tr(), this);
    saveButton->setObjectName(QStringLiteral("primary"));
    new Translator(saveButton,
                   [saveButton] { saveButton->setText(customizerText("Save current to preset").tr()); });
    connect(saveButton, &QPushButton::clicked, this, &ColorCustomizer::saveToPreset);
    addCustomWidget(saveButton, TrString(), TrString(), QString());
    filterer.addWidget(customizerText("Save current to preset"), nullptr, saveButton, QString(),
                       WidgetFilterer::IgnoreText);

    // What was registered before the page existed, in its order.
    for (ColorPreset* preset : std::as_const(presets))
        addPresetButton(preset);
    for (const int id : std::as_const(colorOrder))
        addColorButton(activeSet.values[id], id);
    markPresetInUse();
}

void ColorCustomizer::setupLanguage()
{
    scanTranslations(QStringLiteral(":/translations/"), false, languages, languageOptions);
    scanTranslations(getApplicationDir().filePath(QStringLiteral("lang")), true, languages, languageOptions);

    qApp->installEventFilter(new LanguageInitBlocker(this));

    languageSetting = std::make_unique<Setting>();
    // Connected first, so that a stored language loads through the same
    // path as a later choice; the table never changes after the scan.
    const LanguageTable table = languages;
    connect(languageSetting.get(), &Setting::changed, this,
            [this, table](const QVariant&, const QVariant& value) { applyLanguage(value.toString(), table); });
    languageSetting->init(QStringLiteral("Language"), QStringLiteral("english"), Setting::UserOption,
                          Setting::NotSensitive, QStringLiteral("Appearance"),
                          {{QStringLiteral("label"), settingText("Language")},
                           {QStringLiteral("options"), languageOptionsMetadata(languageOptions)}});
    if (languageSetting->isDefault())
        applyLanguage(languageSetting->get().toString(), table);
}

void ColorCustomizer::applyLanguage(const QString& value, const LanguageTable& table)
{
    if (translator)
        QCoreApplication::removeTranslator(translator);
    else
        translator = new QTranslator(this);
    delete translationWatcher;
    translationWatcher = nullptr;

    // A value that is no known key is the path of a translation file.
    const LangInfo info = table.value(value, LangInfo{value, QString(), true});
    if (QFileInfo::exists(info.filePath) && translator->load(info.filePath)) {
        QCoreApplication::installTranslator(translator);
        if (info.external)
            watchTranslation(info.filePath);
        return;
    }
    qDebug().noquote() << Q_FUNC_INFO;
    qWarning().noquote() << QStringLiteral("Failed to load language from '%1'").arg(info.filePath);
}

void ColorCustomizer::watchTranslation(const QString& path)
{
    translationWatcher = new QFileSystemWatcher(this);
    translationWatcher->addPath(QFileInfo(path).absoluteFilePath());
    connect(translationWatcher, &QFileSystemWatcher::fileChanged, this, &ColorCustomizer::reloadTranslation);
}

void ColorCustomizer::reloadTranslation(const QString& path)
{
    if (!QFile::exists(path))
        return;
    QCoreApplication::removeTranslator(translator);
    if (translator->load(path))
        QCoreApplication::installTranslator(translator);
    // Editors save by writing a new file and renaming it over the old one,
    // and the watch ends with the old file: watch the new one, so that every
    // later edit reloads too. (Still watched: nothing happens.)
    if (translationWatcher && !translationWatcher->files().contains(path))
        translationWatcher->addPath(path);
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
    if (!colorDisplayNames.contains(id))
        colorOrder.append(id);
    colorDisplayNames.insert(id, name);
    if (pageBuilt)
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
    presets.append(preset);
    if (pageBuilt)
        addPresetButton(preset);
}

void ColorCustomizer::addPresetButton(ColorPreset* preset)
{
    const TrString name = preset->name;
    const bool custom = preset->custom;
    QPushButton* button = preset->createPresetButton();
    button->setProperty("presetName", name.sourceText());
    connect(button, &QPushButton::clicked, this, [this, preset] { applyPreset(preset); });
    // Custom presets can be deleted: hovering shows the delete button.
    if (custom)
        button->installEventFilter(this);
    new Translator(button, [button, name] { button->setText(name.tr()); });
    presetLayout->addWidget(button);

    if (custom) {
        // An empty custom preset has nothing to offer; its button shows once
        // something was saved into it.
        button->setVisible(!preset->isEmpty());
        connect(preset, &ColorPreset::updated, button, [preset, button] { button->setVisible(!preset->isEmpty()); });
    }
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
    return findColor(getPreset(presetName)->values, colorName);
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
        if (preset->saved)
            preset->saved->remove();
        return;
    }
}

void ColorCustomizer::changeColorDisplayName(const QString& colorName, const TrString& newName)
{
    for (auto it = activeSet.values.cbegin(); it != activeSet.values.cend(); ++it) {
        if (it->name.sourceText() != colorName)
            continue;
        const int id = it.key();
        filterer.updateLabel(colorDisplayNames.value(id).sourceText(), newName);
        colorDisplayNames.insert(id, newName);
        if (RichTextLabel* label = colorLabels.value(id))
            label->setText(newName.tr());
    }
}

void ColorCustomizer::addColorButton(ColorValue& value, int id)
{
    const QString colorName = value.name.sourceText();
    auto* row = new QFrame();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The shown name, which may differ from the colour's own.
    const TrString shownName = colorDisplayNames.value(id, value.name);
    auto* label = new RichTextLabel(shownName.tr(), row);
    label->setObjectName(QStringLiteral("colorValueLabel"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    colorLabels.insert(id, label);

    auto* button = new ColorButton(value.color, row);
    button->setObjectName(QStringLiteral("colorValueButton"));
    colorButtons.insert(colorName, button);
    connect(button, &QPushButton::clicked, this, [this, colorName] { editColor(colorName); });

    layout->addWidget(label);
    layout->addWidget(button);
    colorLayout->addWidget(row);
    filterer.addWidget(shownName, label, row, colorsTitle.sourceText());
    updateColorButton(colorName);
}

ColorButton* ColorCustomizer::getColorButton(const QString& colorName)
{
    ensurePage();
    return colorButtons.value(colorName);
}

void ColorCustomizer::updateColorButton(const QString& colorName)
{
    ColorButton* button = colorButtons.value(colorName);
    const ColorValue* value = findColor(activeSet.values, colorName);
    if (button && value)
        button->setColor(value->color);
}

void ColorCustomizer::editColor(const QString& colorName)
{
    int id = -1;
    for (auto it = activeSet.values.cbegin(); it != activeSet.values.cend() && id < 0; ++it) {
        if (it->name.sourceText() == colorName)
            id = it.key();
    }
    if (id < 0)
        return;

    if (!colorSelector) {
        colorSelector = new ColorSelector(this);
        connect(colorSelector, &ColorSelector::selectedColorChanged, this, &ColorCustomizer::updateColor);
        connect(colorSelector, &ColorSelector::finishedSelectingColor, this, &ColorCustomizer::saveColorSelection);
        connect(colorSelector, &ColorSelector::canceledSelectingColor, this, &ColorCustomizer::revertColorSelection);
    }

    // The shown name, not the label's text, which a search may have marked up.
    const TrString title =
        customizerText("Select %0 color").arg(colorDisplayNames.value(id).tr().toLower());
    if (colorSelector->isVisible()) {
        // Another swatch keeps what was chosen so far; the same swatch a
        // second time just closes the selector. Only while it is open: a
        // closed selector opens on any swatch, also the one last edited.
        const bool sameColor = colorSelector->getTitle().tr() == title.tr();
        colorSelector->finishSelection();
        if (sameColor)
            return;
    }

    editedColorName = colorName;
    colorBeforeEdit = activeSet.values.value(id).color;
    // Beside the swatch that was clicked, so that neither it nor the tabs of
    // the window are covered.
    QWidget* swatch = colorButtons.value(colorName);
    colorSelector->show(colorBeforeEdit, title, swatch && swatch->isVisible() ? swatch : window());
}

void ColorCustomizer::updateColor(const QColor& color)
{
    // The setting stays as it was until the choice is finished.
    ColorValue* value = findColor(activeSet.values, editedColorName);
    if (!value)
        return;
    value->color = color;
    updateColorButton(editedColorName);
    emitStyleUpdate();
}

void ColorCustomizer::saveColorSelection()
{
    const ColorValue* value = findColor(activeSet.values, editedColorName);
    Setting* setting = activeSet.getColorSetting(editedColorName);
    if (value && setting)
        setting->set(argbText(value->color));
}

void ColorCustomizer::revertColorSelection()
{
    updateColor(colorBeforeEdit);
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

bool ColorCustomizer::filter(const QString& text, CustomizeWindowTab::FilterOptions options)
{
    // A search finds the rows of a page that was never shown.
    ensurePage();
    // Both always run, so that both show their highlights.
    const bool rowsMatched = CustomizeSettings::filter(text, options);
    const bool sectionsMatched = filterer.filter(
        text, options.testFlag(TabNameMatches) ? WidgetFilterer::KeepVisible : WidgetFilterer::NoOptions);
    return rowsMatched || sectionsMatched;
}

bool ColorCustomizer::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the custom presets' buttons and on the delete button.
    if (!deletePresetButton)
        return CustomizeSettings::eventFilter(watched, event);
    if (event->type() == QEvent::Enter) {
        auto* hovered = qobject_cast<QPushButton*>(watched);
        if (hovered && hovered != deletePresetButton) {
            QWidget* frame = deletePresetButton->parentWidget();
            const QPoint corner = frame->mapFromGlobal(hovered->mapToGlobal(QPoint(hovered->width() - 1, 0)));
            deletePresetButton->move(corner.x() - (deletePresetButton->width() - 1), corner.y());
            deletePresetButton->setProperty("presetName", hovered->property("presetName"));
            deletePresetButton->show();
            deletePresetButton->raise();
        }
    } else if (event->type() == QEvent::Leave) {
        // Moving from a preset onto its delete button keeps the button.
        if (!deletePresetButton->rect().contains(deletePresetButton->mapFromGlobal(QCursor::pos())))
            deletePresetButton->hide();
    }
    return CustomizeSettings::eventFilter(watched, event);
}

void ColorCustomizer::deleteHoveredPreset()
{
    const QString presetName = deletePresetButton->property("presetName").toString();
    ConfirmDialog dialog(this, customizerText("Delete preset"),
                         {ConfirmButton(customizerText("Delete"), QDialog::Accepted, ConfirmButton::Dangerous),
                          ConfirmButton(customizerText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    const QString message =
        customizerText("Are you sure you want to delete the '%0' preset?").arg(presetName.toHtmlEscaped()).tr();
    if (dialog.exec(message, nullptr, QDialog::Rejected) == QDialog::Accepted)
        resetPreset(presetName);
    deletePresetButton->hide();
}

void ColorCustomizer::saveToPreset()
{
    ConfirmDialog dialog(this, customizerText("Save to preset"),
                         {ConfirmButton(customizerText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    auto* content = new QFrame();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(customizerText("Select which preset to save the current color setup to:").tr(), content);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QVBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    // Custom presets that hold only defaults are hidden on the page but are
    // just what one saves into.
    for (ColorPreset* preset : std::as_const(presets)) {
        if (!preset->custom)
            continue;
        QPushButton* button = preset->createPresetButton();
        button->setParent(content);
        connect(button, &QPushButton::clicked, &dialog, [this, preset, &dialog] {
            ::applyPreset(&activeSet, preset);
            preset->markSaved();
            dialog.close();
        });
        buttons->addWidget(button);
    }
    dialog.exec(content, nullptr, nullptr, QDialog::Accepted);
}

bool ColorCustomizer::event(QEvent* event)
{
    // Built at the polish before the first show, so that the rows are shown
    // and styled with the page. Qt asks every new widget to polish itself
    // at the first turn of the event loop; the page, a window of its own
    // until the settings window takes it, would then be built at every
    // start, before the main window is first painted. It waits for its show
    // instead, which polishes it.
    if (event->type() == QEvent::PolishRequest && !pageBuilt && !isVisible())
        return true;
    if (event->type() == QEvent::Polish)
        ensurePage();
    return CustomizeSettings::event(event);
}

void ColorCustomizer::hideEvent(QHideEvent* event)
{
    // Leaving the page (or closing the settings window) ends a choice in
    // progress; in the Apply/Cancel selector that means cancelling it.
    if (colorSelector)
        colorSelector->close();
    CustomizeSettings::hideEvent(event);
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
    markPresetInUse();
}

void ColorCustomizer::markPresetInUse()
{
    if (!pageBuilt)
        return;
    const auto sameColors = [this](const ColorPreset* preset) {
        const QHash<int, ColorValue>& values = preset->getValues();
        if (preset->isEmpty() || values.size() != activeSet.values.size())
            return false;
        for (auto it = activeSet.values.cbegin(); it != activeSet.values.cend(); ++it) {
            const auto found = values.constFind(it.key());
            if (found == values.cend() || found->color != it->color)
                return false;
        }
        return true;
    };
    for (const ColorPreset* preset : std::as_const(presets)) {
        QPushButton* button = preset->getButton();
        const bool inUse = sameColors(preset);
        if (!button || button->property("inUse").toBool() == inUse)
            continue;
        // A button in another theme's colours looks pressed on this one;
        // the mark tells which preset the window wears.
        button->setProperty("inUse", inUse);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}
