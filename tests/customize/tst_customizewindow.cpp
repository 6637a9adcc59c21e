/*
 * These Qt tests drive a settings window with a column of tab buttons, one page of rows behind
 * each button, and a search line that narrows both. Most of them build a small window through the
 * SettingsWindow helper, change it through its public calls or simulated keys, and read back the
 * shown buttons, the shown rows and the current tab. The order of calls matters throughout:
 * showing the window clears its search, so a filter meant to last is set after the show. Other
 * tests cover how the active button is marked, pages built on demand, the single settings window
 * of a main frame, and whether the last tab button stays fully in view.
 */
#include "testutil_customize.h"

#include "framework/actions/actionhandler.h"
#include "framework/customize/customizesettings.h"
#include "framework/customize/customizewindow.h"
#include "framework/customize/settinglabel.h"
#include "framework/frames/dialogbutton.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/checkbox.h"
#include "framework/widgets/scrollarea.h"
#include "framework/widgets/timedlineedit.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

namespace {

// Wraps a literal in a TrString under the one context "Test"; the checks below expect the same
// words back as plain text.
TrString text(const char* source)
{
    return TrString(QStringLiteral("Test"), QString::fromUtf8(source));
}

// A settings window of three pages of two rows each:
//   General (Window size, Language), Images (Image borders, Downscale),
//   System (Updates, Logging).
struct SettingsWindow
{
    // Deferred: the pages are made by the window's content builder, when
    // the window is first shown, as the program's settings window does.
    explicit SettingsWindow(int morePages = 0, bool deferred = false)
        : window(nullptr, text("Settings"))
    {
        // Captures morePages by value, since a deferred builder runs after this constructor has
        // returned.
        const auto addPages = [this, morePages] {
            addPage("General", {"Window size", "Language"});
            addPage("Images", {"Image borders", "Downscale"});
            addPage("System", {"Updates", "Logging"});
            // The extra pages share one name and one row, and neither contains "Images", so that
            // search still leaves a single button.
            for (int i = 0; i < morePages; ++i)
                addPage("More", {"Row"});
        };
        // In the deferred case pages stays empty until the window builds its content, so shownRows
        // must not be called before then.
        if (deferred)
            window.setContentBuilder(addPages);
        else
            addPages();
    }

    // Adds to the list and to the window in step, so an index into pages is also the tab's index.
    void addPage(const char* name, std::initializer_list<const char*> rows)
    {
        auto* page = new CustomizeSettings(nullptr, CustomizeSettings::StretchAtEnd | CustomizeSettings::Scrollable);
        for (const char* row : rows)
            page->addCheckBox(text(row), TrString(), false);
        pages.append(page);
        window.addTab(page, text(name), QString());
    }

    // Texts come back in tab order and as the button holds them, so a match shows its bold tags.
    QStringList shownButtons() const
    {
        QStringList texts;
        for (DialogButton* button : window.getTabButtons()) {
            // isHidden asks about the widget itself, whatever its ancestors do. With isVisible,
            // shownRows would miss every row on a page that isn't current.
            if (!button->isHidden())
                texts.append(button->text());
        }
        return texts;
    }

    // The labels of the page's rows that are shown.
    QStringList shownRows(int index) const
    {
        QStringList rows;
        for (SettingLabel* label : pages.at(index)->findChildren<SettingLabel*>()) {
            // A filtered row is hidden as a whole, so the state to read is that of the label's
            // parent, not of the label.
            if (!label->parentWidget()->isHidden())
                rows.append(label->text());
        }
        // Sorting makes the result independent of the order in which children are found. Expected
        // lists must be written sorted too: '<' comes before the letters, so "<b>Imag</b>e
        // borders" stands ahead of "Downscale".
        rows.sort();
        return rows;
    }

    void show()
    {
        window.show();
        // A failing QVERIFY returns from this helper only. The failure is recorded, but the
        // calling test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Declared ahead of the window, so the handler is built before it and destroyed after it.
    ActionHandler actions{nullptr};
    CustomizeWindow window;
    QList<CustomizeSettings*> pages;
};

} // namespace

// Qt Test runs the private slots as test functions, initTestCase ahead of the others, and calls a
// test once for each row made by the slot of the same name ending in _data.
class TestCustomizeWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filterTabs_data();
    void filterTabs();
    void searchLineFiltersAfterAPause();
    void hiddenSearchLineFiltersNothing();
    void showClearsAFilterSetBefore();
    void activeButtonIsRenamed();
    void escapeClosesReturnDoesNot();
    void mainFrameKeepsOneSettingsWindow();
    void contentBuiltOnceWhenFirstNeeded_data();
    void contentBuiltOnceWhenFirstNeeded();
    void tabColumnKeepsItsSize_data();
    void tabColumnKeepsItsSize();

private:
    // Made once and held until the test object goes, so it spans all the tests.
    std::unique_ptr<SettingsFixture> settings;
};

void TestCustomizeWindow::initTestCase()
{
    // Qt needs this explicit call for resources linked in from a static library. It comes before
    // any window is made.
    Q_INIT_RESOURCE(orvoframeworkskin);
    settings = std::make_unique<SettingsFixture>();
}

void TestCustomizeWindow::filterTabs_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("startTab");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("currentTab");
    // The shown rows of the current page.
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("empty") << "" << 1 << QStringList{"General", "Images", "System"} << 1
                           << QStringList{"Downscale", "Image borders"};
    // A match in the tab's name keeps the whole page: "Downscale" has no "imag" in it and still
    // stays.
    QTest::newRow("tab name: bold button, whole page")
        << "imag" << 1 << QStringList{"<b>Imag</b>es"} << 1 << QStringList{"<b>Imag</b>e borders", "Downscale"};
    // Matching ignores case, and the bold part keeps the button's own capitals. "Image borders"
    // stays plain because "images" isn't in it.
    QTest::newRow("capitals") << "IMAGES" << 1 << QStringList{"<b>Images</b>"} << 1
                              << QStringList{"Downscale", "Image borders"};
    QTest::newRow("inside a page only: plain button, matching rows")
        << "logg" << 2 << QStringList{"System"} << 2 << QStringList{"<b>Logg</b>ing"};
    QTest::newRow("nothing anywhere: the current page stays")
        << "zzz" << 1 << QStringList{} << 1 << QStringList{};
    // Starting from tab 2, tab 1 is hidden as well, so the choice passes over it to tab 0.
    QTest::newRow("hidden current tab gives way to one before it")
        << "lang" << 2 << QStringList{"General"} << 0 << QStringList{"<b>Lang</b>uage"};
    // Each occurrence is marked, not just the first: "General" gets two bold letters. "Logging"
    // has no "e" and is shown because its tab's name matches.
    QTest::newRow("every name matches: every page whole")
        << "e" << 2 << QStringList{"G<b>e</b>n<b>e</b>ral", "Imag<b>e</b>s", "Syst<b>e</b>m"} << 2
        << QStringList{"Logging", "Updat<b>e</b>s"};
    // From tab 2 both 0 and 1 are left, and 1 is nearer. "Images" matches only through its row
    // "Image borders", so its button is plain and "Downscale" is hidden.
    QTest::newRow("the nearest before, not the first")
        << "er" << 2 << QStringList{"Gen<b>er</b>al", "Images"} << 1 << QStringList{"Image bord<b>er</b>s"};
    // Nothing lies before tab 0, so the search goes forward past the hidden tab 1 to tab 2.
    QTest::newRow("else the first one after it") << "updat" << 0 << QStringList{"System"} << 2
                                                 << QStringList{"<b>Updat</b>es"};
}

void TestCustomizeWindow::filterTabs()
{
    QFETCH(QString, search);
    QFETCH(int, startTab);
    QFETCH(QStringList, buttons);
    QFETCH(int, currentTab);
    QFETCH(QStringList, rows);

    SettingsWindow settingsWindow;
    settingsWindow.show();
    // The start tab is set ahead of the filter, because the replacement for a hidden tab is looked
    // for from the current one.
    settingsWindow.window.setActiveTab(startTab);
    // setFilter takes effect at once, so the results are compared without waiting, unlike with
    // typed text.
    settingsWindow.window.setFilter(search);

    QCOMPARE(settingsWindow.shownButtons(), buttons);
    QCOMPARE(settingsWindow.window.tabs()->currentIndex(), currentTab);
    QCOMPARE(settingsWindow.shownRows(currentTab), rows);

    // Clearing the search brings everything back in plain text.
    settingsWindow.window.setFilter(QString());
    QCOMPARE(settingsWindow.shownButtons(), (QStringList{"General", "Images", "System"}));
    QCOMPARE(settingsWindow.shownRows(0), (QStringList{"Language", "Window size"}));
}

void TestCustomizeWindow::searchLineFiltersAfterAPause()
{
    SettingsWindow settingsWindow;
    settingsWindow.show();
    // "down" is in no tab name and in one row only, "Downscale", so a single button is expected.
    QTest::keyClicks(settingsWindow.window.filterLineEdit(), QStringLiteral("down"));
    // Polls until the buttons match, so the 10 seconds are a limit and not a fixed delay.
    QTRY_COMPARE_WITH_TIMEOUT(settingsWindow.shownButtons(), QStringList{"Images"}, 10000);
    QCOMPARE(settingsWindow.shownRows(1), QStringList{"<b>Down</b>scale"});
}

void TestCustomizeWindow::hiddenSearchLineFiltersNothing()
{
    SettingsWindow settingsWindow;
    settingsWindow.window.setFilterVisible(false);
    settingsWindow.show();
    // Set after the show, which would have emptied the line. "zzz" matches nothing, so an applied
    // filter would leave no button at all.
    settingsWindow.window.setFilter(QStringLiteral("zzz"));
    QCOMPARE(settingsWindow.window.filterLineEdit()->text(), QStringLiteral("zzz"));
    QCOMPARE(settingsWindow.shownButtons(), (QStringList{"General", "Images", "System"}));
}

void TestCustomizeWindow::showClearsAFilterSetBefore()
{
    SettingsWindow settingsWindow;
    settingsWindow.window.setFilter(QStringLiteral("logg"));
    settingsWindow.show();
    QVERIFY(settingsWindow.window.filterLineEdit()->text().isEmpty());
    QCOMPARE(settingsWindow.shownButtons(), (QStringList{"General", "Images", "System"}));
    // An applied "logg" would have left "Logging" alone here; "Updates" coming back shows that the
    // rows were reset too, not just the line's text.
    QCOMPARE(settingsWindow.shownRows(2), (QStringList{"Logging", "Updates"}));

    // A second show clears a search made while it was open.
    settingsWindow.window.setFilter(QStringLiteral("logg"));
    settingsWindow.window.hide();
    settingsWindow.show();
    QCOMPARE(settingsWindow.shownButtons(), (QStringList{"General", "Images", "System"}));
}

void TestCustomizeWindow::activeButtonIsRenamed()
{
    ActionHandler actions(nullptr);
    CustomizeWindow window(nullptr, text("Settings"));
    auto* first = new CustomizeSettings();
    window.addTab(first, text("First"), QString());
    // The first tab becomes current and is marked.
    QCOMPARE(window.tabs()->currentIndex(), 0);
    QCOMPARE(window.getTabButtons().at(0)->objectName(), QStringLiteral("activeTabButton"));

    window.addTab(new CustomizeSettings(), text("Second"), QString());
    // Inserting at 0 moves the first page from index 0 to 1. It must stay current and marked,
    // although its index changed.
    window.addTab(new CustomizeSettings(), text("Before"), QString(), 0);
    // From here the order is Before, First, Second, and the indexes below refer to that.
    const QList<DialogButton*> buttons = window.getTabButtons();
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("Before"));
    QCOMPARE(buttons.at(1)->objectName(), QStringLiteral("activeTabButton"));
    QCOMPARE(window.tabs()->currentWidget(), first);

    // By click, by index, by page.
    buttons.at(2)->click();
    QCOMPARE(window.tabs()->currentIndex(), 2);
    QCOMPARE(buttons.at(2)->objectName(), QStringLiteral("activeTabButton"));
    // The mark has to leave the old button as well, so each switch checks both names.
    QCOMPARE(buttons.at(1)->objectName(), QStringLiteral("tabButton"));
    window.setActiveTab(0);
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("activeTabButton"));
    QCOMPARE(buttons.at(2)->objectName(), QStringLiteral("tabButton"));
    window.setActiveTab(first);
    QCOMPARE(buttons.at(1)->objectName(), QStringLiteral("activeTabButton"));
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("tabButton"));
}

void TestCustomizeWindow::escapeClosesReturnDoesNot()
{
    SettingsWindow settingsWindow;
    settingsWindow.show();
    // Return is tried ahead of Escape, as the window must still be open for this check to mean
    // anything.
    QTest::keyClick(&settingsWindow.window, Qt::Key_Return);
    QVERIFY(settingsWindow.window.isVisible());
    QTest::keyClick(&settingsWindow.window, Qt::Key_Escape);
    QVERIFY(!settingsWindow.window.isVisible());
}

void TestCustomizeWindow::mainFrameKeepsOneSettingsWindow()
{
    ActionHandler actions(nullptr);
    ActionHandler::instance = &actions;
    QWidget window;
    auto* frame = new MainFrame(&window);
    frame->setupUi(&window, text("Main"));
    CustomizeWindow* settingsWindow = frame->getCustomizeWindow();
    QVERIFY(settingsWindow);
    // The parent is the top-level widget and not the frame, which is why the search for children
    // below starts at window.
    QCOMPARE(settingsWindow->parentWidget(), &window);
    QVERIFY(settingsWindow->isHidden());
    QCOMPARE(settingsWindow->getFrame().getHeaderText(), TrString(QStringLiteral("MainFrame"), QStringLiteral("Settings")));

    window.show();
    frame->settingsAction()->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(settingsWindow));
    // A second press raises the open window; no other one appears.
    frame->settingsAction()->trigger();
    QVERIFY(settingsWindow->isVisible());
    // findChildren goes through all levels, so a second settings window anywhere under the main
    // window would be counted.
    QCOMPARE(window.findChildren<CustomizeWindow*>().size(), 1);
    ActionHandler::instance = nullptr;
}

void TestCustomizeWindow::contentBuiltOnceWhenFirstNeeded_data()
{
    // The value of need picks the branch that triggers the build; currentTab is the tab expected
    // afterwards.
    QTest::addColumn<QString>("need");
    QTest::addColumn<int>("currentTab");

    // Nothing asks for a tab here, so the builder's own choice of tab 0 stands.
    QTest::newRow("show") << "show" << 0;
    // "Image borders" is found on the second page only, so the filter moves the window from tab 0
    // to tab 1.
    QTest::newRow("search") << "search" << 1;
    QTest::newRow("tab by index") << "index" << 1;
    QTest::newRow("tab by page") << "page" << 1;
}

// The builder runs at the first need, before the window is shown, and never
// again; what the caller asked of the content applies to the built tabs.
void TestCustomizeWindow::contentBuiltOnceWhenFirstNeeded()
{
    QFETCH(QString, need);
    QFETCH(int, currentTab);
    ActionHandler actions(nullptr);
    CustomizeWindow window(nullptr, text("Settings"));
    // The second page exists before the window holds it, as a page made
    // elsewhere would.
    auto* images = new CustomizeSettings(nullptr, CustomizeSettings::Scrollable);
    images->addCheckBox(text("Image borders"), TrString(), false);
    int builds = 0;
    // Starts false, so the later check passes only if the builder ran and found the window not yet
    // visible.
    bool hiddenWhileBuilt = false;
    window.setContentBuilder([&] {
        ++builds;
        hiddenWhileBuilt = !window.isVisible();
        auto* general = new CustomizeSettings(nullptr, CustomizeSettings::Scrollable);
        general->addCheckBox(text("Window size"), TrString(), false);
        window.addTab(general, text("General"), QString());
        window.addTab(images, text("Images"), QString());
        // Selects tab 0 on purpose: a caller's request for tab 1 must be applied after the
        // builder, or this line would undo it.
        window.setActiveTab(0);
    });
    QVERIFY(window.hasPendingContent());
    QCOMPARE(window.tabs()->count(), 0);
    // A search with the window closed filters nothing and builds nothing.
    window.filterTabs(QStringLiteral("Image"));
    QCOMPARE(builds, 0);

    if (need == QLatin1String("show")) {
        window.show();
    } else if (need == QLatin1String("search")) {
        // The search needs an open window, so here it is the show that builds the content and the
        // filter then works on finished tabs.
        window.show();
        window.setFilter(QStringLiteral("Image borders"));
    } else if (need == QLatin1String("index")) {
        window.setActiveTab(1);
    } else {
        // The page is in no tab yet when this is called; the builder adds it, and then it can be
        // made current.
        window.setActiveTab(images);
    }
    QCOMPARE(builds, 1);
    QVERIFY(hiddenWhileBuilt);
    QVERIFY(!window.hasPendingContent());
    QCOMPARE(window.tabs()->count(), 2);
    QCOMPARE(window.tabs()->currentIndex(), currentTab);

    // Goes through the show, search and tab calls again, now that the content exists; the builder
    // must not run for any of them.
    window.hide();
    window.show();
    window.setFilter(QString());
    window.setActiveTab(0);
    QCOMPARE(builds, 1);
    QCOMPARE(window.tabs()->count(), 2);
}

void TestCustomizeWindow::tabColumnKeepsItsSize_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("styleSheet");
    // A height of 0 leaves the window's size alone.
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("deferred");
    // Opened on a search (as "Title bar settings" does): one button, then
    // all of them once the search is cleared.
    QTest::newRow("search cleared") << "Images" << QString() << 0 << false;
    // A theme switched while the window is open makes every button taller.
    QTest::newRow("larger buttons") << QString() << "DialogButton { padding: 30px; }" << 0 << false;
    // The window made shorter than its tab column, by hand or by the frame.
    QTest::newRow("short window") << QString() << QString() << 150 << false;
    // The buttons made at the first show, into a column laid out empty.
    QTest::newRow("built at first show") << QString() << QString() << 0 << true;
}

void TestCustomizeWindow::tabColumnKeepsItsSize()
{
    QFETCH(QString, search);
    QFETCH(QString, styleSheet);
    QFETCH(int, height);
    QFETCH(bool, deferred);
    // Four more pages make seven tabs, for a longer column.
    SettingsWindow fixture(4, deferred);
    // Styled and laid out before its first show, as at the program's start.
    fixture.window.ensurePolished();
    fixture.window.resize(700, 700);
    fixture.show();
    // Looked up inside the frame named "tabBar", so that a scroll area elsewhere in the window
    // can't be taken for the column's.
    auto* area = fixture.window.findChild<QFrame*>(QStringLiteral("tabBar"))->findChild<ScrollArea*>();
    QVERIFY(area);
    if (!search.isEmpty()) {
        fixture.window.setFilter(search);
        QCOMPARE(fixture.shownButtons().size(), 1);
        // The column settles around the one button.
        QTest::qWait(50);
        fixture.window.setFilter(QString());
    }
    // Set on the application, so it reaches the window that is already open and laid out.
    qApp->setStyleSheet(styleSheet);
    if (height > 0)
        fixture.window.resize(fixture.window.width(), height);
    auto allShown = [&] {
        const QWidget* last = fixture.window.getTabButtons().constLast();
        const QRect inViewport(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
        // The whole button must fit: one 40 pixels high at y 120 ends at 160 and fails in a
        // viewport 150 high.
        return area->viewport()->rect().contains(inViewport);
    };
    QTRY_VERIFY(allShown());
    // Nothing comes later to put it right: it must hold.
    QTest::qWait(100);
    QVERIFY(allShown());
    qApp->setStyleSheet(QString());
}

// The Q_OBJECT class is defined in this source file, so the moc output is included here, after the
// class.
QTEST_MAIN(TestCustomizeWindow)
#include "tst_customizewindow.moc"
