// The window's menus, described as lists of action paths: the context menu
// "main", the menu bar "macTitle" (planned everywhere, shown nowhere on this
// platform; its entries keep their menu paths for the key-binding listing),
// the title bar's own menu, and the main toolbar of tablet mode. The menus
// are planned at set-up and built when first asked for.

#include "mainwindow.h"

#include "app/startup/applicationutils.h"
#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/frames/frame.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/menuutils.h"

#include <QCursor>
#include <QFrame>
#include <QMenuBar>

namespace {

// Turns flat lists of slash-separated paths into menus in two stages. setupMenus hands each list
// to MenuUtils::planContextMenu and keeps the result in a plan member; the getters later turn that
// plan into a widget, once, and keep the pointer for later calls. The plan members and the widget
// pointers are the state shared between the two stages, so setupMenus has to run before a getter
// can return anything but null. A right click reaches showMainMenu through the frame's signal, and
// the pointer's position decides which of the two context menus opens.
TrString actionText(const char* text)
{
    // The context is the same for submenu names and action captions, so their translations are
    // looked up together under "Action".
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

// The order here is the order in the menu. The last part of a path is the name the action was
// created under and the parts before it are submenus, so "Images/Align/Left" is the action "Left"
// inside Align inside Images. Renaming an action means changing its path here and in menuBarPaths
// too.
QStringList mainMenuPaths()
{
    // A bare "-" separates top-level entries. The list ends with one on purpose: setupMenus
    // appends further entries after it, at least "Close", so it does not stay a dangling
    // separator.
    return {
        QStringLiteral("Help"),
        QStringLiteral("Hierarchy"),
        QStringLiteral("Settings"),
        QStringLiteral("-"),
        QStringLiteral("Undo"),
        QStringLiteral("Redo"),
        QStringLiteral("-"),
        QStringLiteral("Copy"),
        QStringLiteral("Paste"),
        QStringLiteral("Note"),
        QStringLiteral("Draw"),
        QStringLiteral("-"),
        QStringLiteral("Mode/Transparent To Mouse"),
        QStringLiteral("Mode/Overlay Selection"),
        QStringLiteral("Mode/Always On Top"),
        QStringLiteral("Mode/Always On Top Of..."),
        QStringLiteral("Mode/Always On Bottom"),
        QStringLiteral("Window/Maximize"),
        QStringLiteral("Window/Minimize"),
        QStringLiteral("Window/Resize To Selection"),
        QStringLiteral("Window/Lock Window"),
        QStringLiteral("Window/New Window"),
        QStringLiteral("Canvas/Reset Camera"),
        QStringLiteral("Canvas/Reset Camera Zoom"),
        QStringLiteral("Canvas/Lock Canvas"),
        QStringLiteral("Canvas/Grayscale"),
        QStringLiteral("Canvas/Optimize"),
        QStringLiteral("Images/Select All"),
        QStringLiteral("Images/Selection/Reset Cropping"),
        QStringLiteral("Images/Selection/Reset Transform"),
        QStringLiteral("Images/Selection/Open Source"),
        QStringLiteral("Images/Selection/Toggle Bilinear Sampling"),
        QStringLiteral("Images/Selection/Toggle Grayscale"),
        QStringLiteral("Images/Selection/Toggle Locked"),
        QStringLiteral("Images/Selection/Group"),
        QStringLiteral("Images/Selection/Ungroup"),
        QStringLiteral("Images/Selection/Gizmo crop"),
        QStringLiteral("Images/Selection/Comment"),
        QStringLiteral("Images/Selection/Flip Image Horizontally"),
        QStringLiteral("Images/Selection/Flip Image Vertically"),
        QStringLiteral("Images/Selection/Send To Back"),
        QStringLiteral("Images/Selection/Send To Front"),
        QStringLiteral("Images/Selection/Slideshow"),
        QStringLiteral("Images/Selection/Delete"),
        QStringLiteral("Images/Arrange/Optimal"),
        QStringLiteral("Images/Arrange/By Name"),
        QStringLiteral("Images/Arrange/By Path"),
        QStringLiteral("Images/Arrange/By Order"),
        QStringLiteral("Images/Arrange/By Addition"),
        QStringLiteral("Images/Align/Left"),
        QStringLiteral("Images/Align/Right"),
        QStringLiteral("Images/Align/Top"),
        QStringLiteral("Images/Align/Bottom"),
        QStringLiteral("Images/Align/Stack"),
        QStringLiteral("Images/Align/Distribute Horizontal"),
        QStringLiteral("Images/Align/Distribute Vertical"),
        QStringLiteral("Images/Normalize/Normalize Source Toggle"),
        QStringLiteral("Images/Normalize/Height"),
        QStringLiteral("Images/Normalize/Width"),
        QStringLiteral("Images/Normalize/Size"),
        QStringLiteral("Images/Normalize/Normalize Scale"),
        QStringLiteral("Images/Relink Missing Images"),
        QStringLiteral("-"),
        QStringLiteral("Save/Save"),
        QStringLiteral("Save/Save As"),
        QStringLiteral("Save/Export/Scene"),
        QStringLiteral("Save/Export/Selected as Scene"),
        QStringLiteral("Save/Export/All Images"),
        QStringLiteral("Save/Export/Selected Images"),
        QStringLiteral("Open/Load"),
        QStringLiteral("Open/Load Recent"),
        QStringLiteral("Open/Load Images"),
        QStringLiteral("New Scene"),
        QStringLiteral("-"),
    };
}

// Kept apart from mainMenuPaths, since the grouping differs: what is "Open/Load" there is
// "File/Load" here. An action added to one list does not appear in the other.
QStringList menuBarPaths()
{
    // A separator inside a submenu carries the submenu's path, as in "File/-"; a bare "-" would
    // belong to the top level.
    return {
        QStringLiteral("File/Settings"),
        QStringLiteral("File/About"),
        QStringLiteral("File/Load"),
        QStringLiteral("File/Load Recent"),
        QStringLiteral("File/Load Images"),
        QStringLiteral("File/-"),
        QStringLiteral("File/Save"),
        QStringLiteral("File/Save As"),
        QStringLiteral("File/Export/Scene"),
        QStringLiteral("File/Export/Selected as Scene"),
        QStringLiteral("File/Export/All Images"),
        QStringLiteral("File/Export/Selected Images"),
        QStringLiteral("File/-"),
        QStringLiteral("File/New Scene"),
        QStringLiteral("Edit/Undo"),
        QStringLiteral("Edit/Redo"),
        QStringLiteral("Edit/-"),
        QStringLiteral("Edit/Copy"),
        QStringLiteral("Edit/Paste"),
        QStringLiteral("Edit/-"),
        QStringLiteral("Edit/Note"),
        QStringLiteral("Edit/Draw"),
        QStringLiteral("Images/Select All"),
        QStringLiteral("Images/Selection/Reset Cropping"),
        QStringLiteral("Images/Selection/Reset Transform"),
        QStringLiteral("Images/Selection/Open Source"),
        QStringLiteral("Images/Selection/Toggle Bilinear Sampling"),
        QStringLiteral("Images/Selection/Toggle Grayscale"),
        QStringLiteral("Images/Selection/Toggle Locked"),
        QStringLiteral("Images/Selection/Group"),
        QStringLiteral("Images/Selection/Ungroup"),
        QStringLiteral("Images/Selection/Gizmo crop"),
        QStringLiteral("Images/Selection/Comment"),
        QStringLiteral("Images/Selection/Send To Back"),
        QStringLiteral("Images/Selection/Send To Front"),
        QStringLiteral("Images/Selection/Slideshow"),
        QStringLiteral("Images/Selection/Delete"),
        QStringLiteral("Images/Arrange/Optimal"),
        QStringLiteral("Images/Arrange/By Name"),
        QStringLiteral("Images/Arrange/By Path"),
        QStringLiteral("Images/Arrange/By Order"),
        QStringLiteral("Images/Arrange/By Addition"),
        QStringLiteral("Images/Align/Left"),
        QStringLiteral("Images/Align/Right"),
        QStringLiteral("Images/Align/Top"),
        QStringLiteral("Images/Align/Bottom"),
        QStringLiteral("Images/Align/Stack"),
        QStringLiteral("Images/Align/Distribute Horizontal"),
        QStringLiteral("Images/Align/Distribute Vertical"),
        QStringLiteral("Images/Normalize/Height"),
        QStringLiteral("Images/Normalize/Width"),
        QStringLiteral("Images/Normalize/Size"),
        QStringLiteral("Images/Normalize/Normalize Scale"),
        QStringLiteral("Images/Relink Missing Images"),
        QStringLiteral("Mode/Transparent To Mouse"),
        QStringLiteral("Mode/Overlay Selection"),
        QStringLiteral("Mode/Always On Top"),
        QStringLiteral("Mode/Always On Top Of..."),
        QStringLiteral("Mode/Always On Bottom"),
        QStringLiteral("Canvas/Reset Camera"),
        QStringLiteral("Canvas/Reset Camera Zoom"),
        QStringLiteral("Canvas/Lock Canvas"),
        QStringLiteral("Canvas/Grayscale"),
        QStringLiteral("Canvas/Optimize"),
        QStringLiteral("Window/Maximize"),
        QStringLiteral("Window/Minimize"),
        QStringLiteral("Window/Resize To Selection"),
        QStringLiteral("Window/Lock Window"),
        QStringLiteral("Window/New Window"),
        QStringLiteral("Help"),
    };
}

} // namespace

// The actions named in the lists have to exist before their list is planned, which is why the
// developer and title bar actions are created here ahead of the planning calls. Run it once per
// window: a second call would connect the frame's signal again and showMainMenu would run twice
// for each request.
void MainWindow::setupMenus()
{
    ActionHandler* handler = ActionHandler::instance;
    // Without a handler no menu is planned, the toolbar is not set up and the context menu request
    // stays unconnected.
    if (!handler)
        return;

    // The key is a single path part, not a whole path, so the one entry for "Export" serves both
    // "Save/Export" and "File/Export". A new submenu in either list needs its name added here to
    // get a translatable caption.
    for (const char* name : {"Mode", "Window", "Canvas", "Images", "Selection", "Arrange", "Align", "Normalize",
                             "Save", "Open", "Export", "File", "Edit"})
        MenuUtils::setSubmenuDisplayNames(QString::fromUtf8(name), actionText(name));

    // A local copy, so that the entries which depend on the build can be appended before planning.
    QStringList paths = mainMenuPaths();
    if (isDevBuild()) {
        // The slots are looked up by name: they exist only to exercise the
        // crash and assertion reports.
        const auto developerAction = [this, handler](const char* name, const char* slot) {
            // The name given here must match the last part of the path appended below, or the plan
            // will not find the action.
            Action* action = handler->createAction(QString::fromUtf8(name), actionText(name), this,
                                                   ActionBinding(ActionBinding::Trigger), {},
                                                   Action::UserAction | Action::AllowSystemGlobal);
            // The lambda keeps only the pointer to the slot's name, which is fine for the string
            // literals passed below but would dangle for a temporary buffer. Because the lookup
            // happens at run time, renaming a slot still compiles and then fails only when the
            // action is triggered.
            connect(action, &QAction::triggered, this, [this, slot] { QMetaObject::invokeMethod(this, slot); });
        };
        developerAction("Simulate crash", "simulateCrash");
        developerAction("Simulate assert", "simulateAssert");
        // These land after the list's closing separator and bring one of their own, so a developer
        // build ends with New Scene, separator, the two Dev entries, separator, Close.
        paths << QStringLiteral("Dev/Simulate crash") << QStringLiteral("Dev/Simulate assert") << MenuUtils::MenuSeparator;
    }
    // Added outside mainMenuPaths so that it stays last whether or not the developer entries were
    // inserted.
    paths << QStringLiteral("Close");
    // The menus are planned now, so that their actions learn where they are
    // shown and a missing name is reported at start; their widgets are made
    // when a menu first opens.
    mainMenuPlan = MenuUtils::planContextMenu(QStringLiteral("main"), this, *handler, paths);

    // Only a system menu bar would show it: on this platform its entries
    // matter only for the key-binding listing.
    menuBarPlan = MenuUtils::planContextMenu(QStringLiteral("macTitle"), this, *handler, menuBarPaths());

    // The title bar's own menu.
    Action* titleBarSettings = handler->createAction(QStringLiteral("Titlebar settings"),
                                                     actionText("Title bar settings"), this,
                                                     ActionBinding(ActionBinding::Trigger));
    connect(titleBarSettings, &QAction::triggered, this, &MainWindow::showTitleBarSettings);
    // The path uses the action's name, "Titlebar settings", not its visible caption, "Title bar
    // settings".
    titleBarMenuPlan = MenuUtils::planContextMenu(QStringLiteral("titlebar"), this, *handler,
                                                  {QStringLiteral("Titlebar settings")});

    setupMainToolbar(handler);
    connect(&frame, &Frame::contextMenuRequested, this, &MainWindow::showMainMenu);
}

// Opens one of two menus for the same request: the title bar's when the pointer is over a visible
// header, else the main one.
void MainWindow::showMainMenu()
{
    QWidget* header = frame.headerWidget();
    // Both attributes are required, so a hidden header cannot claim the click even if its
    // under-mouse flag is still set. A frame without a header falls through to the main menu.
    const bool overHeader = header && header->testAttribute(Qt::WA_WState_Visible)
                            && header->testAttribute(Qt::WA_UnderMouse);
    // Only the menu chosen is built, so the first opening of each pays for its own widgets.
    ContextMenu* menu = overHeader ? getTitleBarMenu() : getMainMenu();
    if (!menu)
        return;
    menu->setFocus(Qt::OtherFocusReason);
    // The position is in global coordinates, as popup expects. popup returns at once, unlike exec,
    // so code added after it must not assume that the user has chosen anything.
    menu->popup(QCursor::pos());
}

ContextMenu* MainWindow::getMainMenu()
{
    // The plan is read only while there is no widget yet; changing it after the first opening has
    // no effect on the menu. With no plan the result is null, which callers have to check.
    if (!mainMenu && mainMenuPlan.planned) {
        // The first template argument is the type of the outermost menu, the second that of its
        // submenus.
        mainMenu = MenuUtils::buildContextMenu<ContextMenu, ContextMenu>(this, mainMenuPlan);
        // Lets MainWindow::eventFilter see this menu's events. The title bar menu gets no such
        // filter, so code there cannot count on hearing from both.
        mainMenu->installEventFilter(this);
    }
    return mainMenu;
}

ContextMenu* MainWindow::getTitleBarMenu()
{
    if (!titleBarMenu && titleBarMenuPlan.planned)
        titleBarMenu = MenuUtils::buildContextMenu<ContextMenu, ContextMenu>(this, titleBarMenuPlan);
    return titleBarMenu;
}

// Same build-once rule as the context menus, but with a QMenuBar outside and plain QMenu submenus.
QMenuBar* MainWindow::getMenuBar()
{
    if (!menuBar && menuBarPlan.planned) {
        menuBar = MenuUtils::buildContextMenu<QMenuBar, QMenu>(this, menuBarPlan);
        // Hidden explicitly, because a child widget that was never hidden would appear together
        // with its parent window.
        menuBar->hide();
    }
    return menuBar;
}
