#include "app/commands/rotatecommand.h"

#include "app/scene/itemlistutils.h"
#include "framework/core/transformutils.h"
#include "framework/core/vector2d.h"

#include <QtMath>

namespace {

QTransform rotationBy(double radians)
{
    QTransform t;
    t.rotateRadians(radians, Qt::ZAxis);
    return t;
}

} // namespace

RotateCommand::RotateCommand(QList<GraphicsItem*> items, QPointF startPoint)
{
    setTransformRelation(Local);
    init(std::move(items), startPoint);
    pivot = QPointF(currentTransform.dx(), currentTransform.dy());
    angleOffset = rotationBy(-upVector(currentTransform).angle(Vector2D(startPoint - pivot)));
}

void RotateCommand::resetCurrentTransform(QPointF point)
{
    bounds = graphicsItemsBounds(items);
    const QPointF origin = transformOrigin.isNull() ? bounds.center() : transformOrigin;
    currentTransform = QTransform::fromTranslate(origin.x(), origin.y());
    pivot = origin;
    startPoint = point;
    angleOffset = rotationBy(-Vector2D::up().angle(Vector2D(point - pivot)));
}

void RotateCommand::update(QPointF point)
{
    Vector2D direction(angleOffset.map(point - pivot));
    // On the pivot the pointer gives no direction; a zero vector would read
    // as a quarter turn.
    if (direction.length() <= GeometryDetail::normalizeEpsilon)
        return;
    direction.normalize();

    const double current = Vector2D::up().angle(upVector(currentTransform));
    const double target = Vector2D::up().angle(snapping ? closestSnapVector(direction, M_PI / 4) : direction);
    double delta = target - current;
    // A mirrored frame turns the other way; this keeps the items following
    // the pointer on screen.
    if (transformIsInverted(currentTransform))
        delta = -delta;
    update(rotationBy(delta));
}
