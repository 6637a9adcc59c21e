/*
 * Places items in a scene hierarchy by one transform per item, relative to its parent, and keeps
 * the scene's tables and the selection counts in step as items move, enter, leave or get selected.
 * The position setters go through setTransform or setWorldTransform, so the validation in the
 * latter sees world values. Walks up the hierarchy rest on parentItem(), which ends at an ancestor
 * of another type. Entry, exit and selection reach the scene through itemChange, which also feeds
 * the selectedChildren counts that run up the parent chain.
 */
#include "app/scene/graphicsitem.h"

#include "app/scene/borderpainter.h"
#include "app/scene/graphicsscene.h"
#include "framework/core/colorutils.h"
#include "framework/core/ovassert.h"
#include "framework/core/transformutils.h"
#include "framework/core/trstring.h"

#include <QCoreApplication>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

// A z-value no item is given on purpose: the scene replaces it on entry.
constexpr double UnassignedZValue = std::numeric_limits<double>::lowest();

// The item's bounding rectangle in world coordinates as the line drawing
// sees it: the bounds of the mapped polygon.
QRectF worldRectOf(const GraphicsItem* item)
{
    return item->worldTransform().map(QPolygonF(item->boundingRect())).boundingRect();
}

} // namespace

GraphicsItem::GraphicsItem(QPointF position)
{
    // No parent exists yet, so the position given here is both the local and the world position.
    setFlags(QGraphicsItem::ItemIsSelectable);
    setZValue(UnassignedZValue);
    setTransform(QTransform::fromTranslate(position.x(), position.y()));
}

GraphicsItem::~GraphicsItem()
{
    // Leave the scene properly first: QGraphicsItem's own destructor would
    // take the item out of the scene without telling it, leaving dangling
    // entries in the scene's tables.
    if (GraphicsScene* scene = graphicsScene())
        scene->QGraphicsScene::removeItem(this);
    // The plain child list also holds children that are not a GraphicsItem, so they are deleted
    // too. Iterating over a copy matters because each child's destructor takes it off this item's
    // own list.
    const QList<QGraphicsItem*> children = QGraphicsItem::childItems();
    for (QGraphicsItem* child : children)
        delete child;
}

QString GraphicsItem::getItemTypeName() const
{
    return QCoreApplication::translate("GraphicsItem", "Item");
}

QString GraphicsItem::getDisplayName() const
{
    if (!name.isEmpty())
        return name;
    return TrString("GraphicsItem", "Untitled").tr();
}

QString GraphicsItem::getToolTip() const
{
    return QString();
}

QString GraphicsItem::getIconPath() const
{
    return QStringLiteral(":/icons/warning.svg");
}

QString GraphicsItem::getSource() const
{
    return QString();
}

bool GraphicsItem::hasResources() const
{
    return false;
}

void GraphicsItem::releaseResources() {}

bool GraphicsItem::hitTest(const QPointF& point) const
{
    Q_UNUSED(point);
    return true;
}

// A lock on the item or on any GraphicsItem ancestor leaves only its share in the bounds. A
// selected item keeps all flags even then.
GraphicsItem::InteractFlags GraphicsItem::interactFlags() const
{
    const InteractFlags all = Pickable | Selectable | Packable | IncludeInBounds;
    if (isSelected() || !lockingItem())
        return all;
    return IncludeInBounds;
}

// The outermost locked item wins: with A locked, its child B not, and B's child C locked, C and B
// both yield A. Null means that neither the item nor an ancestor is locked.
GraphicsItem* GraphicsItem::lockingItem() const
{
    GraphicsItem* result = locked ? const_cast<GraphicsItem*>(this) : nullptr;
    for (GraphicsItem* parent = parentItem(); parent; parent = parent->parentItem()) {
        if (parent->locked)
            result = parent;
    }
    return result;
}

GraphicsItem::TransformNegationMode GraphicsItem::parentTransformNegationMode() const
{
    return Negate;
}

GraphicsItem::TransformNegationMode GraphicsItem::childTransformNegationMode() const
{
    return Negate;
}

// Passes a null widget, so a paint() reached this way must not depend on one.
void GraphicsItem::paintDirect(QPainter* painter, const QStyleOptionGraphicsItem* option)
{
    paint(painter, option, nullptr);
}

bool GraphicsItem::alwaysDrawBorder() const
{
    return false;
}

// Line feeds are removed, so a name made only of them ends up empty and getDisplayName() falls
// back to the translated "Untitled".
void GraphicsItem::setName(const QString& newName)
{
    name = newName;
    name.remove(QLatin1Char('\n'));
}

void GraphicsItem::setItemOpacity(float opacity)
{
    itemOpacity = opacity;
    update();
}

// Null outside a scene and also in a scene of another type, hence the checks at the callers.
GraphicsScene* GraphicsItem::graphicsScene() const
{
    return qobject_cast<GraphicsScene*>(scene());
}

// Takes a transform relative to the parent, but goes by way of world coordinates so that
// validateTransform judges the world value. With a parent at (100, 0), an offset of (10, 0)
// becomes (110, 0) and is stored as (10, 0) again. Calling QGraphicsObject::setTransform directly
// would skip the validation.
void GraphicsItem::setTransform(const QTransform& transform)
{
    QTransform world = transform;
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        world = world * ancestor->transform();
    setWorldTransform(world);
}

// QTransform applies the left factor first, so world = local * parentWorld, and multiplying by the
// parent's inverse on the right gives the local value back. This needs an invertible parent world
// transform.
void GraphicsItem::setWorldTransform(QTransform transform)
{
    transform = validateTransform(transform);
    if (GraphicsItem* parent = parentItem())
        transform = transform * parent->worldTransform().inverted();
    QGraphicsObject::setTransform(transform);
}

// Multiplies from the item outwards; the order of the factors must stay. Only the transforms
// count: a position, rotation or scale set through QGraphicsItem's own properties would not show
// up here.
QTransform GraphicsItem::worldTransform() const
{
    QTransform world = transform();
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        world = world * ancestor->transform();
    return world;
}

QPointF GraphicsItem::worldPos() const
{
    const QTransform world = worldTransform();
    return QPointF(world.dx(), world.dy());
}

// Swaps only the translation part and keeps rotation, scale and shear as they are in the world.
void GraphicsItem::setWorldPos(const QPointF& position)
{
    const QTransform w = worldTransform();
    setWorldTransform(QTransform(w.m11(), w.m12(), w.m13(), w.m21(), w.m22(), w.m23(), position.x(), position.y(),
                                 w.m33()));
}

// The position lives in the transform's translation, not in QGraphicsItem's own position, which
// this method hides.
QPointF GraphicsItem::pos() const
{
    const QTransform t = transform();
    return QPointF(t.dx(), t.dy());
}

void GraphicsItem::setPos(QPointF position)
{
    const QTransform t = transform();
    setTransform(QTransform(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), position.x(), position.y(), t.m33()));
}

// The shift is applied after the item's own transform, so it is measured in parent units: an item
// scaled by 2 at x = 5 moves by 10 to x = 15, not to 25.
void GraphicsItem::moveBy(double dx, double dy)
{
    setTransform(transform() * QTransform::fromTranslate(dx, dy));
}

QRectF GraphicsItem::worldBoundingRect() const
{
    return worldTransform().mapRect(boundingRect());
}

// On entry transform is the parent's, on return it includes this item; rect grows by union, and a
// null one simply takes the first bounds. A child without IncludeInBounds drops out with its whole
// subtree.
void GraphicsItem::boundingRectWithChildren(QRectF& rect, QTransform& transform) const
{
    transform = this->transform() * transform;
    rect = rect | transform.mapRect(boundingRect());
    for (GraphicsItem* child : childItems(false)) {
        if (!child || !(child->interactFlags() & IncludeInBounds))
            continue;
        // Each child gets its own copy, since the call changes its argument and siblings would
        // otherwise pile up their transforms.
        QTransform childTransform = transform;
        child->boundingRectWithChildren(rect, childTransform);
    }
}

GraphicsItem* GraphicsItem::parentItem() const
{
    // Painting walks up whole hierarchies for every item in every frame; a
    // qobject_cast costs far less there than a dynamic_cast.
    QGraphicsItem* parent = QGraphicsItem::parentItem();
    // toGraphicsObject() gives null for a parent that is no QGraphicsObject, and the cast gives
    // null for one of another class.
    return parent ? qobject_cast<GraphicsItem*>(parent->toGraphicsObject()) : nullptr;
}

// Outermost ancestor first, direct parent last; empty for a top-level item.
QList<GraphicsItem*> GraphicsItem::parentItems() const
{
    QList<GraphicsItem*> result;
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        result.prepend(ancestor);
    return result;
}

// Null for an item without a parent; the item itself is not returned.
GraphicsItem* GraphicsItem::topParentItem() const
{
    GraphicsItem* top = nullptr;
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        top = ancestor;
    return top;
}

int GraphicsItem::getHierarchyDepth() const
{
    int depth = 0;
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem())
        ++depth;
    return depth;
}

bool GraphicsItem::childOf(const GraphicsItem* other) const
{
    if (!other)
        return false;
    for (GraphicsItem* ancestor = parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor == other)
            return true;
    }
    return false;
}

// The recursive list is depth first: children B, with its own child D, and C give B, D, C. A child
// that is not a GraphicsItem leaves a null entry, so callers must check each pointer, and its
// descendants are not visited.
QList<GraphicsItem*> GraphicsItem::childItems(bool recursive) const
{
    QList<GraphicsItem*> result;
    const QList<QGraphicsItem*> children = QGraphicsItem::childItems();
    for (QGraphicsItem* child : children) {
        GraphicsItem* item = dynamic_cast<GraphicsItem*>(child);
        result.append(item);
        if (recursive && item)
            result.append(item->childItems(true));
    }
    return result;
}

void GraphicsItem::setParentItem(GraphicsItem* parent)
{
    // Compares with the plain parent: parentItem() is null for a parent of another type, and a
    // call with null would then return without detaching the item.
    if (parent == QGraphicsItem::parentItem())
        return;
    OV_ASSERT(!scene(), "Setting the parent item is only allowed before the item is in the scene. Use move() instead.");
    // Attaching to a parent in a scene brings the item into that scene; an
    // id that is taken there would leave two items under one id.
    if (!scene() && parent) {
        if (GraphicsScene* target = parent->graphicsScene()) {
            if (!target->canRegisterSubtree(this))
                return;
        }
    }
    QGraphicsObject::setParentItem(parent);
}

void GraphicsItem::move(const BigRational& orderValue, GraphicsItem* newParent)
{
    if (GraphicsScene* scene = graphicsScene()) {
        scene->move(this, orderValue, newParent);
        return;
    }
    // Read before the parent changes and put back after it, because setWorldTransform works out
    // the local transform from the parent in place at that moment. The item thus stays where it
    // was in the world.
    const QTransform world = worldTransform();
    // Set before attaching: a new parent in a scene pulls the item in, and initOrderValues runs
    // during that entry.
    m_orderValue = orderValue;
    setParentItem(newParent);
    setWorldTransform(world);
}

bool GraphicsItem::parentSelected() const
{
    // Painting asks this of every item in every frame: with nothing
    // selected, the walk up a deep hierarchy is skipped. Items in the scene
    // are selected only through its register.
    if (const GraphicsScene* scene = graphicsScene(); scene && scene->selectedItems().isEmpty())
        return false;
    // The plain parents cost a step each; the checked walk, which ends at an
    // ancestor that is not a scene item, runs only once a selected one is
    // found above.
    for (const QGraphicsItem* ancestor = QGraphicsItem::parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (!ancestor->isSelected())
            continue;
        for (GraphicsItem* checked = parentItem(); checked; checked = checked->parentItem()) {
            if (checked->isSelected())
                return true;
        }
        // The selected ancestor is, or lies above, one that is not a GraphicsItem, so it does not
        // count.
        return false;
    }
    return false;
}

// Leaves this item's own selection alone. A child that is not Selectable, such as an unselected
// locked one, is skipped along with its subtree.
void GraphicsItem::selectChildren()
{
    for (GraphicsItem* child : childItems(false)) {
        if (!child || !(child->interactFlags() & Selectable))
            continue;
        child->setSelected(true);
        child->selectChildren();
    }
}

// selectedChildren counts the direct children that are selected or have a selected descendant. For
// A > B with children C and D, selecting C takes B and A to 1; selecting D takes B to 2 and leaves
// A at 1, since B was already counted. Only a step between zero and nonzero travels up.
void GraphicsItem::updateSelectedChildren(bool selected)
{
    const int before = selectedChildren;
    selectedChildren += selected ? 1 : -1;
    OV_ASSERT(selectedChildren >= 0, "Deselected child that was not cached as selected");
    // A selected item already counts at its parent by itself, whatever its children do.
    if (isSelected())
        return;
    if ((before == 0) != (selectedChildren == 0)) {
        if (GraphicsItem* parent = parentItem())
            parent->updateSelectedChildren(selected);
    }
}

void GraphicsItem::drawBorders(QPainter* painter) const
{
    GraphicsScene* scene = graphicsScene();
    if (!scene || scene->getBorderMode() == GraphicsScene::Off)
        return;

    QColor color;
    double factor = 0.0;
    // The first match wins. With selection rendering off, a selected item is treated like any
    // other and can still get the permanent border.
    if (isSelected() && scene->getRenderSelection()) {
        color = scene->getItemSelectionColor();
        factor = 2.0;
    } else if (parentSelected() && scene->getRenderSelection()) {
        color = highlightColor(scene->getItemSelectionColor());
        factor = 1.0;
    } else if (alwaysDrawBorder() && scene->getBorderMode() == GraphicsScene::All) {
        color = scene->getItemBorderColor();
        factor = 1.0;
    } else {
        return;
    }

    // The outline is drawn at full opacity even on a faded item; the old value goes back for
    // whatever the painter draws next.
    const double savedOpacity = painter->opacity();
    painter->setOpacity(1.0);
    borderpainter::drawOutline(painter, boundingRect(), color, factor);
    painter->setOpacity(savedOpacity);
}

// update() covers only the item's own rectangle, while children may lie outside it, so each one is
// asked in turn.
void GraphicsItem::updateRecursive()
{
    update();
    for (GraphicsItem* child : childItems(false)) {
        if (child)
            child->updateRecursive();
    }
}

void GraphicsItem::drawLineTo(GraphicsItem* other, QPainter* painter)
{
    if (!other)
        return;
    painter->save();
    // The painter arrives mapping item to device coordinates; putting the inverse world transform
    // in front makes it take world coordinates, in which both ends of the line are computed.
    painter->setTransform(worldTransform().inverted() * painter->transform());

    const QLineF full(worldPos(), other->worldPos());
    const QPointF start = closesIntersectWithRect(full, worldRectOf(this));
    // The line is reversed so that it runs from the other item towards this one.
    const QPointF end = closesIntersectWithRect(QLineF(full.p2(), full.p1()), worldRectOf(other));
    const QLineF clipped(start, end);

    const QLineF fullUnit = full.unitVector();
    const QLineF clippedUnit = clipped.unitVector();
    const double dot = fullUnit.dx() * clippedUnit.dx() + fullUnit.dy() * clippedUnit.dy();
    // Overlapping rectangles can swap the clipped ends. Items at x = 0 and x = 60, each reaching
    // 50 to both sides, give a start of 50 and an end of 10: the clipped line runs backwards, the
    // dot product is -1 and nothing is drawn. At x = 200 it runs from 50 to 150.
    if (dot < 0.0) {
        painter->restore();
        return;
    }

    GraphicsScene* scene = graphicsScene();
    if (scene && scene->getBorderMode() != GraphicsScene::Off) {
        QPen pen;
        bool setPen = true;
        if (isSelected()) {
            pen = QPen(scene->getItemSelectionColor(), 2);
        } else if (parentSelected()) {
            pen = QPen(scene->getItemSelectionColor().darker(400), 2);
        } else if (scene->getBorderMode() == GraphicsScene::All) {
            pen = QPen(scene->getItemBorderColor(), 1);
        } else {
            // The line is still drawn, with the pen the painter came with, as it is without a
            // scene or with borders off.
            setPen = false;
        }
        if (setPen) {
            // A cosmetic pen keeps its width in device pixels at any zoom.
            pen.setCosmetic(true);
            painter->setPen(pen);
        }
    }
    painter->drawLine(clipped);
    painter->restore();
}

// Tries the top, right, bottom and left edges in that order and returns the first crossing that
// lies on both segments. Without one, the result is the last crossing computed for the prolonged
// lines, or (0, 0) if there was none.
QPointF GraphicsItem::closesIntersectWithRect(QLineF line, QRectF rect)
{
    const QLineF edges[] = {
        QLineF(rect.topLeft(), rect.topRight()),
        QLineF(rect.topRight(), rect.bottomRight()),
        QLineF(rect.bottomRight(), rect.bottomLeft()),
        QLineF(rect.topLeft(), rect.bottomLeft()),
    };
    QPointF point;
    for (const QLineF& edge : edges) {
        if (line.intersects(edge, &point) == QLineF::BoundedIntersection)
            return point;
    }
    return point;
}

QVariant GraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemParentChange:
        // Sent before the change, so parentItem() is still the old parent and value holds the new
        // one. The item's single share in the count moves from one to the other.
        if (isSelected() || selectedChildren > 0) {
            if (GraphicsItem* oldParent = parentItem())
                oldParent->updateSelectedChildren(false);
            if (GraphicsItem* newParent = dynamic_cast<GraphicsItem*>(value.value<QGraphicsItem*>()))
                newParent->updateSelectedChildren(true);
        }
        break;
    case ItemSceneChange: {
        GraphicsScene* newScene = qobject_cast<GraphicsScene*>(value.value<QGraphicsScene*>());
        // Refuse to enter a scene that already holds another item under this
        // id: returning the current scene makes QGraphicsScene drop the add.
        if (newScene && newScene != scene() && !newScene->canRegister(this))
            return QVariant::fromValue<QGraphicsScene*>(scene());
        // Done while scene() is still the old scene, so the resulting selection change reaches its
        // register and the parents' counts.
        setSelected(false);
        if (GraphicsScene* oldScene = graphicsScene()) {
            oldScene->unregisterItem(this);
            // Covers a selection that outlived the call above, for instance because an override of
            // itemChange refused the change.
            if (isSelected())
                oldScene->registerSelected(this, false);
        }
        if (newScene) {
            newScene->initOrderValues(this);
            newScene->registerItem(this);
        }
        break;
    }
    case ItemSelectedHasChanged:
        if (GraphicsScene* scene = graphicsScene()) {
            // Borders of descendants depend on parentSelected(), so they need a repaint too,
            // unless borders are off.
            if (scene->getBorderMode() != GraphicsScene::Off) {
                for (GraphicsItem* child : childItems(false)) {
                    if (child)
                        child->updateRecursive();
                }
            }
            scene->registerSelected(this, isSelected());
            // With selected descendants the parent already counts this item, and telling it again
            // would count it twice.
            if (selectedChildren <= 0) {
                if (GraphicsItem* parent = parentItem())
                    parent->updateSelectedChildren(isSelected());
            }
        }
        break;
    default:
        break;
    }
    return QGraphicsObject::itemChange(change, value);
}
