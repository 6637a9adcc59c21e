/*
 * Matches input against the bindings of registered commands in two stages. The event filter
 * updates inputState at once, asks the shortcut filters, fires a matching trigger action and
 * decides whether the widget still gets the event. The same event queues a call that brings
 * deferredInputState up to date, and from that state the active continuous action is chosen, begun
 * and ended. Creation files actions by kind and enabled state, so that dispatch can also report
 * why a disabled one did not act. The sets hold plain pointers, so an action must leave through
 * removeAction() before it is deleted.
 */
#pragma once

#include "framework/actions/action.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/core/error.h"
#include "framework/core/trstring.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QVariant>

#include <functional>
#include <type_traits>

class ActionGroup;
class GlobalKeyEventHandler;
class QAction;
class QKeyEvent;
class QWidget;

// The one registry of user commands and the application-wide event filter
// that turns key, mouse and tablet input into triggered and continuous
// actions before any widget sees it.
class ActionHandler : public QObject
{
    Q_OBJECT

public:
    // The disabled actions are kept as well, because input that matches one of them is answered
    // with the reasons it is disabled.
    struct ActionsEnabledState
    {
        QSet<Action*> enabledActions;
        QSet<Action*> disabledActions;
    };

    enum ShortcutFilterResult : int {
        BlockInput = 0,   // the actions see the input; the widget does not
        BlockActions = 1, // the widget sees the input; the actions do not
        Continue = 2,     // no decision
    };

    enum ShortcutFilterToEvaluate : int {
        EvaluateKeyFilter = 0,
        EvaluateMouseFilter = 1,
    };

    // Lets a widget see some keys or clicks itself while it is shown. Either
    // callback may be empty. Positions are global.
    struct ShortcutFilter
    {
        std::function<ShortcutFilterResult(Qt::KeyboardModifiers, Qt::Key)> keyFilter;
        // Called with the modifiers, the buttons, the current position and the position of the
        // last press this filter was asked about. It is asked on presses and moves, not on
        // releases.
        std::function<ShortcutFilterResult(Qt::KeyboardModifiers, Qt::MouseButtons, QPointF, QPointF)>
            mouseFilter;
    };

    struct ShortcutFilterData
    {
        ShortcutFilter shortcutFilter;
        // Guarded: a filter whose owner or target is gone never acts and
        // leaves nothing dangling behind.
        QPointer<QObject> filterOwner;
        QPointer<QObject> filterTarget;
        // Updated when this filter is the one asked about a press; a null point until then.
        QPointF pressPosition;

        // True if the object is the target or lies below it in the same window, with shortcut
        // proxies followed on the way up.
        bool activeFor(QObject* object) const;
    };

    // The input as one side of the dispatch sees it.
    struct InputState
    {
        // Physical key of the held key: 0 if there is none, -1 once a missed release was found or
        // a system-wide key has been handled.
        int nativeKey = 0;
        // For window input this is the last pressed key that is not a modifier; pressing Shift or
        // Control leaves it alone and shows up in modifiers.
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButtons buttons;
        // Set from pen press to pen release. Mouse button events are ignored meanwhile.
        bool tabletActive = false;
        // The receivers of the input: one object in the immediate state, but the widget and those
        // it propagated to in the deferred one.
        QList<QObject*> contexts;
        QList<QMetaObject::Connection> contextConnections;

        void setKeys(int newNativeKey, int newKey, Qt::KeyboardModifiers newModifiers);
        void clearContexts();
        void appendContext(QObject* object, bool watch);
    };

    // Tells a new event from one that is passed on to a parent widget with the same timestamp.
    // queued is the stamp of the last event whose change was posted, and applied catches up when
    // the posted call runs. While the two differ, a change is still waiting.
    struct EventStamps
    {
        quint64 queued = 0;
        quint64 applied = 0;
    };

    static ActionHandler* instance;

    explicit ActionHandler(QObject* parent);
    ~ActionHandler() override;

    Action* createAction(const QString& name, const TrString& displayName, const TrString& longDisplayName,
                         QWidget* parent, ActionBinding binding, ActionCondition condition = {},
                         Action::ActionFlags flags = {}, const TrString& category = {});
    Action* createAction(const QString& name, const TrString& displayName, QWidget* parent,
                         ActionBinding binding, ActionCondition condition = {}, Action::ActionFlags flags = {},
                         const TrString& category = {});

    // The receiver doubles as the parent of the action, and its bindings are matched against that
    // parent, so it has to be a QWidget.
    template<typename Receiver, typename Slot>
    Action* createAction(const QString& name, const TrString& displayName, const TrString& longDisplayName,
                         Receiver* receiver, Slot slot, ActionBinding binding, ActionCondition condition = {},
                         Action::ActionFlags flags = {}, const TrString& category = {})
    {
        Action* action = createAction(name, displayName, longDisplayName, receiver, std::move(binding),
                                      std::move(condition), flags, category);
        connect(action, &QAction::triggered, receiver, slot);
        return action;
    }

    // The constraint keeps a string literal given as long display name from being taken for a
    // receiver, which would make calls of the other overload ambiguous or wrong.
    template<typename Receiver, typename Slot,
             typename = std::enable_if_t<!std::is_convertible_v<Receiver*, TrString>
                                         && std::is_base_of_v<QObject, Receiver>>>
    Action* createAction(const QString& name, const TrString& displayName, Receiver* receiver, Slot slot,
                         ActionBinding binding, ActionCondition condition = {}, Action::ActionFlags flags = {},
                         const TrString& category = {})
    {
        return createAction(name, displayName, TrString(), receiver, slot, std::move(binding),
                            std::move(condition), flags, category);
    }

    // T needs a constructor taking the handler, the name and the initial value.
    template<typename T>
    T* createActionState(const QString& name, const QVariant& initialValue)
    {
        return new T(this, name, initialValue);
    }

    void removeAction(Action* action);
    void registerUnhandledAction(const QString& name, QAction* action);

    void addActionToGroup(const QString& groupName, Action* action);
    void addConditionToGroup(const QString& groupName, const ActionCondition& condition);
    void addBindingConditionToGroup(const QString& groupName, const ActionCondition& condition);
    QList<Action*> getActionsByGroup(const QString& groupName) const;

    QMap<QString, QList<QAction*>> getActions() const { return actionsByName; }
    QList<QAction*> getActions(const QString& name) const { return actionsByName.value(name); }
    QList<QAction*> getActionsForParent(const QString& name, QObject* parent) const;
    QList<Action*> getEnabledTriggerActions() const;
    QList<TrString> getCategories() const { return categoriesBySource.values(); }

    void setShortcutFilter(QObject* owner, QObject* target, ShortcutFilter filter);
    void removeShortcutFilter(QObject* owner);

    Error reloadGlobalKeyHandler();
    // Consulted at the next change of bindings; the call itself registers and removes nothing.
    void setSystemGlobalActionsAllowed(bool allowed) { systemGlobalActionsAllowed = allowed; }

    // Input dispatch.
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool matchesInput(Action* action, const InputState& state, const ActionBinding& binding) const;
    void resetInputState();
    void verifyInput(bool checkKeys, bool checkMouse);
    bool blockingActionWillBecomeActive(QObject* object, ActionTypes types);
    ShortcutFilterResult evaluateShortcutFilters(QObject* object, ShortcutFilterToEvaluate which,
                                                 Qt::KeyboardModifiers modifiers, Qt::Key key,
                                                 Qt::MouseButtons buttons, QPointF position, bool press);
    const InputState& getInputState() const { return inputState; }
    const InputState& getDeferredInputState() const { return deferredInputState; }

    // Continuous actions.
    Action* getActiveContinuousAction() const { return activeContinuousAction; }
    Action* checkActiveContinuousAction() const;
    void updateActiveContinuousAction();
    void updateActiveContinuousAction(bool resetPositions);
    void updateActiveContinuousAction(QPointF beginPos);
    void updateActiveContinuousAction(const Action::ContinuousUpdateData& data);
    void setKeyStateDeferred(bool press, int nativeKey, int key, Qt::KeyboardModifiers modifiers);
    void setMouseStateDeferred(bool press, int buttons, QPointF position, bool tabletActive);
    void emitMouseMoveDeferred(QPointF position, bool fromEnter, bool fromLeave, quint64 stamp);
    void verifyContinuousInput();
    void setMousePos(QPoint position);
    const Action::ContinuousUpdateData& getContinuousData() const { return continuousData; }

public slots:
    void handleGlobalBindingsChange(Action* action, const QList<ActionBinding>& oldBindings);
    void handleGlobalKeys(int nativeKey, Qt::Key key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
    void applicationStateChange(Qt::ApplicationState state);

signals:
    // Emitted before a default system-wide binding is registered, so a slot can still replace it.
    void actionCreated(Action* newAction);
    // Emitted last, when the action is in no list, set or group of the handler any more but still
    // exists.
    void actionRemoved(Action* newAction);
    void globalHandlerErrorEncountered(const Error& error);

private:
    ActionGroup* group(const QString& groupName);
    void fileByEnabledState(Action* action, ActionsEnabledState& state);
    ActionsEnabledState* stateFor(Action* action);
    bool handleKeyEvent(QObject* watched, QKeyEvent* event);
    bool handleKeyChange(QObject* watched, QKeyEvent* event);
    bool handleButtonEvent(QObject* watched, QEvent* event);
    bool handleMoveEvent(QObject* watched, QEvent* event);
    Action* selectContinuous(const QSet<Action*>& actions) const;
    void reportBlockedContinuous(const QSet<Action*>& actions) const;
    bool emptyBindingInContext(Action* action) const;
    bool isGlobalBinding(Action* action, const ActionBinding& binding) const;

    // One name can stand for several actions, for instance one per parent widget;
    // getActionsForParent() picks among them.
    QMap<QString, QList<QAction*>> actionsByName;
    ActionsEnabledState triggerActions;
    ActionsEnabledState continuousActions;
    ActionsEnabledState blockingContinuousActions;
    ActionsEnabledState emptyBindingContinuousActions;
    // Empty-binding actions that were sent continuousBegin and are still running.
    QSet<Action*> runningEmptyBindingActions;
    // Holds just the system-wide bindings. The window dispatch skips what is listed here, so that
    // one key press does not fire an action twice.
    QHash<Action*, QList<ActionBinding>> globalBindings;
    Action* activeContinuousAction = nullptr;
    GlobalKeyEventHandler* globalKeyEventHandler = nullptr;
    // Changed inside the event filter, while deferredInputState follows through the event queue.
    // Triggers use this one, continuous actions the other.
    InputState inputState;
    InputState deferredInputState;
    EventStamps keyPressStamps;
    EventStamps keyReleaseStamps;
    EventStamps mousePressStamps;
    EventStamps mouseReleaseStamps;
    // A move reaches the filter once per widget it propagates to; stamp and
    // position together tell a repeat from a new move, as two moves may come
    // within one millisecond.
    quint64 lastMoveStamp = 0;
    QPointF lastMovePosition;
    // Stamp of the last queued MouseMove or TabletMove. Enter and Leave are
    // stamped with the wall clock, not the input clock of pointer events, so
    // only these stamps can say which moves came before a pointer warp.
    quint64 lastPointerMoveStamp = 0;
    // Carried from one signal to the next: where the drag began and the last and current
    // positions.
    Action::ContinuousUpdateData continuousData;
    // Moves stamped at or before this are dropped; setMousePos() sets it.
    quint64 ignoreMovesUntil = 0;
    QHash<QString, TrString> categoriesBySource;
    bool systemGlobalActionsAllowed = true;
    QHash<QString, ActionGroup*> groupsByName;
    // In order of installation; the newest matching filter decides.
    QList<ShortcutFilterData> shortcutFilters;
};
