#pragma once

#include "app/store/scenestatedata.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QSet>

class GraphicsImageItem;
class GraphicsScene;
class QTimer;
class SceneSerializer;
class SceneStateViewInterface;

// Keeps how the scene is shown in the store: the scene rectangle, the view's
// transform and scroll positions, and the playback of the animated images
// changed through the playback toolbar. Scrolling and zooming report many
// changes; one write goes to the in-memory database 2000 ms after the last
// of them. The save and load workflow pauses it while it saves or loads.
// GUI thread only.
class SceneStateSaver : public QObject
{
public:
    static constexpr int SaveDelayMs = 2000;

    SceneStateSaver(SceneSerializer& serializer, SceneStateViewInterface& view, GraphicsScene& scene,
                    QObject* parent = nullptr);
    ~SceneStateSaver() override;

    // Pausing or resuming writes a pending change at once.
    void setPaused(bool paused);
    // Starts the delay again for a change not yet stored.
    void restartTimer();

    void handleViewRectChanged();
    void handleSceneRectChanged(const QRectF& rect);
    void handlePlaybackStateChange(QList<GraphicsImageItem*> items);
    void saveSceneData();

    bool isDirty() const { return dirty; }

private:
    void scheduleSave();
    // After a failed write: again later unless paused or cleared.
    void retryLater();

    SceneSerializer& serializer;
    SceneStateViewInterface& view;
    GraphicsScene& scene;
    SceneStateData state;
    // Every item whose playback changed since the saver was made: each save
    // writes their current playback again.
    QSet<long long> playbackIds;
    QTimer* timer = nullptr;
    bool paused = false;
    bool dirty = false;
};
