/*
 * Drives the settings footer's restore, import and export buttons as a user would and checks what
 * becomes of a handful of settings. init() builds a settings store in a temporary directory, six
 * settings and a footer wired to a scripted file chooser; cleanup() takes them down again, so the
 * tests share no state. A confirmation dialog blocks the click that opens it, so the helpers queue
 * a callback first and click afterwards, and dialogSeen carries back whether a dialog turned up.
 * Results are read from the Setting objects, the file chooser's recorded arguments or the files
 * written.
 */
#include "tests/core/testutil_devicenode.h"
#include "app/settings/settingsfooterwidget.h"
#include "app/startup/platformhandler.h"
#include "framework/core/setting.h"
#include "framework/core/settingshandler.h"
#include "framework/core/settingsstore.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/iconbutton.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Stands in for the user at the file dialogs: answers with `answer` and
// records what was asked.
class ScriptedPlatform : public PlatformHandler
{
public:
    using PlatformHandler::PlatformHandler;

    // Returns at once without running an event loop, so a callback queued before the click is
    // still waiting when the question about the chosen file opens. The starting path and its mode
    // are not recorded.
    QList<QString> browse(QFileDialog::FileMode mode, QString title, QFileDialog::AcceptMode acceptMode,
                          QList<QString> nameFilters, QString defaultName, QString initialPath,
                          BrowseInitialPathMode) override
    {
        ++calls;
        lastMode = mode;
        lastAccept = acceptMode;
        lastFilters = nameFilters;
        lastDefaultName = defaultName;
        return answer;
    }

    // An empty list plays the user cancelling the file dialog.
    QList<QString> answer;
    // Not reset anywhere; init() makes a new platform, so the count covers one test or one data
    // row.
    int calls = 0;
    QFileDialog::FileMode lastMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode lastAccept = QFileDialog::AcceptOpen;
    QList<QString> lastFilters;
    QString lastDefaultName;
};

} // namespace

class TestSettingsFooter : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these two around each test function, and around each row of a test with data.
    void init();
    void cleanup();

    void restoreDialogTicks();
    void restoreByGroup_data();
    void restoreByGroup();
    void cancelledRestoreChangesNothing();
    void import_data();
    void import();
    void exportUnderTodaysName();
    void exportOverADeviceSaysSo();

private:
    // Clicks the restore button and runs `act` on the dialog once it shows;
    // `act` closes it.
    void withRestoreDialog(const std::function<void(ConfirmDialog*)>& act);
    // The "All" box, then the group boxes in order.
    static QList<CheckBox*> boxesOf(ConfirmDialog* dialog);
    static DialogButton* restoreButtonOf(ConfirmDialog* dialog);
    // Queues the reply to the next question: a press on the button with this text, or a plain
    // close if the text is empty. The click that raises the question must come after this call.
    void answerQuestion(const QString& buttonText);

    // cleanup() releases these by hand in a fixed order, because the later objects use the earlier
    // ones.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<SettingsHandler> settings;
    std::unique_ptr<QWidget> window;
    // Not owned here: it is handed the window as its parent and goes when the window does.
    ScriptedPlatform* platform = nullptr;
    std::unique_ptr<SettingsFooterWidget> footer;
    std::unique_ptr<Setting> option;
    std::unique_ptr<Setting> secondOption;
    std::unique_ptr<Setting> answer;
    std::unique_ptr<Setting> colour;
    std::unique_ptr<Setting> binding;
    std::unique_ptr<Setting> temporaryFolder;
    // Set by the queued callbacks once they find a dialog.
    bool dialogSeen = false;
};

void TestSettingsFooter::init()
{
    dir = std::make_unique<QTemporaryDir>();
    store = std::make_unique<SettingsStore>(nullptr, dir->filePath("settings.ini"));
    settings = std::make_unique<SettingsHandler>(store.get(), QStringLiteral("2.0.3"));
    // Setting::create() below is handed no handler, so the instance is in place before the first
    // setting is made.
    SettingsHandler::instance = settings.get();
    const QString general = QStringLiteral("General Settings");
    // The import test relies on this upper bound.
    QHash<QString, QVariant> range{{QStringLiteral("min"), 1}, {QStringLiteral("max"), 999}};
    option = Setting::create(QStringLiteral("ResizeBorder"), 10, Setting::UserOption, Setting::NotSensitive, general,
                             range);
    secondOption = Setting::create(QStringLiteral("DropFocus"), true, Setting::UserOption, Setting::NotSensitive,
                                   general);
    // Same group name as the options above but another type, so a restore has to tell them apart
    // by both.
    answer = Setting::create(QStringLiteral("HidePasteWarning"), false, Setting::DialogChoice,
                             Setting::NotSensitive, general);
    colour = Setting::create(QStringLiteral("Theme"), QStringLiteral("Dark"), Setting::UserOption,
                             Setting::NotSensitive, QStringLiteral("Appearance"));
    binding = Setting::create(QStringLiteral("Copy"), QStringLiteral("Ctrl+C"), Setting::UserOption,
                              Setting::NotSensitive, QStringLiteral("Key_Bindings"));
    // Sensitive: an import has to leave it alone even when the file holds a value for it.
    temporaryFolder = Setting::create(QStringLiteral("TemporaryDirectory"), QString(), Setting::UserOption,
                                      Setting::Sensitive, general);

    window = std::make_unique<QWidget>();
    platform = new ScriptedPlatform(window.get());
    const auto text = [](const char* source) { return TrString(QStringLiteral("Setting"), QString::fromUtf8(source)); };
    // The order here fixes the indexes 0 to 3 that the tests use. The last value of an entry is
    // its tick when the dialog first opens.
    footer = std::make_unique<SettingsFooterWidget>(
        *settings, *platform,
        QList<SettingsFooterWidget::GroupData>{
            {general, text("Preferences"), text("All options."), Setting::UserOption, true},
            {general, text("Warning dialogs"), text("Remembered answers."), Setting::DialogChoice, false},
            {QStringLiteral("Appearance"), text("Appearance"), text("Colours."), Setting::UserOption, false},
            {QStringLiteral("Key_Bindings"), text("Keyboard shortcuts"), text("Bindings."), Setting::UserOption,
             false}},
        window.get());
    dialogSeen = false;
}

void TestSettingsFooter::cleanup()
{
    // The footer goes before the window it was given as parent; the other way round the window
    // would delete it and the unique_ptr would delete it again. It also goes before the settings
    // and the handler it works on.
    footer.reset();
    window.reset();
    option.reset();
    secondOption.reset();
    answer.reset();
    colour.reset();
    binding.reset();
    temporaryFolder.reset();
    settings.reset();
    // Cleared so that nothing can reach the deleted handler through the static pointer.
    SettingsHandler::instance = nullptr;
    store.reset();
    dir.reset();
}

void TestSettingsFooter::withRestoreDialog(const std::function<void(ConfirmDialog*)>& act)
{
    dialogSeen = false;
    // Queued before the click because click() does not return until the dialog closes. The zero
    // timer then fires inside the dialog's own event loop, while it is the active modal widget.
    QTimer::singleShot(0, this, [this, act] {
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        act(dialog);
        // A failed check in act returns from act alone and can leave the dialog open; closing it
        // here lets the click return instead of hanging the test.
        if (dialog->isVisible())
            dialog->reject();
    });
    footer->restoreButton()->click();
    // Without this, a dialog that did not open would skip the checks in act and the test could
    // pass.
    QVERIFY(dialogSeen);
}

QList<CheckBox*> TestSettingsFooter::boxesOf(ConfirmDialog* dialog)
{
    // Children are listed in the order they were added, which puts "All" first. Searching direct
    // children keeps out any box nested deeper.
    return dialog->getContent()->findChildren<CheckBox*>(QString(), Qt::FindDirectChildrenOnly);
}

DialogButton* TestSettingsFooter::restoreButtonOf(ConfirmDialog* dialog)
{
    return dialog->getButton(QStringLiteral("Restore to default"));
}

void TestSettingsFooter::answerQuestion(const QString& buttonText)
{
    // With no modal dialog open the callback does nothing, so dialogSeen stays false and the
    // import test can tell that no question was asked.
    QTimer::singleShot(0, this, [this, buttonText] {
        auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialogSeen = true;
        if (buttonText.isEmpty())
            dialog->reject();
        else
            dialog->getButton(buttonText)->click();
    });
}

// Walks one dialog through its tick states, cancels it, then opens a second one to see which ticks
// were kept. A check that fails inside a lambda ends just that lambda, but the test is still
// marked as failed.
void TestSettingsFooter::restoreDialogTicks()
{
    QCOMPARE(footer->restoreButton()->text(), QStringLiteral("Restore defaults"));
    QCOMPARE(footer->importButton()->toolTip(), QStringLiteral("Import settings file."));
    QCOMPARE(footer->exportButton()->toolTip(), QStringLiteral("Export current settings."));

    withRestoreDialog([](ConfirmDialog* dialog) {
        const QList<CheckBox*> boxes = boxesOf(dialog);
        // The "All" box plus the four groups from init().
        QCOMPARE(boxes.size(), 5);
        CheckBox* all = boxes.first();
        // From here index 0 is "Preferences" and index 3 is "Keyboard shortcuts", as in init().
        const QList<CheckBox*> groups = boxes.mid(1);
        // At first only "Preferences", as the caller asked.
        QCOMPARE(all->isChecked(), false);
        QCOMPARE(groups.at(0)->isChecked(), true);
        for (int i = 1; i < groups.size(); ++i)
            QCOMPARE(groups.at(i)->isChecked(), false);
        QVERIFY(restoreButtonOf(dialog)->isEnabled());

        // Every group ticked ticks "All"; one unticked unticks only "All".
        for (CheckBox* box : groups)
            box->setChecked(true);
        QVERIFY(all->isChecked());
        groups.at(2)->setChecked(false);
        QVERIFY(!all->isChecked());
        QCOMPARE(groups.at(0)->isChecked(), true);
        QCOMPARE(groups.at(3)->isChecked(), true);

        // "All" both ways.
        all->setChecked(true);
        for (CheckBox* box : groups)
            QVERIFY(box->isChecked());
        auto* nothingTicked = dialog->getContent()->findChild<QLabel*>(QStringLiteral("nothingTicked"));
        QVERIFY(nothingTicked);
        QVERIFY(nothingTicked->isHidden());
        // Unticking "All" directly clears the groups, unlike above, where "All" lost its tick
        // because one group did and the others stayed ticked.
        all->setChecked(false);
        for (CheckBox* box : groups)
            QVERIFY(!box->isChecked());
        QVERIFY(!restoreButtonOf(dialog)->isEnabled());
        // Nothing ticked: the dialog says why nothing can be restored.
        QVERIFY(nothingTicked->isVisibleTo(dialog));
        QVERIFY(!nothingTicked->text().isEmpty());

        // Any tick enables the restore; the label toggles its box.
        QLabel* label = nullptr;
        for (QLabel* candidate : dialog->getContent()->findChildren<QLabel*>()) {
            if (candidate->text() == QLatin1String("Warning dialogs"))
                label = candidate;
        }
        QVERIFY(label);
        QCOMPARE(label->toolTip(), QStringLiteral("Remembered answers."));
        // The boxes were all cleared just before, so this leaves "Warning dialogs" as the one
        // ticked group.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(groups.at(1)->isChecked());
        QVERIFY(restoreButtonOf(dialog)->isEnabled());
        QVERIFY(nothingTicked->isHidden());
        // Groups 1 and 3 are now ticked, 0 and 2 are not. That differs from the starting ticks, so
        // the second dialog cannot pass by falling back to them.
        groups.at(3)->setChecked(true);
        dialog->reject();
    });

    // The cancelled dialog's ticks come back.
    withRestoreDialog([](ConfirmDialog* dialog) {
        const QList<CheckBox*> groups = boxesOf(dialog).mid(1);
        QCOMPARE(groups.at(0)->isChecked(), false);
        QCOMPARE(groups.at(1)->isChecked(), true);
        QCOMPARE(groups.at(2)->isChecked(), false);
        QCOMPARE(groups.at(3)->isChecked(), true);
        QVERIFY(!boxesOf(dialog).first()->isChecked());
        dialog->reject();
    });
    // The choice is also kept in the footer's own group data, where it outlives the dialog.
    QCOMPARE(footer->getGroups().at(1).selected, true);
}

// Each row gives the index of the group to tick and the settings that must then be back at their
// defaults.
void TestSettingsFooter::restoreByGroup_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QStringList>("restored");

    // HidePasteWarning is absent although it shares the group name, because its type is
    // DialogChoice. TemporaryDirectory is listed: being sensitive does not keep it from being
    // restored.
    QTest::newRow("Preferences") << 0 << QStringList{"ResizeBorder", "DropFocus", "TemporaryDirectory"};
    QTest::newRow("Warning dialogs") << 1 << QStringList{"HidePasteWarning"};
    QTest::newRow("Appearance") << 2 << QStringList{"Theme"};
    QTest::newRow("Keyboard shortcuts") << 3 << QStringList{"Copy"};
}

void TestSettingsFooter::restoreByGroup()
{
    QFETCH(int, group);
    QFETCH(QStringList, restored);

    // Every setting is first moved off its default; one left there would look restored whatever
    // the dialog did.
    option->set(20);
    secondOption->set(false);
    answer->set(true);
    colour->set(QStringLiteral("Light"));
    binding->set(QStringLiteral("Ctrl+Shift+C"));
    temporaryFolder->set(QStringLiteral("/elsewhere"));

    withRestoreDialog([group](ConfirmDialog* dialog) {
        const QList<CheckBox*> groups = boxesOf(dialog).mid(1);
        // Sets the boxes both ways, since "Preferences" starts ticked and has to be cleared for
        // the other rows.
        for (int i = 0; i < groups.size(); ++i)
            groups.at(i)->setChecked(i == group);
        restoreButtonOf(dialog)->click();
    });
    const QList<Setting*> all{option.get(), secondOption.get(), answer.get(), colour.get(), binding.get(),
                              temporaryFolder.get()};
    // Checks both directions: for the row "Appearance", Theme must be at its default and the other
    // five must not.
    for (Setting* setting : all)
        QCOMPARE(setting->isDefault(), restored.contains(setting->getName()));
}

void TestSettingsFooter::cancelledRestoreChangesNothing()
{
    // 20 differs from the default 10, and this setting's group is ticked when the dialog opens, so
    // a restore that ignored the cancel would show.
    option->set(20);
    withRestoreDialog([](ConfirmDialog* dialog) { dialog->reject(); });
    QCOMPARE(option->get(), QVariant(20));
}

// The last two columns are the values expected afterwards. In the first row 100000 is cut to the
// maximum 999, and DropFocus, absent from the file, goes back to its default true instead of
// keeping false.
void TestSettingsFooter::import_data()
{
    QTest::addColumn<bool>("fileChosen");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("answerText");
    QTest::addColumn<int>("border");
    QTest::addColumn<bool>("dropFocus");

    // The file sets the border to 100000 and lacks "DropFocus"; before the
    // import the border is 20 and "DropFocus" off.
    QTest::newRow("imported") << true << true << "Import and overwrite" << 999 << true;
    QTest::newRow("question refused") << true << true << "Cancel" << 20 << false;
    // The empty text makes answerQuestion() close the dialog without pressing a button.
    QTest::newRow("question closed") << true << true << "" << 20 << false;
    // No file is chosen, so the question must not appear and the answer text goes unused.
    QTest::newRow("dialog cancelled") << false << true << "Import and overwrite" << 20 << false;
    // The question is still expected here, and agreeing to it must change nothing.
    QTest::newRow("file gone") << true << false << "Import and overwrite" << 20 << false;
}

void TestSettingsFooter::import()
{
    QFETCH(bool, fileChosen);
    QFETCH(bool, fileExists);
    QFETCH(QString, answerText);
    QFETCH(int, border);
    QFETCH(bool, dropFocus);

    const QString path = dir->filePath("chosen.ini");
    if (fileExists) {
        // Leaving this block destroys the QSettings object, which writes the file out before the
        // import reads it.
        QSettings file(path, QSettings::IniFormat);
        // In the file the group name has an underscore where the handler's key has a space.
        file.setValue("General_Settings/Version", "2.0.3");
        file.setValue("General_Settings/ResizeBorder", "100000");
        file.setValue("General_Settings/TemporaryDirectory", "/from/the/file");
        file.setValue("General_Settings/HidePasteWarning", "true");
        // No setting is declared under this name, and the import must not add one.
        file.setValue("General_Settings/NobodyDeclaresThis", "1");
    }
    option->set(20);
    secondOption->set(false);
    temporaryFolder->set(QStringLiteral("/mine"));
    platform->answer = fileChosen ? QList<QString>{path} : QList<QString>{};

    dialogSeen = false;
    answerQuestion(answerText);
    footer->importButton()->click();
    QCOMPARE(platform->calls, 1);
    QCOMPARE(platform->lastMode, QFileDialog::ExistingFile);
    QCOMPARE(platform->lastFilters, QList<QString>{QStringLiteral("Mirabo settings (*.ini)")});
    // The question must appear exactly when a file was chosen, whether or not that file exists.
    QCOMPARE(dialogSeen, fileChosen);

    QCOMPARE(option->get(), QVariant(border));
    QCOMPARE(secondOption->get(), QVariant(dropFocus));
    // Sensitive values and remembered answers never come from a file.
    QCOMPARE(temporaryFolder->get().toString(), QStringLiteral("/mine"));
    QCOMPARE(answer->get(), QVariant(false));
    QVERIFY(!settings->getSettings().contains(QStringLiteral("General Settings/NobodyDeclaresThis")));
}

void TestSettingsFooter::exportUnderTodaysName()
{
    option->set(20);
    // The suggestion carries today's date as text.
    platform->answer = {};
    // The empty answer cancels this export, but the call still records the suggested name and the
    // filter.
    footer->exportButton()->click();
    QCOMPARE(platform->lastAccept, QFileDialog::AcceptSave);
    QCOMPARE(platform->lastFilters, QList<QString>{QStringLiteral("Mirabo Settings (*.ini)")});
    QCOMPARE(platform->lastDefaultName,
             QStringLiteral("Mirabo settings - %1.ini").arg(QDate::currentDate().toString(Qt::TextDate)));

    // Another name chosen: the settings go there.
    const QString path = dir->filePath("elsewhere.ini");
    platform->answer = {path};
    footer->exportButton()->click();
    // Polls, so the file need not be there yet when click() returns.
    QTRY_VERIFY(QFile::exists(path));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("General_Settings/ResizeBorder").toInt(), 20);
}

void TestSettingsFooter::exportOverADeviceSaysSo()
{
    // The user chose a link they had made to a device: the device stays, and
    // the window is told why nothing was exported.
    const QString device = dir->filePath("device");
    if (!makeDeviceLikeNode(device))
        QSKIP("No device-like node can be made here");
    struct stat before;
    // lstat() does not follow links, so a link put in the device's place would be noticed.
    QCOMPARE(::lstat(QFile::encodeName(device).constData(), &before), 0);
    const QString link = dir->filePath("Mirabo settings.ini");
    QVERIFY(QFile::link(device, link));
    option->set(20);

    QSignalSpy failed(footer.get(), &SettingsFooterWidget::exportFailed);
    platform->answer = {link};
    footer->exportButton()->click();
    // Counted straight after the click: the signal has to be sent before click() returns.
    QCOMPARE(failed.count(), 1);
    // The message must name the link's target, not just the link the user chose.
    QVERIFY2(failed.first().first().toString().contains(device), qPrintable(failed.first().first().toString()));

    struct stat after;
    QCOMPARE(::lstat(QFile::encodeName(device).constData(), &after), 0);
    // S_IFMT keeps the file type and drops the permission bits, so only a change of type counts.
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QVERIFY(QFileInfo(link).isSymLink());
}

// Provides the QApplication that widgets and modal dialogs need.
QTEST_MAIN(TestSettingsFooter)
#include "tst_settingsfooter.moc"
