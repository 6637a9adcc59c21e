#pragma once

#include "app/commands/itembasecommand.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QTransform>

// The base of every edit that changes the world transforms of items. It
// records each item's world transform before and after the edit, applies
// deltas in a command frame shared by the items (or in each item's own
// frame), keeps the children of changed items in place by the policy the
// subclass picks, and refits the groups above the items on execute and undo.
//
// Interactive use: the view creates the command when a pointer action starts,
// feeds it points through update(QPointF) while the items change live, then
// calls finalize() and hands it to CommandHandler::execute. Subclasses that
// declare no meta-object of their own are stored as "TransformCommand".
class TransformCommand : public ItemBaseCommand
{
    Q_OBJECT

public:
    enum TransformRelation
    {
        // A delta acts in scene coordinates after the frame.
        World = 0,
        // A delta acts in the frame's own coordinates: the frame turns and
        // scales together with the items.
        Local = 1,
    };

    // The sides a gizmo drag moves, with the values of the gizmo's own edge
    // handles; a corner sets two. None means the inside.
    enum Edge
    {
        TopEdge = 1,
        RightEdge = 2,
        BottomEdge = 4,
        LeftEdge = 8,
    };
    Q_DECLARE_FLAGS(Edges, Edge)

    TransformCommand(QList<GraphicsItem*> items, QPointF startPoint);
    // No items yet: for subclasses that set a relation, an origin or a
    // reduced list before calling init.
    TransformCommand();

    void execute() override;
    void undo() override;
    bool hasChanged() const override;

    // Applies a delta to every item. A delta that is not finite or not
    // invertible, or that would make the frame so, is ignored: it would
    // leave a frame that no later step can be measured against.
    virtual void update(const QTransform& delta);
    // One step of the pointer action; nothing in the base.
    virtual void update(QPointF point);
    // Records the end transforms; runs once, before the first execute.
    virtual void finalize();
    // When true the view passes view pixels, not scene coordinates.
    virtual bool needsScreenSpaceUpdate() const;
    // When false the end of a pointer action leaves the command current.
    virtual bool autoFinish() const;
    // Which children of a changed item keep their world transform:
    // 0 none, 1 all, 2 listed ones (not drawings), 3 unlisted ones that are
    // not drawings and whose parent is not a group.
    virtual int negateParentTransformChanges() const;

    void setTransformRelation(TransformRelation relation) { transformRelation = relation; }
    TransformRelation getTransformRelation() const { return transformRelation; }
    // (0, 0) means no origin; read by init.
    void setTransformOrigin(QPointF origin)
    {
        transformOrigin = origin;
        transformOriginSet = !origin.isNull();
    }
    // An origin that holds also where it is the scene origin, as the fixed
    // point of a gizmo drag may be.
    void setFixedTransformOrigin(QPointF origin)
    {
        transformOrigin = origin;
        transformOriginSet = true;
    }
    // False: every item turns and scales about its own origin.
    void setGroupTransform(bool value) { groupTransform = value; }
    // The command frame, mapping frame coordinates to the scene.
    QTransform getCurrentTransform() const { return currentTransform; }

protected:
    void init(QList<GraphicsItem*> items, QPointF startPoint);
    // Sets one item's world transform, tells the user when the item hit its
    // size limits, and keeps its children in place by the policy.
    void setItemWorldTransform(GraphicsItem* item, const QTransform& transform);
    // Replaces only the translation of the item's world transform.
    void setItemWorldPos(GraphicsItem* item, const QPointF& pos);
    // delta carries the item's old world transform into its new one.
    void negateChildTransforms(GraphicsItem* item, const QTransform& delta);
    // Whether the item is one of items, in constant time: asked for the
    // children of each item, a search of the list made moving thousands of
    // groups cost the square of their number.
    bool isListed(const GraphicsItem* item) const { return listed.contains(item); }
    // Called again by a subclass that changes items after init.
    void listItems();
    // Before the items change together: lets the scene drop its index when
    // rebuilding it costs less than updating it item by item.
    void prepareSceneIndex() const;
    // Gives each item its transform of the list (start or end) and keeps
    // its children and parent groups in step.
    void applyTransforms(const QList<QTransform>& transforms);

    QList<QTransform> startTransforms;
    QList<QTransform> currentTransforms;
    QList<QTransform> endTransforms;
    QHash<GraphicsItem*, QTransform> savedChildTransforms;
    QSet<const GraphicsItem*> listed;
    QTransform currentTransform;
    QPointF startPoint;
    QRectF bounds;
    QPointF transformOrigin;
    bool transformOriginSet = false;
    bool groupTransform = true;
    bool undoing = false;
    TransformRelation transformRelation = World;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TransformCommand::Edges)
