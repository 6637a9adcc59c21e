// The canvas actions: every command of the canvas is a named action with a
// default binding, registered once by the view's constructor.

#include "graphicsview.h"

#include "app/scene/graphicsscene.h"
#include "app/view/normalizesourcewidgetaction.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/setting.h"

namespace {
// Gives every label and description of the canvas actions the same first argument, "Action", so
// that a label and its description are looked up alike. The source text is read as UTF-8, so a
// non-ASCII literal passed here has to be UTF-8 encoded.
TrString actionText(const char* text)
{
    return TrString(QStringLiteral("Action"), QString::fromUtf8(text));
}

// Flags 3: the key binder may add mouse buttons and a system-wide binding;
// 1: mouse buttons only.
constexpr Action::ActionFlags bindableEverywhere = Action::UserAction | Action::AllowSystemGlobal;
// Used for actions that are held with a mouse button. They need the pointer over the view, so a
// system-wide binding is not offered for them.
constexpr Action::ActionFlags bindableWithButtons = Action::UserAction;

// Wraps one combination as a sequence of a single chord. Several drags pass modifiers without any
// key, such as Qt::ALT or Qt::CTRL | Qt::SHIFT; the mouse button of the binding completes those.
QKeySequence keys(int combination)
{
    return QKeySequence(combination);
}
} // namespace

// Registers a command that fires once per activation. The slot may be a member function of the
// view or a lambda and is handed to the handler together with the view as parent;
// setActionDescriptions() later finds the action again by that name and parent. The flags choose
// the shortcut scope and the groups, and no mouse button is bound by default.
template <typename Slot>
Action* GraphicsView::createTriggerAction(const QString& name, const TrString& displayName,
                                          const TrString& longDisplayName, const QKeySequence& keys, Slot slot,
                                          TriggerActionFlags flags, const TrString& category)
{
    // The instance is used without a check: createActions() returns before it calls any of these
    // helpers when there is no handler. A new caller has to keep that order.
    ActionHandler* handler = ActionHandler::instance;
    // ViewShortcut limits the keys to the view and its children, which matters for bare keys that
    // other widgets also use. Send To Back on the Down key has it, so a list elsewhere in the
    // window can keep its arrow keys; without the flag the keys count for the whole window.
    const ActionBinding binding(keys, Qt::NoButton,
                                flags.testFlag(TriggerActionFlag::ViewShortcut)
                                    ? ActionBinding::WidgetWithChildrenShortcut
                                    : ActionBinding::WindowShortcut,
                                ActionBinding::Trigger);
    // This is the starting condition of every trigger action: none of them runs during touch
    // navigation. A caller that needs more extends it afterwards through getCondition() and
    // setCondition(), as createActions() does for the crop and comment actions.
    const ActionCondition condition(touchNavigatingState, false);
    Action* action = handler->createAction(name, displayName, longDisplayName, this, slot, binding, condition,
                                           bindableEverywhere, category);
    // The four flags are tested independently, so an action can join several groups or none.
    // T::Edit | T::SelectedItems, for example, puts it into "Edit" and "Selected Items Actions".
    // Membership of "Edit" is what lets the editing states stop an action.
    if (flags.testFlag(TriggerActionFlag::Edit))
        handler->addActionToGroup(QStringLiteral("Edit"), action);
    if (flags.testFlag(TriggerActionFlag::SelectedItems))
        handler->addActionToGroup(QStringLiteral("Selected Items Actions"), action);
    if (flags.testFlag(TriggerActionFlag::Scene))
        handler->addActionToGroup(QStringLiteral("Scene Actions"), action);
    if (flags.testFlag(TriggerActionFlag::Items))
        handler->addActionToGroup(QStringLiteral("Items Actions"), action);
    // The pointer matters only to callers that change the action afterwards or keep it in a
    // member; the registration is already complete here.
    return action;
}

// Variant for commands that move or change the view of the canvas instead of its items. It also
// requires the navigating state, uses the fixed category "Controls", and joins "Scene Actions" but
// not "Edit", so the editing states do not stop these commands through that group.
template <typename Slot>
Action* GraphicsView::createNavigationTriggerAction(const QString& name, const TrString& displayName,
                                                    const TrString& longDisplayName, const QKeySequence& keys,
                                                    Slot slot, NavActionFlags flags)
{
    ActionHandler* handler = ActionHandler::instance;
    const ActionBinding binding(keys, Qt::NoButton,
                                flags.testFlag(NavActionFlag::ViewShortcut) ? ActionBinding::WidgetWithChildrenShortcut
                                                                            : ActionBinding::WindowShortcut,
                                ActionBinding::Trigger);
    // Both parts must hold: no touch navigation in progress and navigation switched on. A command
    // that should work without the navigating state belongs in createTriggerAction() instead.
    ActionCondition condition = ActionCondition(touchNavigatingState, false) && ActionCondition(navigatingState, true);
    // Focusing needs something to focus on, so these commands are unavailable while the scene is
    // empty. Resetting the camera or zooming makes sense without items and leaves the flag out.
    if (flags.testFlag(NavActionFlag::NeedsItems))
        condition = condition && ActionCondition(emptySceneState, false);
    Action* action = handler->createAction(name, displayName, longDisplayName, this, slot, binding, condition,
                                           bindableEverywhere, actionText("Controls"));
    handler->addActionToGroup(QStringLiteral("Scene Actions"), action);
    return action;
}

// Registers a drag that edits the selection: begin runs when the binding is pressed, update while
// it is held, and end when it is released. Many of these drags share the left button, so the
// conditions built here have to make sure that a press fits the intended one. Each drag also joins
// "Edit" and the list editActions.
template <typename BeginSlot, typename UpdateSlot, typename EndSlot>
Action* GraphicsView::createEditAction(const QString& name, const TrString& displayName, const QKeySequence& keys,
                                       Qt::MouseButtons buttons, BeginSlot begin, UpdateSlot update, EndSlot end,
                                       EditActionFlags flags)
{
    ActionHandler* handler = ActionHandler::instance;
    // This condition belongs to the binding and decides whether a given press is meant for this
    // drag, while the touch condition below belongs to the action as a whole. Requiring
    // selectingItemsState to be false is the counterpart of the two selection actions, which
    // require it to be true, so the same left press cannot fit both.
    ActionCondition bindingCondition(selectingItemsState, false);
    // Normally the cursor has to be on a selected item. Gizmo drags and Crop Selection ignore
    // this, because they may start beside the items they change.
    if (!flags.testFlag(EditActionFlag::IgnoreHover))
        bindingCondition = bindingCondition && ActionCondition(hoveringSelectedItemState, true);
    const bool onGizmo = flags.testFlag(EditActionFlag::OnGizmo);
    // The gizmo state must equal onGizmo, not merely be allowed. An ordinary drag is therefore
    // refused on the gizmo and a gizmo drag is refused off it, which lets both kinds use the same
    // keys. Without a selection neither kind matches.
    bindingCondition = bindingCondition && ActionCondition(usingGizmoState, onGizmo)
                       && ActionCondition(hasSelectionState, true);
    // Drags are limited to the view and its children, since their slots work on positions in the
    // canvas. Continuous makes the action report begin, update and end instead of a single
    // trigger.
    const ActionBinding binding(keys, buttons, ActionBinding::WidgetWithChildrenShortcut, ActionBinding::Continuous,
                                bindingCondition);
    // LockedButtons passes empty flags, so the key binder may add neither mouse buttons nor a
    // system-wide binding to the gizmo drags. The other drags may get mouse buttons.
    Action* action = handler->createAction(
        name, displayName, this, binding, ActionCondition(touchNavigatingState, false),
        flags.testFlag(EditActionFlag::LockedButtons) ? Action::ActionFlags() : bindableWithButtons,
        actionText("Controls"));
    handler->addActionToGroup(QStringLiteral("Edit"), action);
    // Gizmo drags reuse key and button combinations of other actions, so the state that separates
    // them has to know them as possible conflicts. The selection actions are registered with their
    // own states in createActions().
    if (onGizmo)
        usingGizmoState->addPossibleConflictAction(action);
    // The three slots are connected separately because the caller mixes them freely: variants of
    // one drag often differ only in begin and share update and end.
    connect(action, &Action::continuousBegin, this, begin);
    connect(action, &Action::continuousUpdate, this, update);
    connect(action, &Action::continuousEnd, this, end);
    // The list also holds drags whose returned pointer is dropped, such as Scale and Flip.
    // transformGizmoMoveAction is created without this helper and so is not in the list.
    editActions.append(action);
    return action;
}

// Registers every action with its default binding and then refines some of them. The action states
// must exist before the call, as they are dereferenced here. The order inside matters too:
// descriptions are attached by name and need the actions to be registered, and conditions, icons
// and allowed actions need the pointers obtained on the way. A second call would register every
// name again.
void GraphicsView::createActions()
{
    // Without a handler the view simply gets no actions, and the action members keep the values
    // they had. Code that uses those members has to allow for that.
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;
    using T = TriggerActionFlag;
    using N = NavActionFlag;
    using E = EditActionFlag;
    // The empty text stands for "no long name" or "no category", depending on the parameter it is
    // passed for.
    const TrString none;
    const TrString controls = actionText("Controls");
    // Shared by the pans and the zoom. It does not include the touch condition, so unlike the
    // commands from createNavigationTriggerAction() these drags are not switched off during touch
    // navigation.
    const ActionCondition navigating(navigatingState, true);

    // While a crop is edited, Ctrl+Z leaves cropping instead of undoing.
    handler->createAction(QStringLiteral("Undo"), actionText("Undo"), none, this,
                          [this] { setEditingCrop(nullptr, false); },
                          ActionBinding(keys(Qt::CTRL | Qt::Key_Z), ActionBinding::Trigger),
                          ActionCondition(editingCroppingState, true), bindableEverywhere, none);

    // Without a window that reports its maximized state the action never
    // applies, rather than panning on every right-button drag.
    ActionState* maximized = maximizedState ? maximizedState
                                            : new ActionState(this, QStringLiteral("Window Maximized"), false);
    // A plain right-button drag is available only while navigating and maximized. The gizmo test
    // sits on the binding, so it rejects just the presses on the gizmo and leaves the action
    // itself enabled.
    panWhileMaximizedAction = handler->createAction(
        QStringLiteral("Pan (While Maximized)"), actionText("Pan (while maximized)"), this,
        ActionBinding(QKeySequence(), Qt::RightButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous, ActionCondition(usingGizmoState, false)),
        navigating && ActionCondition(maximized, true), bindableWithButtons, controls);
    // All three pans share panUpdate() and connect neither begin nor end, so panning must not rely
    // on any setup or cleanup per drag.
    connect(panWhileMaximizedAction, &Action::continuousUpdate, this, &GraphicsView::panUpdate);

    // A locked canvas gives the plain left button to panning. This binding has no gizmo condition,
    // so unlike the other two pans it also matches a press that starts on the gizmo.
    panWhileLockedAction = handler->createAction(
        QStringLiteral("Pan (While Locked)"), actionText("Pan (while locked)"), this,
        ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous),
        navigating && ActionCondition(canvasLockedState, true), bindableWithButtons, controls);
    connect(panWhileLockedAction, &Action::continuousUpdate, this, &GraphicsView::panUpdate);

    // The gizmo's own drags win over a pan that starts on it.
    panAction = handler->createAction(
        QStringLiteral("Pan"), actionText("Pan"), this,
        ActionBinding(keys(Qt::ALT), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous, ActionCondition(usingGizmoState, false)),
        navigating, bindableWithButtons, controls);
    // Alt with the left button is also the default of Center Transform Gizmo. The two never match
    // the same press, because Pan needs usingGizmoState to be false and the gizmo drag needs it to
    // be true.
    connect(panAction, &Action::continuousUpdate, this, &GraphicsView::panUpdate);

    // Z is held as an ordinary key together with the left button. Ctrl+Z is a different chord, so
    // leaving a crop with it does not start a zoom.
    zoomAction = handler->createAction(QStringLiteral("Zoom"), actionText("Zoom"), this,
                                       ActionBinding(keys(Qt::Key_Z), Qt::LeftButton,
                                                     ActionBinding::WidgetWithChildrenShortcut,
                                                     ActionBinding::Continuous),
                                       navigating, bindableWithButtons, controls);
    // zoomBegin() takes only the position, so the lambda drops the Action argument of the signal.
    connect(zoomAction, &Action::continuousBegin, this, [this](QPointF pos, Action*) { zoomBegin(pos); });
    connect(zoomAction, &Action::continuousUpdate, this, &GraphicsView::zoomUpdate);

    // The empty condition names no state, and the action joins no group, so picking a colour stays
    // available while navigating, cropping or editing.
    showColorCodeAction = handler->createAction(
        QStringLiteral("Show Color Code"), actionText("Show color code"), this,
        ActionBinding(keys(Qt::Key_S), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous),
        ActionCondition(), bindableWithButtons, controls);
    connect(showColorCodeAction, &Action::continuousBegin, this, &GraphicsView::colorPickBegin);
    connect(showColorCodeAction, &Action::continuousUpdate, this, &GraphicsView::colorPickUpdate);
    // The end slot is connected as well, so that whatever the begin slot sets up for the pick can
    // be taken down when the buttons are released.
    connect(showColorCodeAction, &Action::continuousEnd, this, &GraphicsView::colorPickEnd);

    // Built like the colour pick, again without a condition or a group, but on D and with its own
    // three slots.
    showImageCoordinateAction = handler->createAction(
        QStringLiteral("Show Image Coordinate"), actionText("Show image coordinates"), this,
        ActionBinding(keys(Qt::Key_D), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous),
        ActionCondition(), bindableWithButtons, controls);
    connect(showImageCoordinateAction, &Action::continuousBegin, this, &GraphicsView::coordinatePickBegin);
    connect(showImageCoordinateAction, &Action::continuousUpdate, this, &GraphicsView::coordinatePickUpdate);
    connect(showImageCoordinateAction, &Action::continuousEnd, this, &GraphicsView::coordinatePickEnd);

    // Both selection actions start on every press; at the first movement a
    // press on an item is handed over to an edit action.
    const ActionCondition selectCondition =
        ActionCondition(selectingItemsState, true) && ActionCondition(usingGizmoState, false);
    // The selecting and gizmo states are tested on the binding, because they depend on the press,
    // and the touch state on the action. Move Item and Transform Gizmo have the same plain left
    // button, but both need selectingItemsState to be false, so they stay out while a selection is
    // being made.
    selectItemsAction = handler->createAction(
        QStringLiteral("Select Items"), actionText("Select items"), this,
        ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous, selectCondition),
        ActionCondition(touchNavigatingState, false), bindableWithButtons, controls);
    connect(selectItemsAction, &Action::continuousBegin, this, &GraphicsView::selectBegin);
    connect(selectItemsAction, &Action::continuousUpdate, this, &GraphicsView::selectUpdate);
    connect(selectItemsAction, &Action::continuousEnd, this, &GraphicsView::selectEnd);

    continuousSelectAction = handler->createAction(
        QStringLiteral("Continuous Select"), actionText("Continuous select"), this,
        ActionBinding(keys(Qt::SHIFT), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous, selectCondition),
        ActionCondition(touchNavigatingState, false), bindableWithButtons, controls);
    // Shift changes only how a selection starts and ends. The update in between is the same
    // selectUpdate() as for the plain selection, so a change to that slot affects both actions.
    connect(continuousSelectAction, &Action::continuousBegin, this, &GraphicsView::continuousSelectBegin);
    connect(continuousSelectAction, &Action::continuousUpdate, this, &GraphicsView::selectUpdate);
    connect(continuousSelectAction, &Action::continuousEnd, this, &GraphicsView::continuousSelectEnd);
    // These two do not come from createEditAction(), so the group and the conflict registration
    // that it would supply are added by hand. They are registered with both states that divide a
    // left press between selecting and editing.
    for (Action* action : {selectItemsAction, continuousSelectAction}) {
        handler->addActionToGroup(QStringLiteral("Edit"), action);
        selectingItemsState->addPossibleConflictAction(action);
        hoveringSelectedItemState->addPossibleConflictAction(action);
    }

    // The name is taken by the mouse button here, which is why the align actions further down are
    // held in left0, right0, top0 and bottom0.
    const Qt::MouseButtons left = Qt::LeftButton;
    // The plain move is bound to the left button alone and has its own update slot. Its two
    // snapped variants run through transformCommandUpdate() but finish in the same moveEnd(), so
    // whatever happens on dropping applies to all three.
    moveItemAction = createEditAction(QStringLiteral("Move Item"), actionText("Move item"), QKeySequence(), left,
                                      &GraphicsView::moveBegin, &GraphicsView::moveUpdate, &GraphicsView::moveEnd,
                                      {});
    // Shift with the left button has three defaults, and the states pick one. While selecting and
    // off the gizmo it is Continuous Select. When not selecting, with a selection and the cursor
    // on a selected item off the gizmo, it is this move. When not selecting, with a selection and
    // on the gizmo, it is Snapped Transform Gizmo. Changing one of these conditions can make two
    // of them match the same press.
    axisSnappedMoveAction = createEditAction(QStringLiteral("Axis Snapped Move Item"),
                                             actionText("Axis snapped move item"), keys(Qt::SHIFT), left,
                                             &GraphicsView::moveAxisSnappedBegin,
                                             &GraphicsView::transformCommandUpdate, &GraphicsView::moveEnd, {});
    // Shift and Space form one chord that is held during the drag. Space alone triggers Focus
    // Image and Ctrl+Space triggers Focus Canvas, so the modifier keeps them apart.
    neighbourSnappedMoveAction = createEditAction(
        QStringLiteral("Neighbour Snapped Move Item"), actionText("Neighbor snapped move item"),
        keys(Qt::SHIFT | Qt::Key_Space), left, &GraphicsView::moveNeighbourSnappedBegin,
        &GraphicsView::transformCommandUpdate, &GraphicsView::moveEnd, {});
    // Free and snapped rotation differ only in the begin slot; which of the two a drag performs is
    // settled when it starts, not during the movement.
    rotateAction = createEditAction(QStringLiteral("Rotate"), actionText("Rotate"), keys(Qt::CTRL), left,
                                    &GraphicsView::rotateBegin, &GraphicsView::transformCommandUpdate,
                                    &GraphicsView::rotateEnd, {});
    snappedRotateAction = createEditAction(QStringLiteral("Snapped Rotate"), actionText("Snapped rotate"),
                                           keys(Qt::CTRL | Qt::SHIFT), left, &GraphicsView::rotateSnappedBegin,
                                           &GraphicsView::transformCommandUpdate, &GraphicsView::rotateEnd, {});
    // The result is not kept because nothing here refers to this action again. It stays reachable
    // through the handler and through editActions. Scale has no end slot of its own and closes the
    // running command directly.
    createEditAction(QStringLiteral("Scale"), actionText("Scale"), keys(Qt::CTRL | Qt::ALT), left,
                     &GraphicsView::scaleBegin, &GraphicsView::transformCommandUpdate,
                     &GraphicsView::finishCurrentTransformCommand, {});
    // Shift+Alt with the left button is shared with Individual Transform Gizmo below; the gizmo
    // state decides between them.
    createEditAction(QStringLiteral("Flip"), actionText("Flip"), keys(Qt::SHIFT | Qt::ALT), left,
                     &GraphicsView::flipBegin, &GraphicsView::transformCommandUpdate,
                     &GraphicsView::finishCurrentTransformCommand, {});
    // The three flags belong together for a gizmo drag: the gizmo may lie outside the selected
    // items, its mouse button is fixed, and it must react only while usingGizmoState is true.
    const EditActionFlags gizmo = E::IgnoreHover | E::LockedButtons | E::OnGizmo;
    // The four gizmo drags share update and end, and the held modifiers select the begin slot:
    // none for the default, Shift for snapped, Alt for center and Shift+Alt for individual. The
    // pointers are kept in members, and this one is used again at the end of this function.
    transformGizmoAction = createEditAction(QStringLiteral("Transform Gizmo"), actionText("Transform gizmo"),
                                            QKeySequence(), left, &GraphicsView::gizmoDefaultBegin,
                                            &GraphicsView::transformCommandUpdate, &GraphicsView::gizmoEnd, gizmo);
    snappedTransformGizmoAction = createEditAction(
        QStringLiteral("Snapped Transform Gizmo"), actionText("Snapped transform gizmo"), keys(Qt::SHIFT), left,
        &GraphicsView::gizmoSnappedBegin, &GraphicsView::transformCommandUpdate, &GraphicsView::gizmoEnd, gizmo);
    centerTransformGizmoAction = createEditAction(
        QStringLiteral("Center Transform Gizmo"), actionText("Center transform gizmo"), keys(Qt::ALT), left,
        &GraphicsView::gizmoCenterBegin, &GraphicsView::transformCommandUpdate, &GraphicsView::gizmoEnd, gizmo);
    individualTransformGizmoAction = createEditAction(
        QStringLiteral("Individual Transform Gizmo"), actionText("Individual transform gizmo"),
        keys(Qt::SHIFT | Qt::ALT), left, &GraphicsView::gizmoIndividualBegin, &GraphicsView::transformCommandUpdate,
        &GraphicsView::gizmoEnd, gizmo);
    // The full set of three modifiers separates this drag from Rotate (Ctrl), Snapped Rotate
    // (Ctrl+Shift), Scale (Ctrl+Alt) and Flip (Shift+Alt), which all start on the same button.
    createEditAction(QStringLiteral("Change Opacity"), actionText("Change opacity"),
                     keys(Qt::CTRL | Qt::SHIFT | Qt::ALT), left, &GraphicsView::opacityBegin,
                     &GraphicsView::transformCommandUpdate, &GraphicsView::finishCurrentTransformCommand, {});
    // IgnoreHover allows the crop rectangle to start outside the selected items. A selection is
    // still required, and a press on the gizmo is still refused, because OnGizmo is not set. The
    // rectangle needs its own update slot.
    createEditAction(QStringLiteral("Crop Selection"), actionText("Crop selection"), keys(Qt::Key_C), left,
                     &GraphicsView::cropBegin, &GraphicsView::cropUpdate,
                     &GraphicsView::finishCurrentTransformCommand, E::IgnoreHover);
    // Unlike Crop Selection, panning and zooming the picture inside a crop must start on a
    // selected item. V pans and Shift+V zooms, and only the begin slot differs.
    createEditAction(QStringLiteral("Pan Cropping"), actionText("Pan cropping"), keys(Qt::Key_V), left,
                     &GraphicsView::cropPanBegin, &GraphicsView::transformCommandUpdate,
                     &GraphicsView::finishCurrentTransformCommand, {});
    createEditAction(QStringLiteral("Zoom Cropping"), actionText("Zoom cropping"), keys(Qt::SHIFT | Qt::Key_V), left,
                     &GraphicsView::cropZoomBegin, &GraphicsView::transformCommandUpdate,
                     &GraphicsView::finishCurrentTransformCommand, {});

    // Drives the gizmo while a crop is edited; in no group, so that the
    // editing states of the group "Edit" do not stop it.
    transformGizmoMoveAction = handler->createAction(
        QStringLiteral("Transform Gizmo Move"), actionText("Transform gizmo move"), this,
        ActionBinding(QKeySequence(), Qt::LeftButton, ActionBinding::WidgetWithChildrenShortcut,
                      ActionBinding::Continuous),
        ActionCondition(editingCroppingState, true) && ActionCondition(hoveringSelectedItemState, true),
        Action::ActionFlags(), controls);
    // The same three slots as for Transform Gizmo, reached under another condition: a crop is
    // being edited and the cursor is on a selected item. The gizmo state is not tested, so the
    // drag can start anywhere on the item.
    connect(transformGizmoMoveAction, &Action::continuousBegin, this, &GraphicsView::gizmoDefaultBegin);
    connect(transformGizmoMoveAction, &Action::continuousUpdate, this, &GraphicsView::transformCommandUpdate);
    connect(transformGizmoMoveAction, &Action::continuousEnd, this, &GraphicsView::gizmoEnd);

    // A named empty value for commands that set none of the flags, which means window-wide keys
    // and no need for items.
    const NavActionFlags noNav;
    createNavigationTriggerAction(QStringLiteral("Focus Image"), actionText("Focus image"), none, keys(Qt::Key_Space),
                                  &GraphicsView::focusSelection, N::NeedsItems);
    createNavigationTriggerAction(QStringLiteral("Focus Canvas"), actionText("Focus canvas"), none,
                                  keys(Qt::CTRL | Qt::Key_Space), &GraphicsView::focusCanvas, N::NeedsItems);
    // The bare arrow keys are limited to the view, so that text fields and lists in the same
    // window keep them for moving their own cursor.
    createNavigationTriggerAction(QStringLiteral("Focus Next Image"), actionText("Focus next image"), none,
                                  keys(Qt::Key_Right), &GraphicsView::focusNextImage,
                                  N::ViewShortcut | N::NeedsItems);
    createNavigationTriggerAction(QStringLiteral("Focus Previous Image"), actionText("Focus previous image"), none,
                                  keys(Qt::Key_Left), &GraphicsView::focusPreviousImage,
                                  N::ViewShortcut | N::NeedsItems);
    // Has no default keys. It is registered all the same, so it can be triggered in other ways or
    // given a binding.
    createNavigationTriggerAction(QStringLiteral("Reset Camera"), actionText("Reset camera"), none, QKeySequence(),
                                  &GraphicsView::resetCamera, noNav);
    createNavigationTriggerAction(QStringLiteral("Reset Camera Zoom"), actionText("Reset camera zoom"), none,
                                  keys(Qt::CTRL | Qt::Key_0), &GraphicsView::resetCameraZoom, noNav);
    // Acts on the whole canvas, while Toggle Grayscale further down acts on the selected images.
    // The pointer is needed to make the action checkable.
    Action* grayscale = createNavigationTriggerAction(QStringLiteral("Grayscale"), actionText("Grayscale"),
                                                      actionText("Grayscale canvas"), keys(Qt::CTRL | Qt::ALT | Qt::Key_G),
                                                      &GraphicsView::toggleGrayscale, noNav);
    // Both factors are reciprocal, so that in then out returns to the same
    // scale; the first is deliberately not the double nearest to 1.1.
    auto zoomAboutCentre = [this](double factor) {
        // The anchor is the scene point at the middle of the view and has to be set before scale()
        // runs, or an anchor left by an earlier zoom would remain. QRect::center() gives whole
        // pixels: a view of 800 by 600 yields (399, 299). In a cleared scene the anchor still
        // moves, but nothing is scaled.
        zoomAnchor = mapToSceneF(QPointF(rect().center()));
        if (!graphicsScene->isCleared())
            scale(factor, factor);
    };
    // The helper is captured by value, because the local variable is gone when the action fires.
    // Zooming in from 100% gives about 110%, and zooming out from there multiplies by about 0.909
    // and returns to 100%. With 1.1 and 0.9 the pair would end at 99% and drift a little further
    // each time.
    createNavigationTriggerAction(QStringLiteral("Zoom in"), actionText("Zoom in"), none, keys(Qt::CTRL | Qt::Key_Plus),
                                  [zoomAboutCentre] { zoomAboutCentre(1.1000000014901161); }, noNav);
    // If one factor is changed, the other must become its reciprocal, 1 divided by it.
    createNavigationTriggerAction(QStringLiteral("Zoom out"), actionText("Zoom out"), none,
                                  keys(Qt::CTRL | Qt::Key_Minus),
                                  [zoomAboutCentre] { zoomAboutCentre(0.9090909078594082); }, noNav);

    // The usual pairings for the commands below: editSelected for those that change the selected
    // items, editItems for arranging, aligning and normalizing.
    const TriggerActionFlags editSelected = T::Edit | T::SelectedItems;
    const TriggerActionFlags editItems = T::Edit | T::Items;
    noteAction = createTriggerAction(QStringLiteral("Note"), actionText("Note"), none, keys(Qt::CTRL | Qt::Key_N),
                                     &GraphicsView::addNote, T::Edit, none);
    // toggleDraw() takes an argument, so a lambda supplies the null pointer that a plain trigger
    // cannot.
    createTriggerAction(QStringLiteral("Draw"), actionText("Draw"), none, keys(Qt::CTRL | Qt::Key_D),
                        [this] { toggleDraw(nullptr); }, T::Edit, none);
    // Kept in a local because its condition is narrowed further down.
    Action* gizmoCrop = createTriggerAction(QStringLiteral("Gizmo crop"), actionText("Crop image"), none,
                                            keys(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_C),
                                            &GraphicsView::toggleCrop, editSelected, none);
    createTriggerAction(QStringLiteral("Group"), actionText("Group"), none, keys(Qt::CTRL | Qt::Key_G),
                        &GraphicsView::groupSelection, editSelected, none);
    createTriggerAction(QStringLiteral("Ungroup"), actionText("Ungroup"), none, keys(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
                        &GraphicsView::ungroupSelection, editSelected, none);
    createTriggerAction(QStringLiteral("Optimize"), actionText("Optimize"), actionText("Optimize canvas"),
                        keys(Qt::CTRL | Qt::Key_O), &GraphicsView::optimizeCanvas, T::Edit | T::Scene, none);
    // The lambda reads graphicsScene when it is triggered, not when it is registered, so it clears
    // the selection of the scene that the view has at that moment.
    createTriggerAction(QStringLiteral("Clear Selection"), actionText("Clear selection"),
                        actionText("Clear selection"), keys(Qt::Key_Escape),
                        [this] { graphicsScene->clearSelection(); }, editSelected, none);
    createTriggerAction(QStringLiteral("Optimal"), actionText("Optimal"), actionText("Arrange optimal"),
                        keys(Qt::CTRL | Qt::Key_P), &GraphicsView::packSelection, editItems, none);
    createTriggerAction(QStringLiteral("By Name"), actionText("By name"), actionText("Arrange by name"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_N), &GraphicsView::alignSelectionSortName, editItems, none);
    createTriggerAction(QStringLiteral("By Path"), actionText("By path"), actionText("Arrange by path"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_D), &GraphicsView::alignSelectionSortPath, editItems, none);
    createTriggerAction(QStringLiteral("By Order"), actionText("By order"), actionText("Arrange by order"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_O), &GraphicsView::alignSelectionSortOrder, editItems, none);
    createTriggerAction(QStringLiteral("By Addition"), actionText("By addition"), actionText("Arrange by addition"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_A), &GraphicsView::alignSelectionSortAddition, editItems,
                        none);
    createTriggerAction(QStringLiteral("Pack All And Optimize"), actionText("Pack all and optimize"), none,
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_P), &GraphicsView::packAll, editItems, none);
    // flipSelection() is told the direction by a number: 0 for horizontal and 1 for vertical. The
    // two lambdas must stay matched to their names.
    createTriggerAction(QStringLiteral("Flip Image Horizontally"), actionText("Flip image horizontally"), none,
                        keys(Qt::SHIFT | Qt::ALT | Qt::Key_H), [this] { flipSelection(0); }, editSelected,
                        controls);
    createTriggerAction(QStringLiteral("Flip Image Vertically"), actionText("Flip image vertically"), none,
                        keys(Qt::SHIFT | Qt::ALT | Qt::Key_V), [this] { flipSelection(1); }, editSelected, controls);
    createTriggerAction(QStringLiteral("Reset Cropping"), actionText("Reset cropping"), none,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &GraphicsView::resetCropping, editSelected, none);
    createTriggerAction(QStringLiteral("Reset Transform"), actionText("Reset transform"), none,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &GraphicsView::resetTransformOnSelection,
                        editSelected, none);
    createTriggerAction(QStringLiteral("Toggle Bilinear Sampling"), actionText("Toggle bilinear sampling"), none,
                        keys(Qt::ALT | Qt::Key_T), &GraphicsView::toggleBilinearSampling, editSelected, none);
    createTriggerAction(QStringLiteral("Toggle Grayscale"), actionText("Toggle grayscale"), none,
                        keys(Qt::ALT | Qt::Key_G), &GraphicsView::toggleSelectedGrayscale, editSelected, none);
    createTriggerAction(QStringLiteral("Toggle Locked"), actionText("Toggle locked"), none, keys(Qt::ALT | Qt::Key_L),
                        &GraphicsView::toggleSelectionLocked, editSelected, none);
    // Kept in a local, like the crop action, for the narrower condition set below.
    Action* comment = createTriggerAction(QStringLiteral("Comment"), actionText("Comment"), none,
                                          keys(Qt::ALT | Qt::Key_C), &GraphicsView::editComment, editSelected, none);
    // Adds the view scope for the two layer commands, as they sit on the bare Up and Down keys.
    // The other editing commands keep window-wide keys.
    const TriggerActionFlags editSelectedInView = editSelected | T::ViewShortcut;
    Action* sendToBackAction =
        createTriggerAction(QStringLiteral("Send To Back"), actionText("Send to back"), none, keys(Qt::Key_Down),
                            &GraphicsView::sendToBack, editSelectedInView, controls);
    Action* sendToFrontAction =
        createTriggerAction(QStringLiteral("Send To Front"), actionText("Send to front"), none, keys(Qt::Key_Up),
                            &GraphicsView::sendToFront, editSelectedInView, controls);
    createTriggerAction(QStringLiteral("Delete"), actionText("Delete"), none, keys(Qt::Key_Delete),
                        &GraphicsView::deleteSelection, editSelected, controls);
    // The arrow keys are layered by modifier: alone they focus and reorder, with Ctrl they align,
    // with Ctrl+Alt they normalize, and with Ctrl+Shift+Alt Up and Down distribute. A new arrow
    // binding has to fit around these.
    Action* left0 = createTriggerAction(QStringLiteral("Left"), actionText("Left"), actionText("Align left"),
                                        keys(Qt::CTRL | Qt::Key_Left), &GraphicsView::alignSelectionLeft, editItems,
                                        none);
    Action* right0 = createTriggerAction(QStringLiteral("Right"), actionText("Right"), actionText("Align right"),
                                         keys(Qt::CTRL | Qt::Key_Right), &GraphicsView::alignSelectionRight,
                                         editItems, none);
    Action* top0 = createTriggerAction(QStringLiteral("Top"), actionText("Top"), actionText("Align top"),
                                       keys(Qt::CTRL | Qt::Key_Up), &GraphicsView::alignSelectionTop, editItems, none);
    Action* bottom0 = createTriggerAction(QStringLiteral("Bottom"), actionText("Bottom"), actionText("Align bottom"),
                                          keys(Qt::CTRL | Qt::Key_Down), &GraphicsView::alignSelectionBottom,
                                          editItems, none);
    Action* stack = createTriggerAction(QStringLiteral("Stack"), actionText("Stack"), none,
                                        keys(Qt::CTRL | Qt::ALT | Qt::Key_S), &GraphicsView::alignSelectionStack,
                                        editItems, none);
    // Up distributes horizontally and Down vertically. The arrow only tells the two commands apart
    // and does not show the direction.
    createTriggerAction(QStringLiteral("Distribute Horizontal"), actionText("Distribute horizontal"), none,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Up),
                        &GraphicsView::alignSelectionDistributeHorizontal, editItems, none);
    createTriggerAction(QStringLiteral("Distribute Vertical"), actionText("Distribute vertical"), none,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_Down),
                        &GraphicsView::alignSelectionDistributeVertical, editItems, none);
    // In the Ctrl+Alt layer the arrows again only number the choices: Left for height, Right for
    // width, Up for size and Down for scale.
    createTriggerAction(QStringLiteral("Height"), actionText("Height"), actionText("Normalize height"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_Left), &GraphicsView::setSelectionSameHeight, editItems,
                        none);
    createTriggerAction(QStringLiteral("Width"), actionText("Width"), actionText("Normalize width"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_Right), &GraphicsView::setSelectionSameWidth, editItems,
                        none);
    createTriggerAction(QStringLiteral("Size"), actionText("Size"), actionText("Normalize size"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_Up), &GraphicsView::setSelectionSameSize, editItems, none);
    // Named "Normalize Scale" although it is shown as "Scale", because the scaling drag is already
    // registered as "Scale". The name is also the key for its description, so a shared name would
    // mix the two up.
    createTriggerAction(QStringLiteral("Normalize Scale"), actionText("Scale"), actionText("Normalize scale"),
                        keys(Qt::CTRL | Qt::ALT | Qt::Key_Down), &GraphicsView::setSelectionSameScale, editItems,
                        none);
    // Selecting changes no item, so this command is left out of the group "Edit", as are Open
    // Source and Slideshow.
    createTriggerAction(QStringLiteral("Select All"), actionText("Select all"), none, keys(Qt::CTRL | Qt::Key_A),
                        &GraphicsView::selectAll, T::Items, controls);
    createTriggerAction(QStringLiteral("Open Source"), actionText("Open source"), none,
                        keys(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &GraphicsView::openImageLocation, T::SelectedItems,
                        none);
    slideshowAction = createTriggerAction(QStringLiteral("Slideshow"), actionText("Slideshow"),
                                          actionText("Slideshow selection"), keys(Qt::ALT | Qt::Key_S),
                                          &GraphicsView::slideshowSelection, T::Items, controls);

    // Has to come after the registrations above, because it finds the actions by name. The size
    // source registered below has no entry in the table and does not depend on this call.
    setActionDescriptions();

    // The paths start with ":/" and so refer to files compiled into the program as Qt resources.
    // An icon has to be listed in the resources under exactly this path.
    sendToBackAction->setIconPath(QStringLiteral(":/icons/send_to_back.svg"));
    sendToFrontAction->setIconPath(QStringLiteral(":/icons/send_to_front.svg"));
    left0->setIconPath(QStringLiteral(":/icons/align_left.svg"));
    right0->setIconPath(QStringLiteral(":/icons/align_right.svg"));
    top0->setIconPath(QStringLiteral(":/icons/align_top.svg"));
    bottom0->setIconPath(QStringLiteral(":/icons/align_bottom.svg"));
    stack->setIconPath(QStringLiteral(":/icons/stack.svg"));

    // A checkable QAction flips its own check mark when it is activated. If the mode also changes
    // in another way, the mark has to be updated separately.
    grayscale->setCheckable(true);
    slideshowAction->setCheckable(true);

    // The new requirement is added to the existing condition instead of replacing it; otherwise
    // the rule against touch navigation would be lost. Cropping with the gizmo needs exactly one
    // selected image, while a comment needs exactly one selected item.
    gizmoCrop->setCondition(gizmoCrop->getCondition() && ActionCondition(singleImageSelectedState, true));
    comment->setCondition(comment->getCondition() && ActionCondition(singleItemSelectedState, true));

    // The size source has no binding of its own: menus show it as buttons.
    auto* normalizeSource = new NormalizeSourceWidgetAction(this, normalizeSizeSource.get());
    // The setting may be absent. The widget action is then created with a null pointer and
    // registered anyway, and only this connection is left out. With a setting, each change
    // refreshes the buttons, wherever it was made.
    if (normalizeSizeSource)
        connect(normalizeSizeSource.get(), &Setting::changed, normalizeSource,
                &NormalizeSourceWidgetAction::updateButtons);
    // Registered separately from the others because it is a widget and not a command with a
    // binding.
    handler->registerUnhandledAction(QStringLiteral("Normalize Source Toggle"), normalizeSource);

    // The gizmo resizes the edited note and drives the crop.
    editingTextState->addAllowedAction(transformGizmoAction);
    // Only the gizmo drag without modifiers is allowed during these two states. The Shift, Alt and
    // Shift+Alt variants belong to "Edit" as well but are not added here.
    editingCroppingState->addAllowedAction(transformGizmoAction);

    // Comes last, when all the action members set above have their values.
    connectTransformSlot();
}

// Attaches the longer help texts to actions that are already registered. Each key must equal the
// registered name exactly, not the displayed text, as in "Normalize Scale" or "Neighbour Snapped
// Move Item". A key without a match finds no action and is passed over silently, so a renamed
// action loses its description without an error.
void GraphicsView::setActionDescriptions()
{
    // Used without a check, because createActions() calls this only after it has found a handler.
    ActionHandler* handler = ActionHandler::instance;
    // The values are string literals that live as long as the program, so storing bare pointers is
    // enough, and adjacent literals are joined into one text. Not every action has an entry: Undo
    // and the Transform Gizmo actions, for example, get no description here. If a key were listed
    // twice, one text would replace the other.
    const QHash<QString, const char*> descriptions = {
        {QStringLiteral("Pan (While Maximized)"),
         "Same as Pan, but only active while the Mirabo window is maximized and the 'Lock window while maximized' "
         "setting is set."},
        {QStringLiteral("Pan (While Locked)"), "Same as Pan, but only active while the canvas is locked."},
        {QStringLiteral("Pan"), "Move the canvas by holding down the shortcut buttons while moving the cursor."},
        {QStringLiteral("Zoom"),
         "Zoom the canvas by holding down the shortcut buttons while moving the cursor left or right."},
        {QStringLiteral("Show Color Code"),
         "Press and hold down the shortcut buttons anywhere in the Mirabo window to pick the color. RGB, HSV and HEX "
         "values will be shown in the info window and can be copied. When picking colors from an image inside Mirabo "
         "the image's opacity will be ignored."},
        {QStringLiteral("Show Image Coordinate"),
         "Get info about the X and Y pixel coordinates in an image. 0, 0 is in the top left corner."},
        {QStringLiteral("Select Items"),
         "Deselect all items other than the item under the mouse cursor or the items inside a dragged out "
         "rectangle."},
        {QStringLiteral("Continuous Select"),
         "Add the item under the mouse cursor or all items inside a dragged out rectangle to the current selection."},
        {QStringLiteral("Move Item"), "Move the selected items by holding down the shortcut buttons while moving the "
                                      "cursor. Dropping them on a group moves them into it."},
        {QStringLiteral("Axis Snapped Move Item"),
         "Move the selected items horizontally or vertically only by holding down the shortcut buttons while moving "
         "the cursor."},
        {QStringLiteral("Neighbour Snapped Move Item"),
         "Move the selected items and snap them to the edges of nearby items by holding down the shortcut buttons "
         "while moving the cursor."},
        {QStringLiteral("Rotate"),
         "Rotate the selected items by holding down the shortcut buttons while moving the cursor around them."},
        {QStringLiteral("Snapped Rotate"),
         "Rotate the selected items to the nearest 45 degrees by holding down the shortcut buttons while moving the "
         "cursor in the desired direction."},
        {QStringLiteral("Scale"),
         "Scale the selected items by holding down the shortcut buttons while moving the cursor."},
        {QStringLiteral("Flip"),
         "Flip the selected items by holding down the shortcut buttons while moving the cursor across them."},
        {QStringLiteral("Change Opacity"),
         "Change the opacity of the selected items by holding down the shortcut buttons while moving the cursor."},
        {QStringLiteral("Crop Selection"),
         "Hold the shortcut buttons and drag out a rectangle with the cursor to crop inside the selection. The "
         "cropping is non-destructive."},
        {QStringLiteral("Pan Cropping"),
         "Move the picture inside the crop of the selected images by holding down the shortcut buttons while moving "
         "the cursor."},
        {QStringLiteral("Zoom Cropping"),
         "Zoom the picture inside the crop of the selected images by holding down the shortcut buttons while moving "
         "the cursor."},
        {QStringLiteral("Focus Image"), "Zoom in on selected images. Repeat to go back to previous view."},
        {QStringLiteral("Focus Canvas"), "Fit the whole canvas into the window."},
        {QStringLiteral("Focus Next Image"), "Focus the next image on the canvas."},
        {QStringLiteral("Focus Previous Image"), "Focus the previous image on the canvas."},
        {QStringLiteral("Reset Camera"), "The camera will be reset to the default position (0, 0) in the window."},
        {QStringLiteral("Reset Camera Zoom"), "Set the zoom of the canvas back to 100%."},
        {QStringLiteral("Grayscale"), "Show the whole canvas in grayscale."},
        {QStringLiteral("Zoom in"), "Zoom into the canvas by 10%."},
        {QStringLiteral("Zoom out"), "Zoom out from the canvas by 10%."},
        {QStringLiteral("Note"), "Add a new note to the canvas."},
        {QStringLiteral("Draw"), "Start or stop drawing on the canvas."},
        {QStringLiteral("Gizmo crop"), "Enable to use the gizmo to crop the selected image."},
        {QStringLiteral("Group"), "Put the selected items into a new group."},
        {QStringLiteral("Ungroup"), "Dissolve the selected groups, keeping their items."},
        {QStringLiteral("Optimize"), "Fit the canvas snugly around all the images on the board."},
        {QStringLiteral("Clear Selection"), "Deselect all items."},
        {QStringLiteral("Optimal"), "Mirabo will try to pack everything to fit the current window size."},
        {QStringLiteral("By Name"), "Arrange by name. Unnamed images will be ordered by file name."},
        {QStringLiteral("By Path"), "Arrange by the path of the image files."},
        {QStringLiteral("By Order"), "Arrange by the layer order of the items."},
        {QStringLiteral("By Addition"), "Arrange in the order in which the items were added."},
        {QStringLiteral("Pack All And Optimize"),
         "Pack all items to fit the window, fit the canvas around them and show all of it."},
        {QStringLiteral("Flip Image Horizontally"), "Mirror the selected items from left to right."},
        {QStringLiteral("Flip Image Vertically"), "Mirror the selected items from top to bottom."},
        {QStringLiteral("Reset Cropping"), "Remove the cropping of the selected images."},
        {QStringLiteral("Reset Transform"),
         "Remove the rotation, scaling and flipping of the selected items, keeping their positions."},
        {QStringLiteral("Toggle Bilinear Sampling"),
         "Switch pixel interpolation of selected images between nearest neighbor and bilinear filtering. Useful for "
         "displaying pixel art."},
        {QStringLiteral("Toggle Grayscale"), "Show the selected images in grayscale, or in colour again."},
        {QStringLiteral("Toggle Locked"),
         "Lock or unlock the selected items. Locked items can't be selected for manipulation in the view but can be "
         "selected through the hierarchy."},
        {QStringLiteral("Comment"), "Write a comment on the selected item."},
        {QStringLiteral("Send To Back"), "Move the selected items behind all other items."},
        {QStringLiteral("Send To Front"), "Move the selected items in front of all other items."},
        {QStringLiteral("Delete"), "Remove the selected items from the canvas."},
        {QStringLiteral("Left"), "Align the left edges of the selected items."},
        {QStringLiteral("Right"), "Align the right edges of the selected items."},
        {QStringLiteral("Top"), "Align the top edges of the selected items."},
        {QStringLiteral("Bottom"), "Align the bottom edges of the selected items."},
        {QStringLiteral("Stack"), "Stack the selected items on top of each other."},
        {QStringLiteral("Distribute Horizontal"), "Space the selected items evenly from left to right."},
        {QStringLiteral("Distribute Vertical"), "Space the selected items evenly from top to bottom."},
        {QStringLiteral("Height"), "Resize the selected items to the same height."},
        {QStringLiteral("Width"), "Resize the selected items to the same width."},
        {QStringLiteral("Size"), "Resize the selected items to the same area."},
        {QStringLiteral("Normalize Scale"),
         "Resize selection to all have the same scale, based on the average scale proportionate to the scene of the "
         "selected size source (average of all selected images or the first selected image)."},
        {QStringLiteral("Select All"), "Select all items."},
        {QStringLiteral("Open Source"), "Show the files of the selected images in the file manager."},
        {QStringLiteral("Slideshow"),
         "Focus on an image in the selection for 10s (by default, can be changed in settings) before automatically "
         "moving to the next in line."},
    };
    // QHash gives its entries in no fixed order, which does no harm here because each entry is
    // handled independently of the others.
    for (auto it = descriptions.constBegin(); it != descriptions.constEnd(); ++it) {
        // The search is limited to actions registered with this view as parent, so actions of the
        // same name that belong to another parent keep their own descriptions. A name may yield
        // several actions, and each of them gets the text.
        for (QAction* qaction : handler->getActionsForParent(it.key(), this)) {
            // The handler returns plain QAction pointers. One that is not an Action, as a widget
            // action may be, has no setDescription(); the cast then gives null and the entry is
            // skipped.
            if (auto* action = qobject_cast<Action*>(qaction))
                action->setDescription(actionText(it.value()));
        }
    }
}
