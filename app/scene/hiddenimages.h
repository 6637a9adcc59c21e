#pragma once

#include <QList>
#include <QRectF>
#include <QTransform>

class GraphicsImageItem;
class QGraphicsScene;

// The image items that lie in `rect` of the scene (as a view with the device
// transform shows it) and that an opaque image item above hides whole in the
// frame about to be painted. One walk from the top down answers it for
// every item: each item is compared with the opaque rectangles of the few
// largest items found above it, not with every item above it, so that a
// frame of many items costs about as much as the items themselves.
QList<GraphicsImageItem*> imagesHiddenIn(QGraphicsScene* scene, const QRectF& rect,
                                         const QTransform& deviceTransform);
