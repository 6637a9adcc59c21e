#pragma once

#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/core/trstring.h"

#include <QAction>
#include <QFlags>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QString>

class ActionGroup;
class ActionHandler;
class ActionState;

// Which kinds of action an input may fire.
enum class ActionType : int {
    Trigger = 1,
    Continuous = 2,
};
Q_DECLARE_FLAGS(ActionTypes, ActionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(ActionTypes)

// A named user command: a QAction with a registry name, category, texts,
// bindings, a condition that enables and shows it, its groups and flags.
// Made only through ActionHandler::createAction.
class Action : public QAction
{
    Q_OBJECT

public:
    enum TriggerSource : int {
        Binding = 0,      // a binding of the action matched
        SystemGlobal = 1, // a system-wide binding matched
        Other = 2,        // menus, toolbars, the palette; the value at rest
    };

    enum ActionFlag : int {
        UserAction = 0x1,
        AllowSystemGlobal = 0x2,
        AllowEmptyBinding = 0x4,
        Blocking = 0x8,
    };
    Q_DECLARE_FLAGS(ActionFlags, ActionFlag)

    struct ContinuousUpdateData
    {
        QPointF beginPos;    // where the run began, global coordinates
        QPointF previousPos; // the position of the previous update
        QPointF currentPos;  // the position of this update
        bool fromEnter = false;
        bool fromLeave = false;
    };

    Action(const QString& name, const ActionBinding& binding, const TrString& category, QObject* parent);
    ~Action() override;

    QString getName() const { return name; }
    TrString getCategory() const { return category; }

    void setActionFlags(ActionFlags flags) { actionFlags = flags; }
    ActionFlags getActionFlags() const { return actionFlags; }

    void trigger(TriggerSource source);
    using QAction::trigger;
    TriggerSource getTriggerSource() const { return triggerSource; }

    void setDisplayName(const TrString& text);
    TrString getDisplayName() const { return displayName; }
    void setLongDisplayName(const TrString& text);
    TrString getLongDisplayName() const;
    void setDescription(const TrString& text);
    TrString getDescription() const { return description; }
    void setToolTip(const TrString& text) { toolTip = text; }
    TrString getToolTip() const { return toolTip; }
    void setIconPath(const QString& path);
    QString getIconPath() const { return iconPath; }
    void addMenuPath(const QString& menuName, const QString& path) { menuPaths.insert(menuName, path); }
    QMap<QString, QString> getMenuPaths() const { return menuPaths; }

    // Tells the widgets that show the action, and the action itself, that it
    // changed.
    void sendChangeEvent();

    QList<ActionBinding> getBindings() const { return bindings; }
    ActionBinding getBinding(int index) const;
    int bindingCount() const { return int(bindings.size()); }
    int getBindingIndex(const ActionBinding& binding) const;
    bool emptyBindings() const;
    bool hasShortcut() const;
    QString getShortcutString() const;
    void setBinding(const ActionBinding& binding, int index);
    void setBindings(const QList<ActionBinding>& newBindings);
    void addBinding(const ActionBinding& binding);
    void removeBinding(int index);

    void setCondition(const ActionCondition& newCondition);
    ActionCondition getCondition() const { return condition; }
    QList<ActionGroup*> getGroups() const { return groups; }
    QList<ActionState*> getDisabledReasons() const { return disabledReasons; }

    // Pins the action disabled until released; state changes meanwhile are
    // ignored and the release brings it up to date.
    void setForceDisabled(bool disabled);
    bool isForceDisabled() const { return forceDisabled; }
    void evaluateConditions();

    static ActionTypes bindingTypeToActionType(ActionBinding::Type type);

signals:
    void metadataChanged();
    void bindingsChanged(Action* action, const QList<ActionBinding>& oldBindings);
    void continuousBegin(QPointF pos, Action* transitioningFrom);
    void continuousUpdate(Action::ContinuousUpdateData data);
    void continuousEnd(Action::ContinuousUpdateData data, Action* transitioningTo);

private:
    friend class ActionGroup;   // keeps both sides of the membership
    friend class ActionHandler; // keeps a blocking action's bindings blocking

    bool checkIndex(int index) const;

    TriggerSource triggerSource = Other;
    ActionFlags actionFlags;
    QList<ActionBinding> bindings;
    TrString category;
    const QString name;
    TrString displayName;
    TrString longDisplayName;
    TrString description;
    TrString toolTip;
    bool forceDisabled = false;
    ActionCondition condition;
    QList<ActionGroup*> groups;
    QList<ActionState*> disabledReasons;
    QMap<QString, QString> menuPaths;
    QString iconPath;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Action::ActionFlags)
Q_DECLARE_METATYPE(Action::ContinuousUpdateData)
