#include "graphicsview.h"

#include "app/commands/deletecommand.h"
#include "app/commands/depthchangecommand.h"
#include "app/commands/normalizescale.h"
#include "app/commands/orderchangecommand.h"
#include "app/commands/rotatecommand.h"
#include "app/commands/scalecommand.h"
#include "app/commands/textpropertychangecommand.h"
#include "app/scene/graphicsdrawitem.h"
#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsimageitem.h"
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
#include "app/view/slideshowcontrols.h"
#include "app/view/spacemousehandler.h"
#include "app/view/transformgizmo.h"
#include "framework/actions/actionbinding.h"
#include "framework/actions/actioncondition.h"
#include "framework/actions/actionhandler.h"
#include "framework/actions/actionstate.h"
#include "framework/actions/commandhandler.h"
#include "framework/actions/conflictingbindingsactionstate.h"
#include "framework/actions/keyutils.h"
#include "framework/core/colorutils.h"
#include "framework/core/error.h"
#include "framework/core/fileutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/setting.h"
#include "framework/frames/confirmdialog.h"
#include "framework/frames/tooltiphandler.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGestureEvent>
#include <QGraphicsColorizeEffect>
#include <QGuiApplication>
#include <QMimeData>
#include <QPinchGesture>
#include <QPixmapCache>
#include <QPointingDevice>
#include <QRubberBand>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSwipeGesture>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <typeinfo>

namespace {
const Error::Code opensrcerr = Error::_registerErrorMessage(
    "opensrcerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Could not open some sources.")));
const Error::Code openlinkerr =
    Error::_registerErrorMessage("openlinkerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Could not open link.")));
const Error::Code noimgslideshowerr = Error::_registerErrorMessage(
    "noimgslideshowerr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Not enough images for slideshow.")));

const QString generalGroup = QStringLiteral("General Settings");
const QString devGroup = QStringLiteral("Dev Settings");

// Nearest integer with halves away from zero, the rounding of every pan.
double roundAway(double value)
{
    return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
}

int saturateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Rounding with halves upward, bounded like QGraphicsView's own test of
// whether the scene fits the viewport.
int boundedRound(double value)
{
    return saturateToInt(std::floor(value + 0.5));
}

QPoint roundPoint(QPointF point)
{
    return QPoint(saturateToInt(roundAway(point.x())), saturateToInt(roundAway(point.y())));
}

bool isFinite(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

bool isFinite(const QRectF& rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width())
           && std::isfinite(rect.height());
}

bool isFinite(const QTransform& t)
{
    const double values[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

bool hasRichTextMarker(const QMimeData* data)
{
    return data && data->html().contains(QStringLiteral("qrichtext"), Qt::CaseSensitive);
}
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
    QPixmapCache::setCacheLimit(100000);

    createStates();

    if (ActionHandler* actions = ActionHandler::instance) {
        actions->addConditionToGroup(QStringLiteral("Edit"),
                                     ActionCondition(canvasLockedState, false) && ActionCondition(editingTextState, false)
                                         && ActionCondition(editingCroppingState, false));
        actions->addConditionToGroup(QStringLiteral("Selected Items Actions"), ActionCondition(hasSelectionState, true));
    }

    colorPicker = new ColorPickerDialog(parent);
    coordinatePicker = new CoordinatePickerDialog(parent);
    connect(coordinatePicker, &CoordinatePickerDialog::hidden, coordBand, &QWidget::hide);
    unlockToolbar = new UnlockToolbar(parent, commandHandler, layoutProvider, scene);
    commentDialog = new CommentDialog(this, *scene, commandHandler);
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
    wheelFunctionality = Setting::create(QStringLiteral("WheelFunctionality"), QVariant::fromValue(ZoomCanvas),
                                         Setting::UserOption, Setting::NotSensitive, generalGroup);
    invertWheel = Setting::create(QStringLiteral("InvertWheel"), false, Setting::UserOption, Setting::NotSensitive,
                                  generalGroup);
    trackpadGestures = Setting::create(QStringLiteral("TrackpadGestures"), true, Setting::UserOption,
                                       Setting::NotSensitive, generalGroup);
    selectTextOnEditingStart = Setting::create(QStringLiteral("SelectTextOnEditingStart"), true, Setting::UserOption,
                                               Setting::NotSensitive, generalGroup);
    doubleClickImageFocus = Setting::create(QStringLiteral("DoubleClickImageFocus"), true, Setting::UserOption,
                                            Setting::NotSensitive, generalGroup);
    pinchDeadzoneSize = Setting::create(QStringLiteral("PinchDeadzoneSize"), 200, Setting::UserOption,
                                        Setting::NotSensitive, devGroup);
    pinchDeadzoneResetDelay = Setting::create(QStringLiteral("PinchDeadzoneResetDelay"), 200, Setting::UserOption,
                                              Setting::NotSensitive, devGroup);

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

// ---------------------------------------------------------------- camera

QPoint GraphicsView::panPos() const
{
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    if (!graphicsScene->isCleared())
        return QPoint(h, v);
    const QRectF r = transform().mapRect(sceneRect());
    const QSize m = maximumViewportSize();
    QPoint result(h, v);
    if (boundedRound(r.left()) >= boundedRound(r.left() + r.width() - m.width()))
        result.setX(saturateToInt(std::trunc(h + (r.left() + r.right()) / 2.0 - m.width() / 2.0)));
    if (boundedRound(r.top()) >= boundedRound(r.top() + r.height() - m.height()))
        result.setY(saturateToInt(std::trunc(v + (r.top() + r.bottom()) / 2.0 - m.height() / 2.0)));
    return result;
}

void GraphicsView::setPanPos(QPoint pos)
{
    if (graphicsScene->isCleared())
        return;
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

QPointF GraphicsView::mapToSceneF(const QPointF& point) const
{
    return transform().inverted().map(point + QPointF(panPos()));
}

QRectF GraphicsView::mapToSceneF(const QRectF& rect) const
{
    return transform().inverted().mapRect(rect.translated(QPointF(panPos())));
}

QPointF GraphicsView::mapFromSceneF(const QPointF& point) const
{
    return transform().map(point) - QPointF(panPos());
}

QRectF GraphicsView::mapFromSceneF(const QRectF& rect) const
{
    return transform().mapRect(rect).translated(-QPointF(panPos()));
}

QRectF GraphicsView::visibleSceneRect() const
{
    return mapToSceneF(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}

void GraphicsView::setScrollValue(QScrollBar* bar, double value)
{
    bar->setValue(saturateToInt(value));
}

void GraphicsView::moveCameraBy(QPointF delta)
{
    if (graphicsScene->isCleared() || !isFinite(delta))
        return;
    const QPointF total = delta + panRemainder;
    const QPointF step(roundAway(total.x()), roundAway(total.y()));
    setScrollValue(horizontalScrollBar(), double(horizontalScrollBar()->value()) - step.x());
    setScrollValue(verticalScrollBar(), double(verticalScrollBar()->value()) - step.y());
    panRemainder = total - step;
}

double GraphicsView::scrollRangeScaleLimit() const
{
    const QRectF r = graphicsScene->sceneRect();
    const double extent = std::max({std::abs(r.left()), std::abs(r.right()), std::abs(r.top()), std::abs(r.bottom())});
    if (!(extent > 0))
        return std::numeric_limits<double>::infinity();
    // updateSceneRect grows the rectangle by the visible area on every side,
    // which in view pixels is the widget's size whatever the scale.
    const double margin = 2.0 * std::max(width(), height()) + 1024.0;
    return std::max((double(INT_MAX) - margin) / extent, 0.0);
}

void GraphicsView::scale(double sx, double sy)
{
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx <= 0 || sy <= 0)
        return;
    const QTransform t = transform();
    const double currentX = std::hypot(t.m11(), t.m12());
    const double currentY = std::hypot(t.m21(), t.m22());
    if (!(currentX > 0) || !(currentY > 0))
        return;
    double upper = MaximumScale;
    const double rangeLimit = scrollRangeScaleLimit();
    // Only a zoom-in is held back by the scroll range: a view that is
    // already past it (the scene grew) may always zoom out.
    if (sx > 1 || sy > 1)
        upper = std::min(upper, std::max(rangeLimit, std::min(currentX, currentY)));
    const double targetX = std::clamp(currentX * sx, MinimumScale, std::max(upper, MinimumScale));
    const double targetY = std::clamp(currentY * sy, MinimumScale, std::max(upper, MinimumScale));
    const double fx = targetX / currentX;
    const double fy = targetY / currentY;
    if (fx == 1.0 && fy == 1.0)
        return;

    const QTransform scaled = QTransform(t).scale(fx, fy);
    const QPointF before = t.map(zoomAnchor) - QPointF(panPos());
    QGraphicsView::setTransform(scaled);
    scheduleVisibleSceneRectUpdate();
    const QPointF after = scaled.map(zoomAnchor) - QPointF(panPos());
    moveCameraBy(before - after);
}

void GraphicsView::zoom(double x)
{
    if (x == 0 || !std::isfinite(x) || graphicsScene->isCleared())
        return;
    const double factor = x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x));
    scale(factor, factor);
}

void GraphicsView::panUpdate(Action::ContinuousUpdateData data)
{
    // Items must not see the drag: the content only follows the pointer.
    setInteractive(false);
    moveCameraBy(mapFromGlobal(data.currentPos) - mapFromGlobal(data.previousPos));
    setInteractive(true);
}

void GraphicsView::zoomBegin(QPointF globalPos)
{
    const QPointF anchor = mapToSceneF(mapFromGlobal(globalPos));
    if (isFinite(anchor))
        zoomAnchor = anchor;
}

void GraphicsView::zoomUpdate(Action::ContinuousUpdateData data)
{
    if (graphicsScene->isCleared())
        return;
    const double d = (mapFromGlobal(data.currentPos).x() - mapFromGlobal(data.previousPos).x()) / 100.0;
    if (d == 0 || !std::isfinite(d))
        return;
    const double factor = d > 0 ? 1.0 + d : 1.0 / (1.0 + std::abs(d));
    scale(factor, factor);
}

void GraphicsView::setTransform(const QTransform& matrix, bool combine)
{
    const QTransform result = combine ? matrix * transform() : matrix;
    if (!isFinite(result) || !result.isInvertible())
        return;
    QGraphicsView::setTransform(result);
    scheduleVisibleSceneRectUpdate();
}

void GraphicsView::fitInView(const QRectF& rect, Qt::AspectRatioMode mode)
{
    if (!isFinite(rect) || (rect.width() == 0 && rect.height() == 0))
        return;
    const QRectF unit = transform().mapRect(QRectF(0, 0, 1, 1));
    if (unit.width() <= 0 || unit.height() <= 0)
        return;
    scale(1.0 / unit.width(), 1.0 / unit.height());
    const QRect viewRect = viewport()->rect();
    if (viewRect.isEmpty())
        return;
    const QRectF sr = transform().mapRect(rect);
    if (sr.width() <= 0 || sr.height() <= 0)
        return;
    double xr = viewRect.width() / sr.width();
    double yr = viewRect.height() / sr.height();
    if (mode == Qt::KeepAspectRatio)
        xr = yr = std::min(xr, yr);
    else if (mode == Qt::KeepAspectRatioByExpanding)
        xr = yr = std::max(xr, yr);
    scale(xr, yr);
    centerOn(rect.center());
}

void GraphicsView::ensureVisible(const QRectF& rect)
{
    if (!isFinite(rect))
        return;
    const QRectF visible = visibleSceneRect();
    if (visible.contains(rect) || rect.contains(visible))
        return;
    const QRectF vr = transform().mapRect(rect);
    const int w = viewport()->width();
    const int hgt = viewport()->height();
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    const int h = hbar->value();
    if (h >= boundedRound(roundAway(vr.left())) || rect.width() > visible.width())
        setScrollValue(hbar, std::trunc(vr.left() - 0.5));
    else if (double(h) + w <= roundAway(vr.left() + vr.width()))
        setScrollValue(hbar, std::trunc(vr.left() + vr.width() - w + 0.5));
    const int v = vbar->value();
    if (v >= boundedRound(roundAway(vr.top())) || rect.height() > visible.height())
        setScrollValue(vbar, std::trunc(vr.top() - 0.5));
    else if (double(v) + hgt <= roundAway(vr.top() + vr.height()))
        setScrollValue(vbar, std::trunc(vr.top() + vr.height() - hgt + 0.5));
}

void GraphicsView::resetCamera()
{
    if (!navigatingState->compare(true))
        return;
    QGraphicsView::setTransform(QTransform());
    scheduleVisibleSceneRectUpdate();
    if (graphicsScene->isCleared())
        return;
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setValue(int(qint64(bar->minimum()) + (qint64(bar->maximum()) - qint64(bar->minimum())) / 2));
}

void GraphicsView::resetCameraZoom()
{
    if (!navigatingState->compare(true))
        return;
    const double s = transform().m11();
    if (s == 0)
        return;
    scale(1.0 / s, 1.0 / s);
}

void GraphicsView::scheduleVisibleSceneRectUpdate()
{
    if (emittingVisibleRect)
        return;
    emittingVisibleRect = true;
    emit visibleSceneRectChangedInstant();
    if (!visibleRectUpdateQueued) {
        visibleRectUpdateQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                visibleRectUpdateQueued = false;
                emit visibleSceneRectChanged();
            },
            Qt::QueuedConnection);
    }
    emittingVisibleRect = false;
}

void GraphicsView::handleVisibleSceneRectChanged()
{
    if (slideshowControls && visibleSceneRect() != slideshowSceneRect)
        slideshowControls->pause();
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::updateSceneRect()
{
    if (graphicsScene->isCleared()) {
        recenterAfterClear = true;
        setSceneRect(QRectF());
    } else {
        QRectF r = graphicsScene->sceneRect();
        const QSizeF s = mapToSceneF(QRectF(0, 0, width(), height())).size();
        r.adjust(-s.width(), -s.height(), s.width(), s.height());
        if (isFinite(r))
            setSceneRect(r);
    }
    if (recenterAfterClear && !graphicsScene->isCleared()) {
        recenterAfterClear = false;
        moveCameraBy(QPointF(width() * 0.5, height() * 0.5));
    }
}

QRect GraphicsView::sceneContentViewRect() const
{
    return transform().mapRect(graphicsScene->sceneRect()).translated(-QPointF(panPos())).toRect();
}

GraphicsView::ResizeAnchor GraphicsView::getResizeAnchor() const
{
    ResizeAnchor anchor;
    anchor.viewportOrigin = viewport()->mapToGlobal(QPoint(0, 0));
    const QScrollBar* h = horizontalScrollBar();
    const QScrollBar* v = verticalScrollBar();
    const QPoint pan = panPos();
    anchor.scrollOffset = QPoint(saturateToInt(double(pan.x()) - h->minimum()), saturateToInt(double(pan.y()) - v->minimum()));
    anchor.scrollRange = QPoint(saturateToInt(double(h->maximum()) - h->minimum()),
                                saturateToInt(double(v->maximum()) - v->minimum()));
    const QRect content = sceneContentViewRect().adjusted(10, 10, -10, -10);
    anchor.sceneVisible = QRect(0, 0, viewport()->width(), viewport()->height()).intersects(content);
    return anchor;
}

void GraphicsView::updateResizeState()
{
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::resizeEvent(QResizeEvent* event)
{
    scheduleVisibleSceneRectUpdate();
    if (!graphicsScene->isEmpty() && adjustViewOnResize) {
        if (scaleOnResize) {
            const bool recorded = preResizeSceneRect.width() > 0 && preResizeSceneRect.height() > 0;
            QRectF target = preResizeSceneRect;
            if (!recorded) {
                const QSize size = viewport()->size() + event->oldSize() - event->size();
                target = mapToSceneF(QRectF(QPointF(0, 0), QSizeF(size)));
            }
            const QRectF visible = visibleSceneRect();
            const bool wider = visible.width() / std::max(visible.height(), 1e-300)
                               > target.width() / std::max(target.height(), 1e-300);
            fitInView(target, recorded || wider ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        } else {
            const ResizeAnchor a = getResizeAnchor();
            const ResizeAnchor& o = resizeAnchor;
            const double dx = (double(o.scrollRange.x()) - a.scrollRange.x())
                              - (double(o.scrollOffset.x()) - a.scrollOffset.x())
                              + (double(o.viewportOrigin.x()) - a.viewportOrigin.x());
            const double dy = (double(o.scrollRange.y()) - a.scrollRange.y())
                              - (double(o.scrollOffset.y()) - a.scrollOffset.y())
                              + (double(o.viewportOrigin.y()) - a.viewportOrigin.y());
            bool move = true;
            if (o.sceneVisible) {
                const QRect moved = sceneContentViewRect()
                                        .translated(saturateToInt(dx), saturateToInt(dy))
                                        .adjusted(10, 10, -10, -10);
                move = QRect(0, 0, viewport()->width(), viewport()->height()).intersects(moved);
            }
            if (move)
                moveCameraBy(QPointF(dx, dy));
        }
    }
    resizeAnchor = getResizeAnchor();
}

void GraphicsView::paintEvent(QPaintEvent* event)
{
    const bool cull = cullOnNextPaint;
    QList<GraphicsImageItem*> images;
    if (cull) {
        for (QGraphicsItem* item : graphicsScene->items()) {
            if (auto* image = dynamic_cast<GraphicsImageItem*>(item)) {
                image->setRendered(false);
                images.append(image);
            }
        }
    }
    QGraphicsView::paintEvent(event);
    for (GraphicsImageItem* image : std::as_const(images)) {
        if (!image->wasRendered())
            image->releaseResources();
    }
    cullOnNextPaint = false;
}

void GraphicsView::toggleGrayscale()
{
    if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsColorizeEffect(this);
    effect->setColor(QColor(0, 0, 0));
    setGraphicsEffect(effect);
}

void GraphicsView::lock(bool locked)
{
    canvasLockedState->setState(locked);
    graphicsScene->setRenderSelection(!locked);
    if (locked) {
        if (editingDrawingState->compare(true))
            toggleDraw(nullptr);
        endEditing();
    }
    updateSelectionToolbar();
    updateWidgets(false, nullptr);
    resetInputState();
    update();
    viewport()->update();
}

bool GraphicsView::isLocked() const
{
    return canvasLockedState->compare(true);
}

void GraphicsView::setNavigationEnabled(bool enabled)
{
    navigatingState->setState(enabled);
}

void GraphicsView::setSvgCursor(const QString& path, const QTransform& transform, QPoint hotspot)
{
    if (path.isEmpty()) {
        if (viewport()->testAttribute(Qt::WA_SetCursor))
            viewport()->unsetCursor();
        return;
    }
    viewport()->setCursor(QCursor(renderCursor(this, path, transform), hotspot.x(), hotspot.y()));
}

// ---------------------------------------------------------------- picking

QList<GraphicsItem*> GraphicsView::items(const QPoint& pos) const
{
    QList<GraphicsItem*> result;
    for (QGraphicsItem* item : QGraphicsView::items(pos)) {
        if (auto* graphicsItem = dynamic_cast<GraphicsItem*>(item))
            result.append(graphicsItem);
    }
    return result;
}

QList<GraphicsItem*> GraphicsView::items(const QRect& rect, Qt::ItemSelectionMode mode) const
{
    QList<GraphicsItem*> result;
    for (QGraphicsItem* item : QGraphicsView::items(rect, mode)) {
        if (auto* graphicsItem = dynamic_cast<GraphicsItem*>(item))
            result.append(graphicsItem);
    }
    return result;
}

GraphicsItem* GraphicsView::getParentToSelect(GraphicsItem* item, GraphicsItem* within) const
{
    GraphicsItem* result = item;
    for (GraphicsItem* parent = item->parentItem(); parent && parent != within; parent = parent->parentItem()) {
        auto* group = qobject_cast<GraphicsGroupItem*>(parent);
        if (!group || group->getLockMode() != GraphicsGroupItem::LockMode::Closed)
            continue;
        if (group->childSelected())
            break;
        if (group->interactFlags().testFlag(GraphicsItem::Pickable))
            result = group;
    }
    return result;
}

GraphicsItem* GraphicsView::getPickableItemAt(const QPoint& pos, GraphicsItem* within) const
{
    const QPointF scenePoint = mapToSceneF(QPointF(pos));
    for (GraphicsItem* item : items(pos)) {
        if (within && item != within && !within->isAncestorOf(item))
            continue;
        if (!item->interactFlags().testFlag(GraphicsItem::Pickable) || !item->hitTest(item->mapFromScene(scenePoint)))
            continue;
        if (isLocked())
            return item;
        auto* group = qobject_cast<GraphicsGroupItem*>(item);
        if (group && group->getLockMode() == GraphicsGroupItem::LockMode::Closed && group->childSelected())
            return nullptr;
        return getParentToSelect(item, within);
    }
    return nullptr;
}

bool GraphicsView::isEditingItem() const
{
    return editingTextItem() || editingDrawingState->compare(true) || editingCroppingState->compare(true);
}

bool GraphicsView::transformGizmoEnabled() const
{
    return (transformGizmoFlag || editingTextState->compare(true) || editingCroppingState->compare(true))
           && !editingDrawingState->compare(true);
}

void GraphicsView::setTransformGizmoEnabled(bool enabled)
{
    transformGizmoFlag = enabled;
    updateWidgets(false, nullptr);
}

// ---------------------------------------------------------------- input

void GraphicsView::updateActionStates(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    const bool dragging = ActionHandler::instance && ActionHandler::instance->getActiveContinuousAction();
    // Over a gizmo handle the gizmo owns the pointer.
    if (updateGizmoStates(pos, modifiers) || dragging)
        return;
    GraphicsItem* within = enteredGroupId != GraphicsItem::InvalidId ? graphicsScene->getById(enteredGroupId) : nullptr;
    GraphicsItem* item = getPickableItemAt(roundPoint(pos), within);
    hoveredItemId = item ? item->getId() : GraphicsItem::InvalidId;
    hoveredSelectedItemId = item && item->isSelected() ? hoveredItemId : GraphicsItem::InvalidId;
    hoveringSelectedItemState->setState(hoveredSelectedItemId != GraphicsItem::InvalidId);
}

void GraphicsView::resetInputState()
{
    hoveredItemId = GraphicsItem::InvalidId;
    hoveredSelectedItemId = GraphicsItem::InvalidId;
    hoveringSelectedItemState->setState(false);
    pressForwardedToNote = false;
    if (ActionHandler::instance)
        ActionHandler::instance->updateActiveContinuousAction();
}

void GraphicsView::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    lastPointerPos = pressPosition = roundPoint(pos);
    updateActionStates(pos, modifiers);

    // A link or checkbox pressed in a note is acted on at the release, only
    // if the release finds the same one there.
    bool keepPending = false;
    if (event->button() == Qt::LeftButton) {
        GraphicsItem* item = getPickableItemAt(pressPosition, nullptr);
        const QPointF scenePos = mapToSceneF(pos);
        const QString link = noteLinkAt(item, scenePos);
        if (!link.isEmpty()) {
            pendingLink = link;
            pendingCheckbox = QTextBlock();
            keepPending = true;
        } else if (modifiers == Qt::NoModifier && !isEditingItem()) {
            const QTextBlock block = noteCheckboxAt(item, scenePos);
            if (block.isValid()) {
                pendingCheckbox = block;
                pendingLink.clear();
                keepPending = true;
            }
        }
    }

    GraphicsItem* editedNote = editingTextItem();
    GraphicsImageItem* croppedImage = editingCropItem();
    if ((editedNote || croppedImage) && !continuousActionActive() && !usingGizmoState->compare(true)) {
        GraphicsItem* picked = getPickableItemAt(pressPosition, nullptr);
        if (editedNote && picked == editedNote) {
            // The note places its text cursor.
            pressForwardedToNote = true;
            QGraphicsView::mousePressEvent(event);
        } else if (croppedImage && picked == croppedImage) {
            // Pressing on the image being cropped keeps the crop.
        } else {
            pressForwardedToNote = false;
            // The action handler has already decided what this press starts,
            // with editing still on; ending editing afterwards lets the same
            // press start what matches now (a selection, say).
            QMetaObject::invokeMethod(
                this, [this, pos, modifiers] { endEditingAfterPress(pos, modifiers); }, Qt::QueuedConnection);
        }
    }

    if (!keepPending) {
        pendingLink.clear();
        pendingCheckbox = QTextBlock();
    }
    // Outside editing the press never reaches the scene: items are selected
    // and moved only through actions.
}

void GraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    lastPointerPos = roundPoint(event->position());
    updateActionStates(event->position(), event->modifiers());
    updateTextCursors(event->position(), event->modifiers());
    // During a drag the note being edited must not extend its selection.
    if (editingTextItem() && continuousActionActive())
        return;
    QGraphicsView::mouseMoveEvent(event);
}

void GraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    // Set only for the release that follows a press into the note.
    const auto clearForwarded = qScopeGuard([this] { pressForwardedToNote = false; });
    const QPoint pos = roundPoint(event->position());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool left = event->button() == Qt::LeftButton;

    if (left && (pos - pressPosition).manhattanLength() <= 10) {
        GraphicsItem* item = getPickableItemAt(pos, nullptr);
        const QPointF scenePos = mapToSceneF(event->position());
        const QString link = noteLinkAt(item, scenePos);
        if (!pendingLink.isEmpty() && link == pendingLink) {
            if (handleLinkClick(link, modifiers, pos))
                return;
        } else if (item && modifiers == Qt::NoModifier && !isEditingItem()) {
            const QTextBlock block = noteCheckboxAt(item, scenePos);
            if (block.isValid() && pendingCheckbox.isValid() && block == pendingCheckbox)
                toggleNoteCheckbox(item, block);
        }
        showUnlockToolbarFor(pos);
    }

    if ((editingTextItem() || editingCropItem()) && !continuousActionActive()) {
        GraphicsItem* picked = getPickableItemAt(pos, nullptr);
        if (left && editingTextItem() && picked == editingTextItem()) {
            QGraphicsView::mouseReleaseEvent(event);
            return;
        }
        // A text selection dragged out of the note keeps the note edited.
        if (left && !(editingCropItem() && picked == editingCropItem()) && !pressForwardedToNote)
            endEditing();
        QGraphicsView::mouseReleaseEvent(event);
    }
    // Outside editing the release never reaches the scene.
}

void GraphicsView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (graphicsScene->isEmpty()) {
        emit emptyCanvasDoubleClicked();
        return;
    }
    if (touchNavigatingState->compare(true))
        return;
    const QPoint pos = roundPoint(event->position());
    GraphicsItem* item = getPickableItemAt(pos, nullptr);
    if (!item)
        return;
    if (!isLocked() && qobject_cast<GraphicsGroupItem*>(item)) {
        GraphicsItem* child = getPickableItemAt(pos, item);
        if (child && child != item) {
            enteredGroupId = item->getId();
            updateActionStates(event->position(), event->modifiers());
            return;
        }
    }
    if (event->modifiers() == Qt::NoModifier && focusOrEditItem(item))
        return;
    // Only a note being edited takes double clicks itself (word selection).
    // Anything else stays out of the scene: its default press handling
    // would select the item and keep it as mouse grabber, as the release
    // never follows.
    if (editingTextItem())
        QGraphicsView::mouseDoubleClickEvent(event);
}

void GraphicsView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (!navigatingState->compare(true) || touchNavigatingState->compare(true))
        return;
    const double sign = invertWheel->get<bool>() ? -1.0 : 1.0;
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    bool pan = false;
    const QInputDevice* device = event->device();
    if (device && device->type() == QInputDevice::DeviceType::TouchPad && trackpadGestures->get<bool>()) {
        pan = !control;
    } else {
        const int function = wheelFunctionality->get<int>();
        if (function == NoWheelAction)
            return;
        pan = !control && function == PanCanvas;
    }
    if (pan) {
        const QPointF d = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta());
        if (d.isNull())
            return;
        moveCameraBy(sign * d);
        return;
    }
    zoomAnchor = mapToSceneF(event->position());
    const int a = event->angleDelta().y();
    if (a == 0)
        return;
    const double x = sign * a * 0.002;
    if (x == 0 || graphicsScene->isCleared())
        return;
    scale(x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x)), x > 0 ? 1.0 + x : 1.0 / (1.0 + std::abs(x)));
}

bool GraphicsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && !forwardingWheel && watched == parent()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->phase() != Qt::NoScrollPhase) {
            forwardingWheel = true;
            wheel->setAccepted(false);
            QCoreApplication::sendEvent(watched, event);
            if (!wheel->isAccepted())
                wheelEvent(wheel);
            forwardingWheel = false;
            return true;
        }
    }
    return QGraphicsView::eventFilter(watched, event);
}

void GraphicsView::keyPressEvent(QKeyEvent* event)
{
    // Keys are actions; they reach the scene only while a note or crop is
    // edited, so that the note types them.
    if ((editingTextItem() || editingCropItem()) && !continuousActionActive()) {
        const int key = event->key();
        if (key == Qt::Key_Escape) {
            setEditingCrop(nullptr, false);
        } else {
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                setEditingCrop(nullptr, true);
            QGraphicsView::keyPressEvent(event);
        }
    }
    // Control pressed over a link shows the hand at once.
    updateTextCursors(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
}

void GraphicsView::keyReleaseEvent(QKeyEvent* event)
{
    if (editingTextItem() && !continuousActionActive())
        QGraphicsView::keyReleaseEvent(event);
    updateTextCursors(viewport()->mapFromGlobal(QCursor::pos()), event->modifiers());
}

void GraphicsView::handlePinch(Qt::GestureState state, double totalScaleFactor, double scaleFactor, QPointF centerPoint)
{
    switch (state) {
    case Qt::GestureStarted:
        touchNavigatingState->setState(true);
        resetInputState();
        pinchPan = QPointF(panPos());
        pinchStartCenter = centerPoint;
        zoomAnchor = mapToSceneF(QPointF(mapFromGlobal(QCursor::pos())));
        pinchZoomArmed = true;
        pinchScaleBegin();
        break;
    case Qt::GestureUpdated: {
        if (!navigatingState->compare(true)) {
            pinchScaleUpdate(scaleFactor);
            break;
        }
        const QPoint old = panPos();
        const double t = std::abs(totalScaleFactor - 1.0);
        const float z = float(pinchDeadzoneSize->get<int>()) / 1000.0f;
        if (pinchZoomArmed) {
            pinchZoomArmed = z > t;
        } else {
            if (z > t)
                pinchResetTimer->start();
            else
                pinchResetTimer->stop();
            zoomAnchor = mapToSceneF(QPointF(mapFromGlobal(QCursor::pos())));
            zoom(scaleFactor - 1.0);
        }
        pinchPan += QPointF(panPos() - old);
        if (!graphicsScene->isCleared() && isFinite(centerPoint)) {
            const QPointF target = pinchPan - (centerPoint - pinchStartCenter);
            setScrollValue(horizontalScrollBar(), roundAway(target.x()));
            setScrollValue(verticalScrollBar(), roundAway(target.y()));
        }
        break;
    }
    case Qt::GestureFinished:
    case Qt::GestureCanceled:
        finishCurrentTransformCommand();
        touchNavigatingState->setState(false);
        break;
    default:
        break;
    }
}

bool GraphicsView::viewportEvent(QEvent* event)
{
    if (event->isPointerEvent()) {
        auto* pointer = static_cast<QPointerEvent*>(event);
        const int type = pointer->device() ? int(pointer->device()->type()) : 0;
        if (touchNavigatingState->compare(true) && type != lastPointerDeviceType) {
            touchNavigatingState->setState(false);
            finishCurrentTransformCommand();
        }
        lastPointerDeviceType = type;
    }
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            handlePinch(pinch->state(), pinch->totalScaleFactor(), pinch->scaleFactor(), pinch->centerPoint());
            gestures->accept();
            return true;
        }
        touchNavigatingState->setState(false);
        if (auto* swipe = static_cast<QSwipeGesture*>(gestures->gesture(Qt::SwipeGesture))) {
            if (swipe->state() == Qt::GestureStarted)
                resetInputState();
            else if (swipe->state() == Qt::GestureFinished) {
                if (swipe->horizontalDirection() == QSwipeGesture::Left)
                    emit requestUndo();
                else if (swipe->horizontalDirection() == QSwipeGesture::Right)
                    emit requestRedo();
            }
            gestures->accept();
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

bool GraphicsView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return QWidget::event(event);
    default:
        return QGraphicsView::event(event);
    }
}

void GraphicsView::dragEnterEvent(QDragEnterEvent* event)
{
    QGraphicsView::dragEnterEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GraphicsView::dragMoveEvent(QDragMoveEvent* event)
{
    QGraphicsView::dragMoveEvent(event);
    if (hasRichTextMarker(event->mimeData())) {
        // Only the note being edited takes its own rich text back.
        GraphicsItem* note = editingTextItem();
        if (note && getPickableItemAt(roundPoint(event->position()), nullptr) == note) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GraphicsView::dropEvent(QDropEvent* event)
{
    QGraphicsView::dropEvent(event);
    if (event->isAccepted() && !hasRichTextMarker(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit dropRequested(event->mimeData(), event->position());
    }
    pressForwardedToNote = false;
}

QVariant GraphicsView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImEnterKeyType)
        return Qt::EnterKeyReturn;
    return QGraphicsView::inputMethodQuery(query);
}

void GraphicsView::applicationStateChange(Qt::ApplicationState state)
{
    touchNavigatingState->setState(false);
    if ((state & Qt::ApplicationInactive) && !navigatingState->compare(true)) {
        graphicsScene->clearSelection();
    } else if (state & Qt::ApplicationActive) {
        const QRectF bounds = transformGizmo->getBounds();
        if (bounds.width() > 0 && bounds.height() > 0)
            transformGizmo->show();
    }
}

void GraphicsView::handleSelectionChanged()
{
    // Called once per item when everything is deselected: the whole list is
    // not asked for here.
    const int n = graphicsScene->selectedCount();
    GraphicsItem* first = graphicsScene->firstSelected();
    hasSelectionState->setState(n > 0);
    singleItemSelectedState->setState(n == 1);
    singleImageSelectedState->setState(n == 1 && dynamic_cast<GraphicsImageItem*>(first));
    slideshowCurrentId = n > 0 ? first->getId() : GraphicsItem::InvalidId;
    enteredGroupId = GraphicsItem::InvalidId;
    endEditing();
    // The scene reports every item whose selection changed; one refresh per
    // burst is enough.
    if (!selectionRefreshQueued) {
        selectionRefreshQueued = true;
        QMetaObject::invokeMethod(this, &GraphicsView::refreshSelectionOverlays, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------- hooks

void GraphicsView::handleCommandsExecuted(const QList<BaseCommand*>& commands, int type)
{
    for (BaseCommand* command : commands) {
        if (!dynamic_cast<DepthChangeCommand*>(command)) {
            // A depth change (bringing focused images to the front, say)
            // keeps the focus memory and the overlays as they are.
            lastFocusedIds.clear();
            lastFocusRect = QRectF();
            focusToggleArmed = false;
            const bool liveTransform = dynamic_cast<RotateCommand*>(currentTransformCommand)
                                       || dynamic_cast<ScaleCommand*>(currentTransformCommand);
            if (type != CommandHandler::Execute || !liveTransform)
                updateWidgets(false, nullptr);
        }
        if (slideshowIds.isEmpty())
            continue;
        if (auto* deletion = dynamic_cast<DeleteCommand*>(command)) {
            if (type == CommandHandler::Undo)
                continue;
            const int progress = slideshowControls ? slideshowControls->getProgress() : -1;
            const qint64 shownId = progress >= 0 && progress < slideshowIds.size() ? slideshowIds.at(progress)
                                                                                   : GraphicsItem::InvalidId;
            for (GraphicsItem* item : deletion->getItems()) {
                const int index = int(slideshowIds.indexOf(item->getId()));
                if (index < 0)
                    continue;
                slideshowIds.removeAt(index);
                // The image that followed the deleted one is shown next.
                if (item->getId() == shownId) {
                    slideshowCurrentId = slideshowIds.isEmpty()     ? GraphicsItem::InvalidId
                                         : index < slideshowIds.size() ? slideshowIds.at(index)
                                                                       : slideshowIds.first();
                }
            }
            if (slideshowIds.size() < 2)
                stopSlideshow();
            else if (slideshowControls)
                slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)),
                                               int(slideshowIds.size()));
        } else if (dynamic_cast<OrderChangeCommand*>(command)) {
            // The slideshow follows the new order of the images it still
            // has; images the reorder did not name stay in it.
            QList<GraphicsItem*> remaining = graphicsScene->itemsFromIds(slideshowIds);
            graphicsItemsSortByOrder(remaining, Qt::AscendingOrder);
            slideshowIds = graphicsItemsToId(remaining);
            if (slideshowControls)
                slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)),
                                               int(slideshowIds.size()));
        }
    }
    viewport()->update();
}

void GraphicsView::handleSlideshowImageRequested(int index)
{
    const bool activate = activateSelectedImages;
    const bool playing = slideshowControls && slideshowControls->isPlaying();
    if (playing) {
        // A playing slideshow neither raises images nor lets the next focus
        // toggle back to where it came from.
        focusedCamera = CameraState();
        activateSelectedImages = false;
        focusRestoreAllowed = false;
    }
    focusImageByIndex(index);
    if (playing) {
        focusRestoreAllowed = true;
        activateSelectedImages = activate;
        slideshowSceneRect = visibleSceneRect();
        savedCamera = CameraState();
        focusedCamera = CameraState();
    }
}

void GraphicsView::stopSlideshow()
{
    slideshowIds.clear();
    slideshowSceneRect = QRectF();
    if (slideshowControls)
        slideshowControls->stop();
    if (slideshowAction)
        slideshowAction->setChecked(false);
}

void GraphicsView::slideshowSelection(bool)
{
    if (slideshowControls && slideshowControls->isPlaying()) {
        stopSlideshow();
        return;
    }

    // The images of one selected group, else of the selection, else of the
    // whole scene: whichever first gives more than one.
    const auto imagesOf = [](const QList<GraphicsItem*>& items) {
        QList<GraphicsItem*> images;
        for (GraphicsItem* item : items) {
            if (qobject_cast<GraphicsImageItem*>(item))
                images.append(item);
        }
        return images;
    };
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    QList<GraphicsItem*> images;
    if (selected.size() == 1 && qobject_cast<GraphicsGroupItem*>(selected.first()))
        images = imagesOf(selected.first()->childItems(false));
    if (images.size() <= 1)
        images = imagesOf(selected);
    if (images.size() <= 1)
        images = imagesOf(graphicsScene->items());
    graphicsItemsSortByOrder(images, Qt::AscendingOrder);
    const QList<qint64> ids = graphicsItemsToId(images);

    if (ids.size() < 2) {
        if (slideshowAction)
            slideshowAction->setChecked(false);
        toastHandler.queueToast(Error(noimgslideshowerr, QList<QString>()), ToastHandler::ToastOptions());
        return;
    }
    // Over the same images the slideshow goes on from the one focused last.
    if (ids != slideshowIds) {
        if (slideshowControls)
            slideshowControls->stop();
        slideshowCurrentId = ids.first();
    }
    slideshowIds = ids;
    if (slideshowControls) {
        slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)), int(slideshowIds.size()));
        slideshowControls->start();
    }
    if (slideshowAction)
        slideshowAction->setChecked(true);
}

void GraphicsView::openImageLocation()
{
    const QList<GraphicsItem*> selected = graphicsScene->selectedItems();
    if (selected.isEmpty())
        return;
    QList<GraphicsImageItem*> images;
    int withOrigin = 0;
    for (GraphicsItem* item : selected) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item)) {
            images.append(image);
            if (!image->getOrigin().isEmpty())
                ++withOrigin;
        }
    }
    if (withOrigin > 5) {
        const auto text = [](const char* source) { return TrString(QStringLiteral("GraphicsView"), QString::fromUtf8(source)); };
        ConfirmDialog dialog(parentWidget(), text("Open source warning"),
                             {ConfirmButton(text("Open"), QDialog::Accepted, ConfirmButton::Dangerous),
                              ConfirmButton(text("Cancel"), QDialog::Rejected, ConfirmButton::Normal)});
        const QString message = tr("You are about to open %0 image sources. Are you sure you want to continue?")
                                    .replace(QLatin1String("%0"), QString::number(withOrigin));
        if (dialog.exec(message, hideOpenSourceWarning.get(), QDialog::Accepted) != QDialog::Accepted)
            return;
    }
    // Only local files and web addresses are opened; anything else is
    // reported with the missing ones.
    QList<Error> errors;
    for (GraphicsImageItem* image : std::as_const(images)) {
        const Error error = openFileLocation(image->getOrigin());
        if (error.isError())
            errors.append(error);
    }
    if (!errors.isEmpty())
        toastHandler.queueToast(Error(opensrcerr, errors), ToastHandler::ToastOptions());
}

void GraphicsView::setSlideshowImages(const QList<qint64>& imageIds)
{
    slideshowIds = imageIds;
    if (slideshowControls)
        slideshowControls->setProgress(int(slideshowIds.indexOf(slideshowCurrentId)), int(slideshowIds.size()));
}

// ---------------------------------------------------------------- focus

void GraphicsView::resetFocusState()
{
    savedCamera = CameraState();
    focusedCamera = CameraState();
    lastFocusRect = QRectF();
    focusToggleArmed = false;
    canvasFocused = false;
    lastFocusedIds.clear();
    slideshowIds.clear();
    slideshowCurrentId = GraphicsItem::InvalidId;
}

GraphicsView::CameraState GraphicsView::currentCamera() const
{
    return CameraState{transform(), panPos(), true};
}

bool GraphicsView::focusRect(const QRectF& rect, bool toggle)
{
    const CameraState current = currentCamera();
    const bool fromCanvas = canvasFocused;
    canvasFocused = false;
    bool back = false;
    if (!focusedCamera.valid || current != focusedCamera) {
        // The camera moved since the last focus (or nothing was focused
        // yet): a later toggle returns here.
        savedCamera = current;
    } else {
        back = rect == lastFocusRect || (toggle && focusToggleArmed);
        // The whole canvas is a view of its own, as a pan is: focusing
        // something from it returns to it.
        if (!back && fromCanvas)
            savedCamera = current;
    }
    if (!back) {
        lastFocusRect = rect;
        focusToggleArmed = true;
        fitInView(rect, Qt::KeepAspectRatio);
        focusedCamera = currentCamera();
        return true;
    }
    focusToggleArmed = false;
    if (focusRestoreAllowed && savedCamera.valid) {
        QGraphicsView::setTransform(savedCamera.transform);
        scheduleVisibleSceneRectUpdate();
        if (!graphicsScene->isCleared()) {
            // The scroll range follows the restored zoom first, so that the
            // old pan position is not clamped to the range of the focus.
            updateSceneRect();
            setPanPos(savedCamera.pan);
        }
        savedCamera = CameraState();
    }
    return false;
}

void GraphicsView::focusItems(const QList<GraphicsItem*>& items, bool toggle)
{
    OV_ASSERT(!items.isEmpty(), "Empty list of items passed to focusItems.");
    if (items.isEmpty())
        return;
    const QList<qint64> ids = graphicsItemsToId(items);
    if (focusRect(graphicsItemsBounds(items), toggle)) {
        lastFocusedIds = ids;
        slideshowCurrentId = ids.first();
    }
}

void GraphicsView::focusSelection()
{
    QList<GraphicsItem*> items = graphicsScene->selectedItemsOrAll();
    const QList<GraphicsItem*> last = graphicsScene->itemsFromIds(lastFocusedIds);
    // A locked canvas hides the selection: Space keeps toggling what was
    // focused last.
    if (!lastFocusedIds.isEmpty() && isLocked())
        items = last;
    if (items.isEmpty())
        return;
    focusItems(items, items == last);
}

void GraphicsView::focusCanvas()
{
    if (graphicsScene->isEmpty())
        return;
    // The rectangle follows the last command only when it is next painted.
    graphicsScene->updateSceneRect();
    canvasFocused = focusRect(graphicsScene->sceneRect(), false);
}

void GraphicsView::focusNextImage()
{
    if (slideshowControls && slideshowControls->isEnabled())
        slideshowControls->next();
    else
        stepImageFocus(Next);
}

void GraphicsView::focusPreviousImage()
{
    if (slideshowControls && slideshowControls->isEnabled())
        slideshowControls->prev();
    else
        stepImageFocus(Previous);
}

void GraphicsView::stepImageFocus(ImageFocusStepDirection direction)
{
    QList<qint64> ids = slideshowIds;
    if (ids.isEmpty()) {
        // Every image of the scene in hierarchy order, those inside groups
        // included; groups, notes and drawings are passed over.
        QList<GraphicsItem*> all = graphicsScene->items();
        graphicsItemsSortByOrder(all, Qt::AscendingOrder);
        for (GraphicsItem* item : std::as_const(all)) {
            if (dynamic_cast<GraphicsImageItem*>(item))
                ids.append(item->getId());
        }
    }
    if (ids.isEmpty())
        return;
    const qint64 current = slideshowCurrentId;
    const qsizetype index = ids.indexOf(current);
    qint64 target = ids.first();
    if (ids.size() == 1)
        target = ids.first();
    else if (direction == Next)
        target = index < 0 || current == ids.last() ? ids.first() : ids.at(index + 1);
    else
        target = index < 0 || current == ids.first() ? ids.last() : ids.at(index - 1);
    slideshowCurrentId = target;
    focusImageById(target);
    slideshowSceneRect = visibleSceneRect();
}

void GraphicsView::focusImageById(qint64 id)
{
    GraphicsItem* item = graphicsScene->getById(id);
    if (!item)
        return;
    if (!isLocked() && activateSelectedImages && !item->getLocked()) {
        const QList<GraphicsItem*> over = graphicsScene->items(item->worldBoundingRect());
        if (over.size() > 1 && over.first() != item) {
            commandHandler.execute(commandHandler.create<DepthChangeCommand>(
                graphicsScene, QList<GraphicsItem*>{item}, DepthChangeCommand::BringToFront));
        }
    }
    const QList<qint64> previous = lastFocusedIds;
    const bool moved = !focusedCamera.valid || currentCamera() != focusedCamera;
    // An image that is already shown stays shown: stepping onto it again
    // (the only image, say) must not toggle back to the view before.
    if (moved || graphicsItemsBounds({item}) != lastFocusRect)
        focusItems({item}, false);
    if (!moved) {
        // Within a run of steps Space compares with what was focused
        // before the steps, and so returns to the view before them.
        lastFocusedIds = previous;
    } else if (!graphicsScene->selectedItems().isEmpty()) {
        lastFocusedIds = graphicsItemsToId(graphicsScene->selectedItems());
    }
    if (slideshowControls) {
        slideshowControls->reset();
        slideshowControls->setProgress(int(slideshowIds.indexOf(id)), int(slideshowIds.size()));
    }
}

void GraphicsView::focusImageByIndex(int index)
{
    if (index < 0)
        return;
    if (index >= slideshowIds.size())
        stepImageFocus(Next);
    else
        focusImageById(slideshowIds.at(index));
}

bool GraphicsView::focusOrEditItem(GraphicsItem* item)
{
    if (!item || editingDrawingState->compare(true))
        return true;
    // A locked canvas edits nothing: every item is only focused.
    if (!isLocked()) {
        if (auto* image = qobject_cast<GraphicsImageItem*>(item); image && !image->hasImage()) {
            emit focusedMissingImage(image);
            return true;
        }
        if (auto* note = qobject_cast<GraphicsTextItem*>(item)) {
            // The edited note selects a word itself.
            if (note == editingTextItem())
                return false;
            setEditingText(note);
            return true;
        }
        if (qobject_cast<GraphicsDrawItem*>(item)) {
            // After the double click has run its course; the drawing may be
            // gone by then.
            const qint64 id = item->getId();
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    if (auto* drawing = qobject_cast<GraphicsDrawItem*>(graphicsScene->getById(id)))
                        toggleDraw(drawing);
                },
                Qt::QueuedConnection);
            return true;
        }
    }
    if (doubleClickImageFocus->get<bool>() && navigatingState->compare(true))
        focusItems({item}, lastFocusedIds == QList<qint64>{item->getId()});
    return true;
}

// ---------------------------------------------------------------- notes

QString GraphicsView::noteLinkAt(GraphicsItem* item, const QPointF& scenePos) const
{
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    return note ? note->anchorAt(scenePos) : QString();
}

QTextBlock GraphicsView::noteCheckboxAt(GraphicsItem* item, const QPointF& scenePos) const
{
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    return note ? note->checkboxAt(scenePos) : QTextBlock();
}

void GraphicsView::toggleNoteCheckbox(GraphicsItem* item, const QTextBlock& block)
{
    auto* note = qobject_cast<GraphicsTextItem*>(item);
    if (!note || !block.isValid())
        return;
    // One undoable text change per toggle.
    auto* command = commandHandler.create<TextHtmlChangeCommand>(QList<GraphicsTextItem*>{note});
    note->toggleCheckbox(block);
    commandHandler.execute(command);
}

void GraphicsView::setCurrentScenePath(const QString& path)
{
    currentScenePath = path;
    noteEditingToolbar->setCurrentScenePath(path);
}

bool GraphicsView::handleLinkClick(const QString& link, Qt::KeyboardModifiers modifiers, QPoint pos)
{
    const QFileInfo linkInfo(link);
    QString path = link;
    if (linkInfo.isRelative()) {
        // The window hands over the folder that holds the scene file, the
        // same base the link editor made the link relative to.
        path = QDir(currentScenePath).absoluteFilePath(linkInfo.filePath());
    }
    const QFileInfo target(path);
    const bool exists = target.exists();
    const bool isFolder = exists && target.isDir();
    if (exists)
        path = target.absoluteFilePath();
    const bool sceneLink = linkInfo.suffix() == QLatin1String("mrb");

    if (modifiers.testFlag(Qt::ControlModifier)) {
        const bool shift = modifiers.testFlag(Qt::ShiftModifier);
        if (!shift && sceneLink) {
            emit mrbLinkClicked(path, modifiers.testFlag(Qt::AltModifier));
            return true;
        }
        const Error error = !shift && exists ? openFileWithOtherApp(path) : openFileLocation(exists ? path : link);
        if (error.isError())
            toastHandler.queueToast(Error(openlinkerr, QList<Error>{error}), ToastHandler::ToastOptions());
        return false;
    }
    if (modifiers != Qt::NoModifier)
        return false;

    const QString control = KeyUtils::keyboardModifierToString(Qt::CTRL);
    const QString elided = fontMetrics().elidedText(link, Qt::ElideLeft, 500).toHtmlEscaped();
    QString text = QStringLiteral("%1<br><small style=\"margin-top:20px;\"><b>%2</b></small>")
                       .arg(elided, tr("%0 + Click to open").replace(QLatin1String("%0"), control));
    if (exists && !isFolder) {
        text += QStringLiteral("<br><small><b>%1</b></small>")
                    .arg(tr("%0 + %1 + Click to open location")
                             .replace(QLatin1String("%0"), control)
                             .replace(QLatin1String("%1"), KeyUtils::keyboardModifierToString(Qt::SHIFT)));
    }
    if (sceneLink) {
        text += QStringLiteral("<br><small><b>%1</b></small>")
                    .arg(tr("%0 + %1 + Click to open scene in a new window")
                             .replace(QLatin1String("%0"), control)
                             .replace(QLatin1String("%1"), KeyUtils::keyboardModifierToString(Qt::ALT)));
    }
    toolTipHandler.showTip(this, text, pos, ToolTipHandler::NoWrap);
    return false;
}

void GraphicsView::updateTextCursors(const QPointF& pos, Qt::KeyboardModifiers modifiers)
{
    if (!continuousActionActive()) {
        GraphicsItem* item = getPickableItemAt(roundPoint(pos), nullptr);
        const QPointF scenePos = mapToSceneF(pos);
        bool overTarget = false;
        if (modifiers.testFlag(Qt::ControlModifier))
            overTarget = !noteLinkAt(item, scenePos).isEmpty();
        else if (modifiers == Qt::NoModifier)
            overTarget = noteCheckboxAt(item, scenePos).isValid();
        if (overTarget) {
            setCursor(Qt::PointingHandCursor);
            return;
        }
    }
    if (testAttribute(Qt::WA_SetCursor))
        unsetCursor();
}

// ---------------------------------------------------------------- editing

bool GraphicsView::continuousActionActive() const
{
    return ActionHandler::instance && ActionHandler::instance->getActiveContinuousAction();
}

void GraphicsView::endEditing()
{
    setEditingText(nullptr);
    setEditingCrop(nullptr, true);
}

void GraphicsView::endEditingAfterPress(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    // A drag that started meanwhile owns the gesture; editing stays.
    if (continuousActionActive())
        return;
    endEditing();
    updateActionStates(pos, modifiers);
    if (ActionHandler::instance)
        ActionHandler::instance->updateActiveContinuousAction(QPointF(viewport()->mapToGlobal(pos)));
}

void GraphicsView::showUnlockToolbarFor(QPoint pos)
{
    const QList<GraphicsItem*> under = items(pos);
    if (under.isEmpty() || under.first()->isSelected())
        return;
    GraphicsItem* top = under.first();
    if (top->getLocked()) {
        const QRectF r = mapFromSceneF(top->worldBoundingRect());
        // Small items would be covered by the toolbar.
        if (r.width() * r.height() > 2500) {
            unlockToolbar->setTrackRect(r);
            unlockToolbar->show(top->getId());
        }
    }
    if (!top->interactFlags().testFlag(GraphicsItem::Pickable))
        emit unpickableItemClicked(top);
}

// ---------------------------------------------------------------- overlays

void GraphicsView::refreshSelectionOverlays()
{
    updateSelectionToolbar();
    updateWidgets(false, nullptr);
    if (commentDialog->isVisible()) {
        // The open comment follows a single selection.
        commentDialog->finish();
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        if (selected.size() == 1)
            commentDialog->show(selected.first());
    }
    selectionRefreshQueued = false;
}

void GraphicsView::updateSelectionToolbar()
{
    QList<GraphicsImageItem*> playable;
    QList<GraphicsGroupItem*> groups;
    QList<GraphicsTextItem*> notes;
    if (!isLocked()) {
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        // Only a selection of one exact item type gets that type's toolbar.
        bool uniform = !selected.isEmpty();
        for (GraphicsItem* item : selected) {
            if (typeid(*item) != typeid(*selected.first()))
                uniform = false;
            auto* image = dynamic_cast<GraphicsImageItem*>(item);
            if (image && image->supportsPlayback())
                playable.append(image);
        }
        if (uniform && typeid(*selected.first()) == typeid(GraphicsGroupItem)) {
            for (GraphicsItem* item : selected)
                groups.append(static_cast<GraphicsGroupItem*>(item));
        } else if (uniform && typeid(*selected.first()) == typeid(GraphicsTextItem)) {
            for (GraphicsItem* item : selected)
                notes.append(static_cast<GraphicsTextItem*>(item));
        }
    }
    selectionSupportsPlaybackState->setState(!playable.isEmpty());

    if (!playable.isEmpty()) {
        updateWidgets(false, playbackToolbar);
        playbackToolbar->show(playable);
    } else if (playbackToolbar->isVisible()) {
        playbackToolbar->hide();
    }
    if (!groups.isEmpty()) {
        updateWidgets(false, groupToolbar);
        groupToolbar->show(groups);
    } else if (groupToolbar->isVisible()) {
        groupToolbar->hide();
    }
    // Selected notes share a toolbar until one of them is edited; the
    // edited note has its own, also once the canvas was locked meanwhile.
    if (editingTextState->compare(false) && !notes.isEmpty()) {
        updateWidgets(false, multiNoteToolbar);
        multiNoteToolbar->show(notes);
    } else if (multiNoteToolbar->isVisible()) {
        multiNoteToolbar->hide();
    }
    if (GraphicsTextItem* edited = editingTextItem()) {
        updateWidgets(false, noteEditingToolbar);
        if (noteEditingToolbar->getNote() != edited)
            noteEditingToolbar->show(edited);
    } else if (noteEditingToolbar->isVisible() || noteEditingToolbar->getNote()) {
        noteEditingToolbar->hide();
    }
}

void GraphicsView::updateWidgets(bool skipGizmo, QWidget* target)
{
    graphicsScene->updateSceneRect();

    const bool gizmoShown = !skipGizmo && !isLocked() && transformGizmoEnabled();
    const QList<QWidget*> toolbars = {noteEditingToolbar, playbackToolbar, groupToolbar, multiNoteToolbar};
    const bool toolbarNeeded = std::any_of(toolbars.begin(), toolbars.end(),
                                           [target](QWidget* toolbar) { return toolbar == target || toolbar->isVisible(); });
    QRectF bounds;
    QTransform itemTransform;
    if (gizmoShown || toolbarNeeded) {
        const QList<GraphicsItem*>& selected = graphicsScene->selectedItems();
        if (selected.size() == 1) {
            GraphicsItem* item = selected.first();
            itemTransform = item->worldTransform();
            auto* image = dynamic_cast<GraphicsImageItem*>(item);
            // While cropping, the image shows all of itself, but the frame
            // follows the part that stays.
            bounds = editingCroppingState->compare(true) && image ? image->getImageBounds().boundingRect()
                                                                  : item->boundingRect();
        } else {
            const QRectF b = graphicsScene->selectionBounds();
            itemTransform = QTransform::fromTranslate(b.center().x(), b.center().y());
            bounds = QRectF(-b.width() / 2, -b.height() / 2, b.width(), b.height());
        }
        const QRectF track = mapFromSceneF(itemTransform.mapRect(bounds));
        if (noteEditingToolbar == target || noteEditingToolbar->isVisible())
            noteEditingToolbar->setTrackRect(track);
        if (playbackToolbar == target || playbackToolbar->isVisible())
            playbackToolbar->setTrackRect(track);
        if (groupToolbar == target || groupToolbar->isVisible())
            groupToolbar->setTrackRect(track);
        if (multiNoteToolbar == target || multiNoteToolbar->isVisible())
            multiNoteToolbar->setTrackRect(track);
    }
    if (!skipGizmo) {
        // An empty rectangle hides the gizmo.
        if (gizmoShown)
            updateGizmo(bounds, itemTransform);
        else
            updateGizmo(QRectF(), QTransform());
    }
    unlockToolbar->hide();
    nextSortOrder = Qt::AscendingOrder;
}
