/*
 * Takes a snapshot of the scene and its first view in one pass over the items; without a view, the
 * transform and scroll fields keep their defaults.
 */
#include "app/store/scenestatedata.h"

#include "app/scene/graphicsitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"

#include <QGraphicsView>
#include <QScrollBar>

SceneStateData createSceneStateData(GraphicsScene& scene)
{
    SceneStateData data;
    long long largestId = -1;
    const QList<GraphicsItem*>& items = scene.items();
    data.topLevelItems.reserve(items.size());
    for (GraphicsItem* item : items) {
        if (!item)
            continue;
        // Children count towards the largest id too, so this comes before the parent check.
        largestId = qMax(largestId, item->getId());
        if (!item->parentItem())
            data.topLevelItems.append(item);
    }
    graphicsItemsSortByDepth(data.topLevelItems);
    // With ids 3 and 7 this gives 8; with no items, -1 gives 0.
    data.nextItemId = qint32(largestId + 1);
    data.sceneRect = scene.sceneRect();

    const QList<QGraphicsView*> views = scene.views();
    if (!views.isEmpty()) {
        const QGraphicsView* view = views.first();
        data.viewTransform = view->transform();
        data.horizontalScroll = view->horizontalScrollBar()->value();
        data.verticalScroll = view->verticalScrollBar()->value();
    }
    return data;
}
