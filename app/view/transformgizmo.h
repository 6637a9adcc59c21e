#pragma once

#include "framework/widgets/widgetfaderdelegate.h"

#include <QFlags>
#include <QList>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QTransform>
#include <QWidget>

#include <memory>

class GraphicsView;
class Setting;
class WidgetFader;

// Fades a widget that paints itself: the widget reads the opacity while it
// paints, so no graphics effect is needed.
class SimpleFaderDelegate : public WidgetFaderDelegate
{
    Q_OBJECT

public:
    explicit SimpleFaderDelegate(QWidget* widget);

    void setOpacity(double opacity) override;
    double opacity() const override { return m_opacity; }
    void setEnabled(bool) override {}
    void setDropShadow(double, QPointF, QColor) override {}

private:
    QWidget* widget;
    double m_opacity = 1.0;
};

// The frame with handles drawn over the selection. It only draws and
// hit-tests: it is transparent for the mouse, and the view asks it which
// handle lies under the pointer and runs the drags itself. Handles are drawn
// in view pixels, so they keep their size at every zoom, while the frame
// follows the selection's rotation and scale.
class TransformGizmo : public QWidget
{
    Q_OBJECT

public:
    enum Handle
    {
        Top = 1,
        Right = 2,
        Bottom = 4,
        Left = 8,
        LollipopHandle = 16,
    };
    Q_DECLARE_FLAGS(Handles, Handle)
    Q_FLAG(Handles)

    enum HandleType
    {
        ScaleHandles = 1,
        RotationHandles = 2,
    };
    Q_DECLARE_FLAGS(HandleTypes, HandleType)

    enum HandleShape
    {
        Circle = 0,
        Square = 1,
        CropCorner = 2,
    };

    // What a point hits: the handle, whether it rotates, and the scene
    // positions of the hit control point and of the one opposite it.
    struct GizmoState
    {
        Handles handles;
        bool rotate = false;
        QPointF handlePos;
        QPointF oppositePos;
    };

    // The eight control points of a rectangle, clockwise from the top-left
    // corner, corners at even indices; the opposite of i is (i + 4) % 8.
    static const QList<Handle> orderedHandles;
    // The eight control points of rect mapped through transform, edge
    // midpoints taken after mapping.
    static QPolygonF rectToControlPointPolygon(const QTransform& transform, const QRectF& rect);

    explicit TransformGizmo(GraphicsView* view);
    ~TransformGizmo() override;

    // rect in its own coordinates, transform from there to the scene. An
    // empty rectangle hides the gizmo.
    void setBounds(const QRectF& rect, const QTransform& transform);
    void setBoundsTransform(const QTransform& transform);
    QRectF getBounds() const { return bounds; }
    QTransform getBoundsTransform() const { return boundsTransform; }
    QPointF getDrawingOffset() const { return drawingOffset; }

    void setHandleShape(HandleShape shape) { handleShape = shape; }
    HandleShape getHandleShape() const { return handleShape; }
    void setEnabledHandles(HandleTypes types) { enabledHandles = types; }
    HandleTypes getEnabledHandles() const { return enabledHandles; }

    // Hit-test at a point of the view's widget coordinates; the result is
    // kept as the current state.
    GizmoState update(QPointF viewPoint);
    // The current state with its positions taken from the present bounds.
    // Hides QWidget::update on purpose; repaints go through QWidget.
    GizmoState update() const;

    // The parts the display mode draws: 1 the frame, 2 the handles.
    int components() const;

    void show();
    void hide();

    WidgetFader* fader() const { return m_fader; }

signals:
    void settingsUpdated();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Bounds-local to gizmo-local pixels.
    QTransform drawingTransform() const;
    QPainterPath handleShapePath(QPointF point, double halfSize, int index) const;
    void settingChanged();

    WidgetFader* m_fader = nullptr;
    SimpleFaderDelegate* delegate = nullptr;
    QRectF bounds;
    QPointF drawingOffset;
    QTransform boundsTransform;
    HandleShape handleShape = Circle;
    HandleTypes enabledHandles = HandleTypes(ScaleHandles | RotationHandles);
    GraphicsView* view;
    GizmoState currentState;

    std::unique_ptr<Setting> displayMode;
    std::unique_ptr<Setting> rotationMode;
    std::unique_ptr<Setting> handleSize;
    std::unique_ptr<Setting> fadeWhenInactive;
    std::unique_ptr<Setting> lollipopHandleSize;
    std::unique_ptr<Setting> lollipopLength;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TransformGizmo::Handles)
Q_DECLARE_OPERATORS_FOR_FLAGS(TransformGizmo::HandleTypes)
