/*
 * Drives a real main window through its named actions and checks the result: default keys, enabled
 * states, menu contents, undo, the canvas lock, the choice of images to export and the ways the
 * command palette opens. Each test calls start(), which builds a new fixture and takes the window
 * from it; cleanup() destroys both. The helpers find actions and states by name through the global
 * ActionHandler::instance, so they work only once a window has been started. Tests then set
 * states, trigger actions, emit signals or send key events, and read the outcome from the widgets.
 * Whatever must hold from the beginning, such as forceDevMode or a stored setting, has to be in
 * place before the fixture starts the window.
 */
#include "testutil_mainwindow.h"

#include "app/mainwindow/mainwindow.h"
#include "app/scene/graphicsscene.h"
#include "app/startup/application.h"
#include "app/view/graphicsview.h"
#include "framework/actions/action.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/proxyaction.h"
#include "framework/core/logginghandler.h"
#include "framework/core/setting.h"
#include "framework/frames/commandpalette.h"
#include "framework/frames/commandpalettemodel.h"
#include "framework/customize/mainframe.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/lineedit.h"
#include "framework/widgets/progresswidget.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicstextitem.h"
#include "tests/scene/testutil_items.h"

#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <memory>

namespace {

// The action of that name whose parent widget is `parent`.
Action* ownAction(const QString& name, QObject* parent)
{
    // Several owners can register an action under the same name, so the parent decides which one
    // is meant. The result is null when no parent matches, or when the match is not an Action.
    for (QAction* action : ActionHandler::instance->getActions(name))
        if (action->parent() == parent)
            return qobject_cast<Action*>(action);
    return nullptr;
}

// Finds a state among the handler's child objects, at any depth, by exact name. The first match
// wins, and null means that no state has that name.
ActionState* registeredState(const QString& name)
{
    const QList<ActionState*> states = ActionHandler::instance->findChildren<ActionState*>();
    for (ActionState* state : states)
        if (state->getName() == name)
            return state;
    return nullptr;
}

// A menu's entries as names: "-" for a separator, "Title>" for a submenu,
// else the action's registered name.
QStringList entries(QMenu* menu)
{
    // The order of the tests matters: a submenu's action is caught by its menu() and listed by
    // title before the casts can list it by name. A proxy goes by the name of the first action it
    // stands for, so a list reads the same whether the menu holds an action or its proxy.
    QStringList result;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            result << QStringLiteral("-");
        else if (action->menu())
            result << action->text() + QLatin1Char('>');
        else if (auto* own = qobject_cast<Action*>(action))
            result << own->getName();
        else if (auto* proxy = qobject_cast<ProxyAction*>(action))
            result << qobject_cast<Action*>(proxy->getActions().first())->getName();
        else
            result << action->text();
    }
    return result;
}

// Looks only at the menu's direct entries and compares the whole title. Deeper menus need nested
// calls, as for "Export" inside "Save". Null when there is no such submenu.
QMenu* submenu(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions())
        if (action->menu() && action->text() == title)
            return qobject_cast<QMenu*>(action->menu());
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests, feeds each from the slot of the same name ending in
// _data where there is one, and calls init() and cleanup() around every row. No row therefore sees
// the window of another.
class TestActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyActionHasItsDefaults_data();
    void everyActionHasItsDefaults();
    void groupsFollowTheWindowStates();
    void loadingDisablesEditsAndEnablesCancel();
    void escapeCancelsALoadElseClearsTheSelection();
    void mainMenuListsItsEntries_data();
    void mainMenuListsItsEntries();
    void menuPathsAreRecorded();
    void menusAreBuiltWhenFirstAskedFor();
    void contextMenuRequestOpensMainMenu();
    void undoAndRedoFromTheViewReachTheWindow();
    void canvasLockIsStoredAndApplied();
    void selectedImagesTakeWholeGroups_data();
    void selectedImagesTakeWholeGroups();
    void commandPaletteOpens();
    void typingOnTheCanvasOpensThePalette_data();
    void typingOnTheCanvasOpensThePalette();
    void typingIntoANoteStaysInTheNote();
    void typingIntoTheMainMenuOpensThePalette_data();
    void typingIntoTheMainMenuOpensThePalette();

private:
    // Starts a window with empty test-specific preparation. A test that needs a stored setting
    // beforehand must build the fixture itself, as canvasLockIsStoredAndApplied() does in its
    // second half.
    void start(bool developer = false);

    std::unique_ptr<MainWindowFixture> fixture;
    // Borrowed from the fixture and never deleted here; it is valid only as long as the fixture
    // that returned it.
    MainWindow* window = nullptr;
};

// The flag is global and outlives a test object, so it is put back both before and after each row;
// a developer run must not leak into the next one.
void TestActions::init()
{
    forceDevMode = false;
}

void TestActions::cleanup()
{
    // Runs after a failed check too, since a failing QVERIFY merely returns from the test method.
    // The borrowed pointer is cleared once its window's fixture is gone.
    fixture.reset();
    window = nullptr;
    forceDevMode = false;
}

void TestActions::start(bool developer)
{
    // Set before the fixture exists, so that the whole start of the window runs under the chosen
    // mode.
    forceDevMode = developer;
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->start();
    QVERIFY(window);
}

void TestActions::everyActionHasItsDefaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("context");
    QTest::addColumn<bool>("checkable");

    // The row's title is also the name the action is looked up by, so it must match the registered
    // name exactly. Rows that leave out the last two arguments expect context 1 and an action that
    // cannot be checked.
    const auto row = [](const char* name, const char* parent, QKeySequence keys, int context = 1,
                        bool checkable = false) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(parent) << keys << context << checkable;
    };
    // Held as int so that modifiers and a key combine into one number, which QKeySequence reads as
    // a single chord: ctrl | shift | Qt::Key_P is Ctrl+Shift+P, not a sequence of presses.
    const int ctrl = Qt::CTRL, shift = Qt::SHIFT, alt = Qt::ALT;
    row("Command Palette", "window", QKeySequence(ctrl | shift | Qt::Key_P), 2);
    row("Cancel Progress", "progress", QKeySequence(Qt::Key_Escape));
    row("Help", "window", QKeySequence(Qt::META | Qt::Key_H), 2);
    // An empty sequence states that the action has no default key; a key added to it later fails
    // this row.
    row("About", "window", QKeySequence());
    row("Hierarchy", "window", QKeySequence(ctrl | Qt::Key_J));
    row("Undo", "window", QKeySequence(ctrl | Qt::Key_Z));
    row("Redo", "window", QKeySequence(ctrl | shift | Qt::Key_Z));
    row("Copy", "view", QKeySequence(ctrl | Qt::Key_C), 3);
    row("Cut", "window", QKeySequence(ctrl | Qt::Key_X));
    row("Paste", "container", QKeySequence(ctrl | Qt::Key_V), 3);
    row("Transparent To Mouse", "window", QKeySequence(ctrl | Qt::Key_T), 1, true);
    row("Overlay Selection", "window", QKeySequence(ctrl | Qt::Key_Y), 1, true);
    row("Resize To Selection", "window", QKeySequence(ctrl | shift | Qt::Key_R));
    row("Lock Window", "window", QKeySequence(ctrl | Qt::Key_W), 1, true);
    row("New Window", "window", QKeySequence(ctrl | alt | shift | Qt::Key_N));
    row("Lock Canvas", "window", QKeySequence(ctrl | Qt::Key_R), 1, true);
    row("Relink Missing Images", "window", QKeySequence(ctrl | alt | shift | Qt::Key_R));
    row("Save", "window", QKeySequence(ctrl | Qt::Key_S));
    row("Save As", "window", QKeySequence(ctrl | shift | Qt::Key_S));
    row("Scene", "window", QKeySequence(ctrl | Qt::Key_E));
    row("Selected as Scene", "window", QKeySequence(ctrl | shift | Qt::Key_E));
    row("All Images", "window", QKeySequence(ctrl | alt | Qt::Key_I));
    row("Selected Images", "window", QKeySequence(ctrl | shift | Qt::Key_I));
    row("Load", "window", QKeySequence(ctrl | Qt::Key_L));
    row("Load Images", "window", QKeySequence(ctrl | Qt::Key_I));
    row("New Scene", "window", QKeySequence(ctrl | Qt::Key_K));
    row("Preset Dark", "window", QKeySequence(alt | Qt::Key_1));
    row("Preset Light", "window", QKeySequence(alt | Qt::Key_2));
    row("Preset Glass", "window", QKeySequence(alt | Qt::Key_3));
    row("Preset Custom1", "window", QKeySequence(alt | Qt::Key_4));
    row("Preset Custom4", "window", QKeySequence(alt | Qt::Key_7));
    row("Increase Master Opacity", "window", QKeySequence(ctrl | shift | Qt::Key_Plus));
    row("Decrease Master Opacity", "window", QKeySequence(ctrl | shift | Qt::Key_Minus));
    row("Titlebar settings", "window", QKeySequence());
}

void TestActions::everyActionHasItsDefaults()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QKeySequence, keys);
    QFETCH(int, context);
    QFETCH(bool, checkable);
    start();

    // The parent column is a short word because the widgets do not exist yet when the rows are
    // made. It is turned into an object only now, and "window" is the fallback.
    QObject* owner = window;
    if (parent == QLatin1String("view"))
        owner = window->getView();
    else if (parent == QLatin1String("container"))
        owner = window->getFrame()->viewContainer;
    else if (parent == QLatin1String("progress"))
        owner = window->getProgressWidget();

    Action* action = ownAction(name, owner);
    QVERIFY2(action, qPrintable(name));
    // Only the first binding is compared; further bindings of an action are not looked at.
    QCOMPARE(action->getBinding(0).sequence, keys);
    QCOMPARE(int(action->getBinding(0).context), context);
    QCOMPARE(action->getBinding(0).type, ActionBinding::Trigger);
    QCOMPARE(action->isCheckable(), checkable);
    // "Titlebar settings" is the one row that must lack the UserAction flag; every other row must
    // carry it.
    const bool palette = name != QLatin1String("Titlebar settings");
    QCOMPARE(action->getActionFlags().testFlag(Action::UserAction), palette);
}

// Flips the states by hand instead of loading images, so the checks show that the enabled flags
// depend on the states alone.
void TestActions::groupsFollowTheWindowStates()
{
    start();
    Action* exportAll = ownAction(QStringLiteral("All Images"), window);
    Action* exportScene = ownAction(QStringLiteral("Scene"), window);
    Action* copy = ownAction(QStringLiteral("Copy"), window->getView());
    Action* relink = ownAction(QStringLiteral("Relink Missing Images"), window);
    Action* newScene = ownAction(QStringLiteral("New Scene"), window);
    Action* maximize = window->getFrame()->maximizeAction();
    Action* lockWindow = ownAction(QStringLiteral("Lock Window"), window);

    // A fresh window: no items, no scene, nothing selected.
    QVERIFY(!exportAll->isEnabled());
    QVERIFY(!exportScene->isEnabled());
    QVERIFY(!copy->isEnabled());
    QVERIFY(!newScene->isEnabled());

    // No item is added to the scene: turning these two states off is enough to enable both
    // exports.
    window->getView()->emptyState()->setState(false);
    window->getView()->clearedState()->setState(false);
    QVERIFY(exportAll->isEnabled());
    QVERIFY(exportScene->isEnabled());

    // Relinking needs missing images and no image still loading.
    ActionState* missing = registeredState(QStringLiteral("Missing Images"));
    ActionState* imagesLoading = registeredState(QStringLiteral("Images Loading"));
    QVERIFY(!relink->isEnabled());
    // Traces the condition through its cases: nothing missing gives disabled, missing gives
    // enabled, and missing while images load gives disabled again.
    missing->setState(true);
    QVERIFY(relink->isEnabled());
    imagesLoading->setState(true);
    QVERIFY(!relink->isEnabled());

    // No full screen and no window lock while the images float.
    const bool maximizeBefore = maximize->isEnabled();
    registeredState(QStringLiteral("Overlayed"))->setState(true);
    QVERIFY(!maximize->isEnabled());
    QVERIFY(!lockWindow->isEnabled());
    registeredState(QStringLiteral("Overlayed"))->setState(false);
    // Compared with the value read before, as the test does not demand that full screen is
    // available at the start. The window lock, in contrast, must come back enabled.
    QCOMPARE(maximize->isEnabled(), maximizeBefore);
    QVERIFY(lockWindow->isEnabled());
}

void TestActions::loadingDisablesEditsAndEnablesCancel()
{
    start();
    window->getView()->clearedState()->setState(false);
    Action* undo = ownAction(QStringLiteral("Undo"), window);
    Action* save = ownAction(QStringLiteral("Save"), window);
    Action* cancel = ownAction(QStringLiteral("Cancel Progress"), window->getProgressWidget());
    // Set directly, with no command run. Undo and Save are both enabled before the job begins, so
    // finding them disabled later shows the effect of the load.
    registeredState(QStringLiteral("Can undo"))->setState(true);
    QVERIFY(undo->isEnabled());
    QVERIFY(save->isEnabled());
    QVERIFY(!cancel->isEnabled());

    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    // QTRY_COMPARE serves events until the job is counted; the checks after it need the job to be
    // running.
    QTRY_COMPARE(loader->jobCount(), 1);
    QVERIFY(!undo->isEnabled());
    QVERIFY(!save->isEnabled());
    QVERIFY(cancel->isEnabled());

    // Escape's action cancels the running job.
    cancel->trigger();
    // Triggering only asks for the cancel. The list of ended jobs and the enabled flags are read
    // once the loader has come to rest.
    QVERIFY(fixture->waitIdle());
    // Exactly one entry, and it is true: one job ended, and it ended as canceled rather than
    // completed.
    QCOMPARE(loader->endedCanceled(), QList<bool>{true});
    QVERIFY(undo->isEnabled());
    QVERIFY(save->isEnabled());
    QVERIFY(!cancel->isEnabled());
}

// "Cancel Progress" and "Clear Selection" share Escape: their conditions
// exclude each other, so the start reports no conflict, and Escape cancels a
// running load, else clears the selection.
void TestActions::escapeCancelsALoadElseClearsTheSelection()
{
    start();
    const CircularQueue<LoggingHandler::LogMessage> log = fixture->logging->messages();
    int logged = 0;
    for (int i = 0; i < log.size(); ++i) {
        QVERIFY2(!log.at(i).message.contains(QLatin1String("conflicts with")), qPrintable(log.at(i).message));
        ++logged;
    }
    // Without this an empty log would pass the loop above with nothing checked.
    QVERIFY(logged > 0);
    Action* clear = ownAction(QStringLiteral("Clear Selection"), window->getView());
    Action* cancel = ownAction(QStringLiteral("Cancel Progress"), window->getProgressWidget());
    QVERIFY(clear && cancel);
    // Compares the two keys with each other. That the shared key is Escape is pinned by the
    // "Cancel Progress" row of everyActionHasItsDefaults().
    QCOMPARE(clear->getBinding(0).sequence, cancel->getBinding(0).sequence);
    auto* item = new TestItem(1);
    window->getScene()->addItem(item, false);
    item->setSelected(true);
    // An item is selected and nothing loads, so only "Clear Selection" may be enabled. Both
    // enabled at once would make the shared key ambiguous.
    QVERIFY(clear->isEnabled());
    QVERIFY(!cancel->isEnabled());

    ControlledLoader* loader = fixture->addControlledLoader();
    loader->beginJob();
    QTRY_COMPARE(loader->jobCount(), 1);
    // The load takes precedence although the item is still selected: the two enabled flags swap.
    QVERIFY(!clear->isEnabled());
    QVERIFY(cancel->isEnabled());
    cancel->trigger();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(loader->endedCanceled(), QList<bool>{true});
    // Canceling must not clear the selection as well; that takes a second trigger, which is
    // possible again now that the load has ended.
    QVERIFY(item->isSelected());
    QVERIFY(clear->isEnabled());
    clear->trigger();
    QVERIFY(!item->isSelected());
}

void TestActions::mainMenuListsItsEntries_data()
{
    QTest::addColumn<bool>("developer");
    QTest::newRow("normal") << false;
    QTest::newRow("developer") << true;
}

void TestActions::mainMenuListsItsEntries()
{
    QFETCH(bool, developer);
    start(developer);
    ContextMenu* menu = window->getMainMenu();
    QVERIFY(menu);

    // "Settings" comes with the settings window, "Note" and "Draw" with
    // their items; the builder skips them meanwhile.
    QStringList expected = {QStringLiteral("Help"), QStringLiteral("Hierarchy")};
    // Read before the expected list is complete, because the optional entries are expected only
    // where the menu has them. Their position is still checked, since the lists are compared in
    // order.
    const QStringList present = entries(menu);
    if (present.contains(QStringLiteral("Settings")))
        expected << QStringLiteral("Settings");
    expected << QStringLiteral("-") << QStringLiteral("Undo") << QStringLiteral("Redo") << QStringLiteral("-")
             << QStringLiteral("Copy") << QStringLiteral("Paste");
    // "Note" comes before "Draw" when both are there; a menu with the two swapped fails.
    for (const char* later : {"Note", "Draw"})
        if (present.contains(QString::fromUtf8(later)))
            expected << QString::fromUtf8(later);
    expected << QStringLiteral("-") << QStringLiteral("Mode>") << QStringLiteral("Window>") << QStringLiteral("Canvas>")
             << QStringLiteral("Images>") << QStringLiteral("-") << QStringLiteral("Save>") << QStringLiteral("Open>")
             << QStringLiteral("New Scene") << QStringLiteral("-");
    // The developer group brings its own separator, so a normal run goes from the separator after
    // "New Scene" straight to "Close", with no two separators in a row.
    if (developer)
        expected << QStringLiteral("Dev>") << QStringLiteral("-");
    expected << QStringLiteral("Close");
    QCOMPARE(present, expected);

    QCOMPARE(entries(submenu(menu, QStringLiteral("Save"))),
             (QStringList{QStringLiteral("Save"), QStringLiteral("Save As"), QStringLiteral("Export>")}));
    QCOMPARE(entries(submenu(submenu(menu, QStringLiteral("Save")), QStringLiteral("Export"))),
             (QStringList{QStringLiteral("Scene"), QStringLiteral("Selected as Scene"), QStringLiteral("All Images"),
                          QStringLiteral("Selected Images")}));
    QMenu* open = submenu(menu, QStringLiteral("Open"));
    QCOMPARE(entries(open), (QStringList{QStringLiteral("Load"), QStringLiteral("Open recent>"),
                                         QStringLiteral("Load Images")}));
    // Entry 1 is "Open recent>", as the comparison above has just established. Its submenu is
    // listed but disabled, since nothing has been opened in this window.
    QVERIFY(!open->actions().at(1)->isEnabled());
    // mid(2) drops the first two entries, so this check covers only what follows them.
    QCOMPARE(entries(submenu(menu, QStringLiteral("Window"))).mid(2),
             (QStringList{QStringLiteral("Resize To Selection"), QStringLiteral("Lock Window"),
                          QStringLiteral("New Window")}));
    if (developer) {
        QCOMPARE(entries(submenu(menu, QStringLiteral("Dev"))),
                 (QStringList{QStringLiteral("Simulate crash"), QStringLiteral("Simulate assert")}));
    } else {
        // In a normal run the developer actions are not registered at all, rather than merely left
        // out of the menu.
        QVERIFY(ActionHandler::instance->getActions(QStringLiteral("Simulate crash")).isEmpty());
    }
}

// A path is stored per menu id and joins the titles down to the entry with slashes. "Scene" has
// "Save/Export/Scene" under "main", which matches the nesting checked in
// mainMenuListsItsEntries(). The last part is the shown text, not the registered name: "Titlebar
// settings" is recorded as "Title bar settings".
void TestActions::menuPathsAreRecorded()
{
    start();
    Action* copy = ownAction(QStringLiteral("Copy"), window->getView());
    QCOMPARE(copy->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Copy"));
    QCOMPARE(copy->getMenuPaths().value(QStringLiteral("macTitle")), QStringLiteral("Edit/Copy"));
    Action* save = ownAction(QStringLiteral("Save"), window);
    QCOMPARE(save->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Save/Save"));
    QCOMPARE(save->getMenuPaths().value(QStringLiteral("macTitle")), QStringLiteral("File/Save"));
    Action* scene = ownAction(QStringLiteral("Scene"), window);
    QCOMPARE(scene->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Save/Export/Scene"));
    Action* titleBar = ownAction(QStringLiteral("Titlebar settings"), window);
    QCOMPARE(titleBar->getMenuPaths().value(QStringLiteral("titlebar")), QStringLiteral("Title bar settings"));
}

void TestActions::menusAreBuiltWhenFirstAskedFor()
{
    start();
    // Planned at set-up: the paths are known, no menu widget exists yet.
    QVERIFY(!window->menusBuilt());
    QVERIFY(window->findChildren<QMenuBar*>().isEmpty());
    // value(0) gives null for an empty list, so a missing action is reported by the next check
    // instead of stopping the program.
    auto* lock = qobject_cast<Action*>(ActionHandler::instance->getActions(QStringLiteral("Lock Canvas")).value(0));
    QVERIFY(lock);
    QCOMPARE(lock->getMenuPaths().value(QStringLiteral("main")), QStringLiteral("Canvas/") + lock->getDisplayName().tr());

    // The first request builds "main" alone, and its entries drive the
    // registered actions.
    window->getFrame()->headerWidget()->setAttribute(Qt::WA_UnderMouse, false);
    window->showMainMenu();
    ContextMenu* menu = window->getMainMenu();
    QTRY_VERIFY(menu->isVisible());
    // Still no menu bar: showing the main menu must not build the other menus along with it.
    QVERIFY(window->findChildren<QMenuBar*>().isEmpty());
    QMenu* canvas = submenu(menu, QStringLiteral("Canvas"));
    QVERIFY(canvas);
    QAction* entry = nullptr;
    // The menu may hold the action itself or a proxy for it; either counts as the entry.
    for (QAction* candidate : canvas->actions())
        if (candidate == lock || (qobject_cast<ProxyAction*>(candidate)
                                  && qobject_cast<ProxyAction*>(candidate)->getActions().contains(lock)))
            entry = candidate;
    QVERIFY(entry);
    QSignalSpy triggered(lock, &QAction::triggered);
    entry->trigger();
    // One trigger of the entry must reach the registered action exactly once; a double connection
    // would toggle the lock twice and leave it unchanged.
    QCOMPARE(triggered.size(), 1);
    menu->close();
    // Asked for again: the same menu.
    QCOMPARE(window->getMainMenu(), menu);

    // The menu bar that only a system menu bar would show is made on
    // request, hidden, with its entries under "File".
    QMenuBar* bar = window->getMenuBar();
    QVERIFY(bar);
    QVERIFY(bar->isHidden());
    QCOMPARE(window->getMenuBar(), bar);
    // An empty bar leaves the pointer null, which the next check reports.
    QMenu* file = bar->actions().value(0) ? bar->actions().first()->menu() : nullptr;
    QVERIFY(file);
    QVERIFY(entries(file).contains(QStringLiteral("Load")));
}

void TestActions::contextMenuRequestOpensMainMenu()
{
    start();
    window->show();
    // The header counts as visible only when its window is shown too, so the test waits for the
    // window first.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QWidget* header = window->getFrame()->headerWidget();
    QVERIFY(header->isVisible());

    // Asked for away from the title bar: "main".
    header->setAttribute(Qt::WA_UnderMouse, false);
    // The signal is emitted directly, and the attribute set by hand stands for the pointer, so no
    // mouse event is needed.
    emit window->getFrame()->contextMenuRequested();
    QTRY_VERIFY(window->getMainMenu()->isVisible());
    QVERIFY(!window->getTitleBarMenu()->isVisible());
    // Closed here so that the later check on the main menu tells whether the second request opened
    // it.
    window->getMainMenu()->close();

    // Over the title bar: its own menu.
    header->setAttribute(Qt::WA_UnderMouse, true);
    emit window->getFrame()->contextMenuRequested();
    QTRY_VERIFY(window->getTitleBarMenu()->isVisible());
    QVERIFY(!window->getMainMenu()->isVisible());
    QCOMPARE(entries(window->getTitleBarMenu()), QStringList{QStringLiteral("Titlebar settings")});
    window->getTitleBarMenu()->close();
}

namespace {

// Makes execution visible as a number: each execute adds one and each undo takes one away, so the
// count is 1 while the command is in effect and 0 while it is undone.
class CountCommand : public BaseCommand
{
public:
    explicit CountCommand(int& count)
        : count(count)
    {
    }
    // There is no override for redo. The test expects a redo to raise the count again, and this
    // method alone does that.
    void execute() override
    {
        ++count;
        BaseCommand::execute();
    }
    void undo() override
    {
        --count;
        BaseCommand::undo();
    }

private:
    // Refers to a local variable of the test, while the window's handler may hold the command
    // until cleanup(). It must therefore be used only in execute() and undo(), not in a
    // destructor.
    int& count;
};

} // namespace

// The count goes 1 after the execute, 0 and 1 through the view's signals, then 0 and 1 through the
// window's actions. Both routes thus work on the same history.
void TestActions::undoAndRedoFromTheViewReachTheWindow()
{
    start();
    int count = 0;
    CommandHandler* commands = window->getCommandHandler();
    commands->execute(commands->create<CountCommand>(count));
    QCOMPARE(count, 1);

    emit window->getView()->requestUndo();
    QCOMPARE(count, 0);
    emit window->getView()->requestRedo();
    QCOMPARE(count, 1);

    // The window's own actions run the same slots.
    window->getView()->clearedState()->setState(false);
    Action* undo = ownAction(QStringLiteral("Undo"), window);
    QVERIFY(undo->isEnabled());
    undo->trigger();
    QCOMPARE(count, 0);
    // The only command has been undone, so nothing is left to undo and the action must disable
    // itself.
    QVERIFY(!undo->isEnabled());
    ownAction(QStringLiteral("Redo"), window)->trigger();
    QCOMPARE(count, 1);
}

void TestActions::canvasLockIsStoredAndApplied()
{
    start();
    Action* lock = ownAction(QStringLiteral("Lock Canvas"), window);
    QVERIFY(!window->getView()->isLocked());
    lock->trigger();
    QVERIFY(lock->isChecked());
    QVERIFY(window->getView()->isLocked());
    // Reads the fixture's store directly, so it shows that the value was written and not just kept
    // in the window. A missing entry converts to false and fails.
    QCOMPARE(fixture->settingsStore.values.value(QStringLiteral("General Settings/CanvasLocked")).toBool(), true);
    lock->trigger();
    QVERIFY(!lock->isChecked());
    QVERIFY(!window->getView()->isLocked());

    // A stored lock holds from the start.
    fixture.reset();
    // Built by hand because start() leaves no room to store the value before the window is
    // created. The old fixture was reset first, since a plain assignment would construct the new
    // one while the old one still existed.
    fixture = std::make_unique<MainWindowFixture>();
    fixture->settingsStore.values.insert(QStringLiteral("General Settings/CanvasLocked"), true);
    window = fixture->start();
    QVERIFY(window);
    QVERIFY(window->getView()->isLocked());
    QVERIFY(ownAction(QStringLiteral("Lock Canvas"), window)->isChecked());
}

void TestActions::selectedImagesTakeWholeGroups_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QList<int>>("exported");
    // Ids: 1 the group, 2 and 3 its images, 4 an image outside it.
    QTest::newRow("nothing") << QList<int>{} << QList<int>{};
    // A group selected alone stands for its whole content, and its own id is in the result: {1}
    // becomes {1, 2, 3}.
    QTest::newRow("the group alone") << QList<int>{1} << QList<int>{1, 2, 3};
    // Selecting an image inside the group narrows the choice: image 3 is left out although its
    // group is selected.
    QTest::newRow("the group and one of its images") << QList<int>{1, 2} << QList<int>{1, 2};
    QTest::newRow("an image outside") << QList<int>{4} << QList<int>{4};
}

void TestActions::selectedImagesTakeWholeGroups()
{
    QFETCH(QList<int>, selected);
    QFETCH(QList<int>, exported);
    start();
    auto* group = new GraphicsGroupItem();
    group->setId(1);
    // Lets the rows name items by id; each id in a row's "selected" list must have an entry here.
    QHash<int, GraphicsItem*> byId{{1, group}};
    for (int id : {2, 3}) {
        auto* child = new TestItem(id);
        child->setParentItem(group);
        byId.insert(id, child);
    }
    byId.insert(4, new TestItem(4));
    // Only the group and the outside image are added; images 2 and 3 come along as the group's
    // children.
    window->getScene()->addItem(group, false);
    window->getScene()->addItem(byId.value(4), false);
    for (int id : selected)
        byId.value(id)->setSelected(true);

    QList<int> ids;
    for (GraphicsItem* item : window->selectedImagesForExport())
        ids << int(item->getId());
    // The expected lists are in ascending order, and the order in which the window returns the
    // items is not part of the check.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, exported);
}

// The macro defines main(), which needs only the class declaration, so the methods further down
// can follow it. The moc include is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"

void TestActions::commandPaletteOpens()
{
    start();
    // A start builds no palette; the first use does.
    QVERIFY(!window->findChild<CommandPalette*>());
    // The getter creates the palette on first use and returns the same one afterwards, still
    // hidden. The filter can therefore be filled in before anything is shown.
    auto* palette = window->getCommandPalette();
    QVERIFY(palette);
    QCOMPARE(window->getCommandPalette(), palette);
    QVERIFY(palette->isHidden());
    palette->filterEdit()->setText(QStringLiteral("und"));
    ownAction(QStringLiteral("Command Palette"), window)->trigger();
    QVERIFY(palette->isVisible());
    // Opened empty, it keeps the last filter.
    QCOMPARE(palette->filterEdit()->text(), QStringLiteral("und"));
    QVERIFY(palette->proxyModel()->rowCount() > 0);
    // The lower-case "und" must find "Undo" and rank it first, so matching ignores case.
    QCOMPARE(palette->proxyModel()->index(0, 0).data().toString(), QStringLiteral("Undo"));
}

void TestActions::typingOnTheCanvasOpensThePalette_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("onViewport");
    QTest::addColumn<bool>("opens");
    QTest::newRow("letter on the viewport") << int(Qt::Key_U) << int(Qt::NoModifier) << "u" << true << true;
    QTest::newRow("letter on the view") << int(Qt::Key_U) << int(Qt::NoModifier) << "u" << false << true;
    QTest::newRow("shifted letter") << int(Qt::Key_R) << int(Qt::ShiftModifier) << "R" << true << true;
    QTest::newRow("keypad digit") << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5" << true << true;
    // Ctrl+U arrives with text: the control character 0x15, as U is the 21st letter. The row shows
    // that having text is not enough to open the palette.
    QTest::newRow("control") << int(Qt::Key_U) << int(Qt::ControlModifier) << "\x15" << true << false;
    QTest::newRow("alt") << int(Qt::Key_U) << int(Qt::AltModifier) << "u" << true << false;
    QTest::newRow("meta") << int(Qt::Key_U) << int(Qt::MetaModifier) << "u" << true << false;
    // Space is printable but does not open the palette, so the rule is narrower than "any
    // printable key".
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << " " << true << false;
    QTest::newRow("special key with text") << int(Qt::Key_Backspace) << int(Qt::NoModifier) << "\b" << true
                                          << false;
    QTest::newRow("no text") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "" << true << false;
    // Keys held for a drag: the button that follows starts the action.
    QTest::newRow("colour pick key") << int(Qt::Key_S) << int(Qt::NoModifier) << "s" << true << false;
    QTest::newRow("coordinate pick key") << int(Qt::Key_D) << int(Qt::NoModifier) << "d" << true << false;
}

void TestActions::typingOnTheCanvasOpensThePalette()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, onViewport);
    QFETCH(bool, opens);
    start();
    auto* palette = window->getCommandPalette();
    QVERIFY(palette);
    // A known earlier filter lets the last check tell a replaced text from an untouched one.
    palette->filterEdit()->setText(QStringLiteral("previous"));

    QWidget* target = onViewport ? window->getView()->viewport() : static_cast<QWidget*>(window->getView());
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    // sendEvent() delivers the key before it returns, so the result can be checked at once.
    QCoreApplication::sendEvent(target, &press);
    QCOMPARE(palette->isVisible(), opens);
    // Typing replaces the earlier filter: "previous" becomes "u", not "previousu". This differs
    // from opening by the action, which keeps the last filter.
    QCOMPARE(palette->filterEdit()->text(), opens ? text : QStringLiteral("previous"));
}

void TestActions::typingIntoANoteStaysInTheNote()
{
    start();
    auto* palette = window->getCommandPalette();
    GraphicsView* view = window->getView();
    view->addNote(true);
    GraphicsTextItem* note = view->editingTextItem();
    QVERIFY(note);
    // The same key on the same widget opens the palette in the "letter on the viewport" row; the
    // note being edited is what makes the difference.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, QStringLiteral("u"));
    QCoreApplication::sendEvent(view->viewport(), &press);
    QVERIFY(!palette->isVisible());
    QCOMPARE(note->plainText(), QStringLiteral("u"));
    // Ends the editing before cleanup() takes the window down.
    view->stopEditingText();
}

void TestActions::typingIntoTheMainMenuOpensThePalette_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    QTest::newRow("letter") << int(Qt::Key_A) << int(Qt::NoModifier) << "a" << true;
    QTest::newRow("shifted letter") << int(Qt::Key_A) << int(Qt::ShiftModifier) << "A" << true;
    // Keys that also start a drag on the canvas are plain typing in the menu.
    QTest::newRow("colour pick key") << int(Qt::Key_S) << int(Qt::NoModifier) << "s" << true;
    QTest::newRow("space") << int(Qt::Key_Space) << int(Qt::NoModifier) << " " << false;
    QTest::newRow("control") << int(Qt::Key_A) << int(Qt::ControlModifier) << "\x01" << false;
    // An arrow key has no text and moves the menu's highlight, so the menu must keep it and stay
    // open.
    QTest::newRow("arrow") << int(Qt::Key_Down) << int(Qt::NoModifier) << "" << false;
}

void TestActions::typingIntoTheMainMenuOpensThePalette()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(bool, opens);
    start();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* palette = window->getCommandPalette();
    QVERIFY(palette);
    palette->filterEdit()->setText(QStringLiteral("previous"));
    QMenu* menu = window->getMainMenu();
    // popup() returns at once, whereas exec() would block in the menu's own event loop before the
    // key could be sent.
    menu->popup(window->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(menu->isVisible());

    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCoreApplication::sendEvent(menu, &press);
    QCOMPARE(palette->isVisible(), opens);
    QCOMPARE(palette->filterEdit()->text(), opens ? text : QStringLiteral("previous"));
    // The menu makes room for the palette.
    QCOMPARE(menu->isVisible(), !opens);
    // Rows that do not open the palette leave the menu up, so it is closed before the window goes.
    menu->close();
}
