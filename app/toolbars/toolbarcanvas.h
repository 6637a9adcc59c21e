#pragma once

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <functional>

class ConflictingBindingsActionState;
class GraphicsItem;
class QGraphicsView;
class QObject;
class QTransform;

// What the toolbars and the hierarchy panel need of the canvas view that
// shows them. The view creates its toolbars, so it sits above them; it
// implements this and hands itself over.
class ToolbarCanvas
{
public:
    virtual ~ToolbarCanvas() = default;

    // The view as a widget: actions hang off it, and points are mapped
    // between it and the screen through it.
    virtual QGraphicsView* canvasWidget() = 0;

    // Scene to view and back, without rounding to whole pixels.
    virtual QPointF mapToSceneF(const QPointF& point) const = 0;
    virtual QPointF mapFromSceneF(const QPointF& point) const = 0;
    // The items under a rectangle of the view, topmost first.
    virtual QList<GraphicsItem*> items(const QRect& rect, Qt::ItemSelectionMode mode) const = 0;
    virtual GraphicsItem* getPickableItemAt(const QPoint& pos, GraphicsItem* within) const = 0;
    // The group whose children are being edited, if any.
    virtual GraphicsItem* getSelectedParent() const = 0;

    // An SVG cursor, turned and scaled by transform; an empty path restores
    // the view's own cursor.
    virtual void setSvgCursor(const QString& path, const QTransform& transform, QPoint hotspot) = 0;
    virtual void stopEditingText() = 0;
    // Shows the item, or starts editing a note.
    virtual bool focusOrEditItem(GraphicsItem* item) = 0;
    // Whether the pointer is over the transform gizmo.
    virtual ConflictingBindingsActionState* gizmoHoverState() const = 0;
    // Calls back, in context, when an item that cannot be picked is clicked.
    virtual void onUnpickableItemClicked(QObject* context, std::function<void(GraphicsItem*)> callback) = 0;
};
