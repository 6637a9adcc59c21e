#pragma once

#include "app/scene/graphicsitem.h"
#include "app/scene/sceneviewinterface.h"
#include "framework/actions/action.h"

#include <QColor>
#include <QGraphicsView>
#include <QPointer>
#include <QRectF>

#include <memory>

class ActionState;
class BaseCommand;
class CommandHandler;
class ConflictingBindingsActionState;
class GraphicsImageItem;
class GraphicsScene;
class OverlayLayoutProvider;
class PlatformHandler;
class QMimeData;
class QRubberBand;
class QTimer;
class SceneSerializer;
class Setting;
class SlideshowControls;
class ToastHandler;
class ToolTipHandler;
class TransformGizmo;
class Action;

// The canvas: shows the scene, owns the camera (pan position plus view
// transform), keeps the canvas unbounded and routes raw input. Commands are
// started by the action system; the view keeps the states its conditions
// read up to date.
class GraphicsView : public QGraphicsView, public SceneViewInterface
{
    Q_OBJECT
    Q_PROPERTY(QColor canvasColor READ getCanvasColor WRITE setCanvasColor)
    Q_PROPERTY(QColor itemSelectionColor READ getItemSelectionColor WRITE setItemSelectionColor)
    Q_PROPERTY(QColor itemBorderColor READ getItemBorderColor WRITE setItemBorderColor)
    Q_PROPERTY(QColor itemBackgroundColor READ getItemBackgroundColor WRITE setItemBackgroundColor)
    Q_PROPERTY(QColor itemPlaceholderColor READ getItemPlaceholderColor WRITE setItemPlaceholderColor)
    Q_PROPERTY(QColor itemPlaceholderTextColor READ getItemPlaceholderTextColor WRITE setItemPlaceholderTextColor)

public:
    enum WheelFunctionality
    {
        ZoomCanvas = 0,
        PanCanvas = 1,
        NoWheelAction = 2,
    };
    Q_ENUM(WheelFunctionality)

    // The viewport state recorded after a resize, from which the next resize
    // keeps the content where it was on screen.
    struct ResizeAnchor
    {
        QPoint viewportOrigin;
        QPoint scrollOffset;
        QPoint scrollRange;
        bool sceneVisible = true;
    };

    // Zoom bounds: beyond them the view transform stops being usefully
    // invertible in double precision.
    static constexpr double MinimumScale = 1.0 / 10000.0;
    static constexpr double MaximumScale = 10000.0;

    GraphicsView(GraphicsScene* scene, QWidget* parent, CommandHandler& commandHandler,
                 SceneSerializer& sceneSerializer, ActionState* maximizedState, SlideshowControls* slideshowControls,
                 ToastHandler& toastHandler, OverlayLayoutProvider* layoutProvider, ToolTipHandler& toolTipHandler,
                 PlatformHandler& platformHandler);
    ~GraphicsView() override;

    // States
    ActionState* emptyState() const { return emptySceneState; }
    ActionState* clearedState() const { return clearedSceneState; }
    ActionState* lockedState() const { return canvasLockedState; }
    ConflictingBindingsActionState* gizmoHoverState() const { return usingGizmoState; }
    ConflictingBindingsActionState* drawState() const { return editingDrawingState; }
    Action* getPanAction() const { return panAction; }
    Action* getZoomAction() const { return zoomAction; }

    // Camera
    QPoint panPos() const;
    void setPanPos(QPoint pos);
    QPointF mapToSceneF(const QPointF& point) const;
    QRectF mapToSceneF(const QRectF& rect) const;
    QPointF mapFromSceneF(const QPointF& point) const;
    QRectF mapFromSceneF(const QRectF& rect) const;
    QRectF visibleSceneRect() const;
    QPointF getPanRemainder() const { return panRemainder; }
    QPointF getZoomAnchor() const { return zoomAnchor; }

    void moveCameraBy(QPointF delta);
    void scale(double sx, double sy);
    void zoom(double x);
    void setZoomAnchor(const QPointF& anchor) { zoomAnchor = anchor; }
    void setTransform(const QTransform& transform, bool combine) override;
    void fitInView(const QRectF& rect, Qt::AspectRatioMode mode);
    void ensureVisible(const QRectF& rect);

    ResizeAnchor getResizeAnchor() const;
    void updateResizeState();
    void setAdjustViewOnResize(bool value) { adjustViewOnResize = value; }
    void setScaleOnResize(bool value) { scaleOnResize = value; }
    void setPreResizeSceneRect(const QRectF& rect) { preResizeSceneRect = rect; }

    void lock(bool locked);
    bool isLocked() const;
    void setNavigationEnabled(bool enabled);
    void forceCullResources() { cullOnNextPaint = true; }
    void setSvgCursor(const QString& path, const QTransform& transform, QPoint hotspot);
    void setActivateSelectedImages(bool value) { activateSelectedImages = value; }
    void setAlignmentPadding(int value) { alignmentPadding = value; }

    // Picking (view coordinates)
    QList<GraphicsItem*> items(const QPoint& pos) const;
    QList<GraphicsItem*> items(const QRect& rect, Qt::ItemSelectionMode mode) const;
    GraphicsItem* getPickableItemAt(const QPoint& pos, GraphicsItem* within) const;
    GraphicsItem* getParentToSelect(GraphicsItem* item, GraphicsItem* within) const;
    // Notes and crops are edited by later additions; until then nothing is.
    GraphicsItem* editingTextItem() const { return nullptr; }
    GraphicsImageItem* editingCropItem() const { return nullptr; }
    bool isEditingItem() const;
    bool transformGizmoEnabled() const;
    void setTransformGizmoEnabled(bool enabled);
    qint64 getHoveredItemId() const { return hoveredItemId; }
    qint64 getHoveredSelectedItemId() const { return hoveredSelectedItemId; }
    qint64 getEnteredGroupId() const { return enteredGroupId; }

    void updateActionStates(QPointF pos, Qt::KeyboardModifiers modifiers);
    void resetInputState();

    // One pinch update; split out of the gesture event so that the dead zone
    // does not depend on a recognizer.
    void handlePinch(Qt::GestureState state, double totalScaleFactor, double scaleFactor, QPointF centerPoint);
    bool pinchZoomIsArmed() const { return pinchZoomArmed; }

    // Colour properties
    QColor getCanvasColor() const { return canvasColor; }
    void setCanvasColor(const QColor& color);
    QColor getItemSelectionColor() const { return itemSelectionColor; }
    void setItemSelectionColor(const QColor& color);
    QColor getItemBorderColor() const { return itemBorderColor; }
    void setItemBorderColor(const QColor& color);
    QColor getItemBackgroundColor() const { return itemBackgroundColor; }
    void setItemBackgroundColor(const QColor& color);
    QColor getItemPlaceholderColor() const { return itemPlaceholderColor; }
    void setItemPlaceholderColor(const QColor& color);
    QColor getItemPlaceholderTextColor() const { return itemPlaceholderTextColor; }
    void setItemPlaceholderTextColor(const QColor& color);

public slots:
    void resetCamera();
    void resetCameraZoom();
    void panUpdate(Action::ContinuousUpdateData data);
    void zoomBegin(QPointF globalPos);
    void zoomUpdate(Action::ContinuousUpdateData data);
    void updateSceneRect();
    void scheduleVisibleSceneRectUpdate();
    void updateSceneColors();
    void toggleGrayscale();
    void handleSelectionChanged();
    void applicationStateChange(Qt::ApplicationState state);
    void stopSlideshow();

signals:
    void emptyCanvasDoubleClicked();
    void updateStarted();
    void updateFinished();
    void focusedMissingImage(GraphicsImageItem* image);
    void dropRequested(const QMimeData* mimeData, QPointF pos);
    void visibleSceneRectChanged();
    void visibleSceneRectChangedInstant();
    void requestUndo();
    void requestRedo();
    void unpickableItemClicked(GraphicsItem* item);
    void mrbLinkClicked(const QString& link, bool newWindow);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool viewportEvent(QEvent* event) override;

private:
    void createStates();
    void createSettings();
    void createCameraActions();
    void addBindingConditionsToCategory(const QString& category);
    void handleCommandsExecuted(const QList<BaseCommand*>& commands, int type);
    void handleSlideshowImageRequested(int index);
    void handleVisibleSceneRectChanged();
    QRect sceneContentViewRect() const;
    // The largest scale at which the grown scene rectangle still fits the
    // scroll bars' int range; infinite while the scene is tiny.
    double scrollRangeScaleLimit() const;
    // Scrolls a bar by a floating amount, saturating instead of overflowing.
    static void setScrollValue(QScrollBar* bar, double value);

    GraphicsScene* graphicsScene;
    CommandHandler& commandHandler;
    SceneSerializer& sceneSerializer;
    ToastHandler& toastHandler;
    ToolTipHandler& toolTipHandler;
    PlatformHandler& platformHandler;
    ActionState* maximizedState;
    QPointer<SlideshowControls> slideshowControls;
    OverlayLayoutProvider* layoutProvider;

    std::unique_ptr<Setting> hideOpenSourceWarning;
    std::unique_ptr<Setting> wheelFunctionality;
    std::unique_ptr<Setting> invertWheel;
    std::unique_ptr<Setting> trackpadGestures;
    std::unique_ptr<Setting> selectTextOnEditingStart;
    std::unique_ptr<Setting> doubleClickImageFocus;
    std::unique_ptr<Setting> pinchDeadzoneSize;
    std::unique_ptr<Setting> pinchDeadzoneResetDelay;
    std::unique_ptr<Setting> normalizeSizeSource;

    QRubberBand* selectionBand = nullptr;
    QRectF selectionBandRect;
    QRubberBand* coordBand = nullptr;
    QRectF coordBandRect;
    TransformGizmo* transformGizmo = nullptr;
    QTimer* pinchResetTimer = nullptr;

    ActionState* emptySceneState = nullptr;
    ActionState* clearedSceneState = nullptr;
    ConflictingBindingsActionState* selectingItemsState = nullptr;
    ActionState* hasSelectionState = nullptr;
    ActionState* singleItemSelectedState = nullptr;
    ActionState* singleImageSelectedState = nullptr;
    ActionState* selectionSupportsPlaybackState = nullptr;
    ConflictingBindingsActionState* hoveringSelectedItemState = nullptr;
    ActionState* navigatingState = nullptr;
    ConflictingBindingsActionState* usingGizmoState = nullptr;
    ActionState* canvasLockedState = nullptr;
    ActionState* editingTextState = nullptr;
    ConflictingBindingsActionState* editingTextConflictState = nullptr;
    ConflictingBindingsActionState* editingDrawingState = nullptr;
    ActionState* editingCroppingState = nullptr;
    ActionState* touchNavigatingState = nullptr;
    QSet<QString> categoriesWithBindingConditions;

    Action* panAction = nullptr;
    Action* zoomAction = nullptr;

    // Camera
    QPointF zoomAnchor;
    QPointF panRemainder;
    bool recenterAfterClear = true;
    bool visibleRectUpdateQueued = false;
    bool emittingVisibleRect = false;
    bool cullOnNextPaint = false;
    bool adjustViewOnResize = true;
    bool scaleOnResize = false;
    QRectF preResizeSceneRect;
    ResizeAnchor resizeAnchor;

    QColor canvasColor;
    QColor itemSelectionColor;
    QColor itemBorderColor;
    QColor itemBackgroundColor;
    QColor itemPlaceholderColor;
    QColor itemPlaceholderTextColor;

    // Input
    QPoint lastPointerPos;
    QPoint pressPosition;
    bool pressForwardedToNote = false;
    qint64 hoveredItemId = GraphicsItem::InvalidId;
    qint64 hoveredSelectedItemId = GraphicsItem::InvalidId;
    qint64 enteredGroupId = GraphicsItem::InvalidId;
    int lastPointerDeviceType = 0;
    bool forwardingWheel = false;
    bool pinchZoomArmed = false;
    QPointF pinchPan;
    QPointF pinchStartCenter;
    bool transformGizmoFlag = true;
    bool activateSelectedImages = true;
    int alignmentPadding = 10;
    bool selectionRefreshQueued = false;

    // Slideshow over the selection
    QList<qint64> slideshowIds;
    qint64 slideshowCurrentId = GraphicsItem::InvalidId;
    QRectF slideshowSceneRect;
};
