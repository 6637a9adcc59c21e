/*
 * Puts canvas items into groups, takes them out again, and keeps each group's origin and bounds
 * fitted to its children. Grouping first stores the new item to get its id, then moves the listed
 * items under it. Ungrouping sorts the moving items by the group they leave, then sends each batch
 * to that group's parent. Both run their order change commands between beginGroup and endGroup on
 * the handler, so those calls must stay paired. The functions that refit or look up groups walk
 * them deepest first, because the answer for an outer group depends on the inner ones.
 */
#include "app/scene/grouputils.h"

#include "app/scene/graphicsgroupitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/scene/itemrowstore.h"
#include "app/scene/scenecommands.h"
#include "framework/actions/basecommand.h"
#include "framework/actions/commandhandler.h"
#include "framework/core/trstring.h"

#include <QHash>
#include <QPointer>

#include <algorithm>

namespace {

const Error::Code addgrouperr =
    Error::_registerErrorMessage("addgrouperr", TrString(QStringLiteral("ErrorMessage"), QStringLiteral("Failed adding group.")));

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
    const QList<GraphicsGroupItem*> groups = groupsDeepestFirst(items);
    if (!groups.isEmpty()) {
        // The first group's scene is told about all the groups, so they are expected to share one
        // scene. Without a scene the refit below still runs.
        if (GraphicsScene* scene = groups.constFirst()->graphicsScene())
            scene->prepareBulkChange(QList<GraphicsItem*>(groups.cbegin(), groups.cend()));
    }
    // The order matters: an inner group must have its new bounds before the group around it
    // measures its children.
    for (GraphicsGroupItem* group : groups) {
        const QRectF r = group->groupableChildrenBoundingRect();
        // The centre is in the group's own coordinates, and the margin cancels out of it. With x =
        // 100 and a width of 40 this is 90 + 60 * 0.5 = 120, the same as 100 + 20.
        const QPointF centre((r.x() - GroupMargin) + (r.width() + GroupMargin + GroupMargin) * 0.5,
                             (r.y() - GroupMargin) + (r.height() + GroupMargin + GroupMargin) * 0.5);

        // Move the group's origin to the centre of its children; rotation,
        // scale and flips stay. The children get the opposite shift so that
        // they stay where they are on the canvas.
        const QTransform oldWorld = group->worldTransform();
        // QTransform applies the left factor first, so the translation happens inside the group,
        // before its rotation and scale. The local origin lands where the centre was.
        const QTransform newWorld = QTransform::fromTranslate(centre.x(), centre.y()) * oldWorld;
        group->setWorldTransform(newWorld);
        // The product reduces to the translation by the centre, and its inverse to the opposite
        // one. With a centre of (20, 10), a child at (50, 30) goes to (30, 20) in the group, and
        // the new world transform adds the (20, 10) back.
        const QTransform shiftInverse = (newWorld * oldWorld.inverted()).inverted();

        for (GraphicsItem* child : group->childItems(false)) {
            if (!child)
                continue;
            // The shift is the right factor, so it applies after the child's own transform, in the
            // group's coordinates. On the left it would be turned and scaled by the child.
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
        // Starts true, so a group without children counts as covered.
        bool covered = true;
        for (GraphicsItem* child : group->childItems(false)) {
            // A child counts when it is listed or is a group found covered earlier in this walk.
            // If a and b are all that G holds, and G is all that H holds, listing a and b reports
            // G first and then H.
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
            // Returned even when no child is packable, so a lone group can give an empty list but
            // never itself.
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
        // Climbs to the root, so a listed group is dropped even when the listed descendant lies
        // several levels down. For G, a child a of G, and an unrelated b, the result is a and b.
        // Ancestors that are not groups stay.
        for (GraphicsItem* ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
            if (dynamic_cast<GraphicsGroupItem*>(ancestor))
                remaining.remove(ancestor);
        }
    }
    // Walks kept rather than the set, since a QSet has no order and the caller's order should
    // survive.
    QList<GraphicsItem*> result;
    for (GraphicsItem* item : kept) {
        if (remaining.contains(item))
            result.append(item);
    }
    return result;
}

namespace {

// The new group's background would hide the items it was laid over and
// that are not in it (a picture left in a gap of a packed selection): each
// lying wholly inside the group moves up to just above it, in the same step.
// Items that reach beyond the group (a board the pictures lie on) stay below.
void raiseItemsHiddenBy(GraphicsGroupItem* group, CommandHandler& handler, GraphicsScene& scene)
{
    GraphicsItem* destination = group->parentItem();
    const QRectF area = group->worldBoundingRect();
    const QList<GraphicsItem*> siblings = scene.childItems(destination);
    const qsizetype at = siblings.indexOf(group);
    if (at < 0)
        return;
    QList<GraphicsItem*> hidden;
    // Only siblings before the group's index are looked at, which relies on childItems listing
    // them from the bottom up.
    for (qsizetype i = 0; i < at; ++i) {
        GraphicsItem* sibling = siblings.at(i);
        if (sibling->isVisible() && area.contains(sibling->worldBoundingRect()))
            hidden.append(sibling);
    }
    if (hidden.isEmpty())
        return;
    const BigRational begin = group->orderValue();
    // The range runs from the group to the next sibling above. If the group is topmost at 3 and
    // hides two items, the range is 3 to 5.
    const BigRational end =
        at + 1 < siblings.size() ? siblings.at(at + 1)->orderValue() : begin + BigRational(int(hidden.size()));
    handler.execute(scene.getSceneCommands().createOrderChangeCommand(&scene, hidden, destination, begin, end));
}

} // namespace

Result<long long> groupItems(QList<GraphicsItem*> items, CommandHandler& handler, GraphicsScene& scene,
                             ItemRowStore& store, const QTransform& frame, const QColor& color,
                             GraphicsGroupItem::LockMode lockMode)
{
    // Must come before the first entry is dereferenced as the anchor.
    items.removeAll(nullptr);
    if (items.isEmpty())
        return Result<long long>(GraphicsItem::InvalidId);

    // The group goes where the outermost listed ancestor of the first entry
    // is (or the first entry itself), taking its slot.
    GraphicsItem* anchor = items.first();
    const QSet<GraphicsItem*> listed(items.cbegin(), items.cend());
    // The climb doesn't stop at the first match, so the last one, the outermost, wins. The anchor
    // is therefore always a listed item.
    for (GraphicsItem* ancestor = anchor->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (listed.contains(ancestor))
            anchor = ancestor;
    }
    GraphicsItem* destination = anchor->parentItem();

    auto* group = new GraphicsGroupItem();
    const QRectF bounds = graphicsItemsBounds(items);
    const QPointF centre(bounds.x() + bounds.width() * 0.5, bounds.y() + bounds.height() * 0.5);
    const QTransform inverse = frame.inverted();
    QTransform transform;
    // Takes the inverse of the frame except for its translation, which the items' centre replaces.
    // A frame that scales by 2 gives a group scaled by 0.5, and a rotation is undone the same way.
    transform.setMatrix(inverse.m11(), inverse.m12(), inverse.m13(), inverse.m21(), inverse.m22(), inverse.m23(),
                        centre.x(), centre.y(), inverse.m33());
    group->setTransform(transform);
    group->setBackgroundColor(color);
    group->setLockMode(lockMode);

    // Storing comes before any change to the scene or the handler, so on failure deleting the
    // group is all the cleanup needed.
    Result<long long> stored = store.storeItem(group, GraphicsItem::InvalidId);
    if (stored.isError()) {
        delete group;
        Error error = stored.error();
        error.specify(addgrouperr);
        return Result<long long>(error);
    }
    group->setId(stored.value());
    // The group shares the anchor's order value only for a moment: the anchor is a listed item and
    // moves into the group below.
    group->move(anchor->orderValue(), destination);

    handler.beginGroup();
    scene.addItem(group, true);
    graphicsItemsRemoveChildren(items);
    // Counted after the call above, which works on the list itself, so that the range 0 to count
    // matches the entries that are moved.
    const int count = int(items.size());
    handler.execute(
        scene.getSceneCommands().createOrderChangeCommand(&scene, items, group, BigRational(0), BigRational(count)));
    raiseItemsHiddenBy(group, handler, scene);
    handler.endGroup();

    scene.clearSelection();
    group->setSelected(true);
    return Result<long long>(group->getId());
}

void ungroupItems(QList<GraphicsItem*> items, CommandHandler& handler, GraphicsScene& scene)
{
    handler.beginGroup();

    // What moves: the children of listed top-level groups, every other entry
    // itself.
    QList<GraphicsItem*> moving;
    QSet<GraphicsItem*> moved;
    const auto add = [&](GraphicsItem* item) {
        if (item && !moved.contains(item)) {
            moved.insert(item);
            moving.append(item);
        }
    };
    for (GraphicsItem* item : std::as_const(items)) {
        if (!item)
            continue;
        // Only a top-level group is dissolved. A group inside another one is moved out whole, with
        // its children.
        if (qobject_cast<GraphicsGroupItem*>(item) && !item->parentItem()) {
            for (GraphicsItem* child : scene.childItems(item))
                add(child);
        } else {
            add(item);
        }
    }

    // One record per group left, so that each group's items take that
    // group's slot; items whose parent moves too go along with it.
    struct UngroupData
    {
        GraphicsItem* group = nullptr;
        QList<GraphicsItem*> items;
    };
    QList<UngroupData> records;
    // Holds indexes rather than pointers because appending may reallocate records. The indexes are
    // valid only until the sort below.
    QHash<GraphicsItem*, qsizetype> recordOf;
    for (GraphicsItem* item : std::as_const(moving)) {
        GraphicsItem* parent = item->parentItem();
        // Items without a parent are already at the top level and have nowhere to go.
        if (!parent || moved.contains(parent))
            continue;
        auto it = recordOf.constFind(parent);
        if (it == recordOf.cend()) {
            it = recordOf.insert(parent, records.size());
            records.append(UngroupData{parent, {}});
        }
        records[it.value()].items.append(item);
    }
    // Deepest destinations first, the top level last; the items of a group
    // keep their former order.
    std::stable_sort(records.begin(), records.end(), [](const UngroupData& a, const UngroupData& b) {
        return a.group->getHierarchyDepth() > b.group->getHierarchyDepth();
    });

    QSet<GraphicsItem*> deleted;
    for (UngroupData& record : records) {
        // An earlier command may have deleted a group that is also an entry here. Such pointers
        // are compared by address only and must be gone before the sort below dereferences the
        // items.
        record.items.erase(std::remove_if(record.items.begin(), record.items.end(),
                                          [&deleted](GraphicsItem* item) { return deleted.contains(item); }),
                           record.items.end());
        if (record.items.isEmpty() || deleted.contains(record.group))
            continue;
        std::stable_sort(record.items.begin(), record.items.end(), [](GraphicsItem* a, GraphicsItem* b) {
            return a->orderValue() < b->orderValue();
        });
        GraphicsItem* destination = record.group->parentItem();
        // Read afresh for each record, because the commands of earlier records may have changed
        // these siblings.
        const QList<GraphicsItem*> siblings = scene.childItems(destination);
        const qsizetype at = siblings.indexOf(record.group);
        const BigRational begin = record.group->orderValue();
        // With the group at 2 and the next sibling at 3, the items go into the range 2 to 3. If
        // the group is the last sibling and four items leave it, the range is 2 to 6.
        const BigRational end = at >= 0 && at + 1 < siblings.size()
                                    ? siblings.at(at + 1)->orderValue()
                                    : begin + BigRational(int(record.items.size()));
        // A command that changed nothing is deleted at once; it deleted no
        // group either.
        QPointer<BaseCommand> command =
            scene.getSceneCommands().createOrderChangeCommand(&scene, record.items, destination, begin, end);
        handler.execute(command.data());
        if (command) {
            // Has to be noted before the next record is handled, since that record may name one of
            // these groups.
            for (GraphicsItem* group : scene.getSceneCommands().deletedGroups(command.data()))
                deleted.insert(group);
        }
    }

    handler.endGroup();
}
