#pragma once

#include <QMetaObject>

#include <functional>

class PlaybackNotifierInterface;
class QGraphicsView;
class QObject;

// What the scene-state saver follows of the canvas view: its transform and
// scroll bars, its scheduled report that the visible part of the scene
// changed, and its playback toolbar. The view implements it next to
// QGraphicsView.
class SceneStateViewInterface
{
public:
    virtual ~SceneStateViewInterface() = default;

    virtual QGraphicsView& stateView() = 0;
    // Calls `handler` on every scheduled report of a changed visible scene
    // area (not on the immediate one), until `context` is destroyed.
    virtual QMetaObject::Connection connectVisibleSceneRectChanged(QObject* context, std::function<void()> handler) = 0;
    // Null while the view has no playback toolbar.
    virtual PlaybackNotifierInterface* playbackNotifier() = 0;
};
