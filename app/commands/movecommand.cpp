/*
 * Turns each pointer position into a translation and passes it to the update that takes a
 * transform, so the snap modes differ only in how they find the delta. A free move steps from
 * lastPoint, the axis lock steps from its last locked target, and neighbour snapping finds an
 * absolute place and subtracts the current one. All modes rewrite lastPoint on each pointer
 * update, which lets the mode change in mid-drag.
 */
#include "app/commands/movecommand.h"

#include "app/commands/alignmentsource.h"
#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"

#include <QtMath>

#include <algorithm>

namespace {

// How far the grabbed point may leave the axis base before the lock stays on
// the other axis, in scene units.
constexpr double AxisLockDistance = 10.0;
// The neighbour search reaches this far beyond the padded selection.
constexpr double SnapDistancePixels = 30.0;

} // namespace

MoveCommand::MoveCommand(AlignmentSource* view, GraphicsScene* scene, QList<GraphicsItem*> items, QPointF startPoint,
                         SnapMode snapMode)
    : TransformCommand(items, startPoint)
    , view(view)
    , scene(scene)
    , lastPoint(startPoint)
    , moveStart(startPoint)
    , snapBase(startPoint)
    , snapOffset(startPoint - graphicsItemsBounds(items).topLeft())
    , snapMode(snapMode)
{
}

void MoveCommand::setSnapMode(SnapMode mode)
{
    // The base comes first, as the offset is measured from it to the bounds the items have now.
    snapBase = lastPoint;
    snapOffset = snapBase - graphicsItemsBounds(items).topLeft();
    snapMode = mode;
}

int MoveCommand::negateParentTransformChanges() const
{
    return 0;
}

void MoveCommand::update(QPointF point)
{
    QPointF delta;
    switch (snapMode) {
    case AxisSnap:
        delta = axisSnapDelta(point);
        break;
    case NeighbourSnap:
        delta = neighbourSnapDelta(point);
        break;
    default:
        delta = point - lastPoint;
        lastPoint = point;
        break;
    }
    update(QTransform::fromTranslate(delta.x(), delta.y()));
}

QPointF MoveCommand::axisSnapDelta(QPointF point)
{
    // Where the grabbed point is now. With the base at (0,0), the grabbed point at (12,0) and the
    // pointer at (15,40), x has left the base by more than 10, so the target is (15,0).
    const QPointF grabbed = graphicsItemsBounds(items).topLeft() + snapOffset;
    QPointF target;
    if (qAbs(grabbed.x() - snapBase.x()) > AxisLockDistance)
        target = QPointF(point.x(), snapBase.y());
    else if (qAbs(grabbed.y() - snapBase.y()) > AxisLockDistance)
        target = QPointF(snapBase.x(), point.y());
    else if (qAbs(point.x() - snapBase.x()) > qAbs(point.y() - snapBase.y()))
        target = QPointF(point.x(), snapBase.y());
    else
        target = QPointF(snapBase.x(), point.y());
    // Steps from the last target, not the last pointer position; from (12,0) to (15,0) the delta
    // is (3,0).
    const QPointF delta = target - lastPoint;
    lastPoint = target;
    return delta;
}

QPointF MoveCommand::neighbourSnapDelta(QPointF point)
{
    const double padding = view ? view->getAlignmentPadding() : 0.0;
    // Converts pixels to scene units, so the reach looks the same at each zoom: under a pure scale
    // of 2 it is 15 units. Without a view it stays 30 units.
    const double distance =
        view ? view->sceneToViewTransform().inverted().map(QPointF(SnapDistancePixels, SnapDistancePixels)).x()
             : SnapDistancePixels;

    // Where the selection would be if it followed the pointer freely, padded
    // on every side, and the area searched around it.
    const QPointF freePos = bounds.topLeft() + (point - moveStart);
    const QRectF padded(freePos - QPointF(padding, padding),
                        bounds.size() + QSizeF(2 * padding, 2 * padding));
    const QRectF search = padded.adjusted(-distance, -distance, distance, distance);
    const QRectF current = graphicsItemsBounds(items);
    lastPoint = point;

    QList<GraphicsItem*> candidates;
    if (scene) {
        const QList<GraphicsItem*> found = scene->items(search);
        for (GraphicsItem* candidate : found) {
            // The moving items and what they hold are no neighbours: the
            // candidate or one of its ancestors is listed.
            bool own = false;
            for (const GraphicsItem* up = candidate; up && !own; up = up->parentItem())
                own = isListed(up);
            if (!own)
                candidates.append(candidate);
        }
    }
    if (candidates.isEmpty())
        return freePos - current.topLeft();

    double bestX = distance;
    double bestY = distance;
    double snapX = 0;
    double snapY = 0;
    // Keeps the smallest gap e and the move that closes it. As best starts at the search distance,
    // wider gaps never win, and of equal gaps the first stays.
    const auto consider = [](double e, double snap, double& best, double& result) {
        if (qAbs(e) < qAbs(best)) {
            best = e;
            result = snap;
        }
    };
    for (GraphicsItem* candidate : std::as_const(candidates)) {
        const QRectF r = candidate->sceneTransform().mapRect(candidate->boundingRect());
        if (r.top() <= search.bottom() && r.bottom() >= search.top()) {
            consider(r.top() - padded.top(), r.top() - current.top(), bestY, snapY);
            // With padding 10, a neighbour's bottom at 100 and a padded top at 97, the gap is 3
            // and the selection's top moves to 110.
            consider(r.bottom() - padded.top(), r.bottom() + padding - current.top(), bestY, snapY);
            consider(r.top() - padded.bottom(), r.top() - padding - current.bottom(), bestY, snapY);
            consider(r.bottom() - padded.bottom(), r.bottom() - current.bottom(), bestY, snapY);
        }
        if (r.right() >= search.left() && r.left() <= search.right()) {
            consider(r.right() - padded.right(), r.right() - current.right(), bestX, snapX);
            consider(r.left() - padded.right(), r.left() - padding - current.right(), bestX, snapX);
            consider(r.right() - padded.left(), r.right() + padding - current.left(), bestX, snapX);
            consider(r.left() - padded.left(), r.left() - current.left(), bestX, snapX);
        }
    }
    // Each axis decides alone: one without a snap follows the pointer while the other stays
    // snapped.
    return QPointF(qAbs(bestX) < distance ? snapX : freePos.x() - current.left(),
                   qAbs(bestY) < distance ? snapY : freePos.y() - current.top());
}
