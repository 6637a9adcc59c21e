#pragma once

#include <QList>
#include <QMetaObject>

#include <functional>

class GraphicsImageItem;
class QObject;

// What the scene-state saver follows of the playback toolbar: its report of
// the animated image items whose playback state, frame or speed its controls
// changed.
class PlaybackNotifierInterface
{
public:
    virtual ~PlaybackNotifierInterface() = default;

    // Calls `handler` with the changed items until `context` is destroyed.
    virtual QMetaObject::Connection
    connectPlaybackUpdated(QObject* context, std::function<void(QList<GraphicsImageItem*>)> handler) = 0;
};
