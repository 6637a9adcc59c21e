// Construction of the canvas view: its states, its settings, the conditions
// its key bindings depend on, and the colours it paints the scene in.

#include "graphicsview.h"

#include "app/commands/normalizescale.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/graphicstextitem.h"
#include "app/scene/itemlistutils.h"
#include "app/startup/applicationutils.h"
#include "app/startup/toasthandler.h"
#include "app/toolbars/colorpickerdialog.h"
#include "app/toolbars/commentdialog.h"
#include "app/toolbars/coordinatepickerdialog.h"
#include "app/toolbars/drawtoolbar.h"
#include "app/toolbars/grouptoolbar.h"
#include "app/toolbars/multinotetoolbar.h"
#include "app/toolbars/noteeditingtoolbar.h"
#include "app/toolbars/playbacktoolbar.h"
#include "app/toolbars/unlocktoolbar.h"
#include "app/view/framepacer.h"
#include "app/view/slideshowcontrols.h"
#include "app/view/spacemousehandler.h"
#include "app/view/transformgizmo.h"
#include "app/view/viewsettings.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/core/colorutils.h"
#include "framework/core/error.h"
#include "framework/core/setting.h"
#include "framework/frames/tooltiphandler.h"

#include <QGuiApplication>
#include <QPixmapCache>
#include <QRubberBand>
#include <QScrollBar>
#include <QTimer>

namespace {

const QString generalGroup = QStringLiteral("General Settings");

} // namespace

GraphicsView::GraphicsView(GraphicsScene* scene, QWidget* parent, CommandHandler& commandHandler,
                           SceneSerializer& sceneSerializer, ActionState* maximizedState,
                           SlideshowControls* slideshowControls, ToastHandler& toastHandler,
                           OverlayLayoutProvider* layoutProvider, ToolTipHandler& toolTipHandler,
                           PlatformHandler& platformHandler)
    : QGraphicsView(scene, parent)
    , graphicsScene(scene)
    , commandHandler(commandHandler)
    , sceneSerializer(sceneSerializer)
    , toastHandler(toastHandler)
    , toolTipHandler(toolTipHandler)
    , platformHandler(platformHandler)
    , maximizedState(maximizedState)
    , slideshowControls(slideshowControls)
    , layoutProvider(layoutProvider)
{
    hideOpenSourceWarning = Setting::create(QStringLiteral("Hide Open Source Warning"), false, Setting::DialogChoice,
                                            Setting::NotSensitive, generalGroup);

    selectionBand = new QRubberBand(QRubberBand::Rectangle, this);
    coordBand = new QRubberBand(QRubberBand::Rectangle, this);
    coordBand->setObjectName(QStringLiteral("coordBand"));

    scene->setParent(this);
    framePacer = new FramePacer(this);
    connect(scene, &GraphicsScene::itemSelected, this, &GraphicsView::handleSelectionChanged);
    connect(scene, &QGraphicsScene::sceneRectChanged, this, &GraphicsView::scheduleVisibleSceneRectUpdate);
    connect(scene, &GraphicsScene::clearedChanged, this, [this](bool cleared) {
        clearedSceneState->setState(cleared);
        resetInputState();
        resetFocusState();
        stopSlideshow();
        if (cleared && editingDrawingState->compare(true))
            toggleDraw(nullptr);
    });
    connect(scene, &GraphicsScene::itemCountChanged, this, [this](int count) { emptySceneState->setState(count == 0); });

    setMouseTracking(true);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOptimizationFlag(QGraphicsView::DontSavePainterState);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    updateViewportBackground();
    QPixmapCache::setCacheLimit(100000);

    createStates();

    if (ActionHandler* actions = ActionHandler::instance) {
        actions->addConditionToGroup(QStringLiteral("Edit"),
                                     ActionCondition(canvasLockedState, false) && ActionCondition(editingTextState, false)
                                         && ActionCondition(editingCroppingState, false));
        actions->addConditionToGroup(QStringLiteral("Selected Items Actions"), ActionCondition(hasSelectionState, true));
    }

    overlayParent = parent;
    unlockToolbar = new UnlockToolbar(parent, commandHandler, layoutProvider, scene);
    transformGizmo = new TransformGizmo(this);
    connect(transformGizmo, &TransformGizmo::settingsUpdated, this, [this] { updateWidgets(false, nullptr); });

    connect(this, &GraphicsView::visibleSceneRectChangedInstant, this, [this] {
        updateSceneRect();
        updateWidgets(false, nullptr);
        updateRubberBand(selectionBand, selectionBandRect, false);
        updateRubberBand(coordBand, coordBandRect, false);
        cullOnNextPaint = true;
    });
    connect(this, &GraphicsView::visibleSceneRectChanged, this, &GraphicsView::handleVisibleSceneRectChanged);

    connect(horizontalScrollBar(), &QAbstractSlider::valueChanged, this, &GraphicsView::scheduleVisibleSceneRectUpdate);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, &GraphicsView::scheduleVisibleSceneRectUpdate);
    connect(horizontalScrollBar(), &QAbstractSlider::rangeChanged, this, &GraphicsView::scheduleVisibleSceneRectUpdate);
    connect(verticalScrollBar(), &QAbstractSlider::rangeChanged, this, &GraphicsView::scheduleVisibleSceneRectUpdate);

    noteEditingToolbar = new NoteEditingToolbar(parent, this, layoutProvider, editingTextState,
                                                editingTextConflictState, platformHandler, commandHandler);
    multiNoteToolbar = new MultiNoteToolbar(parent, layoutProvider, commandHandler);
    connect(multiNoteToolbar, &MultiNoteToolbar::editRefused, this,
            [this] { this->toastHandler.queueToast(GraphicsTextItem::shownInPartError()); });
    drawToolbar = new DrawToolbar(parent, *this, *scene, editingDrawingState, commandHandler, sceneSerializer,
                                  toastHandler, layoutProvider);
    connect(drawToolbar, &DrawToolbar::toggleDraw, this, [this] { toggleDraw(nullptr); });
    connect(editingDrawingState, &ActionState::stateChanged, this, [this] { updateWidgets(false, nullptr); });
    connect(editingCroppingState, &ActionState::stateChanged, this, [this] { updateWidgets(false, nullptr); });

    playbackToolbar = new PlaybackToolbar(
        parent, layoutProvider,
        ActionCondition(hasSelectionState, true) && ActionCondition(selectionSupportsPlaybackState, true),
        ActionCondition(singleItemSelectedState, true));
    groupToolbar = new GroupToolbar(parent, commandHandler, layoutProvider);

    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &GraphicsView::applicationStateChange);
    connect(&commandHandler, &CommandHandler::commandsExecuted, this,
            [this](QList<BaseCommand*> commands, CommandHandler::ExecuteType type) {
                handleCommandsExecuted(commands, int(type));
            });

    viewport()->grabGesture(Qt::PinchGesture);
    // Swipes undo and redo on a tablet; elsewhere two-finger swipes scroll.
    if (isTabletMode())
        viewport()->grabGesture(Qt::SwipeGesture);
    viewport()->ungrabGesture(Qt::PanGesture);

    if (slideshowControls) {
        connect(slideshowControls, &SlideshowControls::imageRequested, this,
                &GraphicsView::handleSlideshowImageRequested);
        connect(slideshowControls, &SlideshowControls::closeRequested, this, &GraphicsView::stopSlideshow);
    }

    createSettings();
    createActions();

    if (ActionHandler* actions = ActionHandler::instance) {
        for (const TrString& category : actions->getCategories())
            addBindingConditionsToCategory(category.sourceText());
        // Categories of actions registered after the view get the same
        // conditions, so that no later key fires while a note is typed in.
        connect(actions, &ActionHandler::actionCreated, this, [this](Action* action) {
            addBindingConditionsToCategory(action->getCategory().sourceText());
        });
    }

    if (parent)
        parent->installEventFilter(this);

    spaceMouseHandler = setupSpaceMouseHandler(*this, navigatingState);

    resizeAnchor = getResizeAnchor();
}

GraphicsView::~GraphicsView()
{
    if (graphicsScene)
        disconnect(graphicsScene, nullptr, this, nullptr);
    // The scene's items go after the view: an edited note or cropped image
    // must not call back into it then. The running command goes unexecuted.
    for (const QMetaObject::Connection& connection : std::as_const(editedNoteConnections))
        disconnect(connection);
    disconnect(croppedImageDestroyed);
    delete currentTransformCommand;
    currentTransformCommand = nullptr;
    normalizeSizeSource.reset();
    pinchDeadzoneResetDelay.reset();
    pinchDeadzoneSize.reset();
    hideOpenSourceWarning.reset();
    doubleClickImageFocus.reset();
    selectTextOnEditingStart.reset();
    trackpadGestures.reset();
    invertWheel.reset();
    wheelFunctionality.reset();
}

void GraphicsView::createStates()
{
    ActionHandler* actions = ActionHandler::instance;
    // Without an action handler (tools, some tests) the view keeps its
    // states itself.
    QObject* owner = actions ? static_cast<QObject*>(actions) : static_cast<QObject*>(this);
    auto plain = [owner](const char* name, bool value) {
        return new ActionState(owner, QString::fromLatin1(name), value);
    };
    auto conflicting = [owner](const char* name, bool value) {
        return new ConflictingBindingsActionState(owner, QString::fromLatin1(name), value);
    };
    emptySceneState = plain("Empty Scene", true);
    clearedSceneState = plain("Cleared Scene", true);
    selectingItemsState = conflicting("Selecting Items Conflict", true);
    hasSelectionState = plain("Has Selection", false);
    singleItemSelectedState = plain("Single Item Selected", false);
    singleImageSelectedState = plain("Single Image Selected", false);
    selectionSupportsPlaybackState = plain("Selection Supports Playback", false);
    hoveringSelectedItemState = conflicting("Hovering Selected Item Conflict", false);
    navigatingState = plain("Navigating", true);
    usingGizmoState = conflicting("Using Gizmo Conflict", false);
    canvasLockedState = plain("Canvas Locked", false);
    editingTextState = plain("Editing Text", false);
    editingTextConflictState = conflicting("Editing Text Conflict", false);
    editingDrawingState = conflicting("Editing Drawing", false);
    editingCroppingState = plain("Editing Cropping", false);
    touchNavigatingState = plain("Touch Navigating", false);
}

void GraphicsView::createSettings()
{
    wheelFunctionality = ViewSettings::wheelFunctionality().create();
    invertWheel = ViewSettings::invertWheel().create();
    trackpadGestures = ViewSettings::trackpadGestures().create();
    selectTextOnEditingStart = ViewSettings::selectTextOnEditingStart().create();
    doubleClickImageFocus = ViewSettings::doubleClickImageFocus().create();
    pinchDeadzoneSize = ViewSettings::pinchDeadzoneSize().create();
    pinchDeadzoneResetDelay = ViewSettings::pinchDeadzoneResetDelay().create();

    editWriteTimer = new QTimer(this);
    editWriteTimer->setSingleShot(true);
    connect(editWriteTimer, &QTimer::timeout, this, &GraphicsView::writeEditInProgress);

    pinchResetTimer = new QTimer(this);
    pinchResetTimer->setSingleShot(true);
    // Read once: a later change of the delay applies from the next start.
    pinchResetTimer->setInterval(pinchDeadzoneResetDelay->get<int>());
    connect(pinchResetTimer, &QTimer::timeout, this, [this] { pinchZoomArmed = true; });

    normalizeSizeSource = Setting::create(QStringLiteral("NormalizeSizeSource"),
                                          QVariant::fromValue(NormalizeScale::SizeSource::Average), Setting::UserOption,
                                          Setting::NotSensitive, generalGroup);
}

void GraphicsView::addBindingConditionsToCategory(const QString& category)
{
    ActionHandler* actions = ActionHandler::instance;
    if (!actions || category == QLatin1String("System") || categoriesWithBindingConditions.contains(category))
        return;
    categoriesWithBindingConditions.insert(category);
    if (category != QLatin1String("Note"))
        actions->addBindingConditionToGroup(category, ActionCondition(editingTextConflictState, false));
    if (category != QLatin1String("Draw"))
        actions->addBindingConditionToGroup(category, ActionCondition(editingDrawingState, false));
}

// ---------------------------------------------------------------- colours

void GraphicsView::setCanvasColor(const QColor& color)
{
    canvasColor = color;
    updateSceneColors();
}

void GraphicsView::setItemSelectionColor(const QColor& color)
{
    itemSelectionColor = color;
    updateSceneColors();
}

void GraphicsView::setItemBorderColor(const QColor& color)
{
    itemBorderColor = color;
    updateSceneColors();
}

void GraphicsView::setItemBackgroundColor(const QColor& color)
{
    itemBackgroundColor = color;
    updateSceneColors();
}

void GraphicsView::setItemPlaceholderColor(const QColor& color)
{
    itemPlaceholderColor = color;
    updateSceneColors();
}

void GraphicsView::setItemPlaceholderTextColor(const QColor& color)
{
    itemPlaceholderTextColor = color;
    updateSceneColors();
}

void GraphicsView::updateSceneColors()
{
    GraphicsScene::SceneColors colors;
    colors.canvasColor = canvasColor;
    colors.itemSelectionColor = itemSelectionColor;
    colors.itemBorderColor = itemBorderColor;
    colors.itemBackgroundColor = itemBackgroundColor;
    colors.itemPlaceholderColor = itemPlaceholderColor;
    colors.itemPlaceholderTextColor = itemPlaceholderTextColor;
    graphicsScene->setSceneColors(colors);
    viewport()->update();
}
