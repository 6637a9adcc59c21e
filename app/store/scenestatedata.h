#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QTransform>

class GraphicsItem;
class GraphicsScene;

// How the scene was last shown, with what a scene file needs besides the
// items: the top-level items, the next free item id and a thumbnail.
struct SceneStateData
{
    // Sorted by stacking depth; not owned.
    QList<GraphicsItem*> topLevelItems;
    qint32 nextItemId = -1;
    QRectF sceneRect;
    QTransform viewTransform;
    qint32 horizontalScroll = 0;
    qint32 verticalScroll = 0;
    QImage thumbnail;

    bool isValid() const { return sceneRect.width() > 0 && sceneRect.height() > 0 && nextItemId >= 0; }
};

// The state of the scene as its first view shows it now; the thumbnail is
// left to the save workflow. The scene must have a view.
SceneStateData createSceneStateData(GraphicsScene& scene);
