#pragma once

#include "framework/actions/actioncondition.h"
#include "framework/core/trstring.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

class Action;
class ActionHandler;
class ContextMenu;
class PopupMenu;
class QAction;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;
class Toolbar;

// Menus and toolbars described by action names, filled from whatever the
// names are registered to below a given parent.
namespace MenuUtils {

// A name-list entry that stands for a separator.
extern const QString MenuSeparator;

// Display names are kept per submenu name (one path component), so a
// submenu reads the same wherever it appears.
void setSubmenuDisplayNames(const QString& name, const TrString& displayName);
// The stored display name, or the name itself shown untranslated.
TrString getSubMenuDisplayName(const QString& name);

Action* getActionByName(ActionHandler& handler, const QString& name, QObject* parent);
Toolbar* createToolbar(QWidget* parent, ActionHandler& handler, const QList<QString>& names);
// The menu and the action made for its title (null for an empty title).
QPair<PopupMenu*, Action*> createPopupMenu(QWidget* parent, ActionHandler& handler, const TrString& title,
                                           const QList<QString>& names);
// A registered action that stands for the menu in a parent menu.
QAction* createContextMenuAction(ActionHandler& handler, const QString& name, const TrString& displayName,
                                 const ActionCondition& condition, ContextMenu* menu);

// What a menu built from action paths will hold, resolved against the
// actions registered when it was planned. A menu is planned when the window
// is set up (that is when its actions learn their menu paths and unknown
// names are reported) and built when it is first shown, from the actions
// registered at the plan, not from those added since.
struct MenuPlan
{
    struct Entry
    {
        QString submenuPath;              // "" for the root
        bool separator = false;
        QList<QPointer<QAction>> actions; // empty when the name was unknown
    };
    QList<Entry> entries;
    bool planned = false;
};

// Resolves the paths as createContextMenu() does and records the menu paths
// on the actions, without making any widget.
MenuPlan planContextMenu(const QString& menuName, QWidget* parent, ActionHandler& handler,
                         const QList<QString>& paths);
// Builds the planned menu as a child of parent; actions deleted since the
// plan are left out.
template<typename Root, typename Submenu>
Root* buildContextMenu(QWidget* parent, const MenuPlan& plan);

extern template ContextMenu* buildContextMenu<ContextMenu, ContextMenu>(QWidget*, const MenuPlan&);
extern template QMenuBar* buildContextMenu<QMenuBar, QMenu>(QWidget*, const MenuPlan&);

// Builds a menu of type Root (a child of parent) from action paths such as
// "Images/Selection/Group": the components before the last name submenus of
// type Submenu, made where they are first mentioned; the last is an action
// name, or MenuSeparator. Actions are those registered under the name for
// parent; several become one proxy entry. Each placed Action records under
// menuName the path it is shown at. Unknown names are logged and skipped.
// Available for <ContextMenu, ContextMenu> and <QMenuBar, QMenu>.
template<typename Root, typename Submenu>
Root* createContextMenu(const QString& menuName, QWidget* parent, ActionHandler& handler, QList<QString> paths);

extern template ContextMenu* createContextMenu<ContextMenu, ContextMenu>(const QString&, QWidget*, ActionHandler&,
                                                                        QList<QString>);
extern template QMenuBar* createContextMenu<QMenuBar, QMenu>(const QString&, QWidget*, ActionHandler&,
                                                             QList<QString>);

} // namespace MenuUtils
