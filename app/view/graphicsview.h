#pragma once

#include "app/commands/aligncommand.h"
#include "app/commands/alignmentsource.h"
#include "app/commands/itembasecommand.h"
#include "app/commands/normalizescale.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/sceneviewinterface.h"
#include "app/toolbars/toolbarcanvas.h"
#include "app/view/transformgizmo.h"
#include "framework/actions/action.h"

#include <QColor>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTextBlock>

#include <memory>

class ActionState;
class BaseCommand;
class CommandHandler;
class ConflictingBindingsActionState;
class FramePacer;
class GraphicsDrawItem;
class GraphicsGroupItem;
class GraphicsImageItem;
class GraphicsScene;
class GraphicsTextItem;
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
class Action;
// Overlays the view hosts.
class ColorPickerDialog;
class CommentDialog;
class CoordinatePickerDialog;
class DrawToolbar;
class GroupToolbar;
class MultiNoteToolbar;
class NoteEditingToolbar;
class PlaybackToolbar;
class SpaceMouseHandler;
class UnlockToolbar;
// Canvas actions, transforms and selection.
class TextChangeCommand;
class TransformCommand;

// The canvas: shows the scene, owns the camera (pan position plus view
// transform), keeps the canvas unbounded and routes raw input. Commands are
// started by the action system; the view keeps the states its conditions
// read up to date.
class GraphicsView : public QGraphicsView, public SceneViewInterface, public AlignmentSource, public ToolbarCanvas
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
    ConflictingBindingsActionState* gizmoHoverState() const override { return usingGizmoState; }
    ConflictingBindingsActionState* drawState() const { return editingDrawingState; }
    Action* getPanAction() const { return panAction; }
    Action* getZoomAction() const { return zoomAction; }
    ActionState* getNavigatingState() const { return navigatingState; }
    QGraphicsView* canvasWidget() override { return this; }
    void onUnpickableItemClicked(QObject* context, std::function<void(GraphicsItem*)> callback) override;
    // The 3D-mouse adapter; it lives as long as the view.
    SpaceMouseHandler* getSpaceMouseHandler() const { return spaceMouseHandler; }

    // Camera
    QPoint panPos() const;
    void setPanPos(QPoint pos);
    QPointF mapToSceneF(const QPointF& point) const override;
    QRectF mapToSceneF(const QRectF& rect) const;
    QPointF mapFromSceneF(const QPointF& point) const override;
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
    bool getScaleOnResize() const { return scaleOnResize; }
    void setPreResizeSceneRect(const QRectF& rect) { preResizeSceneRect = rect; }

    void lock(bool locked);
    bool isLocked() const;
    void setNavigationEnabled(bool enabled);
    void forceCullResources() { cullOnNextPaint = true; }
    // While items arrive one by one (a load), the window paints at a bounded
    // rate: every item placed would otherwise cost a frame.
    void paceFrames(bool paced);
    bool framesPaced() const;
    void setSvgCursor(const QString& path, const QTransform& transform, QPoint hotspot) override;
    void setActivateSelectedImages(bool value) { activateSelectedImages = value; }
    void setAlignmentPadding(int value) { alignmentPadding = value; }

    // Picking (view coordinates)
    QList<GraphicsItem*> items(const QPoint& pos) const;
    QList<GraphicsItem*> items(const QRect& rect, Qt::ItemSelectionMode mode) const override;
    GraphicsItem* getPickableItemAt(const QPoint& pos, GraphicsItem* within) const override;
    GraphicsItem* getParentToSelect(GraphicsItem* item, GraphicsItem* within) const;
    // Whether a press on the locked group stops there instead of reaching
    // what lies under it: it does unless its background is clear.
    bool hidesItemsBelow(const GraphicsGroupItem* group) const;
    enum NoteInitOption
    {
        DefaultStyleOnly = 0,
        LastUsedStyle = 1,
    };
    // The note being edited and the image being cropped, or null.
    GraphicsTextItem* editingTextItem() const;
    GraphicsImageItem* editingCropItem() const;
    bool isEditingItem() const;
    bool transformGizmoEnabled() const;
    void setTransformGizmoEnabled(bool enabled);
    TransformGizmo* getTransformGizmo() const { return transformGizmo; }
    // The comment editor, made when first asked for: few sessions comment.
    CommentDialog* getCommentDialog();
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
    // Whether the note being edited differs from when editing began changed.
    // `edit` is its command, which joins the undo history only when editing
    // ends. Null and false once editing has ended, whether as an undo step
    // or not at all.
    void editInProgressChanged(ItemBaseCommand* edit, bool changed);
    // What the note being edited holds now is to be written to the store
    // (the undo history hears of it only when editing ends, and a crash
    // meanwhile must not lose it): once typing paused for the store's flush
    // delay, and at the end of an edit that the history drops after such a
    // write, so that the store ends equal to the note.
    void editInProgressDue(ItemBaseCommand* edit);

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
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool viewportEvent(QEvent* event) override;

    // ================================================================
    // Overlays the view hosts, note links and checkboxes, the deferred end
    // of editing and the slideshow hook. updateWidgets and
    // updateSelectionToolbar, declared with the actions, are defined in
    // graphicsview.cpp beside the toolbars they drive.
    // ================================================================
public:
    enum ImageFocusStepDirection
    {
        Next = 0,
        Previous = 1,
    };

    DrawToolbar* getDrawToolbar() const { return drawToolbar; }
    PlaybackToolbar* getPlaybackToolbar() const { return playbackToolbar; }

    void updateTextCursors(const QPointF& pos, Qt::KeyboardModifiers modifiers);
    // A click on a note link, as the release found it: opens, reveals or
    // explains the link depending on the modifiers.
    // True when the click ended in handing a scene link to the window.
    bool handleLinkClick(const QString& link, Qt::KeyboardModifiers modifiers, QPoint pos);
    void setCurrentScenePath(const QString& path);
    QString getCurrentScenePath() const { return currentScenePath; }
    void resetFocusState();
    void focusImageById(qint64 id);
    void focusImageByIndex(int index);
    void stepImageFocus(ImageFocusStepDirection direction);
    // Fits a non-empty list of items into the view; see focusRect.
    void focusItems(const QList<GraphicsItem*>& items, bool toggle);
    // Brings items that lie out of view into it: panned to, at the same
    // zoom, where they fit, else fitted.
    void revealItems(const QList<GraphicsItem*>& items);
    // Fits a scene rectangle into the view. Focusing the same again, or with
    // toggle while the camera is still where the last focus put it, returns
    // to the view before the first focus instead. True when it focused.
    bool focusRect(const QRectF& rect, bool toggle);
    // A double click on an item: focuses it, or edits a note or a drawing.
    // False when the double click is left to the scene.
    bool focusOrEditItem(GraphicsItem* item) override;
    const QList<qint64>& getLastFocusedIds() const { return lastFocusedIds; }
    void setSlideshowCurrentId(qint64 id) { slideshowCurrentId = id; }
    // The images a slideshow steps through, in order.
    void setSlideshowImages(const QList<qint64>& imageIds);
    const QList<qint64>& getSlideshowIds() const { return slideshowIds; }
    // The image a coordinate pick reports on; InvalidId when none.
    qint64 getPickedImageId() const { return pickedImageId; }
    // The colour of a snapshot of a view of the given size at a point in
    // view coordinates; the snapshot may have more pixels (a high-density
    // screen). Invalid for an empty snapshot.
    static QColor snapshotColorAt(const QImage& snapshot, const QSize& viewSize, const QPointF& viewPoint);
    qint64 getSlideshowCurrentId() const { return slideshowCurrentId; }
    // The windows of the two picks, made at the first pick: most runs pick
    // nothing, and their many widgets would each be styled at start.
    ColorPickerDialog* colorPickerDialog();
    CoordinatePickerDialog* coordinatePickerDialog();

private:
    // An arrangement of the items towards the view's proportions.
    AlignCommand* createAlignCommand(const QList<GraphicsItem*>& items, AlignCommand::ItemAlign align,
                                     Qt::SortOrder order);
    // Until notes exist no item carries links or checkboxes.
    QString noteLinkAt(GraphicsItem* item, const QPointF& scenePos) const;
    QTextBlock noteCheckboxAt(GraphicsItem* item, const QPointF& scenePos) const;
    void toggleNoteCheckbox(GraphicsItem* item, const QTextBlock& block);
    void showUnlockToolbarFor(QPoint pos);
    void endEditingAfterPress(QPointF pos, Qt::KeyboardModifiers modifiers);
    void endEditing();
    bool continuousActionActive() const;
    void refreshSelectionOverlays();

    struct CameraState
    {
        QTransform transform;
        QPoint pan;
        bool valid = false;
        bool operator==(const CameraState& other) const
        {
            return transform == other.transform && pan == other.pan;
        }
        bool operator!=(const CameraState& other) const { return !(*this == other); }
    };
    CameraState currentCamera() const;
    // Puts the camera back as it was, its pan after the zoom's scroll range.
    void restoreCamera(const CameraState& camera);

    // The parent of the pick windows, as of the overlay toolbars.
    QWidget* overlayParent = nullptr;
    ColorPickerDialog* colorPicker = nullptr;
    CoordinatePickerDialog* coordinatePicker = nullptr;
    UnlockToolbar* unlockToolbar = nullptr;
    CommentDialog* commentDialog = nullptr;
    NoteEditingToolbar* noteEditingToolbar = nullptr;
    MultiNoteToolbar* multiNoteToolbar = nullptr;
    DrawToolbar* drawToolbar = nullptr;
    PlaybackToolbar* playbackToolbar = nullptr;
    GroupToolbar* groupToolbar = nullptr;
    SpaceMouseHandler* spaceMouseHandler = nullptr;

    QString pendingLink;
    QTextBlock pendingCheckbox;
    QString currentScenePath;

    CameraState savedCamera;
    CameraState focusedCamera;
    QRectF lastFocusRect;
    bool focusToggleArmed = false;
    bool focusRestoreAllowed = true;
    // The camera shows the fit of the whole canvas that the last focus made:
    // a focus of something else from there returns to it, not to the view
    // before it.
    bool canvasFocused = false;
    QList<qint64> lastFocusedIds;
    // ================================================================
    // End of the overlays block.
    // ================================================================

private:
    void createStates();
    void createSettings();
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
    // Picking: the picker window keeps the size it had when the pick began;
    // a colour pick reads the canvas from a snapshot taken then; a
    // coordinate pick keeps reporting the image it last passed over.
    QSize pickerWindowSize;
    QImage colorPickSnapshot;
    qint64 pickedImageId = GraphicsItem::InvalidId;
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
    FramePacer* framePacer = nullptr;
    // Images that stacked in the last frame (painted over one another, or
    // hidden): with enough of them, the next frame first looks for hidden
    // ones.
    int stackedImagesLastFrame = 0;
    // The viewport's background is painted by drawBackground, not by Qt;
    // see viewportbackground.h.
    bool viewportBackgroundTaken = false;
    void updateViewportBackground();
    // Whether the opaque canvas fills every pixel of the exposed scene rect.
    bool canvasCovers(const QRectF& rect) const;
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
    // Where the view was when the slideshow began; it returns there when
    // the slideshow ends.
    CameraState slideshowStartCamera;

    // ================================================================
    // Canvas actions, interactive transforms and selection. Implemented in
    // graphicsviewactions.cpp, graphicsviewtransform.cpp and
    // graphicsviewselection.cpp.
    // ================================================================
public:
    enum class TriggerActionFlag
    {
        SelectedItems = 0x1,
        Items = 0x2,
        Scene = 0x4,
        Edit = 0x8,
        ViewShortcut = 0x10,
    };
    Q_DECLARE_FLAGS(TriggerActionFlags, TriggerActionFlag)

    enum class NavActionFlag
    {
        ViewShortcut = 0x1,
        NeedsItems = 0x2,
    };
    Q_DECLARE_FLAGS(NavActionFlags, NavActionFlag)

    enum class EditActionFlag
    {
        IgnoreHover = 0x1,
        LockedButtons = 0x2,
        OnGizmo = 0x4,
    };
    Q_DECLARE_FLAGS(EditActionFlags, EditActionFlag)

    // How a gizmo drag transforms: rotations snap to angle steps, the fixed
    // point is the bounds' centre, each item is transformed in its own frame.
    enum GizmoTransformOption
    {
        Snap = 1,
        CenterOrigin = 2,
        Individual = 4,
    };
    Q_DECLARE_FLAGS(GizmoTransformOptions, GizmoTransformOption)

    // The factories behind the canvas actions. A trigger slot takes nothing
    // or the checked flag; an edit action's begin slot takes the press
    // position (and the action that ran before), its end slot the update
    // data (and the action that takes over) or nothing.
    template <typename Slot>
    Action* createTriggerAction(const QString& name, const TrString& displayName, const TrString& longDisplayName,
                                const QKeySequence& keys, Slot slot, TriggerActionFlags flags,
                                const TrString& category);
    template <typename Slot>
    Action* createNavigationTriggerAction(const QString& name, const TrString& displayName,
                                          const TrString& longDisplayName, const QKeySequence& keys, Slot slot,
                                          NavActionFlags flags);
    template <typename BeginSlot, typename UpdateSlot, typename EndSlot>
    Action* createEditAction(const QString& name, const TrString& displayName, const QKeySequence& keys,
                             Qt::MouseButtons buttons, BeginSlot begin, UpdateSlot update, EndSlot end,
                             EditActionFlags flags);
    const QList<Action*>& getEditActions() const { return editActions; }
    Action* getSelectItemsAction() const { return selectItemsAction; }
    Action* getContinuousSelectAction() const { return continuousSelectAction; }
    Action* getNoteAction() const { return noteAction; }
    Action* getSlideshowAction() const { return slideshowAction; }

    // The one slot of the running interactive edit.
    TransformCommand* startTransformCommand(TransformCommand* command);
    void executeTransformCommand(TransformCommand* command);
    void finishTransformCommand(TransformCommand* command);
    TransformCommand* getCurrentTransformCommand() const { return currentTransformCommand; }
    void setDropTarget(GraphicsItem* item);
    qint64 getDropTargetId() const { return dropTargetId; }

    // Selection.
    void setSelectStartGroup(const QPointF& globalPos);
    GraphicsItem* getSelectStartGroup() const { return selectStartGroup; }
    // Commands on the selection: the common arrange and normalise steps.
    void pack(QList<GraphicsItem*> items, AlignCommand::ItemAlign align, Qt::SortOrder order);
    // Packs items that just arrived (one alone as well) and moves them, as
    // one block, the least that leaves every other item uncovered.
    void packClear(QList<GraphicsItem*> items, AlignCommand::ItemAlign align, Qt::SortOrder order);
    void normalizeSelection(QList<GraphicsItem*> items, NormalizeScale::ResizeRule rule);
    // Pinch scaling of the selection while navigation is off.
    void pinchScaleBegin();
    void pinchScaleUpdate(double factor);
    void activateSelectedItems();
    void updateRubberBand(QRubberBand* band, const QRectF& rect, bool show);
    QRectF getSelectionRect() const { return selectionBandRect; }
    int getAlignmentPadding() const override { return alignmentPadding; }
    QTransform sceneToViewTransform() const override { return transform(); }
    Qt::SortOrder getNextSortOrder() const { return nextSortOrder; }

public slots:
    // Overlays over the selection; until the toolbars exist they refit what
    // there is.
    void updateWidgets(bool skipGizmo, QWidget* target);
    void updateSelectionToolbar();

    // Interactive transforms.
    void transformCommandUpdate(Action::ContinuousUpdateData data);
    void finishCurrentTransformCommand();
    void moveBegin(QPointF pos, Action* previous);
    void moveAxisSnappedBegin(QPointF pos, Action* previous);
    void moveNeighbourSnappedBegin(QPointF pos, Action* previous);
    void moveUpdate(Action::ContinuousUpdateData data);
    void moveEnd(Action::ContinuousUpdateData data, Action* next);
    void rotateBegin(QPointF pos, Action* previous);
    void rotateSnappedBegin(QPointF pos, Action* previous);
    void rotateEnd(Action::ContinuousUpdateData data, Action* next);
    void scaleBegin(QPointF pos);
    void flipBegin(QPointF pos);
    void opacityBegin(QPointF pos);
    void cropBegin(QPointF pos);
    void cropUpdate(Action::ContinuousUpdateData data);
    void cropPanBegin(QPointF pos);
    void cropZoomBegin(QPointF pos);
    void flipSelection(int direction);

    // Gizmo drags.
    void gizmoDefaultBegin(QPointF pos, Action* previous);
    void gizmoSnappedBegin(QPointF pos, Action* previous);
    void gizmoCenterBegin(QPointF pos, Action* previous);
    void gizmoIndividualBegin(QPointF pos, Action* previous);
    void gizmoEnd(Action::ContinuousUpdateData data, Action* next);
    void gizmoBegin(QPointF pos, Action* previous, GizmoTransformOptions options);

    // Picking.
    void colorPickBegin(QPointF pos);
    void colorPickUpdate(Action::ContinuousUpdateData data);
    void colorPickEnd();
    void coordinatePickBegin(QPointF pos);
    void coordinatePickUpdate(Action::ContinuousUpdateData data);
    void coordinatePickEnd();

    // Focus and stepping.
    void focusSelection();
    void focusCanvas();
    void focusNextImage();
    void focusPreviousImage();

    // Notes, drawing and cropping. The three editing modes exclude one
    // another: entering one ends the others.
    // A new note at the pointer (or the centre), edited at once; adding it
    // and typing its text are one undo step.
    void addNote(bool centred);
    // Ends the running note editing and starts editing note, when given.
    void setEditingText(GraphicsTextItem* note);
    void stopEditingText() override;
    // Enters drawing mode, continuing drawing when given, or leaves it.
    void toggleDraw(GraphicsDrawItem* drawing);
    void stopDrawing();
    void toggleCrop();
    // Ends the running crop editing, committing or reverting it, and starts
    // cropping image, when given.
    void setEditingCrop(GraphicsImageItem* image, bool commit);
    void stopGizmoCrop(bool commit);

public:
    // The parent for new notes and drawings: the first selected item, or
    // the nearest ancestor of a selected note that is not a note.
    GraphicsItem* getSelectedParent() const override;
    void initNote(GraphicsTextItem* note, NoteInitOption option) const;

public slots:

    // Image sources and the slideshow.
    void openImageLocation();
    void slideshowSelection(bool checked);

    // Selection.
    void selectBegin(QPointF pos, Action* previous);
    void selectUpdate(Action::ContinuousUpdateData data);
    void selectEnd(Action::ContinuousUpdateData data, Action* next);
    void continuousSelectBegin(QPointF pos, Action* previous);
    void continuousSelectEnd(Action::ContinuousUpdateData data, Action* next);

    // Commands on the selection.
    void alignSelectionLeft();
    void alignSelectionRight();
    void alignSelectionTop();
    void alignSelectionBottom();
    void alignSelectionStack();
    void alignSelectionDistributeHorizontal();
    void alignSelectionDistributeVertical();
    void packSelection();
    void alignSelectionSortName();
    void alignSelectionSortPath();
    void alignSelectionSortOrder();
    void alignSelectionSortAddition();
    void setSelectionSameWidth();
    void setSelectionSameHeight();
    void setSelectionSameSize();
    void setSelectionSameScale();
    void resetTransformOnSelection();
    void resetCropping();
    void toggleBilinearSampling();
    void toggleSelectedGrayscale();
    void toggleSelectionLocked();
    void sendToBack();
    void sendToFront();
    void deleteSelection();
    void groupSelection();
    void ungroupSelection();
    void editComment();
    void selectAll();
    void optimizeCanvas();
    void packAll();

private:
    void createActions();
    void setActionDescriptions();
    void connectTransformSlot();
    void handleHistoryStep();
    void handleSceneAboutToClear();
    // Finalises and executes the slot's command as a step of its own, when it
    // finishes by itself; before an undo, a redo or a delete, so that the
    // command never outlives its items.
    void settleCurrentTransformCommand();
    // The scene point under a global position, unrounded.
    QPointF globalToScene(QPointF globalPos) const;
    QPointF globalToView(QPointF globalPos) const;
    void startMove(QPointF pos, Action* previous, int snapMode);
    void gizmoHandlerBegin(QPointF pos, Action* previous, bool centred, GizmoTransformOptions rotateOptions,
                           GizmoTransformOptions scaleOptions);
    GraphicsItem* findDropTarget(QPointF globalPos) const;
    bool isEditAction(Action* action) const;
    bool isMoveAction(Action* action) const;

public:
    // The gizmo over the selection: placed by updateWidgets, hovered by the
    // pointer, dragged by the gizmo actions.
    void updateGizmo(const QRectF& bounds, const QTransform& transform);
    // True when the gizmo owns the pointer at a view point.
    bool updateGizmoStates(QPointF pos, Qt::KeyboardModifiers modifiers);
    void updateGizmoCursor();
    bool isGizmoAction(Action* action) const;
    TransformGizmo::Handles getGizmoHoverHandles() const { return gizmoHoverHandles; }
    bool getGizmoHoverRotates() const { return gizmoHoverRotates; }
    QPointF getGizmoOrigin() const { return gizmoOrigin; }
    GizmoTransformOptions getGizmoOptions() const { return gizmoOptions; }

private:

    Action* panWhileMaximizedAction = nullptr;
    Action* panWhileLockedAction = nullptr;
    Action* showColorCodeAction = nullptr;
    Action* showImageCoordinateAction = nullptr;
    Action* selectItemsAction = nullptr;
    Action* continuousSelectAction = nullptr;
    Action* moveItemAction = nullptr;
    Action* axisSnappedMoveAction = nullptr;
    Action* neighbourSnappedMoveAction = nullptr;
    Action* rotateAction = nullptr;
    Action* snappedRotateAction = nullptr;
    Action* transformGizmoAction = nullptr;
    Action* snappedTransformGizmoAction = nullptr;
    Action* centerTransformGizmoAction = nullptr;
    Action* individualTransformGizmoAction = nullptr;
    Action* transformGizmoMoveAction = nullptr;
    Action* noteAction = nullptr;
    Action* slideshowAction = nullptr;
    QList<Action*> editActions;

    TransformCommand* currentTransformCommand = nullptr;
    // Note and crop editing: the re-entry guard of setEditingText, whether
    // a new note's command group is open, and the links to the edited item.
    bool settingEditingText = false;
    bool newNoteGroupOpen = false;
    QList<QMetaObject::Connection> editedNoteConnections;
    QMetaObject::Connection croppedImageDestroyed;
    // The edited note's changes are written at most once per flush delay:
    // a single-shot timer that each change restarts, never put off beyond
    // the store's longest delay after the first unwritten change.
    QTimer* editWriteTimer = nullptr;
    QElapsedTimer editUnwrittenSince;
    // A write of the current edit happened: the store may hold a state of
    // the note that the end of editing must replace.
    bool editWritten = false;
    bool editReportedChanged = false;
    void noteEdited();
    void followCaret(GraphicsTextItem* note);
    void writeEditInProgress();
    // Ends the edit in progress as an undo step, or drops it when nothing
    // changed, leaving the store equal to the note either way.
    void finishNoteEdit(TextChangeCommand* command);
    // An edited note or cropped image was destroyed (a scene clear, a
    // dropped addition): the mode ends without touching it.
    void editedItemDestroyed(QObject* item);
    void abandonEditing();
    qint64 dropTargetId = GraphicsItem::InvalidId;
    GizmoTransformOptions gizmoOptions;
    bool gizmoDragging = false;
    TransformGizmo::Handles gizmoHoverHandles;
    bool gizmoHoverRotates = false;
    QPointF gizmoOrigin;
    QPointF gizmoAxis;

    bool selectionHandedOver = false;
    bool selectionDragStarted = false;
    QPointer<GraphicsItem> selectStartGroup;
    Qt::SortOrder nextSortOrder = Qt::AscendingOrder;
    // ================================================================
    // End of the canvas actions, transforms and selection block.
    // ================================================================
};

// Canvas actions: flag operators.
Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsView::TriggerActionFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsView::NavActionFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsView::EditActionFlags)
Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsView::GizmoTransformOptions)
