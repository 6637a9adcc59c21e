/*
 * Draws a group as a rounded rectangle behind its children and keeps the rectangle that the scene
 * takes as the group's bounds. That rectangle is stored, not worked out on demand: it is refitted
 * when the group enters a scene and when updateBounds is called, so a child that moves in between
 * leaves it as it was. Both ways go through fittedBounds, which adds a margin to the joint bounds
 * of the children that count. Colours left unset here are taken from the scene while painting.
 */
#include "app/scene/graphicsgroupitem.h"

#include "app/scene/graphicsscene.h"
#include "framework/core/transformutils.h"
#include "framework/core/trstring.h"

#include <QCoreApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>

GraphicsGroupItem::GraphicsGroupItem()
    : GraphicsItem(QPointF(0, 0))
{
}

QString GraphicsGroupItem::getItemTypeName() const
{
    return QCoreApplication::translate("GraphicsGroupItem", "Group");
}

QString GraphicsGroupItem::getDisplayName() const
{
    if (!getName().isEmpty())
        return getName();
    // A group is most easily recognised by the first note inside it. Notes
    // are the one item type whose class lives elsewhere; they are recognised
    // by their meta-object so that this file does not depend on them.
    const GraphicsScene* scene = graphicsScene();
    const QList<GraphicsItem*> children = scene ? scene->childItems(this) : childItems(false);
    for (GraphicsItem* child : children) {
        if (child && child->inherits("GraphicsTextItem"))
            return child->getDisplayName();
    }
    return TrString("Group", "Group").tr();
}

QString GraphicsGroupItem::getIconPath() const
{
    return QStringLiteral(":/icons/group.svg");
}

GraphicsItem::TransformNegationMode GraphicsGroupItem::childTransformNegationMode() const
{
    return FollowParent;
}

void GraphicsGroupItem::setBackgroundColor(QColor color)
{
    // An invalid colour is allowed and makes paint use the scene's item background colour.
    backgroundColor = color;
    update();
}

void GraphicsGroupItem::setDropTarget(bool value)
{
    if (dropTarget == value)
        return;
    dropTarget = value;
    update();
}

QRectF GraphicsGroupItem::groupableChildrenBoundingRect() const
{
    // One rectangle is handed to each counted child in turn, with a fresh identity transform, so
    // the result is in the group's coordinates. It stays null when no child counts.
    QRectF rect;
    for (GraphicsItem* child : childItems(false)) {
        if (!child || !(child->interactFlags() & IncludeInBounds))
            continue;
        QTransform transform;
        child->boundingRectWithChildren(rect, transform);
    }
    return rect;
}

QRectF GraphicsGroupItem::fittedBounds() const
{
    const QRectF rect = groupableChildrenBoundingRect();
    // Children covering (0, 0) to (100, 50) give a 120 by 70 rectangle at (-10, -10); with no
    // counted child a 20 by 20 square around the origin remains.
    return QRectF(rect.topLeft() - QPointF(Margin, Margin), rect.size() + QSizeF(2 * Margin, 2 * Margin));
}

void GraphicsGroupItem::updateBounds()
{
    // Must come before the assignment, as the scene's index still relies on the old rectangle.
    prepareGeometryChange();
    bounds = fittedBounds();
}

void GraphicsGroupItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(widget);
    painter->save();

    GraphicsScene* scene = graphicsScene();
    if (dropTarget && scene) {
        QPaintDevice* device = painter->device();
        const double ratio = device ? device->devicePixelRatioF() : 1.0;
        QPen pen(scene->getItemSelectionColor(), 2.0 * ratio);
        // Cosmetic keeps the outline equally wide at any zoom.
        pen.setCosmetic(true);
        painter->setPen(pen);
    } else if (!dropTarget) {
        painter->setPen(Qt::NoPen);
    }

    if (option)
        painter->setClipRect(option->exposedRect.adjusted(-1, -1, 1, 1), Qt::IntersectClip);

    QColor color = backgroundColor;
    if (!color.isValid() && scene)
        color = scene->getItemBackgroundColor();
    painter->setBrush(QBrush(color, Qt::SolidPattern));

    // 8 screen pixels when zoomed in, at most 8 group units when zoomed out.
    const QTransform inverseScale = ::scale(painter->transform()).inverted();
    // At scale 2 this gives 4 units; at scale 0.5 it gives 16, which the next line caps at 8.
    const double mapped = inverseScale.map(QLineF(0, 0, 8, 0)).length();
    const double radius = std::min(8.0, mapped);
    painter->drawRoundedRect(bounds, radius, radius);

    // Restored first so that the pen, brush and clip set above do not reach the borders.
    painter->restore();
    drawBorders(painter);
}

QVariant GraphicsGroupItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Children entered before (or with) the group; fit around them on entry.
    if (change == ItemSceneHasChanged && scene()) {
        // Qt reports leaving a scene with the same change, but scene() is null by then and the
        // bounds stay.
        prepareGeometryChange();
        bounds = fittedBounds();
    }
    return GraphicsItem::itemChange(change, value);
}
