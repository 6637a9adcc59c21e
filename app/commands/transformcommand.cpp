/*
 * Moves a list of items by steps and replays the outcome for undo and redo. init orders the items,
 * records their world transforms and picks the frame that steps refer to; update applies one step
 * to the items and the frame; finalize records the end state. Whenever an item moves, its children
 * may get an opposite change so that they stay in place, and their earlier transforms are kept for
 * undo. The transform lists run parallel to the item list, so its order must not change after
 * init.
 */
#include "app/commands/transformcommand.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "app/scene/itemlistutils.h"

#include <cmath>

namespace {

// The bounds of validateTransform, as the size messages compare them.
constexpr double MaximumAxisLength = 2147483.0;
// The float nearest to 1e-6, widened to double, which differs slightly from the double literal
// 1e-6.
constexpr double MinimumAxisLength = double(1e-6f);

// Qt inverts a transform it judges singular to the identity.
bool canInvert(const QTransform& t)
{
    bool invertible = false;
    t.inverted(&invertible);
    return invertible;
}

bool isFinite(const QTransform& t)
{
    const double elements[] = {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()};
    for (double e : elements) {
        if (!std::isfinite(e))
            return false;
    }
    return true;
}

} // namespace

TransformCommand::TransformCommand(QList<GraphicsItem*> items, QPointF startPoint)
    : ItemBaseCommand({})
{
    init(std::move(items), startPoint);
}

// For subclasses that must choose a relation or a fixed origin before they call init, because init
// reads both to place the frame.
TransformCommand::TransformCommand()
    : ItemBaseCommand({})
{
}

void TransformCommand::init(QList<GraphicsItem*> newItems, QPointF point)
{
    items = std::move(newItems);
    startPoint = point;
    bounds = graphicsItemsBounds(items);
    // Parents first, so that a listed child is set after its parent moved.
    graphicsItemsSortByHierarchyDepth(items, Qt::AscendingOrder);

    listItems();

    // Recorded after the sort, so that index i means the same item in both lists.
    startTransforms.clear();
    for (GraphicsItem* item : std::as_const(items))
        startTransforms.append(item->worldTransform());
    currentTransforms = startTransforms;

    // A fixed origin wins. Next, a single item with the Local relation lends its whole transform,
    // so steps follow its own origin and axes. Otherwise the frame is unrotated and sits at the
    // centre of the bounds.
    if (transformOriginSet)
        currentTransform.translate(transformOrigin.x(), transformOrigin.y());
    else if (transformRelation == Local && items.size() == 1)
        currentTransform = startTransforms.constFirst();
    else if (!items.isEmpty())
        currentTransform.translate(bounds.center().x(), bounds.center().y());
}

void TransformCommand::listItems()
{
    listed = QSet<const GraphicsItem*>(items.cbegin(), items.cend());
}

void TransformCommand::update(const QTransform& delta)
{
    // A singular frame would invert to the identity and spoil every later
    // step of the drag, so a delta that would make one is dropped whole.
    const QTransform frame = currentTransform;
    // Qt applies the left factor first: frame * delta acts along the scene's axes, delta * frame
    // along the frame's own.
    const QTransform nextFrame = transformRelation == World ? frame * delta : delta * frame;
    if (!isFinite(delta) || !canInvert(delta) || !isFinite(nextFrame) || !canInvert(nextFrame))
        return;

    const QTransform frameInverse = frame.inverted();
    prepareSceneIndex();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QTransform& requested = currentTransforms.at(i);
        // The group form takes the item into the frame, applies the step and goes back: with the
        // frame at (100, 0) and a scale of 2, an origin at (110, 0) goes to (120, 0). The other
        // form acts about the item's own origin.
        const QTransform next = groupTransform ? requested * frameInverse * delta * frame : delta * requested;
        // The next step builds on the requested transform, not on what the item accepted, so a
        // clamped item does not distort the rest of the drag.
        currentTransforms[i] = next;
        setItemWorldTransform(items.at(i), next);
    }
    currentTransform = nextFrame;
}

void TransformCommand::update(QPointF)
{
}

void TransformCommand::finalize()
{
    // Appends without clearing, so it is meant to run once, after the last update and before
    // execute; with an empty list execute would move nothing.
    for (GraphicsItem* item : std::as_const(items))
        endTransforms.append(item->worldTransform());
}

bool TransformCommand::needsScreenSpaceUpdate() const
{
    return false;
}

bool TransformCommand::autoFinish() const
{
    return true;
}

// Chooses which children are countered when their parent moves: 1 means all of them, 2 only those
// in the command's list, 3 only those outside it, and then not if the parent's mode is
// FollowParent.
int TransformCommand::negateParentTransformChanges() const
{
    return 3;
}

void TransformCommand::setItemWorldTransform(GraphicsItem* item, const QTransform& transform)
{
    const QTransform before = item->worldTransform();
    item->setWorldTransform(transform);
    const QTransform after = item->worldTransform();

    if (!qFuzzyCompare(transform, after)) {
        // Only the requested x axis is judged: the item clamps the rest
        // silently.
        const double xAxis = std::sqrt(transform.m11() * transform.m11() + transform.m12() * transform.m12());
        if (xAxis >= MaximumAxisLength)
            emit commandMessage(tr("Reached maximum size, please scale down your images."));
        else if (xAxis <= MinimumAxisLength)
            emit commandMessage(tr("Reached minimum size, please scale up your images."));
    }

    // Uses the transform the item really took, since a clamped item moved less than was asked and
    // its children must be countered by just that much.
    negateChildTransforms(item, after * before.inverted());
}

void TransformCommand::setItemWorldPos(GraphicsItem* item, const QPointF& pos)
{
    const QTransform w = item->worldTransform();
    setItemWorldTransform(item, QTransform(w.m11(), w.m12(), w.m13(), w.m21(), w.m22(), w.m23(), pos.x(), pos.y(),
                                           w.m33()));
}

void TransformCommand::negateChildTransforms(GraphicsItem* item, const QTransform& delta)
{
    const GraphicsItem::TransformNegationMode parentMode = item->childTransformNegationMode();
    const int policy = negateParentTransformChanges();
    const QTransform deltaInverse = delta.inverted();

    const QList<GraphicsItem*> children = item->childItems(false);
    for (GraphicsItem* child : children) {
        // Drawings are part of what they are drawn on.
        if (child->parentTransformNegationMode() == GraphicsItem::FollowParent && policy != 1)
            continue;
        const bool isListedChild = isListed(child);
        const bool negate = policy == 1 || (policy == 2 && isListedChild)
                            || (policy == 3 && !isListedChild && parentMode != GraphicsItem::FollowParent);
        if (!negate)
            continue;
        if (!isListedChild) {
            const auto saved = savedChildTransforms.constFind(child);
            if (undoing && saved != savedChildTransforms.constEnd()) {
                // Exactly what it was, free of the rounding of the round trip.
                child->setTransform(saved.value());
                continue;
            }
            // Stored only the first time, so after many drag steps it is still the transform from
            // before the command touched the child.
            if (saved == savedChildTransforms.constEnd())
                savedChildTransforms.insert(child, child->transform());
        }
        // If the parent grew by a factor of 2, the child's transform is multiplied by a scale of
        // 0.5, which cancels out in the scene.
        child->setTransform(child->transform() * deltaInverse);
        indirectlyChangedItems.insert(child);
    }
}

void TransformCommand::applyTransforms(const QList<QTransform>& transforms)
{
    prepareSceneIndex();
    for (qsizetype i = 0; i < items.size() && i < transforms.size(); ++i) {
        GraphicsItem* item = items.at(i);
        // Read inside the loop because a parent set earlier in the list may already have carried
        // this item along.
        const QTransform current = item->worldTransform();
        const QTransform& next = transforms.at(i);
        item->setWorldTransform(next);
        negateChildTransforms(item, next * current.inverted());
    }
    // Runs after the loop, when the listed items and the countered children have their final
    // places.
    updateParentGroups(items, indirectlyChangedItems);
}

void TransformCommand::prepareSceneIndex() const
{
    if (items.isEmpty())
        return;
    // The scene is taken from the first item; without one there is no index to prepare.
    if (GraphicsScene* scene = items.constFirst()->graphicsScene())
        scene->prepareBulkChange(items);
}

void TransformCommand::execute()
{
    undoing = false;
    applyTransforms(endTransforms);
    done = true;
}

void TransformCommand::undo()
{
    // Set before the transforms are applied, because it makes negateChildTransforms put back the
    // saved child transforms.
    undoing = true;
    applyTransforms(startTransforms);
    done = false;
}

bool TransformCommand::hasChanged() const
{
    // Before finalize there is no end state to compare, so the command counts as unchanged.
    if (endTransforms.isEmpty())
        return false;
    for (qsizetype i = 0; i < endTransforms.size() && i < startTransforms.size(); ++i) {
        if (!qFuzzyCompare(endTransforms.at(i), startTransforms.at(i)))
            return true;
    }
    return false;
}
