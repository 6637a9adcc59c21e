#pragma once

#include "framework/core/trstring.h"
#include "framework/customize/customizewindowtab.h"
#include "framework/customize/widgetfilterer.h"

#include <QFlags>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class CheckBox;
class ComboBox;
class IconButton;
class LineEdit;
class QBoxLayout;
class QSpacerItem;
class RichTextLabel;
class ScrollArea;
class Setting;
class SettingLabel;
class Slider;
class SpinBox;

// The options of one settings row. Outside the page class so that the
// builders can take it as a defaulted argument.
struct CustomizeSettingsOptions
{
    // A check box of an earlier row of the same page: the new row goes into
    // that row's group, indented, and is its child in the search.
    CheckBox* parent = nullptr;
    // Bound rows: a change is applied only after a question showing this.
    TrString confirmationText;
    // Where a new group goes in the row list; negative means at the end.
    int insertIndex = -1;
    // The row shows no default and offers no restore.
    bool hideDefault = false;
    // The setting the row is bound to; the bound builders fill it in.
    Setting* setting = nullptr;
};

// A settings page: one option per row, a label on the left and an editor on
// the right, searchable by the row labels. A page of the settings window,
// and also a form inside other dialogs and panels.
//
// Unbound rows are plain editors with a remembered default, which the
// caller reads and writes itself. Bound rows show one Setting, read their
// label, description, range and options from its metadata, and stay in step
// with it both ways: a change in the editor is written at once (or after an
// "Apply changes" question when the row asks for one), and a change of the
// setting from anywhere reaches the editor.
//
// All labels of a page form one column as wide as the widest label, up to
// maxLabelWidth; the width is measured once per turn of the event loop
// however many rows were added.
class CustomizeSettings : public QFrame, public CustomizeWindowTab
{
    Q_OBJECT
    Q_PROPERTY(int maxLabelWidth READ getMaxLabelWidth WRITE setMaxLabelWidth)
    Q_PROPERTY(int maxSettingWidth READ getMaxSettingWidth WRITE setMaxSettingWidth)

public:
    enum Option {
        NoOptions = 0,
        // An expanding spacer closes the row list, so rows gather at the top.
        StretchAtEnd = 1,
        // The rows lie in a vertical scroll area.
        Scrollable = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    using SettingsOptions = CustomizeSettingsOptions;
    using BrowseFunction = std::function<QString(const QString& current)>;

    explicit CustomizeSettings(QWidget* parent = nullptr, Options options = NoOptions);
    ~CustomizeSettings() override;

    // Unbound rows. An empty label makes a row without label, which the
    // search never hides.
    CheckBox* addCheckBox(const TrString& label, const TrString& description, bool defaultValue,
                          SettingsOptions options = SettingsOptions());
    // The option list is a list of (stored value, label) pairs, each a
    // two-element list, or a list of labels stored by their index.
    ComboBox* addComboBox(const TrString& label, const TrString& description, const QVariant& optionList,
                          const QVariant& defaultValue, SettingsOptions options = SettingsOptions());
    SpinBox* addSpinBox(const TrString& label, const TrString& description, int minimum, int maximum,
                        int defaultValue, const TrString& suffix, SettingsOptions options = SettingsOptions());
    Slider* addSlider(const TrString& label, const TrString& description, int minimum, int maximum,
                      int defaultValue, SettingsOptions options = SettingsOptions());
    LineEdit* addLineEdit(const TrString& label, const TrString& description, const QString& defaultText,
                          SettingsOptions options = SettingsOptions());
    // browse gets the current text and returns the chosen path, or an empty
    // text when nothing was chosen.
    LineEdit* addFileBrowser(const TrString& label, const TrString& description, BrowseFunction browse,
                             const QString& defaultPath, SettingsOptions options = SettingsOptions());
    // The row is named "row" for the style sheet.
    QWidget* addCustomRowWidget(QWidget* widget, const TrString& label, const TrString& description,
                                const QString& defaultText, SettingsOptions options = SettingsOptions());
    QWidget* addCustomWidget(QWidget* widget, const TrString& label, const TrString& description,
                             const QString& defaultText, SettingsOptions options = SettingsOptions());
    // Translated once, when added.
    RichTextLabel* addText(const TrString& text, SettingsOptions options = SettingsOptions());
    QSpacerItem* addSpacer(int height, SettingsOptions options = SettingsOptions());

    // Rows bound to a setting; see the class comment.
    CheckBox* addCheckBox(Setting* setting, SettingsOptions options = SettingsOptions());
    ComboBox* addComboBox(Setting* setting, SettingsOptions options = SettingsOptions());
    SpinBox* addSpinBox(Setting* setting, SettingsOptions options = SettingsOptions());
    // Needs "min", "max" and a non-zero "multiplier" (slider steps per unit).
    Slider* addSlider(Setting* setting, SettingsOptions options = SettingsOptions());
    LineEdit* addLineEdit(Setting* setting, SettingsOptions options = SettingsOptions());
    // The path field is read-only: the path changes through the Browse and
    // clear buttons only.
    LineEdit* addFileBrowser(Setting* setting, BrowseFunction browse, SettingsOptions options = SettingsOptions());

    // Writes a value an editor produced, asking first when the options say
    // so; revert puts a value back into the editor.
    void onWidgetChanged(Setting* setting, SettingsOptions options, const QVariant& value,
                         const std::function<void(const QVariant&)>& revert);

    // Refills the box; returns the display text of the default option
    // (empty when no option is the default).
    static QString setComboBoxOptions(ComboBox* comboBox, const QVariant& optionList, const QVariant& currentValue,
                                      const QVariant& defaultValue);
    static QString setSpinBoxSuffix(SpinBox* spinBox, const TrString& suffix, int value);
    static QString getCheckBoxDefaultString(bool value);
    static QString getLineEditDefaultString(const QString& text);
    static QString createLabelTooltip(const TrString& label, const TrString& description, const QString& defaultText,
                                      bool restorable);

    void updateLabelWidth();
    void updateSettingsWidth();

    bool filter(const QString& text, CustomizeWindowTab::FilterOptions options) override;
    QString settingsToJson() const;

    int getMaxLabelWidth() const { return maxLabelWidth; }
    void setMaxLabelWidth(int width);
    int getMaxSettingWidth() const { return maxSettingWidth; }
    void setMaxSettingWidth(int width);

    // The label of the row whose label has this source text; null for none.
    SettingLabel* labelFor(const QString& labelKey) const;
    WidgetFilterer& getFilterer() { return filterer; }

protected:
    bool event(QEvent* event) override;

private:
    struct CheckBoxData
    {
        CheckBox* checkBox = nullptr;
        bool defaultValue = false;
    };
    struct ComboBoxData
    {
        ComboBox* comboBox = nullptr;
        QVariant options;
        QVariant defaultValue;
    };
    struct SpinBoxData
    {
        SpinBox* spinBox = nullptr;
        TrString suffix;
        int defaultValue = 0;
    };
    struct LineEditData
    {
        LineEdit* lineEdit = nullptr;
        IconButton* browseButton = nullptr;
        QString defaultText;
    };
    struct LabelData
    {
        SettingLabel* label = nullptr;
        TrString name;
        TrString description;
        QString defaultText;
    };

    // Puts the setting's value into a bound row's editor now and after every
    // change; show is also the row's revert function.
    void followSetting(Setting* setting, QWidget* editor, const SettingsOptions& options,
                       const std::function<void(const QVariant&)>& show);
    void runLabelWidthUpdate();
    void retranslate();
    void setDefaultText(const QString& labelKey, const QString& text);
    void makeFixedWidth(QWidget* widget);
    // The fixed width of a setting's widget: the common one, or more where its
    // text needs it.
    int settingWidth(QWidget* widget) const;

    int maxLabelWidth = 300;
    int maxSettingWidth = 150;
    bool labelWidthUpdateQueued = false;
    ScrollArea* scrollArea = nullptr;
    QBoxLayout* settingsLayout = nullptr;
    QHash<Setting*, SettingsOptions> settingOptions;
    QHash<CheckBox*, Setting*> checkBoxSettings;
    QHash<CheckBox*, QString> checkBoxKeys;
    QHash<QString, LabelData> labelData;
    QHash<QString, ComboBoxData> comboBoxData;
    QHash<QString, SpinBoxData> spinBoxData;
    QHash<QString, CheckBoxData> checkBoxData;
    QHash<QString, LineEditData> lineEditData;
    QList<QWidget*> fixedWidthWidgets;
    WidgetFilterer filterer;
    bool syncingFromSetting = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CustomizeSettings::Options)
