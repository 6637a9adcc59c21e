/*
 * Adds to BaseFrame what a top-level window needs: it keeps size and position in settings,
 * maximises and minimises, holds the window above or below others or attached to another program's
 * window, and shares the right button between menu and dragging. setupUi has to run first, since
 * it creates the states, actions, buttons and settings that the rest works with. Buttons,
 * shortcuts, stored settings and window events lead into a few shared methods, which update the
 * window, the action's check mark, the setting and the notice together. Without an ActionHandler
 * the actions stay null and the header buttons still work.
 */
#include "framework/frames/frame.h"

#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/platformutils.h"
#include "framework/core/screenutils.h"
#include "framework/core/setting.h"
#include "framework/core/translator.h"
#include "framework/frames/errordialog.h"
#include "framework/frames/framesettings.h"
#include "framework/frames/overlayhandler.h"
#include "framework/frames/tooltiphandler.h"
#include "framework/widgets/contextmenu.h"
#include "framework/widgets/iconbutton.h"
#include "framework/widgets/menuutils.h"
#include "framework/widgets/popuplabel.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

const QString maximizeIcon = QStringLiteral(":/ov/icons/maximize.svg");
const QString restoreIcon = QStringLiteral(":/ov/icons/maximize_off.svg");
const QString pinIcon = QStringLiteral(":/ov/icons/pin.svg");
const QString unpinIcon = QStringLiteral(":/ov/icons/pin_off.svg");
const QString onTopIcon = QStringLiteral(":/ov/icons/alwaysontop_on.svg");
const QString offTopIcon = QStringLiteral(":/ov/icons/alwaysontop_off.svg");

// Null is expected: without an ActionHandler no action exists. QAction's setChecked emits toggled
// but not triggered, and the slots here listen to triggered, so setting the mark does not start
// the mode change again.
void setChecked(Action* action, bool checked)
{
    if (action)
        action->setChecked(checked);
}

// Whether a stacking mode asked for cannot be had on this platform; its
// action is then unchecked again.
bool stackingRefused(bool on, Action* action)
{
    if (!on || PlatformUtils::hasWindowFeature(PlatformUtils::WindowFeature::StackingLevel))
        return false;
    // A checkable action flips its mark before triggered reaches the mode's setter, so a refusal
    // has to take the mark back.
    setChecked(action, false);
    return true;
}

ActionBinding keyBinding(QKeyCombination keys)
{
    return ActionBinding(QKeySequence(keys), ActionBinding::WindowShortcut, ActionBinding::Trigger);
}

// The condition of a binding gains another one; the binding's other
// properties stay.
void narrowBinding(Action* action, const ActionCondition& condition)
{
    if (!action || action->bindingCount() == 0)
        return;
    ActionBinding binding = action->getBinding(0);
    binding.setCondition(binding.getCondition() && condition);
    action->setBinding(binding, 0);
}

// Adds the horizontal and vertical distances instead of taking the straight line: 3 pixels right
// and 4 down count as 7, not 5. The context menu methods compare this sum with the move threshold.
double travel(const Action::ContinuousUpdateData& data)
{
    return std::abs(data.currentPos.x() - data.beginPos.x()) + std::abs(data.currentPos.y() - data.beginPos.y());
}

} // namespace

Frame::Frame(QWidget* parent)
    : BaseFrame(parent)
{
}

// saveSize runs while the settings members still exist. The tool tip handler is a child of the
// frame and goes with it, so the application-wide pointer is cleared if it points to this one;
// another frame's handler is left in place.
Frame::~Frame()
{
    saveSize();
    // The settings go last declared first, with the members.
    if (ToolTipHandler::instance == toolTipHandler)
        ToolTipHandler::instance = nullptr;
    delete appearance;
}

// The order of the steps matters. The base class builds the header that the buttons go into; the
// two action states come before the actions whose conditions refer to them; and createSettings
// comes late because it applies stored modes at once, which touches the actions, the buttons and
// the states.
void Frame::setupUi(QWidget* window, const TrString& title)
{
    // Stores the position a while after the last of a series of moves the
    // program makes itself, not on every one.
    positionTimer = new QTimer(this);
    positionTimer->setSingleShot(true);
    // Each start() begins the wait anew: moves at 0, 1 and 1.5 seconds lead to one save at 3.5
    // seconds.
    positionTimer->setInterval(2000);
    connect(positionTimer, &QTimer::timeout, this, &Frame::savePosition);

    BaseFrame::setupUi(window, title);
    // QWidget hides a visible window when its flags are set, so a window that has the hint already
    // is left alone, and setupUi belongs before the first show.
    if (!(window->windowFlags() & Qt::WindowMinimizeButtonHint))
        window->setWindowFlags(window->windowFlags() | Qt::WindowMinimizeButtonHint);

    toolTipHandler = new ToolTipHandler(this);
    // The first frame serves the whole application; a second one (a test,
    // a window made while another lives) must not take over.
    if (!ToolTipHandler::instance)
        ToolTipHandler::instance = toolTipHandler;
    appearance = createAppearance();

    ActionHandler* handler = ActionHandler::instance;
    if (handler) {
        minimizeWindowAction = handler->createAction(
            QStringLiteral("Minimize"), TrString(QStringLiteral("Action"), QStringLiteral("Minimize")), this,
            keyBinding(Qt::CTRL | Qt::Key_M), ActionCondition(),
            Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal), TrString());
        connect(minimizeWindowAction, &QAction::triggered, this, [this] { showMinimized(); });
    }

    QWidget* header = headerWidget();
    minimizeIconButton = new IconButton(QStringLiteral(":/ov/icons/minimize.svg"), header);
    minimizeIconButton->setObjectName(QStringLiteral("headerButton"));
    connect(minimizeIconButton, &QPushButton::clicked, this, [this] { showMinimized(); });
    maximizeIconButton = new IconButton(maximizeIcon, header);
    maximizeIconButton->setObjectName(QStringLiteral("headerButton"));
    connect(maximizeIconButton, &QPushButton::clicked, this, &Frame::toggleMaximized);
    pinIconButton = new IconButton(pinIcon, header);
    pinIconButton->setObjectName(QStringLiteral("headerButton"));
    connect(pinIconButton, &QPushButton::clicked, this, &Frame::toggleAlwaysOnTops);
    addHeaderCornerWidget(minimizeIconButton);
    addHeaderCornerWidget(maximizeIconButton);
    addHeaderCornerWidget(pinIconButton);

    retranslate();
    new Translator(window, [this] { retranslate(); });

    const QString maximizedName = QStringLiteral("Window Maximized");
    const QString contextMenuName = QStringLiteral("Context Menu Updating");
    if (handler) {
        maximizedState = handler->createActionState<ActionState>(maximizedName, false);
        contextMenuUpdatingState = handler->createActionState<ConflictingBindingsActionState>(contextMenuName, false);
    } else {
        // Without an action registry nothing reads the states; the frame
        // keeps them itself.
        maximizedState = new ActionState(this, maximizedName, false);
        contextMenuUpdatingState = new ConflictingBindingsActionState(this, contextMenuName, false);
    }

    createActions();
    amendFrameActions();
    createStackingActions();

    // Planned now, so that its actions know where they are shown; the menu
    // itself is made at its first popup.
    if (handler) {
        onTopMenuPlan = MenuUtils::planContextMenu(
            QStringLiteral("onTop"), this, *handler,
            {QStringLiteral("Always On Top"), QStringLiteral("Always On Top Of...")});
    }

    // A window titled Editor uses the group "Editor General Settings", so windows with different
    // titles keep separate values. The name has to be final before createSettings, which creates
    // its settings under it.
    settingsGroup = QStringLiteral("General Settings");
    if (!window->windowTitle().isEmpty())
        settingsGroup = window->windowTitle() + QLatin1Char(' ') + settingsGroup;
    createSettings();

    header->installEventFilter(this);
    // The window may be maximised by the window manager as well as by us;
    // its state changes are the one source of truth.
    window->installEventFilter(this);
}

void Frame::createActions()
{
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;
    const TrString system(QStringLiteral("Action"), QStringLiteral("System"));
    const auto offered = Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal);
    auto name = [](const char* text) { return TrString(QStringLiteral("Action"), QString::fromLatin1(text)); };

    maximizeWindowAction = handler->createAction(QStringLiteral("Maximize"), name("Maximize"), this,
                                                 keyBinding(Qt::CTRL | Qt::Key_F), ActionCondition(), offered,
                                                 TrString());
    maximizeWindowAction->setCheckable(true);
    connect(maximizeWindowAction, &QAction::triggered, this, [this](bool checked) { setMaximized(checked, false); });

    // Shares the right button with "Move Window": which of the two gets a
    // press depends on "Context Menu Updating".
    openContextMenuAction = handler->createAction(
        QStringLiteral("Open Context Menu"), name("Open context menu"), this,
        ActionBinding(QKeySequence(), Qt::RightButton, ActionBinding::WindowShortcut, ActionBinding::Continuous,
                      ActionCondition(contextMenuUpdatingState, true)),
        ActionCondition(), Action::ActionFlags(Action::UserAction | Action::Blocking), system);
    contextMenuUpdatingState->addPossibleConflictAction(openContextMenuAction);
    // True gives a right-button press to the menu first. amendFrameActions ties the move and
    // resize bindings to the opposite value, so setting the state to false is how the press is
    // handed on to them.
    contextMenuUpdatingState->setState(true);
    connect(openContextMenuAction, &Action::continuousBegin, this, &Frame::contextMenuBegin);
    connect(openContextMenuAction, &Action::continuousUpdate, this, &Frame::contextMenuUpdate);
    connect(openContextMenuAction, &Action::continuousEnd, this, &Frame::contextMenuEnd);
}

void Frame::amendFrameActions()
{
    if (!ActionHandler::instance)
        return;
    const ActionCondition notUpdatingMenu(contextMenuUpdatingState, false);
    const ActionCondition notMaximized(maximizedState, false);

    narrowBinding(moveAction(), notUpdatingMenu);
    for (Action* move : {moveAction(), headerMoveAction()}) {
        connect(move, &Action::continuousBegin, this, &Frame::dragStarted);
        connect(move, &Action::continuousEnd, this, [this] {
            savePosition();
            dragEnded();
        });
    }

    // A maximised window is never resized by hand.
    resizeAction()->setCondition(resizeAction()->getCondition() && notMaximized);
    narrowBinding(resizeAction(), notUpdatingMenu);
    connect(resizeAction(), &Action::continuousBegin, this, &Frame::dragStarted);
    connect(resizeAction(), &Action::continuousEnd, this, [this] {
        // Stores the position too, because dragging the left or top edge moves the window as well
        // as resizing it.
        saveSize();
        dragEnded();
    });

    cursorUpdateAction()->setCondition(cursorUpdateAction()->getCondition() && notMaximized);
    connect(cursorUpdateAction(), &Action::continuousBegin, this, &Frame::resetContextMenuState);
}

void Frame::createStackingActions()
{
    ActionHandler* handler = ActionHandler::instance;
    if (!handler)
        return;
    // While "Cursor Update" is off (maximised or locked) this one keeps the
    // header state and the right button's choice current.
    const TrString system(QStringLiteral("Action"), QStringLiteral("System"));
    contextMenuConditionUpdateAction = handler->createAction(
        QStringLiteral("Context Menu Condition Update"),
        TrString(QStringLiteral("Action"), QStringLiteral("Context menu condition update")), this,
        ActionBinding(QKeySequence(), Qt::NoButton, ActionBinding::WindowShortcut, ActionBinding::Continuous),
        ActionCondition(maximizedState, true) || ActionCondition(lockedState(), true),
        Action::ActionFlags(Action::AllowEmptyBinding), system);
    connect(contextMenuConditionUpdateAction, &Action::continuousBegin, this, &Frame::resetContextMenuState);
    connect(contextMenuConditionUpdateAction, &Action::continuousUpdate, this,
            [this](Action::ContinuousUpdateData data) { updateOverHeaderState(data.currentPos); });
    connect(contextMenuConditionUpdateAction, &Action::continuousEnd, this,
            [this](Action::ContinuousUpdateData data) { updateOverHeaderState(data.currentPos); });

    const auto offered = Action::ActionFlags(Action::UserAction | Action::AllowSystemGlobal);
    auto name = [](const char* text) { return TrString(QStringLiteral("Action"), QString::fromLatin1(text)); };
    alwaysOnTopWindowAction = handler->createAction(QStringLiteral("Always On Top"), name("Always on top"), this,
                                                    keyBinding(Qt::CTRL | Qt::SHIFT | Qt::Key_A), ActionCondition(),
                                                    offered, TrString());
    alwaysOnTopWindowAction->setCheckable(true);
    connect(alwaysOnTopWindowAction, &QAction::triggered, this, &Frame::setAlwaysOnTop);

    alwaysOnBottomWindowAction = handler->createAction(QStringLiteral("Always On Bottom"), name("Always on bottom"),
                                                       this, keyBinding(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
                                                       ActionCondition(), offered, TrString());
    alwaysOnBottomWindowAction->setCheckable(true);
    connect(alwaysOnBottomWindowAction, &QAction::triggered, this, &Frame::setAlwaysOnBottom);

    alwaysOnTopOfWindowAction = handler->createAction(
        QStringLiteral("Always On Top Of..."), name("Always on top of..."), this,
        keyBinding(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_A), ActionCondition(), offered, TrString());
    alwaysOnTopOfWindowAction->setCheckable(true);
    // setAlwaysOnTopOf takes no wanted state: it toggles by whether an overlay handler exists and
    // sets the mark itself.
    connect(alwaysOnTopOfWindowAction, &QAction::triggered, this, [this] { setAlwaysOnTopOf(); });
}

// Creates the settings in the order in which they are applied: geometry first, so that a maximised
// window has a normal geometry to return to; then the two rules that setMaximized reads; then the
// maximised state; and the stacking modes last.
void Frame::createSettings()
{
    const QString& group = settingsGroup;
    auto remaximize = [this] {
        // The new rule takes effect at once on a maximised window.
        if (isMaximized()) {
            // setMaximized returns at once when the state is already the one asked for, so the
            // window has to leave and re-enter the state for the new rule to be read.
            setMaximized(false, false);
            setMaximized(true, false);
        }
    };

    // What the window has before the stored values apply is its first-start
    // size, the one to fall back on.
    if (getWindow())
        firstStartSize = getWindow()->size();
    // No default: nothing stored lets the window system place the window.
    // A stored value of another type is refused with a warning.
    sizeSetting = Setting::create(QStringLiteral("Size"), QVariant(), Setting::Internal, Setting::NotSensitive, group,
                                  {{QStringLiteral("type"), int(QMetaType::QSize)}});
    positionSetting = Setting::create(QStringLiteral("Position"), QVariant(), Setting::Internal,
                                      Setting::NotSensitive, group, {{QStringLiteral("type"), int(QMetaType::QPoint)}});
    restoreGeometry();

    aboveTaskbarSetting = FrameSettings::maximizedAboveTaskbar(group).createAndConnect(remaximize, this);
    lockWhileMaximizedSetting = FrameSettings::lockWhileMaximized(group).createAndConnect(remaximize, this);

    maximizedSetting =
        Setting::create(QStringLiteral("Maximized"), false, Setting::Internal, Setting::NotSensitive, group);
    // For a window not yet shown this only sets maximizePending, and showEvent does the work
    // later.
    if (!maximizedSetting->isDefault())
        setMaximized(maximizedSetting->get().toBool(), false);

    alwaysOnTopSetting =
        Setting::create(QStringLiteral("Always On Top"), false, Setting::Internal, Setting::NotSensitive, group);
    if (!alwaysOnTopSetting->isDefault())
        setAlwaysOnTop(alwaysOnTopSetting->get().toBool());

    alwaysOnBottomSetting =
        Setting::create(QStringLiteral("Always On Bottom"), false, Setting::Internal, Setting::NotSensitive, group);
    // If both modes are stored as on and the platform accepts them, this one wins:
    // setAlwaysOnBottom switches the top mode off before it sets its own.
    if (!alwaysOnBottomSetting->isDefault())
        setAlwaysOnBottom(alwaysOnBottomSetting->get().toBool());
}

// Gives no value until a size or a position of the exact type is stored. One of the two is enough:
// a missing size is replaced by the first-start size, and a missing position is passed on as
// empty, for placeOnScreens to deal with.
std::optional<WindowPlacement> Frame::storedPlacement() const
{
    QWidget* window = getWindow();
    if (!window || !sizeSetting || !positionSetting)
        return std::nullopt;
    const QVariant size = sizeSetting->get();
    const QVariant position = positionSetting->get();
    const bool hasSize = size.typeId() == QMetaType::QSize;
    const bool hasPosition = position.typeId() == QMetaType::QPoint;
    if (!hasSize && !hasPosition)
        return std::nullopt;

    // A hand-edited or foreign settings file may hold any numbers; a window
    // larger than every screen, or far off them, must not reach the window
    // system.
    QList<QRect> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        screens.append(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            screens.append(screen->availableGeometry());
    return placeOnScreens(hasPosition ? std::optional<QPoint>(position.toPoint()) : std::nullopt,
                          hasSize ? size.toSize() : firstStartSize, firstStartSize, screens);
}

void Frame::restoreGeometry()
{
    const std::optional<WindowPlacement> placement = storedPlacement();
    if (!placement)
        return;
    getWindow()->resize(placement->size);
    if (placement->position)
        getWindow()->move(*placement->position);
}

void Frame::retranslate()
{
    if (maximizeIconButton)
        maximizeIconButton->setToolTip(isMaximized() ? tr("Restore") : tr("Maximize"));
    if (minimizeIconButton)
        minimizeIconButton->setToolTip(tr("Minimize"));
    updateAlwaysOnTopButton();
}

QString Frame::getSettingsGroup() const
{
    return settingsGroup.isEmpty() ? QStringLiteral("General Settings") : settingsGroup;
}

// --------------------------------------------------------------- window state

void Frame::showMinimized()
{
    QWidget* window = getWindow();
    if (!window)
        return;
    // Works as a toggle, so the same shortcut or button also brings a minimised window back.
    if (window->isMinimized())
        unminimize();
    else
        PlatformUtils::setMinimized(window, true);
}

void Frame::unminimize()
{
    // Only the minimised bit goes: showing the window normally would also
    // drop a maximised or full-screen state it comes back to.
    if (QWidget* window = getWindow())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
}

void Frame::toggleMaximized()
{
    setMaximized(!isMaximized(), false);
}

QRect Frame::storedGeometry() const
{
    const std::optional<WindowPlacement> placement = storedPlacement();
    if (!placement)
        return {};
    return QRect(placement->position.value_or(getWindow()->pos()), placement->size);
}

void Frame::setMaximized(bool maximized, bool noFullScreen)
{
    QWidget* window = getWindow();
    if (!window || isMaximized() == maximized)
        return;
    if (maximized) {
        if (!window->isVisible()) {
            // Maximising a window that was never shown would be forgotten
            // by the first show; showEvent asks again.
            maximizePending = true;
            return;
        }
        // Full screen covers the taskbar, which is what the setting asks for. It is used only if
        // the maximising did not come from a header double-click and the caller did not forbid it;
        // in the other cases the window is maximised plainly.
        if (!maximizingFromHeader && !noFullScreen && maximizedAboveTaskbar())
            window->showFullScreen();
        else
            PlatformUtils::setMaximized(window, storedGeometry(), true);
    } else {
        PlatformUtils::setMaximized(window, storedGeometry(), false);
    }
    // The window's state-change event may have brought eventFilter to the same method already.
    // Whichever of the two calls comes first does the work; the other finds the state equal and
    // returns.
    updateMaximizeState(maximized);
}

bool Frame::isMaximized() const
{
    return maximizedState && maximizedState->compare(true);
}

bool Frame::maximizedAboveTaskbar() const
{
    return aboveTaskbarSetting ? aboveTaskbarSetting->get().toBool() : true;
}

void Frame::setMaximizedAboveTaskbar(bool aboveTaskbar)
{
    if (aboveTaskbarSetting)
        aboveTaskbarSetting->set(aboveTaskbar);
}

// Brings the lock, the setting, the action, the state and the button in line with a maximised
// state that the window has or was just asked for. It does not change the window's state itself,
// so eventFilter can call it for changes made from outside.
void Frame::updateMaximizeState(bool maximized)
{
    if (!maximizedState || maximizedState->compare(maximized))
        return;
    QWidget* window = getWindow();
    if (maximized) {
        const bool lockWhileMaximized = lockWhileMaximizedSetting && lockWhileMaximizedSetting->get().toBool();
        // Full screen has no room for the frame's edges: it is always locked.
        const bool fullScreen = maximizedAboveTaskbar() && window && window->isFullScreen();
        if (!lockedByMaximizing && (lockWhileMaximized || fullScreen)) {
            // The earlier lock is remembered once and given back on restoring: a frame locked
            // before stays locked afterwards, an unlocked one is unlocked again.
            // lockedByMaximizing keeps a second pass from recording the lock made here as the
            // earlier one.
            lockedBeforeMaximizing = lockedState() && lockedState()->compare(true);
            lockedByMaximizing = true;
            lockFrame(true);
        }
    } else if (lockedByMaximizing) {
        lockedByMaximizing = false;
        lockFrame(lockedBeforeMaximizing);
    }

    maximizePending = false;
    if (maximizedSetting)
        maximizedSetting->set(maximized);
    setChecked(maximizeWindowAction, maximized);
    maximizedState->setState(maximized);

    if (maximizeIconButton) {
        maximizeIconButton->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
        maximizeIconButton->setIconPath(maximized ? restoreIcon : maximizeIcon);
    }
    showModeNotice(QStringLiteral("Maximize"), maximized ? tr("Maximize enabled") : tr("Maximize disabled"),
                   maximizeWindowAction, QStringLiteral(":/ov/icons/maximize_on.svg"));
}

// ------------------------------------------------------------ stacking modes

void Frame::setAlwaysOnTop(bool onTop)
{
    // The request would be ignored in silence: say so instead of reporting
    // the mode as on.
    if (stackingRefused(onTop, alwaysOnTopWindowAction)) {
        // Returning here leaves alwaysOnTopSetting as it is, so a stored wish for the mode
        // survives a session that cannot grant it.
        showModeNotice(QStringLiteral("Always on top"),
                       tr("Always on top is not available in a Wayland session"),
                       alwaysOnTopWindowAction, offTopIcon, 4000);
        return;
    }
    // Kept as found rather than cleared: the switch-off of another mode runs
    // nested in here, and the owner may hold the flag over several changes.
    const bool wasRunning = modeChangeRunning;
    // While this is set, Frame::event does not apply the levels again, so activation events caused
    // by the change itself cannot interfere with a half-finished switch.
    modeChangeRunning = true;
    if (onTop && !alwaysOnTop) {
        if (alwaysOnBottom)
            setAlwaysOnBottom(false);
        // With a handler present this call ends the following. It has to happen before the level
        // is requested, because endFollowing takes the window's top level away.
        if (overlayHandler)
            setAlwaysOnTopOf();
    }
    // Also when nothing changes: the window manager may have dropped the
    // level.
    PlatformUtils::setAlwaysOnTop(getWindow(), onTop);
    // Repeated calls with an unchanged mode stop here, so reapplying the level writes no setting
    // and shows no notice.
    if (onTop != alwaysOnTop) {
        alwaysOnTop = onTop;
        setChecked(alwaysOnTopWindowAction, onTop);
        if (alwaysOnTopSetting)
            alwaysOnTopSetting->set(onTop);
        updateAlwaysOnTopButton();
        showModeNotice(QStringLiteral("Always on top"),
                       onTop ? tr("Always on top enabled") : tr("Always on top disabled"), alwaysOnTopWindowAction,
                       onTop ? QStringLiteral(":/ov/icons/alwaysontop_on.svg")
                             : QStringLiteral(":/ov/icons/alwaysontop_off.svg"));
    }
    // When setAlwaysOnBottom(true) switches this mode off, the inner call puts back true and the
    // outer one finally false; clearing the flag here would end the protection halfway.
    modeChangeRunning = wasRunning;
}

void Frame::setAlwaysOnBottom(bool onBottom)
{
    if (stackingRefused(onBottom, alwaysOnBottomWindowAction)) {
        showModeNotice(QStringLiteral("Always on bottom"),
                       tr("Always on bottom is not available in a Wayland session"),
                       alwaysOnBottomWindowAction, QStringLiteral(":/ov/icons/alwaysonbottom_off.svg"), 4000);
        return;
    }
    const bool wasRunning = modeChangeRunning;
    modeChangeRunning = true;
    if (onBottom && !alwaysOnBottom) {
        if (alwaysOnTop)
            setAlwaysOnTop(false);
        if (overlayHandler)
            setAlwaysOnTopOf();
    }
    // Comes after the switch-off calls above, which also make requests for the window's level; the
    // last request has to be the wanted one.
    PlatformUtils::setAlwaysOnBottom(getWindow(), onBottom);
    if (onBottom != alwaysOnBottom) {
        alwaysOnBottom = onBottom;
        setChecked(alwaysOnBottomWindowAction, onBottom);
        if (alwaysOnBottomSetting)
            alwaysOnBottomSetting->set(onBottom);
        showModeNotice(QStringLiteral("Always on bottom"),
                       onBottom ? tr("Always on bottom enabled") : tr("Always on bottom disabled"),
                       alwaysOnBottomWindowAction,
                       onBottom ? QStringLiteral(":/ov/icons/alwaysonbottom_on.svg")
                                : QStringLiteral(":/ov/icons/alwaysonbottom_off.svg"));
    }
    modeChangeRunning = wasRunning;
}

// Toggles following: with a handler present it ends the mode, otherwise it starts waiting for the
// user to choose a window. Callers that only want it off must check overlayHandler first.
void Frame::setAlwaysOnTopOf()
{
    if (overlayHandler) {
        delete overlayHandler;
        // Cleared before endFollowing, which would otherwise schedule the deleted handler for
        // deletion again.
        overlayHandler = nullptr;
        endFollowing(Error());
        return;
    }
    const bool wasRunning = modeChangeRunning;
    modeChangeRunning = true;
    if (alwaysOnTop)
        setAlwaysOnTop(false);
    if (alwaysOnBottom)
        setAlwaysOnBottom(false);
    modeChangeRunning = wasRunning;

    // Stays until the window is chosen or the mode ends.
    showModeNotice(QStringLiteral("Overlay"), tr("Click on a window to attach Mirabo"), alwaysOnTopOfWindowAction,
                   onTopIcon, -1);
    QWidget* window = getWindow();
    overlayHandler = new OverlayHandler(this, window ? window->winId() : 0);
    connect(overlayHandler, &OverlayHandler::windowGeometryChanged, this,
            [this](const QRect& bounds, OverlayHandler::UpdateOffsetMode mode) { followWindow(bounds, mode); });
    connect(overlayHandler, &OverlayHandler::foundOverlayWindow, this, &Frame::takeFollowedWindow);
    connect(overlayHandler, &OverlayHandler::windowMinimized, this, &Frame::followedWindowMinimized);
    connect(overlayHandler, &OverlayHandler::windowDestroyed, this, [this] { endFollowing(Error()); });
    connect(overlayHandler, &OverlayHandler::errorEncountered, this, &Frame::endFollowing);
    setChecked(alwaysOnTopOfWindowAction, true);
    updateAlwaysOnTopButton();
    // Escape ends the wait wherever the key goes in the window: with no
    // child focused it goes to the window itself, which the frame is a child
    // of.
    qApp->installEventFilter(this);
}

void Frame::takeFollowedWindow(const QString& name, const QRect& bounds)
{
    // The name must not stay empty: updateAlwaysOnTopButton and endFollowing take an empty name to
    // mean that no window has been chosen yet.
    targetWindowName = name.isEmpty() ? tr("Unknown") : name;
    qApp->removeEventFilter(this);
    updateAlwaysOnTopButton();
    // The distance to keep from now on: with this window at (500, 300) and the chosen one at (400,
    // 250) it is (100, 50).
    if (QWidget* window = getWindow())
        followOffset = window->pos() - bounds.topLeft();
    // Painted as plain text: the name shows as the other program gave it.
    showModeNotice(QStringLiteral("Overlay"), tr("Always on top of %0").replace(QLatin1String("%0"), targetWindowName),
                   alwaysOnTopOfWindowAction, onTopIcon);
}

void Frame::followWindow(const QRect& bounds, int offsetMode)
{
    QWidget* window = getWindow();
    if (!window)
        return;
    // Tells dragEnded that the position changed through the followed window, so the move is not
    // added to the offset a second time.
    movedByFollowedWindow = true;
    if (window->isMinimized())
        unminimize();
    // KeepOffset moves this window by the known distance, TakeOffset takes a new distance and
    // leaves the window in place, and for other modes the new distance makes the target equal to
    // the current position, so only checkPosition can shift it.
    if (offsetMode != OverlayHandler::KeepOffset)
        followOffset = window->pos() - bounds.topLeft();
    const QPoint target = bounds.topLeft() + followOffset;
    // From a followed window at (400, 250) and an offset of (100, 50) the target is (500, 300). If
    // checkPosition pushes the window to (480, 300), the offset below becomes (80, 50).
    if (offsetMode != OverlayHandler::TakeOffset) {
        window->move(target);
        checkPosition();
    }
    // A correction that kept the window on a screen is part of the distance
    // from now on.
    followOffset += window->pos() - target;
    // Stored once the followed window has come to rest.
    if (positionTimer)
        positionTimer->start();
}

// Minimises along with the followed window. The way back is followWindow, which restores this
// window when the followed one reports its geometry.
void Frame::followedWindowMinimized()
{
    QWidget* window = getWindow();
    if (window && !window->isMinimized())
        PlatformUtils::setMinimized(window, true);
}

// The common end of the mode, after a choice or while still waiting. setAlwaysOnTopOf arrives with
// the handler gone already, the handler's own signals with it still set.
void Frame::endFollowing(const Error& error)
{
    qApp->removeEventFilter(this);
    // Called from the handler's own signal: it goes once that returns.
    if (overlayHandler) {
        overlayHandler->deleteLater();
        overlayHandler = nullptr;
    }
    setChecked(alwaysOnTopOfWindowAction, false);
    // A known name means a window was followed and its end is announced; an empty one means only
    // the waiting notice, which has no time limit, has to go.
    if (!targetWindowName.isEmpty()) {
        showModeNotice(QStringLiteral("Overlay"),
                       tr("Disabled always on top of %0").replace(QLatin1String("%0"), targetWindowName),
                       alwaysOnTopOfWindowAction, offTopIcon);
    } else if (popupLabelEnabled && popupLabel) {
        // Takes the waiting notice away.
        popupLabel->stopAndHide();
    }
    // Left in place, the old name would make the button treat the next choosing as a following
    // already under way.
    targetWindowName.clear();
    updateAlwaysOnTopButton();
    PlatformUtils::setAlwaysOnTop(getWindow(), false);
    // Comes last because exec may run a modal loop, during which the frame handles events and
    // needs its state complete.
    if (error.isError()) {
        ErrorDialog dialog(this);
        dialog.exec(error);
    }
}

void Frame::dragStarted()
{
    movedByFollowedWindow = false;
    if (QWidget* window = getWindow())
        dragStartPosition = window->pos();
}

void Frame::dragEnded()
{
    // A hand-made move keeps its distance to a followed window; one the
    // followed window made is in the offset already.
    QWidget* window = getWindow();
    // An offset of (100, 50) and a drag from (500, 300) to (530, 290) give (130, 40).
    if (window && !movedByFollowedWindow)
        followOffset += window->pos() - dragStartPosition;
}

ContextMenu* Frame::stackingMenu()
{
    if (!onTopMenu) {
        onTopMenu = onTopMenuPlan.planned ? MenuUtils::buildContextMenu<ContextMenu, ContextMenu>(this, onTopMenuPlan)
                                          : new ContextMenu(this);
        onTopMenu->setObjectName(QStringLiteral("onTop"));
    }
    return onTopMenu;
}

void Frame::toggleAlwaysOnTops()
{
    if (!overlayHandler && !alwaysOnTop) {
        stackingMenu()->popup(QCursor::pos());
        return;
    }
    disableModes();
}

// Each mode is tested first. For setAlwaysOnTopOf the test is essential, as it is a toggle and
// would start a new choice of window when the mode is off.
void Frame::disableModes()
{
    if (alwaysOnTop)
        setAlwaysOnTop(false);
    if (alwaysOnBottom)
        setAlwaysOnBottom(false);
    if (overlayHandler)
        setAlwaysOnTopOf();
}

// Works out the button's look from alwaysOnTop, overlayHandler and targetWindowName alone, so
// callers have to change those before calling. The order of the tests matters: a name counts only
// while a handler exists.
void Frame::updateAlwaysOnTopButton()
{
    if (!pinIconButton)
        return;
    if (alwaysOnTop) {
        pinIconButton->setToolTip(tr("Disable always on top"));
        pinIconButton->setIconPath(unpinIcon);
    } else if (!overlayHandler) {
        pinIconButton->setToolTip(tr("Always on top"));
        pinIconButton->setIconPath(pinIcon);
    } else if (targetWindowName.isEmpty()) {
        // Still waiting for the user to choose the window.
        pinIconButton->setToolTip(tr("Disable always on top"));
        pinIconButton->setIconPath(unpinIcon);
    } else {
        // Tool tips may be read as rich text; the name comes from another
        // program.
        pinIconButton->setToolTip(
            tr("Disable always on top of %0").replace(QLatin1String("%0"), targetWindowName.toHtmlEscaped()));
        pinIconButton->setIconPath(unpinIcon);
    }
}

// ------------------------------------------------------------------ geometry

void Frame::saveSize()
{
    QWidget* window = getWindow();
    // A maximised window's geometry is not stored, as it would replace the normal one that
    // storedGeometry returns for restoring and restoreGeometry uses at the next start.
    if (!window || isMaximized() || !sizeSetting || !positionSetting)
        return;
    sizeSetting->set(window->size());
    positionSetting->set(window->pos());
}

bool Frame::hasStoredPosition() const
{
    return positionSetting && !positionSetting->isDefault() && positionSetting->get().canConvert<QPoint>();
}

void Frame::savePosition()
{
    QWidget* window = getWindow();
    // Called after drags and by the timer, whose delay may end after the window has been
    // maximised; the stored position is then left alone.
    if (!window || isMaximized() || !positionSetting)
        return;
    positionSetting->set(window->pos());
}

// ------------------------------------------------------------------- notices

void Frame::showPopupLabel(const QString& id, const QString& text, const QString& shortcut, const QString& iconPath,
                           int milliseconds)
{
    if (!popupLabelEnabled || !popupLabel)
        return;
    popupLabel->show(id, text, shortcut, iconPath, milliseconds);
}

void Frame::showModeNotice(const QString& id, const QString& text, Action* action, const QString& iconPath,
                           int milliseconds)
{
    showPopupLabel(id, text, action ? action->getShortcutString() : QString(), iconPath, milliseconds);
}

void Frame::setPopupLabelEnabled(bool enabled)
{
    popupLabelEnabled = enabled;
    if (!enabled && popupLabel)
        popupLabel->stopAndHide();
}

void Frame::setCloseVisibility(ActionVisibility visibility)
{
    // The exact value is kept, but the header knows only shown and hidden: every value other than
    // Visible hides the button.
    closeVisibility = visibility;
    if (closeButton())
        cornerWidgetContainer()->setWidgetHidden(closeButton(), visibility != Visible);
}

void Frame::setMinimizedVisibility(ActionVisibility visibility)
{
    minimizeVisibility = visibility;
    if (minimizeIconButton)
        cornerWidgetContainer()->setWidgetHidden(minimizeIconButton, visibility != Visible);
}

void Frame::setMaximizedVisibility(ActionVisibility visibility)
{
    maximizeVisibility = visibility;
    if (maximizeIconButton)
        cornerWidgetContainer()->setWidgetHidden(maximizeIconButton, visibility != Visible);
}

void Frame::setAlwaysOnTopVisibility(ActionVisibility visibility)
{
    alwaysOnTopVisibility = visibility;
    if (pinIconButton)
        cornerWidgetContainer()->setWidgetHidden(pinIconButton, visibility != Visible);
}

void Frame::setAlwaysOnBottomVisibility(ActionVisibility visibility)
{
    alwaysOnBottomVisibility = visibility;
}

// -------------------------------------------------------------- context menu

void Frame::resetContextMenuState()
{
    if (contextMenuUpdatingState)
        contextMenuUpdatingState->setState(true);
}

void Frame::contextMenuBegin(QPointF pos, Action* previous)
{
    // Taking over from another running action (a button added to a drag):
    // that is no click, so the input goes to whatever matches without the
    // menu.
    if (!previous || !ActionHandler::instance)
        return;
    // The state has to change before the handler looks again, because the menu's binding depends
    // on it; with true the menu would still match.
    contextMenuUpdatingState->setState(false);
    ActionHandler::instance->updateActiveContinuousAction(pos);
}

void Frame::contextMenuUpdate(Action::ContinuousUpdateData data)
{
    // Movement up to the threshold still counts as a click. With a threshold of 5, 2 pixels right
    // and 3 down stay with the menu; 3 and 3 make a drag.
    if (travel(data) <= double(getMoveStartThreshold()) || !ActionHandler::instance)
        return;
    // The right-button press became a drag: hand it to "Move Window".
    contextMenuUpdatingState->setState(false);
    ActionHandler::instance->updateActiveContinuousAction(data);
}

void Frame::contextMenuEnd(Action::ContinuousUpdateData data, Action* next)
{
    if (next) {
        contextMenuUpdatingState->setState(false);
        if (ActionHandler::instance)
            ActionHandler::instance->updateActiveContinuousAction();
        return;
    }
    // Same limit as in contextMenuUpdate, so a press that travelled far enough to be a drag does
    // not also open the menu on release.
    if (travel(data) <= double(getMoveStartThreshold()))
        emit contextMenuRequested();
}

void Frame::contextMenuEvent(QContextMenuEvent* event)
{
    // Mouse-made requests are the "Open Context Menu" action's.
    QWidget* window = getWindow();
    if (event->reason() == QContextMenuEvent::Keyboard && !isMoving() && window && window->isVisible()) {
        event->accept();
        emit contextMenuRequested();
        return;
    }
    event->ignore();
}

// ------------------------------------------------------------------- events

bool Frame::event(QEvent* event)
{
    // A followed window sets the level itself.
    if (!isFollowingWindow()) {
        const QEvent::Type type = event->type();
        if (type == QEvent::ShortcutOverride && overlayHandler
            && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Escape cancels choosing a window.
            disableModes();
        } else if ((type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) && !modeChangeRunning) {
            // Window managers may drop a level on activation changes; with
            // the modes unchanged these calls only apply it again.
            if (alwaysOnTop) {
                setAlwaysOnTop(true);
                if (alwaysOnBottom)
                    setAlwaysOnBottom(true);
            } else if (alwaysOnBottom) {
                setAlwaysOnBottom(true);
            } else {
                setAlwaysOnTop(false);
                setAlwaysOnBottom(false);
            }
        }
    }
    return BaseFrame::event(event);
}

// Serves up to three installations: on the header for double-clicks, on the window for state
// changes and, while a window is being chosen, on the whole application for Escape.
bool Frame::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* window = getWindow();
    if (event->type() == QEvent::ShortcutOverride && overlayHandler && !isFollowingWindow()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Installed on the application, the filter sees keys for other windows too, such as
        // dialogs. Only a widget in this frame's window may cancel the choice.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && window && widget->window() == window) {
            disableModes();
            return false;
        }
    }
    if (window && watched == window) {
        if (event->type() == QEvent::WindowStateChange) {
            // Maximised and full screen count as one state here, since setMaximized uses either. A
            // minimised window that keeps its maximised bit stays maximised for the frame.
            const bool maximized = window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
            if (maximizedState && !maximizedState->compare(maximized))
                updateMaximizeState(maximized);
            if (alwaysOnBottom)
                setAlwaysOnBottom(true);
        } else if (event->type() == QEvent::NonClientAreaMouseMove && window->isMinimized()) {
            unminimize();
        }
    } else if (watched == headerWidget() && event->type() == QEvent::MouseButtonDblClick) {
        // A double-click on the header maximises plainly, never full screen.
        maximizingFromHeader = true;
        if (maximizeWindowAction)
            maximizeWindowAction->trigger(Action::Other);
        else
            toggleMaximized();
        // setMaximized reads the flag while the call above runs. Cleared again so that the button
        // and the shortcut can still go full screen.
        maximizingFromHeader = false;
    }
    return BaseFrame::eventFilter(watched, event);
}

void Frame::showEvent(QShowEvent* event)
{
    BaseFrame::showEvent(event);
    if (maximizePending) {
        // Cleared before queueing, so a second show does not queue another request. If the window
        // is hidden again before the queued call runs, setMaximized sets the flag once more.
        maximizePending = false;
        // After the show has finished, so that the window system knows the
        // window it is asked to maximise.
        QMetaObject::invokeMethod(this, [this] { setMaximized(true, false); }, Qt::QueuedConnection);
    }
}

// ------------------------------------------------------- restoring by drags

void Frame::restoreFromDrag(QPointF grabbed, bool vertical)
{
    QWidget* window = getWindow();
    if (!window)
        return;
    const QPoint before = window->pos();
    const QSize sizeBefore = window->size();
    // Asked while still maximised: afterwards it is the current geometry.
    const QSize normalSize = window->normalGeometry().size();
    const long bx = std::lround(grabbed.x());
    const long by = std::lround(grabbed.y());
    setMaximized(false, false);
    QSize sizeAfter = window->size();
    // Window systems may report the restored size only later.
    if (sizeAfter == sizeBefore && normalSize.isValid())
        sizeAfter = normalSize;
    // The grabbed point keeps its relative place across the smaller window.
    auto place = [](int start, long grab, int lengthBefore, int lengthAfter) {
        if (lengthBefore <= 0)
            return start;
        // d is the start seen from the grabbed point. Start 0, length 1920 and grab 1440 give d =
        // -1440; with a new length of 960 the result is 1440 - 720 = 720, so the pointer is again
        // at three quarters of the width.
        const double d = double(start - grab);
        return int(start - (d - double(lengthAfter) / double(lengthBefore) * d));
    };
    const int x = place(before.x(), bx, sizeBefore.width(), sizeAfter.width());
    // A header drag keeps the top edge where it was, so the header stays under the pointer.
    const int y = vertical ? place(before.y(), by, sizeBefore.height(), sizeAfter.height()) : before.y();
    // Sets the size along with the position, since window->size() may still report the maximised
    // size here.
    window->setGeometry(QRect(QPoint(x, y), sizeAfter));
}

void Frame::moveBegin(QPointF globalPos)
{
    // Restored before the base class begins the move, so that it starts from the normal geometry.
    if (isMaximized())
        restoreFromDrag(globalPos, true);
    BaseFrame::moveBegin(globalPos);
}

void Frame::moveUpdate(Action::ContinuousUpdateData data)
{
    BaseFrame::moveUpdate(data);
}

void Frame::moveEnd(Action::ContinuousUpdateData data)
{
    BaseFrame::moveEnd(data);
}

void Frame::headerMoveUpdate(Action::ContinuousUpdateData data)
{
    // Waits for the first update, so a mere press on the header leaves the window maximised.
    // beginPos is the point that was grabbed; later updates find the window restored and skip
    // this.
    if (isMaximized())
        restoreFromDrag(data.beginPos, false);
    BaseFrame::headerMoveUpdate(data);
}
