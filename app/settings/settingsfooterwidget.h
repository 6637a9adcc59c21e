#pragma once

#include "framework/core/trstring.h"

#include <QList>
#include <QString>
#include <QWidget>

class CheckBox;
class ConfirmDialog;
class DialogButton;
class IconButton;
class QLabel;
class PlatformHandler;
class SettingsHandler;

// The strip under the settings window's tab buttons: "Restore defaults"
// resets the groups of settings the user ticks, the two icon buttons import
// a settings file (after a question, since it replaces every option) and
// export the current settings under a dated name.
//
// The widget is made without a parent, for the tab column that adopts it;
// its dialogs go over the dialog parent given at construction.
class SettingsFooterWidget : public QWidget
{
    Q_OBJECT

public:
    // One reset group of the restore dialog.
    struct GroupData
    {
        // Every setting whose group starts with this (case-sensitive).
        QString group;
        TrString name;
        TrString description;
        // Only settings of exactly this Setting::Type are reset.
        int type = 0;
        // Starts as given; then follows the user's ticks while the widget
        // lives, a cancelled dialog included.
        bool selected = false;
    };

    SettingsFooterWidget(SettingsHandler& handler, PlatformHandler& platform, QList<GroupData> groups,
                         QWidget* dialogParent);

    // Ticks "All" exactly when every group is ticked, and enables the
    // restore button while any is; while none is, the dialog says so.
    void updateAllCheckbox();

    const QList<GroupData>& getGroups() const { return groups; }
    DialogButton* restoreButton() const { return restoreDefaultsButton; }
    IconButton* importButton() const { return importSettingsButton; }
    IconButton* exportButton() const { return exportSettingsButton; }
    // The file name the export dialog suggests today.
    static QString suggestedExportName();

signals:
    // Settings were restored or imported: owners that apply a setting only
    // when its field is left must apply it now.
    void settingsReplaced();
    // An import changed nothing; the reason is in plain words.
    void importFailed(const QString& reason);
    // An export wrote nothing; the reason is in plain words.
    void exportFailed(const QString& reason);

private:
    void showRestoreDialog();
    void importSettings();
    void exportSettings();
    void retranslate();

    SettingsHandler& settingsHandler;
    PlatformHandler& platformHandler;
    QList<GroupData> groups;
    QWidget* dialogParent = nullptr;
    QList<CheckBox*> groupCheckBoxes;
    TrString restoreButtonText;
    ConfirmDialog* restoreDialog = nullptr;
    CheckBox* allCheckBox = nullptr;
    QLabel* nothingTickedLabel = nullptr;
    bool updatingAllCheckBox = false;
    DialogButton* restoreDefaultsButton = nullptr;
    IconButton* importSettingsButton = nullptr;
    IconButton* exportSettingsButton = nullptr;
};
