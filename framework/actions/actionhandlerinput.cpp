// Input dispatch: the application-wide event filter that matches key, button
// and move events against the bindings, and the continuous actions that
// follow held keys and buttons. The registry is in actionhandler.cpp.

#include "framework/actions/actionhandler.h"

#include "framework/actions/actionstate.h"
#include "framework/actions/keyutils.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcActionShortcuts, "qt.ov.actions.shortcuts", QtDebugMsg)

// Keypad and group-switch bits say where a key sits, not what the user holds.
constexpr quint32 modifierMask = 0x9FFFFFFF;

// Example: Control with the keypad bit is 0x24000000 and becomes 0x04000000, so Control with a
// keypad key matches a binding written with plain Control.
Qt::KeyboardModifiers cleanModifiers(Qt::KeyboardModifiers modifiers)
{
    return Qt::KeyboardModifiers(modifiers.toInt() & modifierMask);
}

// Input received by an object that names a shortcut proxy counts as input of
// that proxy.
QObject* resolveProxy(QObject* object)
{
    if (!object)
        return nullptr;
    // A property that is missing, or holds no object, leaves the object itself in charge. One step
    // is taken here: a proxy's own proxy is not followed.
    const QVariant proxy = object->property("shortcutProxy");
    if (proxy.isValid()) {
        if (QObject* target = proxy.value<QObject*>())
            return target;
    }
    return object;
}

bool sameWindow(QWindow* window, QWidget* targetWindow)
{
    // A widget window that has no QWindow yet cannot have received the input.
    QWindow* handle = targetWindow->windowHandle();
    if (!handle)
        return false;
    if (handle == window)
        return true;
    // Compare native ids only when both exist: asking for one would create it.
    return handle->handle() && window->handle() && handle->winId() == window->winId();
}

// Decides whether input received by the given objects is in reach of a binding that belongs to
// target. The input itself is compared in matchesInput().
bool matchesContext(QObject* target, ActionBinding::ShortcutContext context, const QList<QObject*>& contexts)
{
    switch (context) {
    // These two do not depend on a receiver, so they match even with an empty context list.
    case ActionBinding::ApplicationShortcut:
    case ActionBinding::SystemGlobalShortcut:
        return true;
    default:
        break;
    }
    if (contexts.isEmpty())
        return false;

    switch (context) {
    // The receiver, or its proxy, has to be the target itself; children do not count.
    case ActionBinding::WidgetShortcut:
        return std::any_of(contexts.cbegin(), contexts.cend(),
                           [target](QObject* object) { return resolveProxy(object) == target; });
    case ActionBinding::WindowShortcut: {
        auto* targetWidget = qobject_cast<QWidget*>(target);
        if (!targetWidget)
            return false;
        QWidget* targetWindow = targetWidget->window();
        for (QObject* contextObject : contexts) {
            // Climbs from the receiver to the first widget or window, as plain objects do not know
            // their window. If that one lies elsewhere, the walk ends and the next context is
            // tried.
            for (QObject* current = resolveProxy(contextObject); current;
                 current = resolveProxy(current->parent())) {
                if (auto* widget = qobject_cast<QWidget*>(current)) {
                    if (widget->window() == targetWindow)
                        return true;
                    break;
                }
                if (auto* window = qobject_cast<QWindow*>(current)) {
                    if (sameWindow(window, targetWindow))
                        return true;
                    break;
                }
            }
        }
        return false;
    }
    case ActionBinding::WidgetWithChildrenShortcut: {
        auto* targetWidget = qobject_cast<QWidget*>(target);
        for (QObject* contextObject : contexts) {
            for (QObject* current = resolveProxy(contextObject); current;
                 current = resolveProxy(current->parent())) {
                if (current == target)
                    return true;
                // The parent chain of a dialog can lead on to the target in another window.
                // Stopping at the window border keeps a key pressed in the dialog from counting as
                // input inside the target.
                auto* widget = qobject_cast<QWidget*>(current);
                if (targetWidget && widget && widget->window() != targetWidget->window())
                    return false;
            }
        }
        return false;
    }
    default:
        return false;
    }
}

bool isPressType(QEvent::Type type)
{
    // Qt sends a double click in place of the second press, so it has to count as one.
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::TabletPress;
}

} // namespace

// ------------------------------------------------------------ input dispatch

bool ActionHandler::ShortcutFilterData::activeFor(QObject* object) const
{
    // The target is guarded, so a destroyed one reads as null here and the filter stays out of the
    // decision.
    QObject* target = filterTarget.data();
    if (!object || !target)
        return false;
    auto* targetWidget = qobject_cast<QWidget*>(target);
    // Same climb as for a binding that includes children: proxies are followed, and another window
    // ends it, so a filter on a window does not reach into its dialogs.
    for (QObject* current = resolveProxy(object); current; current = resolveProxy(current->parent())) {
        if (current == target)
            return true;
        auto* widget = qobject_cast<QWidget*>(current);
        if (targetWidget && widget && widget->window() != targetWidget->window())
            return false;
    }
    return false;
}

// Buttons, key and modifiers must match exactly. For Control+S the chord is 0x04000053, equal to
// the held key 0x53 joined with Control 0x04000000. With Shift held too the state is 0x06000053
// and does not match.
bool ActionHandler::matchesInput(Action* action, const InputState& state, const ActionBinding& binding) const
{
    // An empty binding equals the state in which nothing is held, so without this test such an
    // action would match whenever the input is idle.
    if (binding.isEmpty() && !(action->getActionFlags() & Action::AllowEmptyBinding))
        return false;
    if (binding.buttons != state.buttons)
        return false;
    // The first chord of a sequence is what counts. A binding with buttons alone has chord 0 and
    // so needs all keys and modifiers released.
    const int chord = binding.sequence.isEmpty() ? 0 : binding.sequence[0].toCombined();
    if (chord != (state.key | int(state.modifiers.toInt())))
        return false;
    return matchesContext(action->parent(), binding.context, state.contexts);
}

// Returning true keeps the event from the watched object. An event that a widget ignores is
// offered to its parents and passes through here again for each, which is why the handlers below
// compare timestamps.
bool ActionHandler::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A context menu asked for with the mouse is swallowed, as that click is matched against the
    // bindings. One asked for with the keyboard goes through.
    if (type == QEvent::ContextMenu)
        return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse;

    // Done before windows are sorted out below, so that the key tracking also sees what arrives at
    // a QWindow.
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease)
        KeyUtils::trackKeyEvent(*static_cast<QKeyEvent*>(event));

    // Qt delivers input to the QWindow first and then to the widget inside it. Handling the first
    // as well would count the same input twice.
    if (watched->isWindowType())
        return false;

    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return handleKeyEvent(watched, static_cast<QKeyEvent*>(event));
    // Besides real releases, Drop and TouchEnd are handled as releases, since isPressType() does
    // not include them.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TouchEnd:
        return handleButtonEvent(watched, event);
    case QEvent::MouseMove:
    case QEvent::TabletMove:
    case QEvent::Enter:
    case QEvent::Leave:
        return handleMoveEvent(watched, event);
    case QEvent::ActivationChange:
        if (auto* widget = qobject_cast<QWidget*>(watched)) {
            // The window was minimized while keys or buttons may be down, and their releases would
            // not come here.
            if (widget->isMinimized() && !widget->isActiveWindow())
                resetInputState();
        }
        return false;
    case QEvent::WindowBlocked:
    case QEvent::WindowUnblocked:
        // Keys pressed in a modal dialog are not this window's to hold. The
        // dialog may close on a press (Return in a file dialog): its release
        // then goes to a window that is gone and never arrives, and the key
        // would stay held, so that no click matched a binding any more.
        resetInputState();
        return false;
    default:
        return false;
    }
}

// Sorts out key repeat before the change is applied: a press may first need a release that was
// held back.
bool ActionHandler::handleKeyEvent(QObject* watched, QKeyEvent* event)
{
    // A repeated key stays held: its release is no release, and a drag held
    // with it goes on.
    if (KeyUtils::isRepeatRelease(*event))
        return false;
    if (KeyUtils::takeHeldRelease(*event)) {
        // The key was let go before this press after all: the hold it ended
        // ends first, so that this press begins a new one.
        QKeyEvent release(QEvent::KeyRelease, event->key(), event->modifiers(), event->nativeScanCode(),
                          event->nativeVirtualKey(), event->nativeModifiers());
        // Dated one millisecond before the press, so that the two stay in order: a press at 5000
        // gets a release at 4999.
        release.setTimestamp(event->timestamp() - 1);
        // The result is not used; what becomes of the event is decided by the press alone.
        handleKeyChange(watched, &release);
    }
    return handleKeyChange(watched, event);
}

// Applies one press or release: updates the immediate state, posts the same change for the
// continuous actions, then looks for an action to fire. Returns true if the widget must not see
// the event.
bool ActionHandler::handleKeyChange(QObject* watched, QKeyEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    const int oldKey = inputState.key;
    const int oldNativeKey = inputState.nativeKey;
    const Qt::KeyboardModifiers oldModifiers = inputState.modifiers;
    Qt::KeyboardModifiers modifiers = cleanModifiers(event->modifiers());
    // The layout's key, not QKeyEvent::key(), which Shift changes. The
    // physical key (the X keycode) identifies the held key.
    const int key = KeyUtils::nativeToQtKey(int(event->nativeVirtualKey()), int(event->nativeScanCode()),
                                            int(event->nativeModifiers()));
    const int nativeKey = int(event->nativeScanCode());
    const bool modifierKey = KeyUtils::isModifier(Qt::Key(key));
    // X reports the modifiers as they were before the event; QKeyEvent puts
    // a modifier key's own modifier right only for the keys Qt itself calls
    // Shift, Control, Alt and Meta. The Super keys, read here as Meta, need
    // the same.
    if (modifierKey && event->key() != key)
        modifiers ^= KeyUtils::modifierOfKey(key);

    qCDebug(lcActionShortcuts) << "Key" << Qt::Key(key) << (press ? "press" : "release")
                               << "Modifiers:" << modifiers << "Old key:" << Qt::Key(oldKey);

    // Start from the old key, so that a modifier going down or up leaves the held key as it was.
    // Holding Space and then pressing Shift gives Space with Shift.
    bool blockInput = false;
    int newNativeKey = oldNativeKey;
    int newKey = oldKey;
    if (press) {
        // Asked for presses and not for releases: a filter must not be able to hide a release, or
        // the key would stay held.
        const ShortcutFilterResult answer =
            evaluateShortcutFilters(watched, EvaluateKeyFilter, modifiers, Qt::Key(key), {}, {}, false);
        // Leaves before any state changes, so a key typed into a text field is not taken for a
        // held one.
        if (answer == BlockActions)
            return false;
        blockInput = answer == BlockInput;
        if (!modifierKey) {
            newNativeKey = nativeKey;
            newKey = key;
        }
    } else if (!modifierKey) {
        // The release of any ordinary key clears the held one, even if another key had replaced
        // it.
        newNativeKey = 0;
        newKey = 0;
    }

    inputState.setKeys(newNativeKey, newKey, modifiers);
    const bool keyChanged = newKey != oldKey;
    const bool modifiersChanged = modifiers != oldModifiers;

    // Key repeat does not change what is held, so continuous actions need no news of it. It still
    // reaches the matching of triggers further down.
    if (!event->isAutoRepeat()) {
        EventStamps& stamps = press ? keyPressStamps : keyReleaseStamps;
        const quint64 stamp = event->timestamp();
        // Posts once per event. A press at 1000 on a child sets queued to 1000; the same press
        // passed to the parent changes nothing, has the same stamp and is not applied yet, so it
        // adds a context and no second call. If the stamp was already applied, it is a new event
        // within the same millisecond.
        if (keyChanged || modifiersChanged || stamp != stamps.queued || stamp == stamps.applied) {
            // Queued so that it runs after the widgets are done with the event. The values are
            // captured by copy, because the event no longer exists by then.
            QMetaObject::invokeMethod(
                this, [this, press, newNativeKey, newKey, modifiers] {
                    setKeyStateDeferred(press, newNativeKey, newKey, modifiers);
                },
                Qt::QueuedConnection);
            stamps.queued = stamp;
            // The first delivery starts a new list of receivers; the parents the event goes on to
            // are added below.
            deferredInputState.clearContexts();
        }
        // Watched, because a widget may be destroyed before the queued call gets to use the list.
        deferredInputState.appendContext(watched, true);
    }

    // An ordinary key was just set from the event itself and needs no check. A modifier event
    // leaves the older key in place, and that one may have lost its release.
    verifyInput(modifierKey, true);
    // Releases do not ask for triggers, otherwise letting go of one key of a chord could fire the
    // action of what remains held.
    const ActionTypes types =
        press ? (ActionType::Trigger | ActionType::Continuous) : ActionTypes(ActionType::Continuous);
    // The call stands first on purpose: it fires the trigger action, and must run even if a filter
    // has already claimed the input.
    return blockingActionWillBecomeActive(watched, types) || blockInput;
}

// Brings drop, pen, touch and mouse events into one form and then follows the same path as
// handleKeyChange(): filter, immediate state, queued change, matching.
bool ActionHandler::handleButtonEvent(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool press = isPressType(type);
    Qt::MouseButtons buttons;
    Qt::MouseButton button = Qt::NoButton;
    quint64 stamp = 0;
    QPointF position;
    Qt::KeyboardModifiers modifiers;
    // Drop and TouchEnd say nothing about the pen, so they keep the current value.
    bool tablet = inputState.tabletActive;

    if (type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        buttons = drop->buttons();
        modifiers = drop->modifiers();
        position = drop->position();
        // A drop position is relative to the widget, while the rest of the code works with global
        // positions. A drop also brings no timestamp here and keeps stamp 0.
        if (auto* widget = qobject_cast<QWidget*>(watched))
            position = widget->mapToGlobal(drop->position().toPoint());
    } else if (type == QEvent::TabletPress || type == QEvent::TabletRelease) {
        auto* tabletEvent = static_cast<QTabletEvent*>(event);
        buttons = tabletEvent->buttons();
        button = tabletEvent->button();
        stamp = tabletEvent->timestamp();
        position = tabletEvent->globalPosition();
        modifiers = tabletEvent->modifiers();
        // From here to the pen's release, mouse button events are ignored and the system's mouse
        // buttons are not consulted.
        tablet = press;
    } else if (type == QEvent::TouchEnd) {
        auto* touch = static_cast<QTouchEvent*>(event);
        stamp = touch->timestamp();
        // A finished touch takes over the last known position and leaves no button held.
        position = continuousData.previousPos;
        modifiers = touch->modifiers();
    } else {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While the pen is down the system also makes mouse events of it.
        if (inputState.tabletActive)
            return false;
        buttons = mouse->buttons();
        button = mouse->button();
        stamp = mouse->timestamp();
        position = mouse->globalPosition();
        modifiers = mouse->modifiers();
        tablet = false;
    }
    modifiers = cleanModifiers(modifiers);

    qCDebug(lcActionShortcuts) << "Mouse" << button << (press ? "press" : "release") << "Event type:" << type
                               << "Buttons:" << buttons << "Modifiers:" << modifiers << "Pos:" << position;

    bool blockInput = false;
    if (press) {
        // Like keys, releases go past the filters. A press refused here leaves no trace in the
        // state.
        const ShortcutFilterResult answer = evaluateShortcutFilters(watched, EvaluateMouseFilter, modifiers,
                                                                    Qt::Key(0), buttons, position, true);
        if (answer == BlockActions)
            return false;
        blockInput = answer == BlockInput;
    }

    // Compared before the new value is stored, as the test for posting needs to know whether
    // something changed.
    const bool buttonsChanged = buttons != inputState.buttons;
    inputState.buttons = buttons;
    inputState.tabletActive = tablet;
    inputState.modifiers = modifiers;

    EventStamps& stamps = press ? mousePressStamps : mouseReleaseStamps;
    // Same rule as for keys: one queued change per event, and a further delivery to a parent just
    // adds a context.
    if (buttonsChanged || stamp != stamps.queued || stamp == stamps.applied) {
        const int buttonBits = buttons.toInt();
        QMetaObject::invokeMethod(
            this, [this, press, buttonBits, position, tablet] {
                setMouseStateDeferred(press, buttonBits, position, tablet);
            },
            Qt::QueuedConnection);
        stamps.queued = stamp;
        deferredInputState.clearContexts();
    }
    deferredInputState.appendContext(watched, true);

    // The buttons come fresh from this event, so just the held key is checked. If its release was
    // missed, a plain click would otherwise match no binding.
    verifyInput(true, false);
    // A pen press is left out, so it is offered to continuous actions but does not fire triggers.
    const bool mousePress = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    const ActionTypes types =
        mousePress ? (ActionType::Trigger | ActionType::Continuous) : ActionTypes(ActionType::Continuous);
    return blockingActionWillBecomeActive(watched, types) || blockInput;
}

// Passes pointer movement on to the continuous actions. Triggers play no part here.
bool ActionHandler::handleMoveEvent(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // During a drag the pointer crosses widgets all the time; their enter and leave events must
    // not reach the running action as moves.
    if ((type == QEvent::Enter || type == QEvent::Leave) && activeContinuousAction)
        return false;

    quint64 stamp = 0;
    QPointF position;
    Qt::MouseButtons buttons;
    bool fromEnter = false;
    bool fromLeave = false;
    if (type == QEvent::Enter) {
        stamp = quint64(QDateTime::currentMSecsSinceEpoch());
        // Some widgets send plain enter events of their own.
        auto* enter = dynamic_cast<QEnterEvent*>(event);
        position = enter ? enter->globalPosition() : QPointF(QCursor::pos());
        fromEnter = true;
    } else if (type == QEvent::Leave) {
        stamp = quint64(QDateTime::currentMSecsSinceEpoch());
        position = QCursor::pos();
        fromLeave = true;
    } else {
        auto* pointerEvent = static_cast<QSinglePointEvent*>(event);
        stamp = pointerEvent->timestamp();
        position = pointerEvent->globalPosition();
        buttons = pointerEvent->buttons();
    }

    // The modifiers come from the recorded state, as Enter and Leave carry none. If the filter
    // leaves the move to the widget, the continuous actions hear nothing of it.
    const ShortcutFilterResult answer = evaluateShortcutFilters(
        watched, EvaluateMouseFilter, inputState.modifiers, Qt::Key(0), buttons, position, false);
    if (answer == BlockActions)
        return false;

    // A running blocking action gets its updates at once instead of through the queue, and the
    // widget does not get the move.
    const bool direct = activeContinuousAction && (activeContinuousAction->getActionFlags() & Action::Blocking);
    // A press or release still waiting for its turn keeps the widgets it was
    // made on. A widget that comes under the pointer meanwhile did not get
    // it: a popup that closes on the press uncovers the canvas, whose enter
    // event must not turn a click on the popup into a stroke on the canvas.
    const bool buttonPending = mousePressStamps.queued != mousePressStamps.applied
                            || mouseReleaseStamps.queued != mouseReleaseStamps.applied;
    const bool keepContexts = activeContinuousAction || buttonPending;
    // A repeat of the same move at a parent widget sends no second update and, below, just adds
    // its receiver.
    if (stamp != lastMoveStamp || position != lastMovePosition) {
        // Without a held action or a pending button the receivers are simply those under the
        // pointer now, so the list starts afresh with each new move.
        if (!keepContexts)
            deferredInputState.clearContexts();
        if (direct) {
            emitMouseMoveDeferred(position, fromEnter, fromLeave, stamp);
        } else {
            QMetaObject::invokeMethod(
                this, [this, position, fromEnter, fromLeave, stamp] {
                    emitMouseMoveDeferred(position, fromEnter, fromLeave, stamp);
                },
                Qt::QueuedConnection);
        }
        // Remembered for the repeat test. Stamps of Enter and Leave stay out of
        // lastPointerMoveStamp because setMousePos() counts on the input clock.
        lastMoveStamp = stamp;
        lastMovePosition = position;
        if (!fromEnter && !fromLeave)
            lastPointerMoveStamp = stamp;
    }
    if (!keepContexts)
        deferredInputState.appendContext(watched, true);
    return direct || answer == BlockInput;
}

ActionHandler::ShortcutFilterResult
ActionHandler::evaluateShortcutFilters(QObject* object, ShortcutFilterToEvaluate which,
                                       Qt::KeyboardModifiers modifiers, Qt::Key key, Qt::MouseButtons buttons,
                                       QPointF position, bool press)
{
    // A filter whose owner is gone is dropped: its callbacks may well refer
    // to the owner.
    shortcutFilters.removeIf([](const ShortcutFilterData& data) { return data.filterOwner.isNull(); });

    ShortcutFilterData* chosen = nullptr;
    // Searched from the newest, so a widget that installs its filter later takes precedence. One
    // filter decides: if it answers Continue, older filters and the rule for line edits are not
    // asked.
    for (auto it = shortcutFilters.rbegin(); it != shortcutFilters.rend(); ++it) {
        const bool hasCallback = which == EvaluateKeyFilter ? bool(it->shortcutFilter.keyFilter)
                                                            : bool(it->shortcutFilter.mouseFilter);
        if (hasCallback && it->activeFor(object)) {
            // This points into the list and is good until the callback runs, which may change the
            // list.
            chosen = &*it;
            break;
        }
    }

    if (!chosen) {
        // Typing and selecting in a line edit never fire actions.
        if (!qobject_cast<QLineEdit*>(object))
            return Continue;
        // Keys that edit text stay with the line edit; other chords can still fire actions while
        // it has the focus.
        if (which == EvaluateKeyFilter)
            return KeyUtils::isTextEditShortcut(modifiers, key) ? BlockActions : Continue;
        // Applies to the left button alone, pressed or dragged. Hovering and other buttons are
        // still matched against the bindings.
        return buttons == Qt::LeftButton ? BlockActions : Continue;
    }

    if (press)
        chosen->pressPosition = position;
    // Copy what the call needs: a filter may install or remove filters.
    const ShortcutFilter filter = chosen->shortcutFilter;
    QObject* owner = chosen->filterOwner.data();
    // Read after the update above, so that on a press the filter gets the same point twice, and on
    // later moves it can measure how far the pointer has gone.
    const QPointF pressPosition = chosen->pressPosition;
    const ShortcutFilterResult answer = which == EvaluateKeyFilter
        ? filter.keyFilter(modifiers, key)
        : filter.mouseFilter(modifiers, buttons, position, pressPosition);

    if (answer == BlockActions)
        qCDebug(lcActionShortcuts) << "Shortcut filterer" << owner << "blocked actions for" << object;
    else if (answer == BlockInput)
        qCDebug(lcActionShortcuts) << "Shortcut filterer" << owner << "blocked input to" << object;
    return answer;
}

// Asks the table, not the context of the binding. A system-wide binding that was not registered,
// as when system-wide keys are not allowed, is thus still matched as an ordinary one in the
// application's own windows.
bool ActionHandler::isGlobalBinding(Action* action, const ActionBinding& binding) const
{
    const auto found = globalBindings.constFind(action);
    return found != globalBindings.constEnd() && found->contains(binding);
}

// Does more than its name says: it fires the first matching trigger action itself. For continuous
// actions it just tells whether a blocking one matches; starting it is left to the queued update.
// True means the widget must not see the event.
bool ActionHandler::blockingActionWillBecomeActive(QObject* object, ActionTypes types)
{
    // The immediate state knows one receiver, the present one. A parent that gets the event next
    // is matched in a call of its own.
    inputState.clearContexts();
    inputState.appendContext(object, false);

    auto firstMatchingBinding = [this](Action* action) -> const ActionBinding* {
        const QList<ActionBinding>& bindings = action->bindings;
        for (const ActionBinding& binding : bindings) {
            if (!isGlobalBinding(action, binding) && matchesInput(action, inputState, binding))
                return &binding;
        }
        return nullptr;
    };

    if (types & ActionType::Trigger) {
        // Firing may create or delete actions: walk copies.
        const QList<Action*> enabled = triggerActions.enabledActions.values();
        for (Action* action : enabled) {
            // The entry may have left the set since the copy was made. The test compares the
            // pointer without following it, so it also holds for a deleted action that was
            // removed.
            if (!triggerActions.enabledActions.contains(action))
                continue;
            const ActionBinding* binding = firstMatchingBinding(action);
            // A matching binding can still be refused by its own conditions; the search then goes
            // on with the next action.
            if (binding && binding->enabled(action)) {
                action->trigger(Action::Binding);
                // One event fires at most one trigger action, and the widget does not get it.
                return true;
            }
        }
        // Reached when nothing fired. Disabled actions on the same input have their states
        // announce why, but the event still goes to the widget.
        const QList<Action*> disabled = triggerActions.disabledActions.values();
        for (Action* action : disabled) {
            if (!triggerActions.disabledActions.contains(action))
                continue;
            if (firstMatchingBinding(action)) {
                const QList<ActionState*> reasons = action->getDisabledReasons();
                for (ActionState* state : reasons)
                    emit state->blockedAction(reasons);
            }
        }
    }

    if (types & ActionType::Continuous) {
        // Non-blocking continuous actions are left out on purpose of this test: they may run while
        // the widget also handles the press.
        for (Action* action : std::as_const(blockingContinuousActions.enabledActions)) {
            for (const ActionBinding& binding : std::as_const(action->bindings)) {
                if (matchesInput(action, inputState, binding) && binding.enabled(action))
                    return true;
            }
        }
    }
    return false;
}

// Corrects the immediate state when a release went elsewhere, for instance to another window. The
// caller picks what to check, leaving out what its event has just set.
void ActionHandler::verifyInput(bool checkKeys, bool checkMouse)
{
    if (checkKeys && inputState.key != 0 && !KeyUtils::isKeyPressed(inputState.nativeKey)) {
        qCDebug(lcActionShortcuts) << "Missed release event for" << Qt::Key(inputState.key);
        inputState.nativeKey = -1;
        inputState.key = 0;
    }
    // While the pen is down the recorded buttons are the pen's and are not compared with the
    // system's mouse buttons.
    if (checkMouse && !inputState.tabletActive) {
        const Qt::MouseButtons system = KeyUtils::mouseButtons();
        if (system != inputState.buttons) {
            qCDebug(lcActionShortcuts) << "Missed release event for" << inputState.buttons << "system reported"
                                       << system;
            // This can drop buttons but not add any: with left and right recorded and left and
            // middle reported, left remains. A press is taken from its own event.
            inputState.buttons &= system;
        }
    }
}

// Handles a key reported by the system-wide handler. It is matched against the registered
// system-wide bindings alone, which need no receiving widget, and the shortcut filters are not
// asked.
void ActionHandler::handleGlobalKeys(int nativeKey, Qt::Key key, Qt::KeyboardModifiers modifiers,
                                     Qt::MouseButtons buttons)
{
    inputState.nativeKey = nativeKey;
    inputState.key = key;
    inputState.modifiers = cleanModifiers(modifiers);
    inputState.buttons = buttons;

    // A copy, as an action fired here may change bindings or remove actions and so alter the
    // table.
    const QHash<Action*, QList<ActionBinding>> bindingsByAction = globalBindings;
    for (auto it = bindingsByAction.cbegin(); it != bindingsByAction.cend(); ++it) {
        Action* action = it.key();
        for (const ActionBinding& binding : it.value()) {
            // An action fired earlier in this walk may have removed this one.
            if (!globalBindings.contains(action))
                break;
            if (!matchesInput(action, inputState, binding))
                continue;
            // An action fires once per key even if two of its bindings match, but other actions on
            // the same key still get their turn.
            if (binding.enabled(action) && action->isEnabled()) {
                action->trigger(Action::SystemGlobal);
                break;
            }
            const QList<ActionState*> reasons = action->getDisabledReasons();
            for (ActionState* state : reasons)
                emit state->blockedAction(reasons);
        }
    }

    // Nothing may look held afterwards: the next input in a window would otherwise be matched
    // together with this key.
    inputState.nativeKey = -1;
    inputState.key = 0;
    inputState.modifiers = {};
    inputState.buttons = {};
}

void ActionHandler::applicationStateChange(Qt::ApplicationState state)
{
    // Once another application has the input, releases go there, so whatever is held now has to be
    // let go here.
    if (state != Qt::ApplicationActive)
        resetInputState();
}

// Treats everything as released. Both states are emptied first, so that the update after them
// finds no held input and ends the running action.
void ActionHandler::resetInputState()
{
    for (InputState* state : {&deferredInputState, &inputState}) {
        state->clearContexts();
        state->setKeys(0, 0, {});
        state->buttons = {};
        state->tabletActive = false;
    }
    updateActiveContinuousAction(true);
    KeyUtils::forceResetInputState();
}

// -------------------------------------------------------- continuous actions

Action* ActionHandler::selectContinuous(const QSet<Action*>& actions) const
{
    // The set has no order, so which of two matching actions is returned is not defined. Bindings
    // that overlap should be kept apart by their conditions.
    for (Action* action : actions) {
        for (const ActionBinding& binding : std::as_const(action->bindings)) {
            if (matchesInput(action, deferredInputState, binding) && binding.enabled(action))
                return action;
        }
    }
    return nullptr;
}

Action* ActionHandler::checkActiveContinuousAction() const
{
    // Blocking actions come first. The event filter withholds the event on account of them, so
    // they must also be the ones to start.
    if (Action* action = selectContinuous(blockingContinuousActions.enabledActions))
        return action;
    return selectContinuous(continuousActions.enabledActions);
}

void ActionHandler::reportBlockedContinuous(const QSet<Action*>& actions) const
{
    // Works on a copy, because a slot of blockedAction may change the state that decides where an
    // action is filed.
    const QList<Action*> list = actions.values();
    for (Action* action : list) {
        for (const ActionBinding& binding : std::as_const(action->bindings)) {
            if (matchesInput(action, deferredInputState, binding)) {
                const QList<ActionState*> reasons = action->getDisabledReasons();
                for (ActionState* state : reasons)
                    emit state->blockedAction(reasons);
                // One report per action is enough, even if several of its bindings match.
                break;
            }
        }
    }
}

bool ActionHandler::emptyBindingInContext(Action* action) const
{
    // The count is tested first, as first() needs a non-empty list. With no keys to compare, the
    // context of the first binding decides.
    return action->bindingCount() > 0
        && matchesContext(action->parent(), action->bindings.first().context, deferredInputState.contexts);
}

void ActionHandler::updateActiveContinuousAction()
{
    updateActiveContinuousAction(true);
}

// Compares the action that fits the deferred state with the running one and sends the signals for
// the change. With resetPositions a new action begins at the current position; the overloads below
// pass false because they have set the positions themselves.
void ActionHandler::updateActiveContinuousAction(bool resetPositions)
{
    Action* previous = activeContinuousAction;
    Action* next = checkActiveContinuousAction();
    // Stored before any signal goes out, so a slot that asks for the active action gets the new
    // one.
    activeContinuousAction = next;

    auto resetIfAsked = [this, resetPositions] {
        if (resetPositions) {
            continuousData.beginPos = continuousData.currentPos;
            continuousData.previousPos = continuousData.currentPos;
        }
    };

    if (next) {
        // The same action goes on; a change elsewhere in the input does not restart its drag.
        if (next == previous)
            return;
        if (previous) {
            emit previous->continuousEnd(continuousData, next);
        } else {
            // Empty-binding actions run while no other continuous action does, so those in reach
            // end before the new one begins.
            const QList<Action*> running = runningEmptyBindingActions.values();
            for (Action* action : running) {
                if (emptyBindingInContext(action))
                    emit action->continuousEnd(continuousData, next);
            }
            runningEmptyBindingActions.clear();
        }
        // After the end signals and before the begin. With a drag from (10, 10) to (50, 40), the
        // old action still ends with its begin at (10, 10), and the new one begins at (50, 40).
        resetIfAsked();
        emit next->continuousBegin(continuousData.beginPos, previous);
        return;
    }

    // Nothing follows the ended action, so the empty-binding actions in reach take over from the
    // current position. Had nothing been running, they would begin with the next move instead.
    if (previous) {
        emit previous->continuousEnd(continuousData, nullptr);
        resetIfAsked();
        const QList<Action*> emptyBindingActions = emptyBindingContinuousActions.enabledActions.values();
        for (Action* action : emptyBindingActions) {
            if (emptyBindingInContext(action)) {
                emit action->continuousBegin(continuousData.beginPos, nullptr);
                runningEmptyBindingActions.insert(action);
            }
        }
    }
    // No action is active. If the input matches a disabled one, its states announce the reason, as
    // they do for triggers.
    reportBlockedContinuous(blockingContinuousActions.disabledActions);
    reportBlockedContinuous(continuousActions.disabledActions);
}

void ActionHandler::updateActiveContinuousAction(QPointF beginPos)
{
    // For a caller that knows where the drag started. Setting previousPos to the current position
    // keeps the first update from containing an old step.
    continuousData.beginPos = beginPos;
    continuousData.previousPos = continuousData.currentPos;
    updateActiveContinuousAction(false);
}

void ActionHandler::updateActiveContinuousAction(const Action::ContinuousUpdateData& data)
{
    continuousData = data;
    updateActiveContinuousAction(false);
}

// Second half of handleKeyChange(), run from the event queue when the widgets have seen the event.
void ActionHandler::setKeyStateDeferred(bool press, int nativeKey, int key, Qt::KeyboardModifiers modifiers)
{
    deferredInputState.setKeys(nativeKey, key, modifiers);
    updateActiveContinuousAction(true);
    EventStamps& stamps = press ? keyPressStamps : keyReleaseStamps;
    // Marked as applied after the update, so the change still counts as pending while the slots
    // run. From now on an equal stamp means a new event.
    stamps.applied = stamps.queued;
    verifyContinuousInput();
}

void ActionHandler::setMouseStateDeferred(bool press, int buttons, QPointF position, bool tabletActive)
{
    // Set first, because the update below takes it as the place where a new drag begins.
    continuousData.currentPos = position;
    deferredInputState.buttons = Qt::MouseButtons::fromInt(buttons);
    deferredInputState.tabletActive = tabletActive;
    updateActiveContinuousAction(true);
    EventStamps& stamps = press ? mousePressStamps : mouseReleaseStamps;
    stamps.applied = stamps.queued;
    verifyContinuousInput();
}

void ActionHandler::emitMouseMoveDeferred(QPointF position, bool fromEnter, bool fromLeave, quint64 stamp)
{
    // Drops moves made before the pointer was placed by setMousePos(), which would show up as a
    // jump back. With a last move at 5000 the limit is 5010: a move stamped 5010 is dropped, one
    // stamped 5011 counts.
    if (ignoreMovesUntil >= stamp)
        return;
    continuousData.currentPos = position;
    continuousData.fromEnter = fromEnter;
    continuousData.fromLeave = fromLeave;

    // The active action has the pointer to itself; empty-binding actions follow it when there is
    // none.
    if (activeContinuousAction) {
        emit activeContinuousAction->continuousUpdate(continuousData);
    } else {
        const QList<Action*> emptyBindingActions = emptyBindingContinuousActions.enabledActions.values();
        for (Action* action : emptyBindingActions) {
            const bool inContext = emptyBindingInContext(action);
            const bool running = runningEmptyBindingActions.contains(action);
            // Begins on the first move in reach and gets that same move as its first update. Once
            // the pointer is out of reach the action ends.
            if (inContext) {
                if (!running) {
                    emit action->continuousBegin(continuousData.beginPos, nullptr);
                    runningEmptyBindingActions.insert(action);
                }
                emit action->continuousUpdate(continuousData);
            } else if (running) {
                emit action->continuousEnd(continuousData, nullptr);
                runningEmptyBindingActions.remove(action);
            }
        }
    }
    // Moved up after the signals, so a slot sees the step itself: from (10, 10) to (14, 10) it
    // finds a difference of 4.
    continuousData.previousPos = continuousData.currentPos;
    verifyContinuousInput();
}

// Counterpart of verifyInput() for the deferred state. It runs after each applied change or move,
// so a lost release ends a drag at the next movement.
void ActionHandler::verifyContinuousInput()
{
    bool changed = false;
    if (deferredInputState.key != 0 && !KeyUtils::isKeyPressed(deferredInputState.nativeKey)) {
        qCDebug(lcActionShortcuts) << "Missed release event for continuous" << Qt::Key(deferredInputState.key);
        deferredInputState.nativeKey = -1;
        deferredInputState.key = 0;
        changed = true;
    }
    // Asks the system for the modifiers held at this moment, not for those of the last event
    // handled.
    const Qt::KeyboardModifiers systemModifiers = cleanModifiers(QGuiApplication::queryKeyboardModifiers());
    if (systemModifiers != deferredInputState.modifiers) {
        qCDebug(lcActionShortcuts) << "Missed release event for continuous" << deferredInputState.modifiers
                                   << "system reported" << systemModifiers;
        deferredInputState.modifiers = systemModifiers;
        changed = true;
    }
    if (!deferredInputState.tabletActive) {
        const Qt::MouseButtons systemButtons = KeyUtils::mouseButtons();
        if (systemButtons != deferredInputState.buttons) {
            qCDebug(lcActionShortcuts) << "Missed release event for continuous" << deferredInputState.buttons
                                       << "system reported" << systemButtons;
            // Takes over what the system reports as a whole, so buttons can be added here as well
            // as dropped.
            deferredInputState.buttons = systemButtons;
            changed = true;
        }
    }
    // Queued, so that the running action is not ended in the middle of the call that found the
    // difference.
    if (changed) {
        QMetaObject::invokeMethod(
            this, [this] { updateActiveContinuousAction(true); }, Qt::QueuedConnection);
    }
}

void ActionHandler::setMousePos(QPoint position)
{
    // Both positions are set, so the jump itself does not appear as a step in the next update.
    // beginPos stays, and a running drag keeps its start.
    continuousData.currentPos = position;
    continuousData.previousPos = position;
    // Measured on the input clock: a wall-clock stamp of an Enter or Leave
    // would lie far ahead of it and hold back every later move.
    ignoreMovesUntil = lastPointerMoveStamp + 10;
    QCursor::setPos(position);
}
