/*
 * Starts a real main window and drives its settings window: when the pages get built, which tabs
 * and rows they hold in which mode, and what their buttons, searches and dialogs do to the
 * settings. A test sets the global mode flags it needs, then calls start(), which fills the shared
 * fixture and window pointer; cleanup() drops both and puts the flags back. Asking for the pages
 * or showing the window builds the tabs, so tests of the unbuilt state look at it first. Dialogs
 * that block their caller are answered by timers armed before the click that opens them.
 */
#include "testutil_mainwindow.h"

#include "app/mainwindow/mainwindow.h"
#include "app/mainwindow/overlaylayouthandler.h"
#include "app/services/autoupdater.h"
#include "app/services/updateicon.h"
#include "app/settings/settingsfooterwidget.h"
#include "app/settings/settingswindowcontent.h"
#include "app/startup/application.h"
#include "app/startup/logdialog.h"
#include "app/startup/updatepolicy.h"
#include "app/view/graphicsview.h"
#include "app/view/slideshowcontrols.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/setting.h"
#include "framework/customize/colorcustomizer.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/keybinder.h"
#include "framework/customize/settinglabel.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/dialogbutton.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/titlebarhandler.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/spinbox.h"
#include "framework/widgets/timedlineedit.h"
#include "framework/widgets/treeview.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// Runs `action` on the next modal dialog of type T once it shows.
template<typename T>
void answerModal(QObject* context, std::function<void(T*)> action)
{
    // A modal dialog run with its own event loop does not return to the test until it is closed,
    // so the answer has to come from a timer that keeps firing inside that loop. Call this before
    // the step that opens the dialog. The timer belongs to `context` and goes with it if no such
    // dialog ever shows.
    auto* poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, context, [poll, action] {
        // No modal widget, or one of another type, means the poll goes on. That lets a handler be
        // armed while an earlier dialog is still open: it skips that one and waits for its own.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The poll stops before `action` runs, because the action may open further dialogs whose
        // event loops would fire this timer again. The deletion is deferred since this lambda,
        // which the timer's connection holds, is still running.
        poll->stop();
        poll->deleteLater();
        action(dialog);
    });
    poll->start();
}

// The page's row labels from top to bottom; a row indented under the one
// above starts with two blanks, a row without label is empty.
QStringList rowLabels(CustomizeSettings* page)
{
    QStringList labels;
    // Any label of a row of the page's own list leads to that list.
    SettingLabel* anyLabel = nullptr;
    // Labels whose parent is not named "row" are passed over, since climbing from them would not
    // lead to the page's list.
    for (SettingLabel* label : page->findChildren<SettingLabel*>()) {
        if (label->parentWidget()->objectName() == QLatin1String("row"))
            anyLabel = label;
    }
    if (!anyLabel)
        return labels;
    // Three steps up: from the label to its row, from the row to its group, from the group to the
    // widget that lays out the groups.
    QWidget* content = anyLabel->parentWidget()->parentWidget()->parentWidget();
    QLayout* groups = content->layout();
    for (int i = 0; i < groups->count(); ++i) {
        QWidget* group = groups->itemAt(i)->widget();
        // Layout items without a widget, such as spacers, have nothing to read; the same goes for
        // the items inside a group.
        if (!group)
            continue;
        for (int j = 0; j < group->layout()->count(); ++j) {
            QWidget* row = group->layout()->itemAt(j)->widget();
            if (!row)
                continue;
            // The search stops at direct children so that a label nested deeper in the row's
            // controls is not taken for the row's own.
            auto* label = row->findChild<SettingLabel*>(QString(), Qt::FindDirectChildrenOnly);
            // The left margin is the sole sign of a sub-row: 15 pixels or more count as indented,
            // 14 do not.
            const bool indented = row->layout()->contentsMargins().left() >= 15;
            // The + binds tighter than the <<, so blanks and text join into one entry. A row
            // without a label still adds an entry, which keeps the list in step with the rows.
            labels << (indented ? QStringLiteral("  ") : QString()) + (label ? label->text() : QString());
        }
    }
    return labels;
}

// Relies on a setting's label being a direct child of its row. Gives null when the page has no
// such label, so a test that looks up a control through it depends on the exact label text.
QWidget* rowOf(CustomizeSettings* page, const QString& label)
{
    SettingLabel* settingLabel = page->labelFor(label);
    return settingLabel ? settingLabel->parentWidget() : nullptr;
}

// Global because a Qt message handler is a plain function and cannot carry a capture. It is not
// emptied between tests; the test that reads it clears it before installing the handler.
QStringList loggedWarnings;

// While installed it takes the place of the previous handler and does not pass messages on, so
// warnings are collected and everything else is dropped.
void logWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        loggedWarnings.append(message);
}

// Relative luminance from 0 for black to 1 for white. The channels are made linear before they are
// weighted, and the weights add up to 1; alpha plays no part.
double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) + 0.0722 * channel(qBlue(colour));
}

// The contrast of the text of `label` with what is behind it, as its dialog
// draws them: the colour the label's area holds most, against the one of its
// pixels that stands out from it most.
double textContrast(QWidget* dialog, QLabel* label)
{
    const QImage shot = dialog->grab().toImage();
    // The label's own coordinates start at its corner, so they are mapped into the dialog, whose
    // picture is being read.
    const QRect area(label->mapTo(dialog, QPoint(0, 0)), label->size());
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=. The
    // checks against the picture's size cut off any part of the label that reaches beyond it.
    for (int y = area.top(); y <= area.bottom() && y < shot.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < shot.width(); ++x)
            ++counts[shot.pixel(x, y)];
    }
    // Starting from 0 needs no special case: a colour that was not counted has the value 0, so the
    // first counted colour replaces it. With counts of 900 for white and 80 for black, white ends
    // up as the background.
    QRgb behind = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(behind))
            behind = it.key();
    }
    // 1 is the ratio of a colour to itself, so an area of a single colour, or an empty one, gives
    // 1.
    double most = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double a = luminance(it.key());
        const double b = luminance(behind);
        // The lighter of the two goes on top, so light text on dark scores like dark on light.
        // Black against white gives 1.05 / 0.05 = 21, the highest possible.
        most = std::max(most, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    return most;
}

} // namespace

// The tests share the fixture and the window pointer, which start() fills anew for each test or
// data row. They read private-looking members of the window directly, so renaming those breaks the
// tests at compile time.
class TestSettingsUi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tabs_data();
    void tabs();
    void pagesBuiltWhenFirstNeeded_data();
    void pagesBuiltWhenFirstNeeded();
    void updateOutcomeKeptUntilBuilt_data();
    void updateOutcomeKeptUntilBuilt();
    void packagedProgramNamesThePackageManager();
    void tabActionOpensItsTab();
    void keyBinderOpensOnItsTab();
    void viewLogMakesOneDialog();
    void clickOnCheckMarkToggles();
    void recentFilesCountRebuildsList();
    void temporaryDirectoryChooser_data();
    void temporaryDirectoryChooser();
    void titleBarSettingsFiltered();
    void searchFindsRowsOfPagesNeverShown_data();
    void searchFindsRowsOfPagesNeverShown();
    void languageChange();
    void overlaysRelayout_data();
    void overlaysRelayout();
    void refusedExportShownOverTheSettingsWindow();

private:
    // Called by each test rather than by init(), so that a test can set the mode flags or the
    // updater's behaviour before the window exists.
    void start(const QStringList& arguments = {});
    CustomizeWindow* settingsWindow() const { return window->getFrame()->getCustomizeWindow(); }
    Action* action(const QString& name) const { return window->findWindowAction(name); }

    // Owns the running main window's set-up; `window` is a plain pointer obtained from it and is
    // of no use once the fixture is reset.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
};

void TestSettingsUi::init()
{
    forceTabletMode = false;
    forceDevMode = false;
}

// QtTest runs this even when a check has ended the test early, so the global switches are restored
// here and not at the end of the tests that change them.
void TestSettingsUi::cleanup()
{
    setUpdaterInstallsUpdates(true);
    fixture.reset();
    window = nullptr;
    forceTabletMode = false;
    forceDevMode = false;
}

void TestSettingsUi::start(const QStringList& arguments)
{
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start(arguments);
    QVERIFY(window);
}

void TestSettingsUi::tabs_data()
{
    QTest::addColumn<bool>("tablet");
    QTest::addColumn<bool>("developer");

    QTest::newRow("plain") << false << false;
    QTest::newRow("developer") << false << true;
    QTest::newRow("tablet") << true << false;
    QTest::newRow("tablet, developer") << true << true;
}

void TestSettingsUi::tabs()
{
    QFETCH(bool, tablet);
    QFETCH(bool, developer);
    forceTabletMode = tablet;
    forceDevMode = developer;
    start();

    // Asking for the pages builds them if that has not happened yet, so this has to come before
    // the tabs and the footer are looked at. Until then the tab widget is empty.
    const QMap<QString, CustomizeSettings*>& pages = window->getSettingsPages();
    // A QMap hands out its keys sorted, so this list is alphabetical and says nothing about the
    // order of the tabs, which is checked separately below.
    QCOMPARE(pages.keys(), (QStringList{"Appearance", "Images", "Performance", "Saving and loading", "System",
                                        "Window"}));
    // The Appearance page is no page of its own but the very colour customizer the frame already
    // holds.
    QCOMPARE(pages.value("Appearance"), window->getFrame()->getColorCustomizer());

    // The tab order, with the key binder between Images and System.
    QTabWidget* tabs = settingsWindow()->tabs();
    const QList<QWidget*> expectedOrder{pages.value("Performance"), pages.value("Appearance"),
                                        pages.value("Saving and loading"), pages.value("Window"),
                                        pages.value("Images"), window->getKeyBinder(), pages.value("System")};
    QCOMPARE(tabs->count(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i)
        QCOMPARE(tabs->widget(i), expectedOrder.at(i));
    QCOMPARE(tabs->currentIndex(), 0);

    // One action per tab.
    const QStringList tabNames{"Performance", "Appearance", "Saving and loading", "Window", "Images",
                               "Keyboard shortcuts", "System"};
    for (const QString& name : tabNames) {
        // The action's name ends in a capitalised "Settings", while its display name uses a small
        // s. The name is the lookup key, so the two must not be mixed up.
        Action* tabAction = action(name + QStringLiteral(" Settings"));
        QVERIFY2(tabAction, qPrintable(name));
        QCOMPARE(tabAction->getDisplayName().tr(), name + QStringLiteral(" settings"));
        QCOMPARE(tabAction->getDescription().tr(),
                 QStringLiteral("Open the %1 tab in the settings menu.").arg(name));
        QCOMPARE(tabAction->getActionFlags(), Action::UserAction | Action::AllowSystemGlobal);
    }

    // The rows of every page.
    QStringList performance{"Auto downscale large images", "  Max width", "  Max height", "Undo history size",
                            "Performance mode"};
    // Added between two fixed rows, because rowLabels() reports the rows from top to bottom and
    // the comparison is sensitive to order.
    if (developer)
        performance << "Compress streamed images on disk";
    performance << "Temporary directory location";
    QCOMPARE(rowLabels(pages.value("Performance")), performance);

    QCOMPARE(rowLabels(pages.value("Saving and loading")),
             (QStringList{"Embed local images in save file", "Enable periodic saving", "  Interval",
                          "Unsaved scene behavior", "Auto open last scene on start up",
                          "Number of recent opened files"}));

    QStringList windowRows{"Default window mode", "Scroll wheel functionality", "  Invert scroll wheel",
                           "  Trackpad gestures", "Scale scene on window resize", "Show window state change popup",
                           "Take window focus after image drop", "Lock window while maximized",
                           "Show maximized in its own space", "Disable mouse transparency on activate",
                           "Resize border width", "Move window threshold"};
    if (!tablet)
        windowRows << "Scene status icon";
    QCOMPARE(rowLabels(pages.value("Window")), windowRows);

    QStringList images{"Enable transform gizmo", "  Visibility", "  Handle size",
                       "  Fade out when application is inactive"};
    if (tablet)
        images << "  Rotation mode";
    // These rows need both flags: developer mode without tablet mode adds nothing to this page.
    // They follow "Rotation mode", still indented under the gizmo.
    if (tablet && developer)
        images << "  Lollipop handle size" << "  Lollipop length" << "  Tablet Mode Dev Tweaks"
               << "  Pinch deadzone size" << "  Pinch deadzone reset delay (ms)";
    images << "Image borders" << "Alignment padding" << "Bring selected images to front"
           << "Select and pack new images" << "  Pack new by" << "Select all text on note edit"
           << "Double click image to focus" << "Slideshow time interval" << "Slideshow step order"
           << "Slideshow UI fade mode" << "Default image sampling";
    QCOMPARE(rowLabels(pages.value("Images")), images);
    if (tablet && developer) {
        // Only a heading for the pinch rows: unticked at every start.
        auto* tweaks = rowOf(pages.value("Images"), "Tablet Mode Dev Tweaks")->findChild<CheckBox*>();
        QVERIFY(tweaks);
        QVERIFY(!tweaks->isChecked());
        tweaks->setChecked(true);
        // Ticking the box must not leave a key with "Tweaks" in its name in the settings store, or
        // the tick would outlive the run.
        QVERIFY(fixture->settingsStore.values.keys().filter("Tweaks").isEmpty());
    }

    QCOMPARE(rowLabels(pages.value("System")),
             (QStringList{"Updates", "  Check on startup", "  Include beta versions", "Update server",
                          "Allow sending anonymous analytics", "Statistics server", "Logging"}));

    // The appearance page gets the title bar and the border near its top.
    const QStringList appearance = rowLabels(pages.value("Appearance"));
    // Guards the two at() calls that follow, which would assert on a shorter list, and prints the
    // rows that were found if it fails.
    QVERIFY2(appearance.size() > 3, qPrintable(appearance.join(QLatin1Char('|'))));
    QCOMPARE(appearance.at(1), QStringLiteral("Title bar visibility"));
    QCOMPARE(appearance.at(2), QStringLiteral("Main window border"));

    // The footer sits under the tab buttons with the four groups.
    auto* footer = settingsWindow()->findChild<SettingsFooterWidget*>();
    QVERIFY(footer);
    QCOMPARE(footer->getGroups().size(), 4);
    QCOMPARE(footer->getGroups().at(0).selected, true);
    QCOMPARE(footer->getGroups().at(1).type, int(Setting::DialogChoice));
    QCOMPARE(footer->getGroups().at(3).group, QStringLiteral("Key_Bindings"));
}

void TestSettingsUi::pagesBuiltWhenFirstNeeded_data()
{
    // `need` is either one of the words "settings", "keybinder" and "pages" or the name of an
    // action to trigger. `currentTab` counts from 0 in tab order, so Images is 4 and the key
    // binder 5.
    QTest::addColumn<QString>("need");
    QTest::addColumn<int>("currentTab");

    QTest::newRow("settings action") << "settings" << 0;
    QTest::newRow("tab action") << "Images Settings" << 4;
    QTest::newRow("title-bar search") << "Titlebar settings" << 1;
    QTest::newRow("key binder") << "keybinder" << 5;
    QTest::newRow("pages asked for") << "pages" << 0;
}

// Start-up registers the tab actions and leaves the pages to the first need;
// then every tab is there, in its order, with the footer.
void TestSettingsUi::pagesBuiltWhenFirstNeeded()
{
    QFETCH(QString, need);
    QFETCH(int, currentTab);
    start();
    CustomizeWindow* settings = settingsWindow();

    const QStringList tabNames{"Performance", "Appearance", "Saving and loading", "Window", "Images",
                               "Keyboard shortcuts", "System"};
    for (const QString& name : tabNames)
        QVERIFY2(action(name + QStringLiteral(" Settings")), qPrintable(name));
    // The checks from here to the first need must not call getSettingsPages(), which would build
    // the very thing they expect to be missing. The actions above are looked up but not triggered.
    QVERIFY(!window->settingsContent->isBuilt());
    QCOMPARE(settings->tabs()->count(), 0);
    QVERIFY(settings->getTabButtons().isEmpty());
    QVERIFY(settings->findChildren<CustomizeSettings*>().isEmpty());
    QVERIFY(!settings->findChild<SettingsFooterWidget*>());
    // The key binder already exists at this point but lives outside the settings window, so
    // neither the widget tree nor the tab widget may know it yet.
    QVERIFY(!settings->isAncestorOf(window->getKeyBinder()));
    QCOMPARE(settings->tabs()->indexOf(window->getKeyBinder()), -1);
    // The appearance page and the key binder hold their colours and bindings
    // from the start, but not their widgets.
    ColorCustomizer* colors = window->getFrame()->getColorCustomizer();
    QVERIFY(!colors->isPageBuilt());
    QVERIFY(colors->findChildren<QPushButton*>().isEmpty());
    QVERIFY(!window->getKeyBinder()->hasView());
    QVERIFY(!window->getKeyBinder()->findChild<TreeView*>());

    if (need == QLatin1String("settings"))
        window->getFrame()->settingsAction()->trigger();
    else if (need == QLatin1String("keybinder"))
        window->showKeybinder();
    else if (need == QLatin1String("pages"))
        QCOMPARE(window->getSettingsPages().size(), 6);
    else
        action(need)->trigger();
    // Asking for the pages builds them without opening the window, so there is no show to wait for
    // in that case.
    if (need != QLatin1String("pages"))
        QTRY_VERIFY(settings->isVisible());
    QVERIFY(window->settingsContent->isBuilt());
    QVERIFY(colors->isPageBuilt());
    QVERIFY(window->getKeyBinder()->hasView());
    // Kept to compare with the number after the second show; a page built twice would have more of
    // these buttons.
    const int colorRows = colors->findChildren<QWidget*>(QStringLiteral("colorValueButton")).size();
    QVERIFY(colorRows > 0);

    const QMap<QString, CustomizeSettings*>& pages = window->getSettingsPages();
    const QList<QWidget*> expectedOrder{pages.value("Performance"), pages.value("Appearance"),
                                        pages.value("Saving and loading"), pages.value("Window"),
                                        pages.value("Images"), window->getKeyBinder(), pages.value("System")};
    QCOMPARE(settings->tabs()->count(), expectedOrder.size());
    QCOMPARE(settings->getTabButtons().size(), expectedOrder.size());
    for (int i = 0; i < expectedOrder.size(); ++i) {
        QVERIFY(expectedOrder.at(i));
        QCOMPARE(settings->tabs()->widget(i), expectedOrder.at(i));
        // Tests for the name inside the text, not for equality, because a button's text can carry
        // bold tags around it.
        QVERIFY(settings->getTabButtons().at(i)->text().contains(tabNames.at(i)));
    }
    QCOMPARE(settings->tabs()->currentIndex(), currentTab);
    QVERIFY(settings->findChild<SettingsFooterWidget*>());
    QVERIFY(window->settingsContent->updateIcon());
    // Skipped for "pages", where the window was never shown and its column has had no layout to
    // check.
    if (settings->isVisible()) {
        // The tab column, laid out while it was empty, makes room for every
        // button it was given at the show.
        auto* column = settings->findChild<QFrame*>(QStringLiteral("tabBar"))->findChild<QAbstractScrollArea*>();
        QVERIFY(column);
        // Maps the last button into the coordinates of the scroll area's viewport. If it lies
        // wholly inside, the column is tall enough without scrolling; retried below because
        // layouts settle in the event loop.
        const auto allShown = [&] {
            const QWidget* last = settings->getTabButtons().constLast();
            const QRect inViewport(last->mapTo(column->viewport(), QPoint(0, 0)), last->size());
            return column->viewport()->rect().contains(inViewport);
        };
        QTRY_VERIFY(allShown());
    }
    // Built once: a second show adds nothing.
    settings->hide();
    settings->show();
    QCOMPARE(settings->tabs()->count(), expectedOrder.size());
    QCOMPARE(settings->findChildren<SettingsFooterWidget*>().size(), 1);
    QCOMPARE(colors->findChildren<QWidget*>(QStringLiteral("colorValueButton")).size(), colorRows);
    QCOMPARE(window->getKeyBinder()->findChildren<TreeView*>().size(), 1);
    settings->hide();
}

void TestSettingsUi::updateOutcomeKeptUntilBuilt_data()
{
    // The enum values travel as plain ints, so the columns need no registered type; the test casts
    // them back or compares them as ints.
    QTest::addColumn<bool>("finished");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<QString>("toolTip");

    // The 0 for `result` is a filler: with `finished` false the test never emits the finishing
    // signal that would use it.
    QTest::newRow("running") << false << 0 << int(UpdateIcon::Unknown) << "Check now" << false << "Checking...";
    QTest::newRow("up to date") << true << int(AutoUpdater::UpToDate) << int(UpdateIcon::Success) << "Check now"
                                << true << "The message";
    QTest::newRow("new version") << true << int(AutoUpdater::NewVersion) << int(UpdateIcon::Unknown) << "Update"
                                 << true << "The message";
    QTest::newRow("failed") << true << int(AutoUpdater::CheckFailed) << int(UpdateIcon::Failed) << "Check now"
                            << true << "The message";
}

// A manual check reports to the System tab even before the tab exists.
void TestSettingsUi::updateOutcomeKeptUntilBuilt()
{
    QFETCH(bool, finished);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(QString, buttonText);
    QFETCH(bool, buttonEnabled);
    QFETCH(QString, toolTip);
    start();
    QVERIFY(window->updater);
    QVERIFY(!window->settingsContent->isBuilt());

    // No check is started here: the flag is set by hand and the updater's signals are emitted
    // directly, which plays the outcome of a manual check as the data row describes it.
    window->manualUpdateCheck = true;
    emit window->updater->versionCheckStarted();
    if (finished)
        emit window->updater->versionCheckFinished(AutoUpdater::VersionCheckResult(result),
                                                   QStringLiteral("The message"));
    // Receiving the outcome must not itself build the pages, or the rest of the test would no
    // longer show that the outcome was kept for later.
    QVERIFY(!window->settingsContent->isBuilt());

    // This is the first need of the pages, so the icon and the button read below are created now,
    // after the signals have already gone by.
    action("System Settings")->trigger();
    QTRY_VERIFY(settingsWindow()->isVisible());
    SettingsWindowContent* content = window->settingsContent;
    QCOMPARE(int(content->updateIcon()->getStatus()), status);
    QCOMPARE(content->updateIcon()->toolTip(), toolTip);
    QCOMPARE(content->updateCheckButton()->text(), buttonText);
    QCOMPARE(content->updateCheckButton()->isEnabled(), buttonEnabled);
    settingsWindow()->hide();
}

// Where the package manager brings the updates, the System tab says so in
// place of the check and its settings, in the current language.
void TestSettingsUi::packagedProgramNamesThePackageManager()
{
    // Has to come before start(), so that the window comes up in this state; cleanup() switches it
    // back.
    setUpdaterInstallsUpdates(false);
    start();
    action("System Settings")->trigger();
    QTRY_VERIFY(settingsWindow()->isVisible());
    CustomizeSettings* system = window->getSettingsPages().value("System");
    // Compared with the usual System page, the two rows under "Updates" and the "Update server"
    // row are gone, while "Updates" itself stays to hold the label.
    QCOMPARE(rowLabels(system), (QStringList{"Updates", "Allow sending anonymous analytics", "Statistics server",
                                             "Logging"}));
    SettingsWindowContent* content = window->settingsContent;
    QVERIFY(!content->updateCheckButton());
    QVERIFY(!content->updateIcon());
    QLabel* label = content->packageManagerUpdatesLabel();
    QVERIFY(label);
    QVERIFY(rowOf(system, "Updates")->isAncestorOf(label));
    QCOMPARE(label->text(), QStringLiteral("Updates come from the package manager that installed Mirabo."));
    QVERIFY(label->isVisible());
    settingsWindow()->hide();
}

void TestSettingsUi::tabActionOpensItsTab()
{
    start();
    CustomizeWindow* settings = settingsWindow();
    QVERIFY(!settings->isVisible());
    action("Images Settings")->trigger();
    QTRY_VERIFY(settings->isVisible());
    QCOMPARE(settings->tabs()->currentWidget(), window->getSettingsPages().value("Images"));
    // While open, another tab's action only switches.
    action("System Settings")->trigger();
    QVERIFY(settings->isVisible());
    QCOMPARE(settings->tabs()->currentWidget(), window->getSettingsPages().value("System"));
    settings->hide();
}

void TestSettingsUi::keyBinderOpensOnItsTab()
{
    start();
    window->showKeybinder();
    QTRY_VERIFY(settingsWindow()->isVisible());
    QCOMPARE(settingsWindow()->tabs()->currentWidget(), window->getKeyBinder());
    settingsWindow()->hide();
}

void TestSettingsUi::viewLogMakesOneDialog()
{
    start();
    QVERIFY(window->findChildren<LogDialog*>().isEmpty());
    SettingsWindowContent* content = window->settingsContent;
    // Creates the buttons without opening the settings window, so the dialog can be tested on its
    // own.
    content->ensureBuilt();
    content->viewLogButton()->click();
    // The dialog pointer is tested first because it may still be null while the condition is being
    // retried.
    QTRY_VERIFY(content->logDialog() && content->logDialog()->isVisible());
    LogDialog* first = content->logDialog();
    first->hide();
    content->viewLogButton()->click();
    QTRY_VERIFY(first->isVisible());
    // The same pointer shows that the hidden dialog was reused; the count after it shows that no
    // second one was made and left behind.
    QCOMPARE(content->logDialog(), first);
    QCOMPARE(window->findChildren<LogDialog*>().size(), 1);
    first->hide();
}

void TestSettingsUi::clickOnCheckMarkToggles()
{
    start();
    action("Window Settings")->trigger();
    QTRY_VERIFY(settingsWindow()->isVisible());
    CustomizeSettings* page = window->getSettingsPages().value("Window");
    auto* box = rowOf(page, "Show window state change popup")->findChild<CheckBox*>();
    QVERIFY(box);
    // A simulated click needs a visible widget with its final geometry, hence the wait before the
    // centre of the box is used.
    QTRY_VERIFY(box->isVisible());
    QVERIFY(window->popupLabelEnabled->get().toBool());
    // The mark is drawn in the middle of the box's room, where users click.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QCOMPARE(window->popupLabelEnabled->get().toBool(), false);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    QCOMPARE(window->popupLabelEnabled->get().toBool(), true);
    settingsWindow()->hide();
}

void TestSettingsUi::recentFilesCountRebuildsList()
{
    start();
    // Counts down so that scene1 is added last and, as the newest, comes first: the list reads
    // scene1 to scene5.
    for (int i = 5; i >= 1; --i)
        window->adjustRecentFiles(QStringLiteral("/scene%1.mrb").arg(i));
    const auto visibleEntries = [this] {
        QStringList entries;
        // The menu also holds hidden actions for empty slots, so counting all of its actions would
        // give the number of slots and not of files.
        for (QAction* entry : window->recentFilesMenu->actions())
            if (entry->isVisible())
                entries.append(entry->text());
        return entries;
    };
    QCOMPARE(visibleEntries().size(), 5);

    auto* box = rowOf(window->getSettingsPages().value("Saving and loading"), "Number of recent opened files")
                    ->findChild<SpinBox*>();
    QVERIFY(box);
    // Stepping through values keeps the list; leaving the field applies it.
    box->setValue(2);
    QCOMPARE(window->numOfRecentFilesSetting->get().toInt(), 2);
    QCOMPARE(visibleEntries().size(), 5);
    // Setting the value from code does not count as leaving the field, so the signal that a user
    // would cause is emitted by hand.
    emit box->editingFinished();
    // Going from five to two keeps the front of the list, which is its newest part.
    QCOMPARE(window->recentFiles, (QStringList{"/scene1.mrb", "/scene2.mrb"}));
    // The dropped slots' actions leave the menu as they are deleted.
    QTRY_COMPARE(visibleEntries().size(), 2);

    // Raising the count makes room again but brings nothing back: five slots, of which scene1 and
    // scene2 fill two.
    box->setValue(5);
    emit box->editingFinished();
    QCOMPARE(window->recentFiles.size(), 5);
    // The new slots are empty, so hidden.
    QCOMPARE(visibleEntries().size(), 2);

    // Restoring the preferences applies the default count at once.
    box->setValue(3);
    emit box->editingFinished();
    QCOMPARE(window->recentFiles.size(), 3);
    auto* footer = settingsWindow()->findChild<SettingsFooterWidget*>();
    QVERIFY(footer);
    // Armed before the click, since the click does not return until the question is answered. The
    // zero timer fires once, inside the question's own event loop, and does nothing if another
    // widget is the modal one.
    QTimer::singleShot(0, this, [] {
        if (auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()))
            dialog->getButton(QStringLiteral("Restore to default"))->click();
    });
    footer->restoreButton()->click();
    QCOMPARE(window->numOfRecentFilesSetting->get().toInt(), 5);
    QCOMPARE(window->recentFiles.size(), 5);
    QCOMPARE(box->value(), 5.0);
}

void TestSettingsUi::temporaryDirectoryChooser_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("confirmed");

    // In this row `confirmed` is not used: without a chosen directory there is no question to
    // answer.
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("confirmed") << true << true;
    QTest::newRow("refused") << true << false;
}

void TestSettingsUi::temporaryDirectoryChooser()
{
    QFETCH(bool, chosen);
    QFETCH(bool, confirmed);
    start();
    QTemporaryDir target;
    CustomizeSettings* performance = window->getSettingsPages().value("Performance");
    QWidget* row = rowOf(performance, "Temporary directory location");
    QVERIFY(row);
    auto* browse = row->findChild<IconButton*>(QStringLiteral("browse"));
    auto* edit = row->findChild<LineEdit*>();
    QVERIFY(browse && edit);

    bool fileDialogShown = false;
    bool questionShown = false;
    answerModal<QFileDialog>(this, [&](QFileDialog* dialog) {
        fileDialogShown = true;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Select location for temporary directory"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        if (!chosen) {
            dialog->reject();
            return;
        }
        // Armed before the file dialog is accepted, because accepting it leads to the question. In
        // the cancelled case it is not armed, and `questionShown` has to stay false.
        answerModal<ConfirmDialog>(this, [&](ConfirmDialog* question) {
            questionShown = true;
            question->getButton(confirmed ? QStringLiteral("Apply") : QStringLiteral("Cancel"))->click();
        });
        dialog->selectFile(target.path());
        // QFileDialog's accept() is protected, while QDialog's is public. The call is virtual, so
        // the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    browse->click();
    QVERIFY(fileDialogShown);
    QCOMPARE(questionShown, chosen);
    // The directory counts only if it was both chosen and confirmed; otherwise setting and field
    // must still be empty as they were at the start.
    const QString expected = chosen && confirmed ? target.path() : QString();
    QCOMPARE(window->temporaryDirectory->get().toString(), expected);
    QCOMPARE(edit->text(), expected);
}

void TestSettingsUi::titleBarSettingsFiltered()
{
    start();
    CustomizeWindow* settings = settingsWindow();
    action("Titlebar settings")->trigger();
    QTRY_VERIFY(settings->isVisible());
    QCOMPARE(settings->filterLineEdit()->text(), QStringLiteral("Title bar"));
    // Only the appearance tab holds a title-bar row, and only that row shows.
    for (DialogButton* button : settings->getTabButtons())
        QCOMPARE(button->isVisibleTo(settings), button->text().contains(QStringLiteral("Appearance")));
    CustomizeSettings* appearance = window->getSettingsPages().value("Appearance");
    QCOMPARE(settings->tabs()->currentWidget(), appearance);
    QVERIFY(rowOf(appearance, "Title bar visibility")->isVisibleTo(appearance));
    QVERIFY(!rowOf(appearance, "Main window border")->isVisibleTo(appearance));
    settings->hide();
}

void TestSettingsUi::searchFindsRowsOfPagesNeverShown_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("tab");
    // A colour row, under the name the window gives it.
    QTest::newRow("colour") << "Canvas background"
                            << "Appearance";
    // A binding row.
    QTest::newRow("binding") << "Flip image horizontally"
                             << "Keyboard shortcuts";
}

// The window opens on its first tab; the others were never shown, and a
// search finds their rows all the same.
void TestSettingsUi::searchFindsRowsOfPagesNeverShown()
{
    QFETCH(QString, search);
    QFETCH(QString, tab);
    start();
    CustomizeWindow* settings = settingsWindow();
    window->getFrame()->settingsAction()->trigger();
    QTRY_VERIFY(settings->isVisible());
    QCOMPARE(settings->tabs()->currentIndex(), 0);
    // Makes sure the two pages that hold the searched rows have not been on screen; without this a
    // pass would prove nothing about pages never shown.
    QVERIFY(!window->getFrame()->getColorCustomizer()->isVisible());
    QVERIFY(!window->getKeyBinder()->isVisible());

    settings->setFilter(search);
    QStringList shownTabs;
    // The name of the tab that matches may be marked in bold, so the tags are taken out before the
    // comparison. Tabs without a match have their button hidden and stay out of the list.
    for (DialogButton* button : settings->getTabButtons())
        if (button->isVisibleTo(settings))
            shownTabs.append(button->text().remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")));
    QCOMPARE(shownTabs, QStringList{tab});
    settings->hide();
}

void TestSettingsUi::languageChange()
{
    start();
    SettingsWindowContent* content = window->settingsContent;
    content->ensureBuilt();
    // Puts in values that differ from the expected ones, so the checks below can pass only if the
    // language change really resets them.
    content->updateCheckButton()->setText(QStringLiteral("Update"));
    content->updateIcon()->setStatus(UpdateIcon::Success);
    content->viewLogButton()->setText(QStringLiteral("Stale"));
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(window, &change);
    // This first check waits, so an update that runs later from the event loop counts as well; the
    // two after it then look at once.
    QTRY_COMPARE(content->updateCheckButton()->text(), QStringLiteral("Check now"));
    QCOMPARE(content->viewLogButton()->text(), QStringLiteral("View log"));
    QCOMPARE(content->updateIcon()->getStatus(), UpdateIcon::NoStatus);
}

void TestSettingsUi::overlaysRelayout_data()
{
    QTest::addColumn<QString>("sender");

    QTest::newRow("title-bar visibility") << "visibility";
    QTest::newRow("slideshow started") << "started";
    QTest::newRow("slideshow closed") << "closed";
    QTest::newRow("drawing state") << "drawing";
}

void TestSettingsUi::overlaysRelayout()
{
    QFETCH(QString, sender);
    start();
    // Created before the trigger, since a spy records nothing that was emitted earlier.
    QSignalSpy relayout(window->overlayLayoutHandler, &OverlayLayoutProvider::availableRectChanged);
    if (sender == QLatin1String("visibility")) {
        Setting* visibility = window->titleBarHandler->visibilitySetting();
        visibility->set(QVariant::fromValue(TitleBarHandler::FadeMode::Never));
    } else if (sender == QLatin1String("started")) {
        emit window->slideshowControls->started();
    } else if (sender == QLatin1String("closed")) {
        emit window->slideshowControls->closeRequested();
    } else {
        ActionState* drawing = window->getView()->drawState();
        // Flips whatever the state is now, so it is a real change from either starting value.
        drawing->setState(!drawing->getState().toBool());
    }
    // One relayout is enough and more do no harm. There is no waiting here, so the signal has to
    // come while the trigger is still running.
    QVERIFY(relayout.count() >= 1);
}

// The settings window's export onto a pipe: the file dialog's question reads
// on its background, and the refusal shows over the settings window (a
// toast of the main window sat behind it), logged once.
void TestSettingsUi::refusedExportShownOverTheSettingsWindow()
{
    start();
    SettingsWindowContent* content = window->settingsContent;
    content->ensureBuilt();
    window->getFrame()->showCustomize();
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("settings.ini"));
    // The pipe exists before the export, which is what makes the file dialog ask about overwriting
    // it. Mode 0600 lets the owner read and write.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    double questionContrast = 0;
    QWidget* refusalParent = nullptr;
    QString refusal;
    // The three handlers are nested in the order of the dialogs: file dialog, overwrite question,
    // error. Each is armed just before the step that brings up its dialog, because that step may
    // block until the dialog is closed.
    answerModal<QFileDialog>(this, [&](QFileDialog* files) {
        answerModal<QMessageBox>(this, [&](QMessageBox* question) {
            // This is the object name Qt gives the text label of a message box. If it is not
            // found, the contrast stays 0 and the check at the end fails.
            if (auto* text = question->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                questionContrast = textContrast(question, text);
            answerModal<ErrorDialog>(this, [&](ErrorDialog* shown) {
                // Parent and text are copied out here, before the dialog is closed. The parent
                // also serves as the sign that the refusal was shown, which the test waits for.
                refusalParent = shown->parentWidget();
                refusal = shown->findChild<QLabel*>(QStringLiteral("errorMessage"))->text();
                shown->reject();
            });
            question->button(QMessageBox::Yes)->click();
        });
        files->selectFile(pipe);
        static_cast<QDialog*>(files)->accept();
    });
    loggedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(logWarnings);
    content->footer()->exportButton()->click();
    QTRY_VERIFY(refusalParent);
    // Lets pending events run while the handler is still in place, so a second warning that comes
    // late is counted too.
    QCoreApplication::processEvents();
    qInstallMessageHandler(previous);

    // The ratio runs from 1 to 21. Text in the same colour as its background gives 1 and fails,
    // and the measured value is printed.
    QVERIFY2(questionContrast >= 3, qPrintable(QString::number(questionContrast)));
    // The cast gives both sides the same pointer type, which QCOMPARE needs.
    QCOMPARE(refusalParent, static_cast<QWidget*>(settingsWindow()));
    QVERIFY2(refusal.contains(QStringLiteral("Settings were not exported")), qPrintable(refusal));
    const QStringList refusals = loggedWarnings.filter(QStringLiteral("Settings were not exported"));
    QCOMPARE(refusals.size(), 1);
    // The word struct is required, since the function stat() hides the type of the same name.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(pipe).constData(), &info), 0);
    // The path must still be a pipe, which shows that the refused export did not put a regular
    // file in its place.
    QVERIFY(S_ISFIFO(info.st_mode));
}

QTEST_MAIN(TestSettingsUi)
#include "tst_settingsui.moc"
