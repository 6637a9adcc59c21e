#pragma once

// Steps that the readers of the old binary scene formats share.

#include "app/images/imagedata.h"
#include "app/store/scenestatedata.h"

#include <QList>
#include <QSize>
#include <QString>

class GraphicsItem;
class QDataStream;
class QIODevice;

namespace legacyscene {

// The scene state that follows an old file's header, read at the stream's
// position. Files before 1.4 store no next item id: the header's item count
// stands in. From 1.4 a next item id of 0 means that nothing follows. The
// result is null (default) when nothing was stored; the caller checks the
// stream for a read cut short.
SceneStateData readSceneState(QDataStream& stream, const QString& version, qint16 itemCount);

// Image bytes of an old file as embedded PNG data.
ImageData imageDataFromData(const QString& source, const QSize& size, const QByteArray& bytes);

// Gives the items the z values 1, 2, 3, ... back to front and makes their
// ids unique: of every id one item keeps it, the others (and every item
// without an id) get new ids above all others.
void validateIdAndDepth(QList<GraphicsItem*> items);

// Whether the device holds, from its position, at most one text (the save
// folder) before the image index at indexOffset (0 or less: none) or its
// end, and the header counts no image: what an empty scene's file holds
// after its state. The device is left where it stood.
bool onlySaveFolderFollows(QIODevice& device, int imageCount, qint64 indexOffset);

// Deletes the items from position `first` on, each once: an item's
// descendants go with it. The caller's list then holds dangling pointers
// from that position on.
void cleanupItemList(QList<GraphicsItem*> items, int first);

} // namespace legacyscene
