/*
 * Works on parallel lists: entry i of the parents and world transforms belongs to entry i of the
 * items, so their order and length must stay the same between recording, taking out and putting
 * in.
 */
#include "app/commands/itemcommandutils.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/grouputils.h"
#include "app/scene/itemlistutils.h"

namespace ItemCommandUtils {

void recordPlacement(QList<GraphicsItem*>& items, QList<GraphicsItem*>& parents, QList<QTransform>& worldTransforms)
{
    graphicsItemsRemoveChildren(items);
    for (GraphicsItem* item : std::as_const(items)) {
        parents.append(item->parentItem());
        worldTransforms.append(item->worldTransform());
    }
}

void putIn(GraphicsScene* scene, const QList<GraphicsItem*>& items, const QList<GraphicsItem*>& parents,
           const QList<QTransform>& worldTransforms, bool onlyWhenOutside, QSet<GraphicsItem*>& changed)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        GraphicsItem* item = items.at(i);
        // A null entry means the item stood at top level, so it is added to the scene itself.
        if (GraphicsItem* parent = parents.at(i)) {
            item->setParentItem(parent);
        } else if (!onlyWhenOutside || !item->scene()) {
            scene->addItem(item, false);
        }
        // Set after the parent, because the item's place in the world also depends on the parent
        // it hangs under.
        item->setWorldTransform(worldTransforms.at(i));
    }
    updateParentGroups(parents, changed);
}

void takeOut(GraphicsScene* scene, const QList<GraphicsItem*>& items, const QList<GraphicsItem*>& parents,
             QSet<GraphicsItem*>& changed)
{
    scene->prepareBulkChange(items);
    for (GraphicsItem* item : items) {
        // Skips items that are in no scene or in another one.
        if (item->scene() == scene)
            scene->QGraphicsScene::removeItem(item);
    }
    updateParentGroups(parents, changed);
}

} // namespace ItemCommandUtils
