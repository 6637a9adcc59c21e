/*
 * Shows a row of three buttons that restore, import and export settings, and leaves the work
 * itself to SettingsHandler. Restoring and importing ask in a ConfirmDialog first and emit
 * settingsReplaced() at the end; a failed import or export emits a signal of its own with the
 * problem text. The boxes of the restore dialog write their state through to groups, which
 * outlives the dialog, while the pointers to the dialog and its boxes are set only for the time it
 * runs.
 */
#include "settingsfooterwidget.h"

#include "app/startup/platformhandler.h"
#include "framework/core/settingshandler.h"
#include "framework/core/translator.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"

#include <QDate>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Used for the texts handed to ConfirmDialog. Unlike the result of tr(), a TrString still knows
// its source text, by which updateAllCheckbox() finds the restore button again in any language.
TrString footerText(const char* text)
{
    return TrString(QStringLiteral("SettingsFooterWidget"), QString::fromUtf8(text));
}

QList<ConfirmButton> dangerousQuestion(const TrString& acceptText)
{
    return {ConfirmButton(acceptText, QDialog::Accepted, ConfirmButton::Dangerous),
            ConfirmButton(footerText("Cancel"), QDialog::Rejected, ConfirmButton::Normal)};
}

} // namespace

SettingsFooterWidget::SettingsFooterWidget(SettingsHandler& handler, PlatformHandler& platform,
                                           QList<GroupData> groups, QWidget* dialogParent)
    : QWidget(nullptr)
    , settingsHandler(handler)
    , platformHandler(platform)
    , groups(std::move(groups))
    , dialogParent(dialogParent)
    , restoreButtonText(footerText("Restore to default"))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    restoreDefaultsButton = new DialogButton(QString(), this);
    restoreDefaultsButton->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    connect(restoreDefaultsButton, &QPushButton::clicked, this, &SettingsFooterWidget::showRestoreDialog);
    layout->addWidget(restoreDefaultsButton);

    importSettingsButton = new IconButton(QStringLiteral(":/icons/import.svg"), this);
    importSettingsButton->setFixedWidth(38);
    connect(importSettingsButton, &QPushButton::clicked, this, &SettingsFooterWidget::importSettings);
    layout->addWidget(importSettingsButton);

    exportSettingsButton = new IconButton(QStringLiteral(":/icons/export.svg"), this);
    exportSettingsButton->setFixedWidth(38);
    connect(exportSettingsButton, &QPushButton::clicked, this, &SettingsFooterWidget::exportSettings);
    layout->addWidget(exportSettingsButton);

    new Translator(this, [this] { retranslate(); });
    retranslate();
}

void SettingsFooterWidget::retranslate()
{
    restoreDefaultsButton->setText(tr("Restore defaults"));
    importSettingsButton->setToolTip(tr("Import settings file."));
    exportSettingsButton->setToolTip(tr("Export current settings."));
}

void SettingsFooterWidget::showRestoreDialog()
{
    // The dialog takes the content over; the footer only parents it until
    // then.
    auto* content = new QFrame(this);
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* warning = new QLabel(tr("This action can't be undone, consider exporting a backup first."), content);
    warning->setWordWrap(true);
    grid->addWidget(warning, 0, 0, 1, 2);

    auto* allLabel = new QLabel(tr("All"), content);
    allLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    allCheckBox = new CheckBox(content);
    allCheckBox->registerLabel(allLabel);
    grid->addWidget(allLabel, 1, 0);
    grid->addWidget(allCheckBox, 1, 1, Qt::AlignRight);

    groupCheckBoxes.clear();
    for (int i = 0; i < groups.size(); ++i) {
        auto* box = new CheckBox(content);
        // Set before toggled is connected, so that filling in the stored state does not run the
        // handler below while the list of boxes is still incomplete.
        box->setChecked(groups.at(i).selected);
        auto* label = new QLabel(groups.at(i).name.tr(), content);
        label->setToolTip(groups.at(i).description.tr());
        box->registerLabel(label);
        grid->addWidget(label, 2 + i, 0);
        grid->addWidget(box, 2 + i, 1, Qt::AlignRight);
        groupCheckBoxes.append(box);
        // Each change goes straight into the member list, not into a copy. Ticks therefore survive
        // a cancelled dialog and are shown again when it is next opened.
        connect(box, &QCheckBox::toggled, this, [this, i](bool checked) {
            groups[i].selected = checked;
            updateAllCheckbox();
        });
    }
    // The flag tells a click on "All" from a change made by updateAllCheckbox(). If one of three
    // ticked boxes is unticked, updateAllCheckbox() unticks "All" with the flag set, and this
    // handler returns at once; without the flag it would untick the other two as well.
    connect(allCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (updatingAllCheckBox)
            return;
        updatingAllCheckBox = true;
        for (CheckBox* box : std::as_const(groupCheckBoxes))
            box->setChecked(checked);
        updatingAllCheckBox = false;
        // The boxes' own updates were held back by the guard.
        updateAllCheckbox();
    });

    // A disabled button alone does not tell why nothing can be restored.
    nothingTickedLabel = new QLabel(tr("Nothing is ticked: tick what to restore."), content);
    nothingTickedLabel->setObjectName(QStringLiteral("nothingTicked"));
    nothingTickedLabel->setWordWrap(true);
    // Rows 0 and 1 hold the warning and "All", and the groups start at row 2. With five groups
    // they fill rows 2 to 6 and this message gets row 7.
    grid->addWidget(nothingTickedLabel, 2 + int(groups.size()), 0, 1, 2);

    ConfirmDialog dialog(dialogParent, footerText("Restore defaults"), dangerousQuestion(restoreButtonText));
    restoreDialog = &dialog;
    // Must come after restoreDialog is set, as the restore button is reached through it. This
    // first run brings "All", the button and the message in line with the stored ticks.
    updateAllCheckbox();
    const int result = dialog.exec(content, nullptr, nullptr, QDialog::Accepted);
    // The dialog is a local that owns the content by now, so these pointers would dangle after the
    // return. updateAllCheckbox() tests them for null.
    restoreDialog = nullptr;
    nothingTickedLabel = nullptr;
    allCheckBox = nullptr;
    groupCheckBoxes.clear();
    if (result == QDialog::Rejected)
        return;

    // Built from groups and not from the boxes, whose list was just cleared; the toggled handlers
    // have kept the two in step.
    QList<SettingsHandler::RestoreGroupData> restore;
    for (const GroupData& group : std::as_const(groups)) {
        if (group.selected)
            restore.append({group.group, Setting::Type(group.type)});
    }
    settingsHandler.restoreDefaults(restore);
    emit settingsReplaced();
}

void SettingsFooterWidget::updateAllCheckbox()
{
    // Ticks of true, false, true give all = false and any = true: "All" is unticked, the button
    // enabled and the message hidden. With no groups at all, "All" is ticked but the button stays
    // disabled.
    bool all = true;
    bool any = false;
    for (CheckBox* box : std::as_const(groupCheckBoxes)) {
        all = all && box->isChecked();
        any = any || box->isChecked();
    }
    // While the "All" handler is changing the boxes, this step is skipped so that "All" does not
    // flip back halfway; the button and the message are still brought up to date.
    if (!updatingAllCheckBox && allCheckBox) {
        updatingAllCheckBox = true;
        allCheckBox->setChecked(all);
        updatingAllCheckBox = false;
    }
    if (restoreDialog) {
        // Looked up by the source text of the same TrString that dangerousQuestion() made the
        // button from, so changing one without the other would leave the button's state alone.
        if (DialogButton* button = restoreDialog->getButton(restoreButtonText.sourceText()))
            button->setEnabled(any);
    }
    if (nothingTickedLabel)
        nothingTickedLabel->setVisible(!any);
}

void SettingsFooterWidget::importSettings()
{
    // The file is chosen before the warning appears, so an empty choice ends the import without a
    // question.
    const QList<QString> paths = platformHandler.browse(QFileDialog::ExistingFile, tr("Import settings"),
                                                        QFileDialog::AcceptOpen,
                                                        {QStringLiteral("Mirabo settings (*.ini)")});
    if (paths.isEmpty())
        return;
    ConfirmDialog dialog(dialogParent, footerText("Import settings warning"),
                         dangerousQuestion(footerText("Import and overwrite")));
    const int result = dialog.exec(tr("Are you sure you want to import the settings from the selected settings "
                                      "file? All your current settings will be lost. Consider exporting your "
                                      "current settings as a backup first."),
                                   nullptr, QDialog::Accepted);
    if (result != QDialog::Accepted)
        return;
    const QString problem = settingsHandler.importSettings(paths.first());
    // An empty text means success. On a problem only importFailed() goes out, so listeners to
    // settingsReplaced() do not reload after a failed import.
    if (!problem.isEmpty()) {
        emit importFailed(problem);
        return;
    }
    emit settingsReplaced();
}

QString SettingsFooterWidget::suggestedExportName()
{
    // Qt::TextDate writes weekday, month, day and year separated by spaces, so the name gets no
    // slashes or colons that a file system may refuse.
    return QStringLiteral("Mirabo settings - %1.ini").arg(QDate::currentDate().toString(Qt::TextDate));
}

void SettingsFooterWidget::exportSettings()
{
    const QList<QString> paths =
        platformHandler.browse(QFileDialog::AnyFile, tr("Export settings"), QFileDialog::AcceptSave,
                               {QStringLiteral("Mirabo Settings (*.ini)")}, suggestedExportName());
    if (paths.isEmpty())
        return;
    // Exporting replaces no settings, so success is silent and only a problem is signalled.
    const QString problem = settingsHandler.exportSettings(paths.first());
    if (!problem.isEmpty())
        emit exportFailed(problem);
}
