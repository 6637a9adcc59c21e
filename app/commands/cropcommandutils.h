#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QTransform>

class GraphicsItem;

// What the crop commands share.

// The image items among the items; the others are dropped.
QList<GraphicsItem*> imageItemsOnly(const QList<GraphicsItem*>& items);
// Each image item's crop path and image transform, in list order.
void recordCrops(const QList<GraphicsItem*>& images, QList<QPainterPath>& paths, QList<QTransform>& transforms);
// Gives each image item the crop path and image transform at its index.
void applyCrops(const QList<GraphicsItem*>& images, const QList<QPainterPath>& paths,
                const QList<QTransform>& transforms);
// The shift that puts the centre of the new crop's bounds on the centre of
// the old crop's bounds.
QPointF recentringShift(const QPainterPath& oldCrop, const QPainterPath& newCrop);
