/*
 * Replaces the items' world transforms with bare translations.
 */
#include "app/commands/resettransformcommand.h"

#include "app/scene/graphicsitem.h"

ResetTransformCommand::ResetTransformCommand(QList<GraphicsItem*> items)
    : TransformCommand(std::move(items), QPointF())
{
}

void ResetTransformCommand::finalize()
{
    // Must come first: the base class records the world transforms it finds as the end state that
    // execute applies.
    reset();
    TransformCommand::finalize();
}

void ResetTransformCommand::reset()
{
    for (GraphicsItem* item : std::as_const(items)) {
        const QTransform w = item->worldTransform();
        setItemWorldTransform(item, QTransform::fromTranslate(w.dx(), w.dy()));
    }
}
