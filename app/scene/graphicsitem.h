#pragma once

#include "app/scene/bigrational.h"

#include <QGraphicsObject>
#include <QLineF>
#include <QList>
#include <QString>
#include <QTransform>

class GraphicsScene;
class QStyleOptionGraphicsItem;

// The base of every scene item. It carries what all items share (store id,
// order value among siblings, name, comment, own opacity, lock flag) and
// keeps the whole geometry in the item's transform, validated in world
// space. QGraphicsItem's own position, rotation and scale are never used.
class GraphicsItem : public QGraphicsObject
{
    Q_OBJECT

    friend class GraphicsScene;

public:
    // The id of an item that has not been stored yet.
    static constexpr qint64 InvalidId = -1;

    enum InteractFlag
    {
        Pickable = 1,
        Selectable = 2,
        Packable = 4,
        IncludeInBounds = 8,
    };
    Q_DECLARE_FLAGS(InteractFlags, InteractFlag)

    // How children follow transforms of their parent (read by the transform
    // commands): keep their world transform, or move with the parent.
    enum TransformNegationMode
    {
        Negate = 0,
        FollowParent = 1,
    };

    explicit GraphicsItem(QPointF position = QPointF());
    ~GraphicsItem() override;

    virtual QString getItemTypeName() const;
    virtual QString getDisplayName() const;
    virtual QString getToolTip() const;
    virtual QString getIconPath() const;
    virtual QString getSource() const;
    virtual bool hasResources() const;
    virtual void releaseResources();
    // point is in item coordinates.
    virtual bool hitTest(const QPointF& point) const;
    virtual InteractFlags interactFlags() const;
    virtual TransformNegationMode parentTransformNegationMode() const;
    virtual TransformNegationMode childTransformNegationMode() const;
    virtual void paintDirect(QPainter* painter, const QStyleOptionGraphicsItem* option);
    virtual bool alwaysDrawBorder() const;

    // Identity and attributes.
    qint64 getId() const { return id; }
    void setId(qint64 newId) { id = newId; }
    QString getName() const { return name; }
    // Line feeds are dropped: the name is shown on one line.
    void setName(const QString& newName);
    QString getComment() const { return comment; }
    void setComment(const QString& newComment) { comment = newComment; }
    float getItemOpacity() const { return itemOpacity; }
    void setItemOpacity(float opacity);
    bool getLocked() const { return locked; }
    void setLocked(bool value) { locked = value; }
    // The outermost of this item and its ancestors that is locked, or null:
    // what a locked group holds is as locked as the group.
    GraphicsItem* lockingItem() const;
    const BigRational& orderValue() const { return m_orderValue; }
    // Only assigns: inside a scene order values change through move().
    void setOrderValue(const BigRational& value) { m_orderValue = value; }

    // The scene this item is in, when it is a GraphicsScene.
    GraphicsScene* graphicsScene() const;

    // Geometry. Every write ends in setWorldTransform so that every
    // transform an item holds is valid in world space.
    void setTransform(const QTransform& transform);
    void setWorldTransform(QTransform transform);
    QTransform worldTransform() const;
    QPointF worldPos() const;
    void setWorldPos(const QPointF& position);
    QPointF pos() const;
    void setPos(QPointF position);
    // The shift is in the parent's coordinates.
    void moveBy(double dx, double dy);
    QRectF worldBoundingRect() const;
    // On entry transform maps the parent's coordinates to those of rect; on
    // return it holds this item's accumulated transform.
    void boundingRectWithChildren(QRectF& rect, QTransform& transform) const;

    // Hierarchy over scene-item ancestors only.
    GraphicsItem* parentItem() const;
    QList<GraphicsItem*> parentItems() const;
    GraphicsItem* topParentItem() const;
    int getHierarchyDepth() const;
    bool childOf(const GraphicsItem* other) const;
    // Direct children in stacking order; recursive lists each child directly
    // followed by its descendants.
    QList<GraphicsItem*> childItems(bool recursive = false) const;
    // For items that are not in a scene yet; inside a scene use move().
    void setParentItem(GraphicsItem* parent);
    // Changes order value and parent while keeping the world transform.
    void move(const BigRational& orderValue, GraphicsItem* newParent);

    // Selection.
    bool childSelected() const { return selectedChildren > 0; }
    bool parentSelected() const;
    void selectChildren();
    void updateSelectedChildren(bool selected);
    int getSelectedChildrenCount() const { return selectedChildren; }

    // Painting helpers.
    void drawBorders(QPainter* painter) const;
    void updateRecursive();
    void drawLineTo(GraphicsItem* other, QPainter* painter);
    static QPointF closesIntersectWithRect(QLineF line, QRectF rect);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    float itemOpacity = 1.0f;
    qint64 id = InvalidId;
    QString name;
    BigRational m_orderValue;
    bool locked = false;
    QString comment;
    int selectedChildren = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(GraphicsItem::InteractFlags)
