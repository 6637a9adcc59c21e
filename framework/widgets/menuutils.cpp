/*
 * Turns lists of action names into toolbars, popup menus and nested menus, looking each name up in
 * an ActionHandler for a given parent. Toolbars and popup menus take the first match of a name,
 * while nested menus place all matches as one entry. Nested menus take two steps:
 * planContextMenu() resolves the paths to actions without making widgets, and buildContextMenu()
 * makes the menus from that plan through a MenuTree. Submenu titles come from one table shared by
 * all builds, so a display name has to be set before the build that should show it.
 */
#include "framework/widgets/menuutils.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/proxyaction.h"
#include "framework/core/ovassert.h"
#include "framework/core/translator.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/popupmenu.h"
#include "framework/widgets/toolbar.h"

#include <QHash>
#include <QMenu>
#include <QMenuBar>

namespace MenuUtils {

// Compared with the last component of a menu path, so "Images/-" puts a separator into the Images
// submenu.
const QString MenuSeparator = QStringLiteral("-");

namespace {
// The table is made on the first call, so it is ready even for a caller that runs during static
// initialisation.
QHash<QString, TrString>& submenuDisplayNames()
{
    static QHash<QString, TrString> names;
    return names;
}
} // namespace

void setSubmenuDisplayNames(const QString& name, const TrString& displayName)
{
    // A second call for the same name replaces the earlier display name.
    submenuDisplayNames().insert(name, displayName);
}

TrString getSubMenuDisplayName(const QString& name)
{
    const auto it = submenuDisplayNames().constFind(name);
    if (it != submenuDisplayNames().cend())
        return *it;
    return TrString(QString(), name);
}

Action* getActionByName(ActionHandler& handler, const QString& name, QObject* parent)
{
    // Only the first match is looked at: if it is a plain QAction, the result is null even when an
    // Action follows it. Both failures are logged and return null, which createToolbar() and
    // createPopupMenu() skip, so one bad name does not stop the rest.
    const QList<QAction*> actions = handler.getActionsForParent(name, parent);
    if (!actions.isEmpty()) {
        if (auto* action = qobject_cast<Action*>(actions.first()))
            return action;
        OV_LOG_FAILURE_CRITICAL(QStringLiteral("Action with name '") + name
                                + QStringLiteral("' is an unknown action type, toolbars only support known types."));
        return nullptr;
    }
    OV_LOG_FAILURE_CRITICAL(QStringLiteral("Action with name '") + name + QStringLiteral("' has not been registered."));
    return nullptr;
}

Toolbar* createToolbar(QWidget* parent, ActionHandler& handler, const QList<QString>& names)
{
    auto* toolbar = new Toolbar(parent, nullptr);
    for (const QString& name : names)
        if (Action* action = getActionByName(handler, name, parent))
            toolbar->addButton(action);
    return toolbar;
}

QPair<PopupMenu*, Action*> createPopupMenu(QWidget* parent, ActionHandler& handler, const TrString& title,
                                           const QList<QString>& names)
{
    auto* menu = new PopupMenu(parent, nullptr);
    Action* titleAction = nullptr;
    if (!title.sourceText().isEmpty()) {
        // The untranslated title doubles as the name the action is registered under, with the new
        // menu as its parent. The action is not added to the menu here; the caller gets it beside
        // the menu.
        titleAction = handler.createAction(title.sourceText(), title, menu, ActionBinding(ActionBinding::Trigger));
    }
    for (const QString& name : names)
        if (Action* action = getActionByName(handler, name, parent))
            menu->addAction(action);
    return {menu, titleAction};
}

QAction* createContextMenuAction(ActionHandler& handler, const QString& name, const TrString& displayName,
                                 const ActionCondition& condition, ContextMenu* menu)
{
    Action* action = handler.createAction(name, displayName, TrString(), menu, ActionBinding(ActionBinding::Trigger),
                                          condition);
    // Once it carries the menu, the action opens it as a submenu wherever it is added.
    action->setMenu(menu);
    return action;
}

namespace {

// The menus of one build by their full path; the empty path is the root.
// Nothing outlives the build, so building twice gives two separate trees.
template<typename Root, typename Submenu>
class MenuTree
{
public:
    explicit MenuTree(QWidget* parent)
        : root(new Root(parent))
    {
        // The root under the empty path is what ends the recursion in resolve().
        menus.insert(QString(), root);
    }

    Root* getRoot() const { return root; }

    // Returns the menu for a path, making it and its missing ancestors on the way. For
    // "Images/Selection" in a new tree it first resolves "Images", which resolves the empty path
    // to the root; Images is then added to the root and Selection to Images. A later entry with
    // the same path finds the stored menu.
    QWidget* resolve(const QString& path)
    {
        if (QWidget* menu = menus.value(path))
            return menu;

        QStringList components = path.split(QLatin1Char('/'));
        const QString name = components.takeLast();
        QWidget* container = resolve(components.join(QLatin1Char('/')));

        // Owned by the widget the whole menu belongs to rather than by the
        // containing menu, so every submenu goes away with that widget.
        auto* submenu = new Submenu(container->parentWidget());
        QAction* menuAction = submenu->menuAction();
        const TrString title = getSubMenuDisplayName(name);
        menuAction->setText(title.tr());
        // The lambda keeps its own copy of the title, so a later setSubmenuDisplayNames() does not
        // rename a menu already built.
        new Translator(menuAction, [menuAction, title] { menuAction->setText(title.tr()); });

        menus.insert(path, submenu);
        add(container, {menuAction});
        return submenu;
    }

    // One entry per list: several actions of one name share a proxy that
    // follows whichever of them is usable.
    static void add(QWidget* target, const QList<QAction*>& actions)
    {
        // The list must not be empty, as anything but a single action goes into a proxy;
        // buildContextMenu() checks this before it calls.
        QAction* action = actions.size() == 1 ? actions.first() : new ProxyAction(target, actions);
        // QMenuBar and QMenu share no base class with addAction() for menus, so the target is cast
        // to each type in turn. When Root and Submenu are the same type, the first cast serves
        // both.
        if (auto* asRoot = qobject_cast<Root*>(target))
            asRoot->addAction(action);
        else if (auto* asSubmenu = qobject_cast<Submenu*>(target))
            asSubmenu->addAction(action);
    }

private:
    Root* root;
    QHash<QString, QWidget*> menus;
};

} // namespace

MenuPlan planContextMenu(const QString& menuName, QWidget* parent, ActionHandler& handler, const QList<QString>& paths)
{
    MenuPlan plan;
    // Set even for an empty path list, which tells a plan without entries from one that was never
    // made.
    plan.planned = true;
    for (const QString& entry : paths) {
        // "Images/Selection/Group" gives the item "Group" and the submenu path "Images/Selection";
        // a name without a slash gives an empty path and lands in the root.
        QStringList components = entry.split(QLatin1Char('/'));
        const QString item = components.takeLast();
        MenuPlan::Entry planned;
        planned.submenuPath = components.join(QLatin1Char('/'));

        if (item == MenuSeparator) {
            planned.separator = true;
            plan.entries.append(planned);
            continue;
        }

        // An unknown name still keeps its entry: the submenu it would have
        // been in is made all the same.
        const QList<QAction*> actions = handler.getActionsForParent(item, parent);
        if (actions.isEmpty()) {
            OV_LOG_FAILURE_CRITICAL(QStringLiteral("Action with name '") + item
                                    + QStringLiteral("' has not been registered."));
            plan.entries.append(planned);
            continue;
        }

        // Recorded in the language of the build: the key-binding listing
        // shows where each action can be found.
        const QString prefix = planned.submenuPath.isEmpty() ? QString() : planned.submenuPath + QLatin1Char('/');
        for (QAction* found : actions) {
            // A plain QAction is placed in the menu too, but has no menu path recorded.
            if (auto* action = qobject_cast<Action*>(found))
                action->addMenuPath(menuName, prefix + action->getDisplayName().tr());
            planned.actions.append(found);
        }
        plan.entries.append(planned);
    }
    return plan;
}

template<typename Root, typename Submenu>
Root* buildContextMenu(QWidget* parent, const MenuPlan& plan)
{
    // The tree holds plain pointers and deletes nothing, so the menus live on after it goes out of
    // scope.
    MenuTree<Root, Submenu> tree(parent);
    for (const MenuPlan::Entry& entry : plan.entries) {
        // Made before the actions are looked at, so a submenu stays even
        // when its only action turned out to be missing.
        QWidget* menu = tree.resolve(entry.submenuPath);

        if (entry.separator) {
            auto* separator = new QAction(menu);
            separator->setSeparator(true);
            tree.add(menu, {separator});
            continue;
        }

        QList<QAction*> actions;
        // Actions deleted since the plan read as null here. If one of two is gone, the other is
        // added directly, without a proxy; if none is left, the entry adds no action.
        for (const QPointer<QAction>& action : entry.actions)
            if (action)
                actions.append(action.data());
        if (!actions.isEmpty())
            tree.add(menu, actions);
    }
    return tree.getRoot();
}

// The template bodies are visible only here and the header declares these instances extern, so
// another pair of menu types needs its own line here to link.
template ContextMenu* buildContextMenu<ContextMenu, ContextMenu>(QWidget*, const MenuPlan&);
template QMenuBar* buildContextMenu<QMenuBar, QMenu>(QWidget*, const MenuPlan&);

template<typename Root, typename Submenu>
Root* createContextMenu(const QString& menuName, QWidget* parent, ActionHandler& handler, QList<QString> paths)
{
    // Plans and builds in one go, so each call looks the names up again and records the menu paths
    // again.
    return buildContextMenu<Root, Submenu>(parent, planContextMenu(menuName, parent, handler, paths));
}

template ContextMenu* createContextMenu<ContextMenu, ContextMenu>(const QString&, QWidget*, ActionHandler&,
                                                                 QList<QString>);
template QMenuBar* createContextMenu<QMenuBar, QMenu>(const QString&, QWidget*, ActionHandler&, QList<QString>);

} // namespace MenuUtils
