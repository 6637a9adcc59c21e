#include "framework/widgets/menuutils.h"

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actionhandler.h"
#include "framework/core/ovassert.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/popupmenu.h"
#include "framework/widgets/toolbar.h"

#include <QHash>

namespace MenuUtils {

const QString MenuSeparator = QStringLiteral("-");

namespace {
QHash<QString, TrString>& submenuDisplayNames()
{
    static QHash<QString, TrString> names;
    return names;
}
} // namespace

void setSubmenuDisplayNames(const QString& path, const TrString& name)
{
    submenuDisplayNames().insert(path, name);
}

TrString getSubMenuDisplayName(const QString& path)
{
    const auto it = submenuDisplayNames().constFind(path);
    if (it != submenuDisplayNames().cend())
        return *it;
    return TrString(QString(), path);
}

Action* getActionByName(ActionHandler& handler, const QString& name, QObject* parent)
{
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
    action->setMenu(menu);
    return action;
}

} // namespace MenuUtils
