#pragma once

#include "framework/actions/action.h"
#include "framework/widgets/toolbar.h"

#include <QPainterPath>
#include <QPointF>

#include <memory>
#include <vector>

class ActionState;
class ColorSelector;
class CommandHandler;
class ConflictingBindingsActionState;
class GraphicsDrawItem;
class GraphicsScene;
class ToolbarCanvas;
class IconButton;
class OverlayLayoutProvider;
class SceneSerializer;
class Setting;
class ToastHandler;

// The bottom bar of drawing mode and the pen behind it. While drawing mode
// is on, left-button drags become strokes of one drawing item: the pointer
// samples are smoothed, the whole run is refitted with cubic curves at every
// sample, and the stroke ends as one undo step (with the adding of its
// drawing when it is the first). Shift draws a straight horizontal or
// vertical line; the eraser, chosen or held on the control modifier, takes
// whole strokes off.
class DrawToolbar : public Toolbar
{
    Q_OBJECT

public:
    enum LineMode { Free = 0, LineStart = 1, LineUndecided = 2, LineHorizontal = 3, LineVertical = 4 };

    DrawToolbar(QWidget* parent, ToolbarCanvas& view, GraphicsScene& scene,
                ConflictingBindingsActionState* drawingState, CommandHandler& commandHandler,
                SceneSerializer& serializer, ToastHandler& toasts, OverlayLayoutProvider* layoutProvider);
    ~DrawToolbar() override;

    // With a drawing, new strokes continue it; without, the first stroke
    // makes a new one. The pen is the chosen tool after every show.
    void show(GraphicsDrawItem* item);
    void hide();

    QRect parentBounds() const override;
    // Drawing mode's bar has no item to follow: it sits at the bottom left
    // of its slot of the bottom bar.
    QRect trackBounds() const override;

    // The drawing that strokes go into, when it is still in the scene.
    GraphicsDrawItem* getItemPtr() const;
    LineMode getLineMode() const { return lineMode; }
    bool isPenChosen() const { return penChosen; }
    // Made when the pen colour is first chosen.
    ColorSelector* getColorSelector() const;

    // The stroke pipeline, driven by the two draw actions. Positions are
    // global screen coordinates.
    void drawBegin(QPointF globalPos, Action* previous);
    void drawUpdate(const Action::ContinuousUpdateData& data);
    void drawEnd(const Action::ContinuousUpdateData& data, Action* next);
    void addPoint(const QPointF& globalPos);
    // Appends a sample blended with the previous one; false (and nothing
    // appended) for a repeat of the previous sample.
    bool appendSmoothedPoint(std::vector<double>& samples, const QPointF& globalPos) const;

    // The eraser: takes off at most one stroke per drawing that the pointer
    // segment crosses, as one undo step.
    void eraseBegin(QPointF globalPos);
    void eraseUpdate(const Action::ContinuousUpdateData& data);

    QPointF mapToItem(GraphicsDrawItem* item, const QPointF& globalPos) const;
    QPointF mapFromItem(GraphicsDrawItem* item, const QPointF& itemPos) const;

signals:
    void toggleDraw();

private:
    void createActions();
    // The button row, made at the first show.
    void createButtons();
    void setErasing(bool erasing);
    void updateCursor(bool erasing);
    void checkOnly(Action* checked, std::initializer_list<Action*> group);
    void createDrawing(const QPointF& globalPos);
    void startStroke(GraphicsDrawItem* item, const QPointF& itemPos);
    void fitRun(GraphicsDrawItem* item);
    void growBounds(GraphicsDrawItem* item, const QPointF& itemPos);
    void showPenColor(const QColor& color);

    ToolbarCanvas& view;
    GraphicsScene& scene;
    ConflictingBindingsActionState* drawingState;
    CommandHandler& commandHandler;
    SceneSerializer& serializer;
    ToastHandler& toasts;
    OverlayLayoutProvider* layoutProvider;

    qint64 itemId;
    mutable ColorSelector* colorSelector = nullptr;
    // The colour dialogs' shared key, held from the start as the dialog would.
    std::unique_ptr<Setting> recentColors;
    IconButton* colorButton = nullptr;
    bool penChosen = true;
    ActionState* erasingState = nullptr;
    Action* drawAction = nullptr;
    Action* straightAction = nullptr;
    Action* penAction = nullptr;
    Action* eraserAction = nullptr;
    Action* widthLargeAction = nullptr;
    Action* widthMediumAction = nullptr;
    Action* widthSmallAction = nullptr;
    Action* styleSolidAction = nullptr;
    Action* styleDottedAction = nullptr;
    Action* styleArrowAction = nullptr;
    Action* eraseAction = nullptr;
    Action* eraseHoldAction = nullptr;
    Action* colorAction = nullptr;
    Action* cancelAction = nullptr;

    std::unique_ptr<Setting> lastPenColor;
    std::unique_ptr<Setting> lastPenWidth;
    std::unique_ptr<Setting> lastPenStyle;

    // The smoothed samples of the current freehand run, x and y pairs in
    // screen coordinates, so that zooming mid-stroke re-maps the whole run.
    std::vector<double> points;
    // In item coordinates: what the current run or straight segment
    // continues.
    QPainterPath basePath;
    bool smoothing = true;
    double smoothingFactor = 0.2;
    // Screen pixels.
    double fitTolerance = 0.7;
    LineMode lineMode = Free;
    // Whether this toolbar's press opened the undo group that drawEnd closes.
    bool groupOpen = false;
};
