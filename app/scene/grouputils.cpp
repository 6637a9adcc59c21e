#include "app/scene/grouputils.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/scene/itemlistutils.h"

namespace {

constexpr double GroupMargin = 10.0;

QList<GraphicsGroupItem*> groupsDeepestFirst(const QList<GraphicsItem*>& items)
{
    QList<GraphicsGroupItem*> groups;
    forEachByHierarchyDepth<GraphicsGroupItem>(
        items, [&groups](GraphicsGroupItem* group) { groups.append(group); },
        GraphicsItemDepthDirection::ChildrenFirst);
    return groups;
}

} // namespace

void updateParentGroups(const QList<GraphicsItem*>& items, QSet<GraphicsItem*>& changed)
{
    for (GraphicsGroupItem* group : groupsDeepestFirst(items)) {
        const QRectF r = group->groupableChildrenBoundingRect();
        const QPointF centre((r.x() - GroupMargin) + (r.width() + GroupMargin + GroupMargin) * 0.5,
                             (r.y() - GroupMargin) + (r.height() + GroupMargin + GroupMargin) * 0.5);

        // Move the group's origin to the centre of its children; rotation,
        // scale and flips stay. The children get the opposite shift so that
        // they stay where they are on the canvas.
        const QTransform oldWorld = group->worldTransform();
        const QTransform newWorld = QTransform::fromTranslate(centre.x(), centre.y()) * oldWorld;
        group->setWorldTransform(newWorld);
        const QTransform shiftInverse = (newWorld * oldWorld.inverted()).inverted();

        for (GraphicsItem* child : group->childItems(false)) {
            if (!child)
                continue;
            child->setTransform(child->transform() * shiftInverse);
            changed.insert(child);
        }
        group->updateBounds();
        changed.insert(group);
    }
}

QList<GraphicsItem*> groupsWithAllChildrenInItems(const QList<GraphicsItem*>& items, bool includeListed,
                                                  GraphicsItem* excluded)
{
    const QSet<GraphicsItem*> listed(items.cbegin(), items.cend());
    QSet<GraphicsItem*> found;
    QList<GraphicsItem*> result;
    for (GraphicsGroupItem* group : groupsDeepestFirst(items)) {
        if (group == excluded)
            continue;
        const bool isListed = listed.contains(group);
        if (isListed && !includeListed)
            continue;
        bool covered = true;
        for (GraphicsItem* child : group->childItems(false)) {
            if (!listed.contains(child) && !(found.contains(child) && child != excluded)) {
                covered = false;
                break;
            }
        }
        if (covered) {
            found.insert(group);
            result.append(group);
        } else if (isListed) {
            found.insert(group);
        }
    }
    return result;
}

QList<GraphicsItem*> getPackableItems(QList<GraphicsItem*> items)
{
    if (items.size() == 1) {
        if (auto* group = dynamic_cast<GraphicsGroupItem*>(items.first())) {
            QList<GraphicsItem*> children;
            for (GraphicsItem* child : group->childItems(false)) {
                if (child && (child->interactFlags() & GraphicsItem::Packable))
                    children.append(child);
            }
            return children;
        }
    }

    QList<GraphicsItem*> kept;
    for (GraphicsItem* item : items) {
        if (item && (item->interactFlags() & GraphicsItem::Packable))
            kept.append(item);
    }
    QSet<GraphicsItem*> remaining(kept.cbegin(), kept.cend());
    for (GraphicsItem* item : kept) {
        for (GraphicsItem* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
            if (dynamic_cast<GraphicsGroupItem*>(ancestor))
                remaining.remove(ancestor);
        }
    }
    QList<GraphicsItem*> result;
    for (GraphicsItem* item : kept) {
        if (remaining.contains(item))
            result.append(item);
    }
    return result;
}
