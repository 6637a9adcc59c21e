#pragma once

#include "framework/actions/actioncondition.h"
#include "framework/core/trstring.h"

#include <QList>
#include <QPair>
#include <QString>

class Action;
class ActionHandler;
class ContextMenu;
class PopupMenu;
class QAction;
class QObject;
class QWidget;
class Toolbar;

// Menus and toolbars described by action names, filled from whatever the
// names are registered to below a given parent.
namespace MenuUtils {

// A name-list entry that stands for a separator.
extern const QString MenuSeparator;

void setSubmenuDisplayNames(const QString& path, const TrString& name);
// The stored name, or the path itself shown untranslated.
TrString getSubMenuDisplayName(const QString& path);

Action* getActionByName(ActionHandler& handler, const QString& name, QObject* parent);
Toolbar* createToolbar(QWidget* parent, ActionHandler& handler, const QList<QString>& names);
// The menu and the action made for its title (null for an empty title).
QPair<PopupMenu*, Action*> createPopupMenu(QWidget* parent, ActionHandler& handler, const TrString& title,
                                           const QList<QString>& names);
// A registered action that stands for the menu in a parent menu.
QAction* createContextMenuAction(ActionHandler& handler, const QString& name, const TrString& displayName,
                                 const ActionCondition& condition, ContextMenu* menu);

} // namespace MenuUtils
