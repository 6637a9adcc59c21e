/*
 * Builds a settings page from rows that pair a label with an editor, and keeps editors bound to a
 * Setting in step with it both ways. A bound add method reads label, default and limits from the
 * setting's metadata, has the unbound method of the same name build the row, lets followSetting
 * show the stored value, and connects the editor's signal last. User edits then pass through
 * onWidgetChanged, which may ask for confirmation, while changes from the setting are shown under
 * syncingFromSetting so that they are not written back. Tables keyed by a label's source text let
 * a language change rebuild option lists, suffixes and tool tips.
 */
#include "framework/customize/customizesettings.h"

#include "framework/actions/keyutils.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/customize/settinglabel.h"
#include "framework/frames/confirmdialog.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/combobox.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/richtextlabel.h"
#include "framework/widgets/scrollarea.h"
#include "framework/widgets/slider.h"
#include "framework/widgets/spinbox.h"

#include <QBoxLayout>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSpacerItem>

#include <algorithm>

namespace {

// Child rows sit this far right of their parent row.
constexpr int ChildIndent = 15;
// A path field shows a few folders and a file name at this width.
constexpr int FileBrowserMinimumWidth = 300;

// Gives a TrString in the same context that tr() uses for this class, for places that take a text
// still to be translated instead of a finished QString.
TrString settingsText(const char* text)
{
    return TrString(QStringLiteral("CustomizeSettings"), QString::fromUtf8(text));
}

// Option texts are TrStrings; a plain text is shown as it is.
QString optionText(const QVariant& value)
{
    // QVariant::toString() gives nothing useful for a custom type without a registered converter,
    // so TrString has to be picked out first.
    if (value.metaType() == QMetaType::fromType<TrString>())
        return value.value<TrString>().tr();
    return value.toString();
}

// The form with keys: every option a (stored value, label) pair.
bool isKeyedList(const QVariantList& list)
{
    // Without this test the loop below would not run for an empty list and the function would
    // return true.
    if (list.isEmpty())
        return false;
    // One entry of another shape makes the whole list count as plain. [["a", "First"], ["b",
    // "Second"]] is keyed, ["First", "Second"] is not.
    for (const QVariant& option : list) {
        if (option.typeId() != QMetaType::QVariantList || option.toList().size() != 2)
            return false;
    }
    return true;
}

// Metadata may hold a TrString or a plain string. A plain string is wrapped with an empty context,
// and a missing or empty entry gives a default TrString, which callers can pass on without a test
// of their own.
TrString metadataText(const Setting* setting, const char* key)
{
    const QVariant value = setting->getMetadata().value(QString::fromUtf8(key));
    if (value.metaType() == QMetaType::fromType<TrString>())
        return value.value<TrString>();
    if (value.isValid() && !value.toString().isEmpty())
        return TrString(QString(), value.toString());
    return TrString();
}

// An int is taken as the position in the list, any other type as a key to be found among the item
// data. A stored "2" in a plain list still selects index 2, because setComboBoxOptions stores the
// position as the data and both sides are compared as strings.
void showInComboBox(ComboBox* box, const QVariant& value)
{
    if (value.typeId() == QMetaType::Int) {
        box->setCurrentIndex(value.toInt());
        return;
    }
    const QString text = value.toString();
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toString() == text) {
            box->setCurrentIndex(i);
            return;
        }
    }
    // An unknown key shows the first entry. Called through followSetting this does not overwrite
    // the stored value, since the editor's signal is either not connected yet or ignored at that
    // moment.
    box->setCurrentIndex(0);
}

void showInLineEdit(LineEdit* edit, const QVariant& value)
{
    // A text the user is typing is not set again, so the cursor stays.
    const QString text = value.toString();
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

CustomizeSettings::CustomizeSettings(QWidget* parent, Options options)
    : QFrame(parent)
    , filterer(this)
{
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    auto* pageLayout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    // Height is ignored in the size policy so that a long page scrolls instead of forcing its
    // window to grow, while the width still follows the content.
    if (options.testFlag(Scrollable)) {
        scrollArea = new ScrollArea(this);
        scrollArea->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        scrollArea->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Ignored);
        scrollArea->setWidgetResizable(true);
        scrollArea->setContentsMargins(0, 0, 0, 0);
        scrollArea->setFocusPolicy(Qt::NoFocus);
    }

    auto* content = new QFrame(this);
    content->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    settingsLayout = new QBoxLayout(QBoxLayout::TopToBottom, content);
    settingsLayout->setContentsMargins(0, 0, 0, 0);
    settingsLayout->setSpacing(0);
    // Keeps the content from being squeezed below what its rows need; in a scroll area this is
    // what makes the rows scroll rather than shrink.
    settingsLayout->setSizeConstraint(QLayout::SetMinimumSize);
    const QSizePolicy::Policy endPolicy = options.testFlag(StretchAtEnd) ? QSizePolicy::Expanding : QSizePolicy::Fixed;
    // This spacer stays the last item of settingsLayout, and addCustomWidget relies on that when
    // it inserts in front of it. With StretchAtEnd it takes up spare height, so the rows stay
    // together at the top.
    settingsLayout->addItem(new QSpacerItem(0, 0, endPolicy, endPolicy));

    if (scrollArea) {
        scrollArea->setWidget(content);
        pageLayout->addWidget(scrollArea);
    } else {
        pageLayout->addWidget(content);
    }

    new Translator(this, [this] { retranslate(); });
}

CustomizeSettings::~CustomizeSettings() = default;

// Rows.

QWidget* CustomizeSettings::addCustomWidget(QWidget* widget, const TrString& label, const TrString& description,
                                            const QString& defaultText, SettingsOptions options)
{
    // The nesting is settingsLayout, group frame, row frame, editor. A child row joins the group
    // of its parent, found two levels above the parent editor, so options.parent must be the
    // widget that was itself added as a row. Groups are flat: a child of a child lands in the same
    // group with the same indent of 15.
    QFrame* group = nullptr;
    QBoxLayout* groupLayout = nullptr;
    int indent = 0;
    if (options.parent && options.parent->parentWidget()
        && qobject_cast<QFrame*>(options.parent->parentWidget()->parentWidget())) {
        group = static_cast<QFrame*>(options.parent->parentWidget()->parentWidget());
        groupLayout = qobject_cast<QBoxLayout*>(group->layout());
        indent = ChildIndent;
    }
    // A parent whose group cannot be found is treated like no parent: the row starts a group of
    // its own without indent.
    const bool newGroup = !groupLayout;
    if (newGroup) {
        group = new QFrame();
        groupLayout = new QBoxLayout(QBoxLayout::TopToBottom, group);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(0);
    }

    auto* row = new QFrame(group);
    auto* rowLayout = new QBoxLayout(QBoxLayout::LeftToRight, row);
    rowLayout->setContentsMargins(indent, 0, 0, 0);
    rowLayout->setSpacing(10);
    widget->setParent(row);

    if (!label.isEmpty()) {
        auto* settingLabel = new SettingLabel(label.tr(), row);
        settingLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        settingLabel->setObjectName(QStringLiteral("settingLabel"));
        settingLabel->setting = options.setting;
        // An empty default text means that the default is hidden, not that it is an empty string;
        // getLineEditDefaultString supplies a word for the latter.
        settingLabel->hasDefault = !defaultText.isEmpty();
        settingLabel->setToolTip(createLabelTooltip(label, description, defaultText, options.setting != nullptr));
        settingLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rowLayout->addWidget(settingLabel, 0);
        // The key is the untranslated source text, so look-ups by label still work after a
        // language change.
        labelData.insert(label.sourceText(), LabelData{settingLabel, label, description, defaultText});
        // The parent check box must have been added before its children, because addCheckBox
        // registers its key after building its row. For an unregistered parent the key is empty
        // and the filter is told of no parent.
        const QString parentKey = options.parent ? checkBoxKeys.value(options.parent) : QString();
        filterer.addWidget(label, settingLabel, row, parentKey);
        updateLabelWidth();
    }

    rowLayout->addWidget(widget, 1);
    groupLayout->addWidget(row);

    if (newGroup) {
        // A negative insertIndex means "at the end", which is just before the closing spacer: with
        // three groups and the spacer count() is 4, so the new group goes to index 3. The index
        // counts groups, not rows, and has no effect on a child row.
        const int index = options.insertIndex < 0 ? settingsLayout->count() - 1 : options.insertIndex;
        settingsLayout->insertWidget(index, group);
    }
    return row;
}

// Differs from addCustomWidget in the object name alone, by which a style sheet or a search can
// tell setting rows from the nameless rows that addSpacer makes.
QWidget* CustomizeSettings::addCustomRowWidget(QWidget* widget, const TrString& label, const TrString& description,
                                               const QString& defaultText, SettingsOptions options)
{
    QWidget* row = addCustomWidget(widget, label, description, defaultText, options);
    row->setObjectName(QStringLiteral("row"));
    return row;
}

CheckBox* CustomizeSettings::addCheckBox(const TrString& label, const TrString& description, bool defaultValue,
                                         SettingsOptions options)
{
    auto* box = new CheckBox(this);
    box->setChecked(defaultValue);
    checkBoxData.insert(label.sourceText(), CheckBoxData{box, defaultValue});
    addCustomRowWidget(box, label, description,
                       options.hideDefault ? QString() : getCheckBoxDefaultString(defaultValue), options);
    // Lets rows added later with this box as their parent name it to the filter in
    // addCustomWidget.
    checkBoxKeys.insert(box, label.sourceText());
    return box;
}

ComboBox* CustomizeSettings::addComboBox(const TrString& label, const TrString& description,
                                         const QVariant& optionList, const QVariant& defaultValue,
                                         SettingsOptions options)
{
    auto* box = new ComboBox(this);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The options have to be in the box before makeFixedWidth, which measures the combo box by its
    // entries. The default is passed as the current value too, so a box without a setting starts
    // on it.
    const QString defaultText = setComboBoxOptions(box, optionList, defaultValue, defaultValue);
    makeFixedWidth(box);
    comboBoxData.insert(label.sourceText(), ComboBoxData{box, optionList, defaultValue});
    addCustomRowWidget(box, label, description, options.hideDefault ? QString() : defaultText, options);
    return box;
}

SpinBox* CustomizeSettings::addSpinBox(const TrString& label, const TrString& description, int minimum, int maximum,
                                       int defaultValue, const TrString& suffix, SettingsOptions options)
{
    auto* box = new SpinBox(this);
    box->setPrecision(0);
    box->setRange(minimum, maximum);
    makeFixedWidth(box);
    box->setValue(defaultValue);
    spinBoxData.insert(label.sourceText(), SpinBoxData{box, suffix, defaultValue});
    // Sets the suffix and also returns the default as the tool tip shows it: 10 with the suffix "
    // px" gives "10 px".
    const QString defaultText = setSpinBoxSuffix(box, suffix, defaultValue);
    addCustomRowWidget(box, label, description, options.hideDefault ? QString() : defaultText, options);
    return box;
}

Slider* CustomizeSettings::addSlider(const TrString& label, const TrString& description, int minimum, int maximum,
                                     int defaultValue, SettingsOptions options)
{
    auto* slider = new Slider(Qt::Horizontal, this);
    // The range comes before the value. A QSlider starts with 0 to 99 and clamps what it is given,
    // so a default of 150 set first would end up as 99.
    slider->setRange(minimum, maximum);
    makeFixedWidth(slider);
    slider->setValue(defaultValue);
    addCustomRowWidget(slider, label, description, options.hideDefault ? QString() : QString::number(defaultValue),
                       options);
    return slider;
}

LineEdit* CustomizeSettings::addLineEdit(const TrString& label, const TrString& description,
                                         const QString& defaultText, SettingsOptions options)
{
    auto* edit = new LineEdit(LineEdit::ShowClearButton, this);
    edit->setText(defaultText);
    lineEditData.insert(label.sourceText(), LineEditData{edit, nullptr, defaultText});
    addCustomRowWidget(edit, label, description,
                       options.hideDefault ? QString() : getLineEditDefaultString(defaultText), options);
    return edit;
}

// The row's widget is a frame that holds the field and the button, but the field is what is
// returned, since it carries the path and the signal that the bound version listens to.
LineEdit* CustomizeSettings::addFileBrowser(const TrString& label, const TrString& description,
                                            BrowseFunction browse, const QString& defaultPath,
                                            SettingsOptions options)
{
    auto* container = new QFrame(this);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, container);
    layout->setContentsMargins(0, 0, 0, 0);
    // A long path keeps its start and its file name in view; the tool tip
    // of a bound row holds the whole path.
    auto* edit = new LineEdit(LineEdit::ShowClearButton | LineEdit::ElideWhenIdle, container);
    // Room for a folder and a file name; the page and a dialog around it
    // grow to it.
    edit->setMinimumWidth(FileBrowserMinimumWidth);
    edit->setText(defaultPath);
    auto* browseButton = new IconButton(QStringLiteral(":/ov/icons/folder.svg"), container);
    browseButton->setObjectName(QStringLiteral("browse"));
    browseButton->setToolTip(tr("Browse"));
    layout->addWidget(edit);
    layout->addWidget(browseButton);
    // An empty result, as from a cancelled choice, leaves the path as it was. A chosen path goes
    // in through setText, whose textChanged signal carries it on to a bound setting.
    connect(browseButton, &QPushButton::clicked, edit, [edit, browse = std::move(browse)] {
        if (!browse)
            return;
        const QString chosen = browse(edit->text());
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    lineEditData.insert(label.sourceText(), LineEditData{edit, browseButton, defaultPath});
    addCustomRowWidget(container, label, description,
                       options.hideDefault ? QString() : getLineEditDefaultString(defaultPath), options);
    return edit;
}

RichTextLabel* CustomizeSettings::addText(const TrString& text, SettingsOptions options)
{
    auto* label = new RichTextLabel(text.tr(), this);
    label->setObjectName(QStringLiteral("settingLabel"));
    // With an empty label addCustomWidget creates no SettingLabel and no filter entry, so the text
    // takes the full width of the row.
    addCustomRowWidget(label, TrString(), TrString(), QString(), options);
    return label;
}

// The returned spacer belongs to the layout inside the row, so the caller may resize it but must
// not delete it.
QSpacerItem* CustomizeSettings::addSpacer(int height, SettingsOptions options)
{
    auto* frame = new QFrame(this);
    auto* layout = new QBoxLayout(QBoxLayout::TopToBottom, frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spacer = new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Minimum);
    layout->addItem(spacer);
    addCustomWidget(frame, TrString(), TrString(), QString(), options);
    return spacer;
}

// Bound rows.

void CustomizeSettings::followSetting(Setting* setting, QWidget* editor, const SettingsOptions& options,
                                      const std::function<void(const QVariant&)>& show)
{
    // Before the editor's own signal is connected, so nothing is written back.
    show(setting->get());
    // The flag works because the editor emits its signal inside show(), before the flag is
    // cleared; a queued connection from the editor to onWidgetChanged would break this. With the
    // editor as context the connection ends when the editor is destroyed.
    connect(setting, &Setting::changed, editor, [this, show](const QVariant&, const QVariant& value) {
        syncingFromSetting = true;
        show(value);
        syncingFromSetting = false;
    });
    // Records the setting as part of this page together with its parent check box; settingsToJson
    // builds its output from this table.
    settingOptions.insert(setting, options);
}

CheckBox* CustomizeSettings::addCheckBox(Setting* setting, SettingsOptions options)
{
    // With the setting in the options, addCustomWidget ties the label to it and adds the hint
    // about restoring the default to the tool tip.
    options.setting = setting;
    CheckBox* box = addCheckBox(metadataText(setting, "label"), metadataText(setting, "description"),
                                setting->getDefault().toBool(), options);
    const auto show = [box](const QVariant& value) { box->setChecked(value.toBool()); };
    followSetting(setting, box, options, show);
    connect(box, &QCheckBox::toggled, setting,
            [this, setting, options, show](bool checked) { onWidgetChanged(setting, options, checked, show); });
    // settingsToJson uses this to get from a child's parent check box to the parent's setting.
    checkBoxSettings.insert(box, setting);
    return box;
}

ComboBox* CustomizeSettings::addComboBox(Setting* setting, SettingsOptions options)
{
    options.setting = setting;
    ComboBox* box = addComboBox(metadataText(setting, "label"), metadataText(setting, "description"),
                                setting->getMetadata().value(QStringLiteral("options")), setting->getDefault(),
                                options);
    const auto show = [box](const QVariant& value) { showInComboBox(box, value); };
    followSetting(setting, box, options, show);
    connect(box, &QComboBox::currentIndexChanged, setting, [this, setting, options, box, show](int index) {
        // The data is the key for a keyed list and the position for a plain one, so the setting
        // receives the same kind of value that showInComboBox reads back. An item without data
        // falls back to its index.
        const QVariant data = box->itemData(index);
        onWidgetChanged(setting, options, data.isValid() ? data : QVariant(index), show);
    });
    return box;
}

SpinBox* CustomizeSettings::addSpinBox(Setting* setting, SettingsOptions options)
{
    options.setting = setting;
    // A missing "min" or "max" reads as 0, so both have to be in the metadata for a usable range.
    const QHash<QString, QVariant>& metadata = setting->getMetadata();
    SpinBox* box = addSpinBox(metadataText(setting, "label"), metadataText(setting, "description"),
                              metadata.value(QStringLiteral("min")).toInt(),
                              metadata.value(QStringLiteral("max")).toInt(), setting->getDefault().toInt(),
                              metadataText(setting, "suffix"), options);
    const auto show = [box](const QVariant& value) { box->setValue(value.toInt()); };
    followSetting(setting, box, options, show);
    connect(box, &SpinBox::valueChanged, setting,
            [this, setting, options, show](double value) { onWidgetChanged(setting, options, value, show); });
    return box;
}

Slider* CustomizeSettings::addSlider(Setting* setting, SettingsOptions options)
{
    options.setting = setting;
    const QHash<QString, QVariant>& metadata = setting->getMetadata();
    // The slider moves in whole steps, so a fraction is scaled up for it and divided again on the
    // way back: with 100, a stored 0.5 sits at position 50, and position 75 is written as 0.75.
    // The metadata must hold a multiplier other than zero, because positions are divided by it.
    const float multiplier = metadata.value(QStringLiteral("multiplier")).toFloat();
    // The cast cuts off the rest: 0.125 times 100 is 12.5 and shows as 12. Showing it does not
    // change the setting, which keeps 0.125 until the slider is moved.
    const auto toPosition = [multiplier](const QVariant& value) { return int(value.toFloat() * multiplier); };
    Slider* slider = addSlider(metadataText(setting, "label"), metadataText(setting, "description"),
                               toPosition(metadata.value(QStringLiteral("min"))),
                               toPosition(metadata.value(QStringLiteral("max"))), toPosition(setting->getDefault()),
                               options);
    const auto show = [slider, toPosition](const QVariant& value) { slider->setValue(toPosition(value)); };
    followSetting(setting, slider, options, show);
    connect(slider, &QSlider::valueChanged, setting, [this, setting, options, multiplier, show](int position) {
        onWidgetChanged(setting, options, float(position) / multiplier, show);
    });
    return slider;
}

LineEdit* CustomizeSettings::addLineEdit(Setting* setting, SettingsOptions options)
{
    options.setting = setting;
    LineEdit* edit = addLineEdit(metadataText(setting, "label"), metadataText(setting, "description"),
                                 setting->getDefault().toString(), options);
    const auto show = [edit](const QVariant& value) { showInLineEdit(edit, value); };
    followSetting(setting, edit, options, show);
    // textChanged also fires when the program sets the text, unlike textEdited, so clearing the
    // field in code is stored too. Echoes of the setting's own changes are stopped in
    // onWidgetChanged.
    connect(edit, &QLineEdit::textChanged, setting,
            [this, setting, options, show](const QString& text) { onWidgetChanged(setting, options, text, show); });
    return edit;
}

LineEdit* CustomizeSettings::addFileBrowser(Setting* setting, BrowseFunction browse, SettingsOptions options)
{
    options.setting = setting;
    LineEdit* edit = addFileBrowser(metadataText(setting, "label"), metadataText(setting, "description"),
                                    std::move(browse), setting->getDefault().toString(), options);
    const auto show = [edit](const QVariant& value) { showInLineEdit(edit, value); };
    followSetting(setting, edit, options, show);
    // Set by hand once, because the handler that keeps the tool tip current is not connected until
    // below.
    edit->setToolTip(edit->text());
    // Read-only stops typing, so no half-typed path is stored, but setText still works for the
    // browse button and for changes of the setting.
    edit->setReadOnly(true);
    edit->setPlaceholderText(setting->getMetadata().value(QStringLiteral("placeholder")).toString());
    connect(edit, &QLineEdit::textChanged, setting, [this, setting, options, edit, show](const QString& text) {
        onWidgetChanged(setting, options, text, show);
        // The path in force: the new one, or the one put back.
        edit->setToolTip(edit->text());
    });
    return edit;
}

// Every bound editor reports here. Without a confirmation text the value is stored at once;
// otherwise the setting keeps its old value until the user accepts, and revert puts that value
// back into the editor if they do not.
void CustomizeSettings::onWidgetChanged(Setting* setting, SettingsOptions options, const QVariant& value,
                                        const std::function<void(const QVariant&)>& revert)
{
    // The flag drops signals caused by showing the setting's own change. The comparison drops
    // those that carry nothing new, among them the signal caused by revert below, which would
    // otherwise open the dialog a second time.
    if (syncingFromSetting || value == setting->get())
        return;
    if (options.confirmationText.isEmpty()) {
        setting->set(value);
        return;
    }

    ConfirmDialog dialog(parentWidget(), settingsText("Apply changes"),
                         {ConfirmButton(settingsText("Apply"), QDialog::Accepted, ConfirmButton::Primary),
                          ConfirmButton(settingsText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
    // On refusal the setting is read again rather than remembered from before the dialog, so a
    // change made elsewhere while it was open is what the editor shows.
    if (dialog.exec(options.confirmationText.tr(), nullptr, QDialog::Rejected) == QDialog::Accepted)
        setting->set(value);
    else
        revert(setting->get());
}

// Texts.

QString CustomizeSettings::setComboBoxOptions(ComboBox* comboBox, const QVariant& optionList,
                                              const QVariant& currentValue, const QVariant& defaultValue)
{
    // clear() and the first addItem() change the current index. Unblocked, those signals would
    // reach onWidgetChanged when the list is rebuilt after a language change and store a choice
    // the user never made.
    const bool wasBlocked = comboBox->blockSignals(true);
    comboBox->clear();
    QString defaultText;
    // Stays at the first entry when the current key is not in the list.
    int selected = 0;

    const QVariantList list = optionList.toList();
    if (isKeyedList(list)) {
        // Keys are compared and stored as strings, so a number used as a key matches its text
        // form.
        const QString currentKey = currentValue.toString();
        const QString defaultKey = defaultValue.toString();
        for (const QVariant& option : list) {
            const QVariantList pair = option.toList();
            const QString key = pair.at(0).toString();
            const QString text = optionText(pair.at(1));
            comboBox->addItem(text, key);
            if (key == currentKey)
                selected = comboBox->count() - 1;
            if (key == defaultKey)
                defaultText = text;
        }
    } else if (optionList.canConvert<QVariantList>() && !list.isEmpty()) {
        // In a plain list the default is a position: for ["Low", "High"] a default of 1 gives the
        // text "High". A default that is not a number, or is out of range, leaves the default text
        // empty, and the tool tip then has no default line.
        bool isInt = false;
        const int defaultIndex = defaultValue.toInt(&isInt);
        for (int i = 0; i < list.size(); ++i) {
            const QString text = optionText(list.at(i));
            comboBox->addItem(text, i);
            if (isInt && i == defaultIndex)
                defaultText = text;
        }
        selected = currentValue.toInt();
    }

    comboBox->setCurrentIndex(selected);
    comboBox->blockSignals(wasBlocked);
    return defaultText;
}

// The value is used for the returned text alone and is not put into the box, so retranslate can
// call this without touching what the user has set.
QString CustomizeSettings::setSpinBoxSuffix(SpinBox* spinBox, const TrString& suffix, int value)
{
    const QString text = suffix.tr();
    spinBox->setSuffix(text);
    return QString::number(value) + text;
}

QString CustomizeSettings::getCheckBoxDefaultString(bool value)
{
    return value ? tr("On") : tr("Off");
}

// A word stands in for an empty default, because an empty default text would make the row count as
// one that hides its default.
QString CustomizeSettings::getLineEditDefaultString(const QString& text)
{
    return text.isEmpty() ? tr("Empty") : text;
}

QString CustomizeSettings::createLabelTooltip(const TrString& label, const TrString& description,
                                              const QString& defaultText, bool restorable)
{
    QString tooltip = QStringLiteral("<b>") + label.tr() + QStringLiteral("</b>");
    if (!description.isEmpty())
        tooltip += QStringLiteral("<p>") + description.tr() + QStringLiteral("</p>");
    if (!defaultText.isEmpty()) {
        tooltip += QStringLiteral("<p>") + tr("Default:") + QLatin1Char(' ') + defaultText + QStringLiteral("</p>");
        // The hint sits inside the default block, so a row with a hidden default does not offer to
        // restore it.
        if (restorable) {
            tooltip += QStringLiteral("<small align='right'>")
                + tr("%0 + Dbl click to restore default")
                      .replace(QLatin1String("%0"), KeyUtils::keyboardModifierToString(Qt::CTRL))
                + QStringLiteral("</small>");
        }
    }
    return tooltip;
}

// Widths.

void CustomizeSettings::updateLabelWidth()
{
    // Many rows are usually added in one go; the flag folds their requests into a single run,
    // queued until control is back in the event loop.
    if (labelWidthUpdateQueued)
        return;
    labelWidthUpdateQueued = true;
    QMetaObject::invokeMethod(this, &CustomizeSettings::runLabelWidthUpdate, Qt::QueuedConnection);
}

void CustomizeSettings::runLabelWidthUpdate()
{
    int widest = 0;
    // Calls QLabel's own sizeHint by name, past any override in SettingLabel, to get the natural
    // width of the text.
    for (const LabelData& data : std::as_const(labelData))
        widest = qMax(widest, data.label->QLabel::sizeHint().width());
    // The labels share the widest text's width up to the limit, so the editors line up: with a
    // limit of 200, a widest text of 120 gives 120 and one of 260 gives 200.
    const int width = qMin(maxLabelWidth, widest);
    for (const LabelData& data : std::as_const(labelData)) {
        data.label->setMinimumWidth(width);
        if (QWidget* group = data.label->parentWidget() ? data.label->parentWidget()->parentWidget() : nullptr)
            group->updateGeometry();
    }
    // Texts and style may have changed what the combo boxes need.
    updateSettingsWidth();
    if (scrollArea)
        scrollArea->updateGeometry();
    // Cleared last, so a request raised by the changes above does not queue another run, which
    // could go on without end.
    labelWidthUpdateQueued = false;
}

void CustomizeSettings::updateSettingsWidth()
{
    for (QWidget* widget : std::as_const(fixedWidthWidgets))
        widget->setFixedWidth(settingWidth(widget));
}

// With a limit of 150, a combo box that needs 180 gets 180 and one that needs 90 gets 150; other
// editors get 150 whatever their content.
int CustomizeSettings::settingWidth(QWidget* widget) const
{
    // A choice is never cut off: a combo box is widened to its longest
    // entry, in the font and style it has now.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return qMax(maxSettingWidth, combo->sizeHint().width());
    return maxSettingWidth;
}

// Widgets listed here are measured again after a style change, a language change or a new limit.
// The list holds plain pointers, so a widget must not be deleted while the page still uses it.
void CustomizeSettings::makeFixedWidth(QWidget* widget)
{
    widget->setFixedWidth(settingWidth(widget));
    fixedWidthWidgets.append(widget);
}

void CustomizeSettings::setMaxLabelWidth(int width)
{
    maxLabelWidth = width;
    updateLabelWidth();
}

// Takes effect at once, unlike setMaxLabelWidth, which waits for the queued run.
void CustomizeSettings::setMaxSettingWidth(int width)
{
    maxSettingWidth = width;
    updateSettingsWidth();
}

// Expects the label's untranslated source text and returns null for a key that no labelled row
// has.
SettingLabel* CustomizeSettings::labelFor(const QString& labelKey) const
{
    return labelData.value(labelKey).label;
}

// When the tab's own name matches the search, the filterer is told to keep the rows visible
// instead of hiding those that do not match.
bool CustomizeSettings::filter(const QString& text, CustomizeWindowTab::FilterOptions options)
{
    return filterer.filter(text, options.testFlag(TabNameMatches) ? WidgetFilterer::KeepVisible
                                                                  : WidgetFilterer::NoOptions);
}

namespace {

// The default as the page shows it, except that the words for booleans and
// the empty text stay English: scripts read them.
QString defaultValueText(const Setting* setting, bool checkBox)
{
    const QVariant defaultValue = setting->getDefault();
    // A box whose setting starts without a value (the user has not decided
    // yet) shows unticked, as the page says.
    if (defaultValue.typeId() == QMetaType::Bool || checkBox)
        return defaultValue.toBool() ? QStringLiteral("On") : QStringLiteral("Off");
    // A slider's value is shown multiplied (a fraction as a percentage).
    const QVariant multiplier = setting->getMetadata().value(QStringLiteral("multiplier"));
    // Scaled and cut off as in addSlider, so the text agrees with the slider: 0.5 with a
    // multiplier of 100 gives "50".
    if (multiplier.isValid())
        return QString::number(int(defaultValue.toFloat() * multiplier.toFloat()));
    QString text = defaultValue.toString();
    if (text.isEmpty())
        return QStringLiteral("Empty");

    const QVariant optionList = setting->getMetadata().value(QStringLiteral("options"));
    if (!optionList.isValid())
        return text;
    const QVariantList list = optionList.toList();
    if (isKeyedList(list)) {
        for (const QVariant& option : list) {
            const QVariantList pair = option.toList();
            if (pair.at(0).toString() == text)
                text = optionText(pair.at(1));
        }
    } else if (optionList.canConvert<QVariantList>()) {
        // A position outside the list keeps its number as text: with two options, 1 gives the
        // second label and 5 stays "5".
        bool isInt = false;
        const int index = defaultValue.toInt(&isInt);
        if (isInt && index >= 0 && index < list.size())
            text = optionText(list.at(index));
    }
    return text;
}

} // namespace

QString CustomizeSettings::settingsToJson() const
{
    struct SettingData
    {
        Setting* setting = nullptr;
        QList<Setting*> children;
    };
    // By key, so that of two settings of one name in different groups the
    // one whose key sorts last is the one written.
    QMap<QString, SettingData> records;
    for (auto it = settingOptions.cbegin(); it != settingOptions.cend(); ++it) {
        // A row without a parent, or whose parent box is not bound to a setting, finds null here
        // and is nobody's child. The parent's record may be created here before its own turn
        // comes; its setting is filled in by the line below when it does.
        if (Setting* parent = checkBoxSettings.value(it->parent))
            records[parent->getKey()].children.append(it.key());
        records[it.key()->getKey()].setting = it.key();
    }

    QJsonObject page;
    for (SettingData& record : records) {
        // Parents are bound check boxes of this page, so every record has
        // its setting; the test only keeps a slip from crashing the dump.
        if (!record.setting)
            continue;
        const Setting* setting = record.setting;
        QJsonObject entry;
        entry.insert(QStringLiteral("displayName"), metadataText(setting, "label").tr());
        entry.insert(QStringLiteral("description"), metadataText(setting, "description").tr());
        if (setting->getMetadata().contains(QStringLiteral("suffix")))
            entry.insert(QStringLiteral("suffix"), metadataText(setting, "suffix").tr());
        entry.insert(QStringLiteral("default"),
                     defaultValueText(setting, std::find(checkBoxSettings.cbegin(), checkBoxSettings.cend(), setting)
                                                   != checkBoxSettings.cend()));
        if (!record.children.isEmpty()) {
            QStringList names;
            for (const Setting* child : std::as_const(record.children))
                names.append(child->getName());
            // Sorted so that the output does not depend on the order in which settingOptions is
            // walked.
            names.sort(Qt::CaseSensitive);
            entry.insert(QStringLiteral("children"), QJsonArray::fromStringList(names));
        }
        page.insert(setting->getName(), entry);
    }
    return QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Indented));
}

bool CustomizeSettings::event(QEvent* event)
{
    // A new style can change fonts and margins, and with them the widths of labels and combo
    // boxes; the queued run measures both.
    if (event->type() == QEvent::StyleChange)
        updateLabelWidth();
    return QFrame::event(event);
}

void CustomizeSettings::setDefaultText(const QString& labelKey, const QString& text)
{
    // Only where the label shows a default; rows that hide it stay so.
    auto it = labelData.find(labelKey);
    if (it != labelData.end() && !it->defaultText.isEmpty())
        it->defaultText = text;
}

// The order matters: the loops over the editors first renew the default texts in labelData, then
// the tool tips are built from them, and the widths are measured last, when the new texts are in
// place.
void CustomizeSettings::retranslate()
{
    for (auto it = spinBoxData.cbegin(); it != spinBoxData.cend(); ++it)
        setDefaultText(it.key(), setSpinBoxSuffix(it->spinBox, it->suffix, it->defaultValue));
    for (auto it = checkBoxData.cbegin(); it != checkBoxData.cend(); ++it)
        setDefaultText(it.key(), getCheckBoxDefaultString(it->defaultValue));
    for (auto it = lineEditData.cbegin(); it != lineEditData.cend(); ++it) {
        setDefaultText(it.key(), getLineEditDefaultString(it->defaultText));
        if (it->browseButton)
            it->browseButton->setToolTip(tr("Browse"));
    }
    for (auto it = comboBoxData.cbegin(); it != comboBoxData.cend(); ++it) {
        // currentData() is read before the list is cleared, so the selection survives: the key, or
        // the position in a plain list, finds the same entry under its new text.
        setDefaultText(it.key(), setComboBoxOptions(it->comboBox, it->options, it->comboBox->currentData(),
                                                    it->defaultValue));
    }
    for (const LabelData& data : std::as_const(labelData)) {
        data.label->setToolTip(
            createLabelTooltip(data.name, data.description, data.defaultText, data.label->setting != nullptr));
    }
    updateLabelWidth();
}
