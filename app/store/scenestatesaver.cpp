/*
 * Gathers view, scene rectangle and playback changes and writes them through the serializer after
 * a quiet delay. The handlers update the cached state or the set of ids, then scheduleSave() marks
 * it dirty and starts the single-shot timer, whose timeout runs saveSceneData(). A failed state
 * write leaves the dirty flag set and goes back through restartTimer(), which honours pausing and
 * a cleared scene.
 */
#include "app/store/scenestatesaver.h"

#include "app/scene/graphicsimageitem.h"
#include "app/scene/graphicsscene.h"
#include "app/scene/itemlistutils.h"
#include "app/store/playbacknotifierinterface.h"
#include "app/store/sceneserializer.h"
#include "app/store/scenestateviewinterface.h"

#include <QGraphicsView>
#include <QScrollBar>
#include <QTimer>

SceneStateSaver::SceneStateSaver(SceneSerializer& serializer, SceneStateViewInterface& view, GraphicsScene& scene,
                                 QObject* parent)
    : QObject(parent)
    , serializer(serializer)
    , view(view)
    , scene(scene)
{
    view.connectVisibleSceneRectChanged(this, [this]() { handleViewRectChanged(); });
    connect(&scene, &QGraphicsScene::sceneRectChanged, this, &SceneStateSaver::handleSceneRectChanged);
    if (PlaybackNotifierInterface* playback = view.playbackNotifier()) {
        playback->connectPlaybackUpdated(this,
                                         [this](QList<GraphicsImageItem*> items) { handlePlaybackStateChange(items); });
    }

    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(SaveDelayMs);
    // A coarse timer may fire 5 % early; the delay is a promise to the user.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &SceneStateSaver::saveSceneData);
}

SceneStateSaver::~SceneStateSaver() = default;

void SceneStateSaver::setPaused(bool newPaused)
{
    // Set before the flush below: if that write fails while pausing, retryLater() sees the pause
    // and leaves the timer stopped, with the change still dirty for the resume.
    paused = newPaused;
    if (timer->isActive()) {
        timer->stop();
        saveSceneData();
    }
    if (paused)
        return;
    // Changes reported during the pause only set the dirty flag, so they get their full delay from
    // here.
    restartTimer();
}

void SceneStateSaver::restartTimer()
{
    if (paused)
        return;
    if (dirty && !scene.isCleared())
        timer->start();
    else
        dirty = false;
}

void SceneStateSaver::handleViewRectChanged()
{
    QGraphicsView& graphicsView = view.stateView();
    state.viewTransform = graphicsView.transform();
    state.horizontalScroll = graphicsView.horizontalScrollBar()->value();
    state.verticalScroll = graphicsView.verticalScrollBar()->value();
    scheduleSave();
}

void SceneStateSaver::handleSceneRectChanged(const QRectF& rect)
{
    state.sceneRect = rect;
    scheduleSave();
}

void SceneStateSaver::handlePlaybackStateChange(QList<GraphicsImageItem*> items)
{
    for (const GraphicsImageItem* item : std::as_const(items)) {
        // Ids are kept rather than pointers, as the write comes later; an item reported twice is
        // held once.
        if (item)
            playbackIds.insert(item->getId());
    }
    scheduleSave();
}

void SceneStateSaver::scheduleSave()
{
    dirty = true;
    if (paused)
        return;
    // A new or just cleared scene has no state worth keeping.
    if (scene.isCleared()) {
        dirty = false;
        return;
    }
    // Starting a running timer begins the delay anew: changes at 0 and 1500 ms lead to one write
    // at 3500 ms.
    timer->start();
}

void SceneStateSaver::retryLater()
{
    restartTimer();
}

void SceneStateSaver::saveSceneData()
{
    // Playback is not written after a failure here; the next attempt begins again with the scene
    // state.
    if (serializer.storeSceneState(state).isError()) {
        retryLater();
        return;
    }
    if (playbackIds.isEmpty()) {
        dirty = false;
        return;
    }

    const QList<QString> columns{QStringLiteral("playback_state"), QStringLiteral("playback_frame"),
                                 QStringLiteral("playback_speed")};
    // The ids are looked up at save time, so the values written are the current ones, not those at
    // the time of the report.
    const QList<GraphicsImageItem*> items = graphicsItemsFilterByType<GraphicsImageItem, GraphicsImageItem>(
        scene.itemsFromIds(QList<qint64>(playbackIds.cbegin(), playbackIds.cend())));
    bool lastFailed = false;
    for (GraphicsImageItem* item : items) {
        const QList<QVariant> values{int(item->getPlaybackState()), item->getCurrentFrame(),
                                     item->getPlaybackSpeed()};
        lastFailed = serializer.updateItemAttributes(item, columns, values).isError();
    }
    if (lastFailed)
        retryLater();
    else
        dirty = false;
}
