#pragma once

#include <QList>
#include <QSet>
#include <QTransform>

class GraphicsItem;
class GraphicsScene;

// What the add and delete commands share: recording where items were, and
// putting them back into or taking them out of the scene.
namespace ItemCommandUtils {

// Drops listed descendants of listed items, then records each remaining
// item's parent and world transform.
void recordPlacement(QList<GraphicsItem*>& items, QList<GraphicsItem*>& parents, QList<QTransform>& worldTransforms);

// Re-attaches each item under its recorded parent (or adds it at top level)
// and restores its world transform; then refits the parents' groups.
void putIn(GraphicsScene* scene, const QList<GraphicsItem*>& items, const QList<GraphicsItem*>& parents,
           const QList<QTransform>& worldTransforms, bool onlyWhenOutside, QSet<GraphicsItem*>& changed);

// Removes each item (with its descendants) from the scene; then refits the
// former parents' groups.
void takeOut(GraphicsScene* scene, const QList<GraphicsItem*>& items, const QList<GraphicsItem*>& parents,
             QSet<GraphicsItem*>& changed);

} // namespace ItemCommandUtils

// A list of items of one kind as plain scene items, for the item list.
template<typename T>
QList<GraphicsItem*> asGraphicsItems(const QList<T*>& typed)
{
    QList<GraphicsItem*> items;
    items.reserve(typed.size());
    for (T* item : typed)
        items.append(item);
    return items;
}
