#pragma once

#include "framework/core/trstring.h"

#include <QFlags>
#include <QFrame>
#include <QString>

class QVBoxLayout;
class Setting;

// Will be one page of the settings window, with rows bound to settings and
// labelled from their metadata.
//
// For now it lists custom rows from top to bottom; the rows bound to
// settings are not made yet.
class CustomizeSettings : public QFrame
{
    Q_OBJECT

public:
    enum Option {
        NoOptions = 0,
        // The rows lie in a scroll area.
        Scrollable = 1,
        // An expanding spacer closes the list.
        EndWithSpacer = 2,
    };
    Q_DECLARE_FLAGS(Options, Option)

    struct SettingsOptions
    {
        // The row this one is placed in, indented.
        QWidget* parent = nullptr;
    };

    explicit CustomizeSettings(QWidget* parent = nullptr, Options options = NoOptions);

    // Overloads rather than default arguments: a nested struct with member
    // initialisers cannot be a default argument inside its own class.
    QWidget* addCheckBox(Setting* setting) { return addCheckBox(setting, SettingsOptions()); }
    QWidget* addCheckBox(Setting* setting, SettingsOptions options);
    QWidget* addComboBox(Setting* setting) { return addComboBox(setting, SettingsOptions()); }
    QWidget* addComboBox(Setting* setting, SettingsOptions options);
    QWidget* addSpinBox(Setting* setting) { return addSpinBox(setting, SettingsOptions()); }
    QWidget* addSpinBox(Setting* setting, SettingsOptions options);

    // Appends the widget as a row of its own; label, description and section
    // are not shown yet.
    void addCustomWidget(QWidget* widget, const TrString& label, const TrString& description,
                         const QString& section, SettingsOptions options);

    QString settingsToJson() const;

private:
    QVBoxLayout* rowLayout = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CustomizeSettings::Options)
